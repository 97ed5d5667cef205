//------------------------------------------------------------------------------
// An AI model: a resource of type 8 holding the states, handlers and
// variables that the model's instances run. So far the empty resource the
// factory makes and the kernel's last AI error refers to; its file format
// comes with the script runtime, so loading and saving fail.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class AIModel : public Resource
{
public:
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
};

} // namespace EngineCore
} // namespace Torvane
