//------------------------------------------------------------------------------
// The engine's native API table: the virtual table pointer, then one callback
// per script function in slot 1 to 1,425, as compiled models expect. The
// kernel makes it empty at start-up (memory category 11); the first game's AI
// stack registers every binding into it and makes it the current table.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"

namespace Torvane
{
namespace EngineCore
{

class AINativeAPI : public QelX::AIEngineAPI
{
public:
    static const uint32 kSlotCount = QelX::AIEngineAPISlot::kSlotCount;

    AINativeAPI();
    // Stops being the current table: the wrappers must not call into freed
    // memory, and a table made later at the same address must still load.
    ~AINativeAPI() override;

    // Stores the callback in the slot the identifier names; an identifier
    // without a slot changes nothing. A second registration replaces the
    // first.
    void RegisterCallback(uint32 iIdentifier, QelX::AIFunctionCallback pCallback) override;

    // Slot 1 to kSlotCount; null while empty or out of range.
    QelX::AIFunctionCallback GetSlot(uint32 iSlot) const
    {
        return iSlot >= 1 && iSlot <= kSlotCount ? aSlots[iSlot - 1] : nullptr;
    }

    // The slot an identifier names in this table, 0 for none.
    static uint32 GetSlotOfIdentifier(uint32 iIdentifier);

private:
    AINativeAPI(const AINativeAPI&) = delete;
    AINativeAPI& operator=(const AINativeAPI&) = delete;

    QelX::AIFunctionCallback aSlots[kSlotCount];
};

} // namespace EngineCore
} // namespace Torvane
