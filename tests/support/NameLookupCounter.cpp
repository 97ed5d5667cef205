// Each lookup function below replaces the C library's in the program that
// links it: it counts the call for the calling thread, then forwards it to
// the next definition (the library's).
#include "support/NameLookupCounter.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

namespace
{
thread_local unsigned long tLookups = 0;

template <typename F> F Next(F, const char* pName)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, pName));
}
} // namespace

namespace QelTest
{
unsigned long NameLookupCount()
{
    return tLookups;
}
} // namespace QelTest

extern "C" int getaddrinfo(const char* pNode, const char* pService, const struct addrinfo* pHints,
                           struct addrinfo** ppResult)
{
    static const auto pNext = Next(&::getaddrinfo, "getaddrinfo");
    tLookups++;
    return pNext ? pNext(pNode, pService, pHints, ppResult) : EAI_FAIL;
}

extern "C" struct hostent* gethostbyname(const char* pName)
{
    static const auto pNext = Next(&::gethostbyname, "gethostbyname");
    tLookups++;
    return pNext ? pNext(pName) : nullptr;
}

extern "C" int gethostbyname_r(const char* pName, struct hostent* pEntry, char* pBuffer, size_t iLength,
                               struct hostent** ppResult, int* pError)
{
    static const auto pNext = Next(&::gethostbyname_r, "gethostbyname_r");
    tLookups++;
    if (!pNext)
    {
        *ppResult = nullptr;
        return -1;
    }
    return pNext(pName, pEntry, pBuffer, iLength, ppResult, pError);
}
