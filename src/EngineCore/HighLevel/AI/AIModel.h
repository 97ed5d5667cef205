//------------------------------------------------------------------------------
// An AI model: a resource of type 8 holding the states, handlers and
// variables that the model's instances run. AI messages address a model by
// its short name, the part of its resource name after the last '/'.
//
// So far the handler table (names and flags) and the empty resource the
// factory makes; the file format comes with the script runtime, so loading
// and saving fail.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class AIModel : public Resource
{
public:
    struct Handler
    {
        enum Flag : uint32
        {
            // Set on handlers that are not engine events; such a handler is
            // skipped where engine events are sent by name.
            kFlagCustom = 2,
        };
        uint32 iFlags = 0;

        bool IsDisabled() const { return (iFlags & kFlagCustom) != 0; }
    };

    AIModel() : Resource(kTypeAIModel) {}

    // A new empty model with one reference; false, with null, when memory
    // runs out.
    static bool Create(AIModel** ppModel)
    {
        *ppModel = nullptr;
        return QEL_ALLOC(*ppModel, true, 11) && *ppModel;
    }

    void Release() override
    {
        if (--iRefCount > 0) return;
        AIModel* pThis = this;
        Memory::Free(pThis);
    }
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }
    void SetName(const String& sNewName) override
    {
        Resource::SetName(sNewName);
        String sFolder, sShort;
        if (sNewName.SplitAfterLastSlash(sFolder, sShort, true))
            sShortName = sShort;
        else
            sShortName = sNewName;
    }

    // The name messages address the model by.
    const String& GetShortName() const { return sShortName; }

    // Null when the model has no handler of that name.
    Handler* GetHandler(const String& sName) { return oHandlers.Get(sName); }
    // The handler of that name, added with no flags when absent; null when
    // the table cannot grow.
    Handler* AddHandler(const String& sName)
    {
        if (Handler* p = oHandlers.Get(sName)) return p;
        if (!oHandlers.Add(sName, Handler())) return nullptr;
        return oHandlers.Get(sName);
    }

private:
    String sShortName;
    StringHashTable<Handler, 11> oHandlers;
};

} // namespace EngineCore
} // namespace Torvane
