#include "DriverModules.h"

#include <algorithm>
#include <dlfcn.h>
#include <link.h>

DriverModules::DriverModules() : aBefore(List()) { std::sort(aBefore.begin(), aBefore.end()); }

std::vector<std::string> DriverModules::List()
{
    std::vector<std::string> aNames;
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void* pNames)
        {
            if (pInfo->dlpi_name && pInfo->dlpi_name[0])
                static_cast<std::vector<std::string>*>(pNames)->push_back(pInfo->dlpi_name);
            return 0;
        },
        &aNames);
    return aNames;
}

int DriverModules::KeepLoaded() const
{
    int iKept = 0;
    for (const std::string& sName : List())
    {
        if (std::binary_search(aBefore.begin(), aBefore.end(), sName)) continue;
        // Already loaded: this only marks it as never to be unloaded. The
        // reference taken is never given back, on purpose.
        if (dlopen(sName.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) iKept++;
    }
    return iKept;
}
