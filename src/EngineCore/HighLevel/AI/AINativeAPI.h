//------------------------------------------------------------------------------
// The native API table through which compiled AI models call the engine: one
// pointer-sized slot per script function, numbered from 1. The kernel makes
// it empty at start-up (memory category 11); the script runtime fills it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class AINativeAPI
{
public:
    static const uint32 kSlotCount = 1425;

    AINativeAPI()
    {
        for (void*& p : aSlots) p = nullptr;
    }
    virtual ~AINativeAPI() {}

    // Slot 1 to kSlotCount; null while empty or out of range.
    void* GetSlot(uint32 iSlot) const
    {
        return iSlot >= 1 && iSlot <= kSlotCount ? aSlots[iSlot - 1] : nullptr;
    }

private:
    AINativeAPI(const AINativeAPI&) = delete;
    AINativeAPI& operator=(const AINativeAPI&) = delete;

    // Compiled code reads the object as words: the table pointer, then slot
    // 1 onwards.
    void* aSlots[kSlotCount];
};

} // namespace EngineCore
} // namespace Torvane
