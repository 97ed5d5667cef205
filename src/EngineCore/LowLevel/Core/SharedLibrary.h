//------------------------------------------------------------------------------
// Code loaded at run time: a shared library opened by path, and its symbols.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class SharedLibrary
{
public:
    SharedLibrary() : pHandle(nullptr) {}
    ~SharedLibrary() { Close(); }

    // Closes any library held, then opens the one at the path with every
    // symbol resolved at once; false when it cannot be loaded.
    bool Open(const char* pPath);
    void Close();
    bool IsOpen() const { return pHandle != nullptr; }
    // Null when nothing is open or the symbol is missing.
    void* GetSymbol(const char* pName) const;

private:
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    void* pHandle;
};

} // namespace EngineCore
} // namespace Torvane
