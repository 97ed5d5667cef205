//------------------------------------------------------------------------------
// A script: a resource of type 5 ("lua" or "lub"), kept in text form. So far
// the empty resource the factory makes and the kernel's last AI error refers
// to; reading and running scripts come with the script runtime, so loading
// and saving fail.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class Script : public Resource
{
public:
    Script() : Resource(kTypeScript) {}

    // A new empty script with one reference; false, with null, when memory
    // runs out.
    static bool Create(Script** ppScript)
    {
        *ppScript = nullptr;
        return QEL_ALLOC(*ppScript, true, 11) && *ppScript;
    }

    void Release() override
    {
        if (--iRefCount > 0) return;
        Script* pThis = this;
        Memory::Free(pThis);
    }
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }
};

} // namespace EngineCore
} // namespace Torvane
