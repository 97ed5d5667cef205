//------------------------------------------------------------------------------
// Shared libraries through the dynamic loader.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/SharedLibrary.h"

#include <dlfcn.h>

namespace Torvane
{
namespace EngineCore
{

bool SharedLibrary::Open(const char* pPath)
{
    Close();
    if (!pPath || !pPath[0]) return false;
    // Local symbols: one library's names must not satisfy another's.
    pHandle = dlopen(pPath, RTLD_NOW | RTLD_LOCAL);
    return pHandle != nullptr;
}

void SharedLibrary::Close()
{
    if (!pHandle) return;
    dlclose(pHandle);
    pHandle = nullptr;
}

void* SharedLibrary::GetSymbol(const char* pName) const
{
    if (!pHandle || !pName) return nullptr;
    return dlsym(pHandle, pName);
}

} // namespace EngineCore
} // namespace Torvane
