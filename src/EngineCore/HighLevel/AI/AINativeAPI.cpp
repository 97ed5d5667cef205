//------------------------------------------------------------------------------
// The engine's native API table: identifiers to slots.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AINativeAPI.h"

namespace Torvane
{
namespace EngineCore
{

AINativeAPI::AINativeAPI()
{
    // Slots start out null, so GetSlot answers null for a function until its callback is
    // registered.
    for (QelX::AIFunctionCallback& p : aSlots) p = nullptr;
}

AINativeAPI::~AINativeAPI()
{
    // The test matters when another table has been loaded since: that one stays current.
    if (QelX::__pQelXEAPIMI == this) QelX::__pQelXEAPIMI = nullptr;
}

void AINativeAPI::RegisterCallback(uint32 iIdentifier, QelX::AIFunctionCallback pCallback)
{
    const uint32 iSlot = GetSlotOfIdentifier(iIdentifier);
    // Slots count from 1 and the array from 0: slot 1 is stored at index 0, slot 1,425 at index
    // 1,424. Slot 0 must be kept out, as 0 - 1 wraps to 4,294,967,295 in unsigned arithmetic. A
    // null callback empties the slot again.
    if (iSlot) aSlots[iSlot - 1] = pCallback;
}

uint32 AINativeAPI::GetSlotOfIdentifier(uint32 iIdentifier)
{
    // A switch: the compiler builds the search, and refuses a duplicate
    // identifier in the table.
    switch (iIdentifier)
    {
// Each row of the included table expands to one case; the trailing arguments, such as the result
// count, are dropped here.
#define QEL_API_FUNCTION(package, function, slot, id, ...)                                                  \
    case id:                                                                                                 \
        return slot;
#define QEL_API_NATIVE_ONLY(package, function, slot, id, ...)                                               \
    case id:                                                                                                 \
        return slot;
#define QEL_API_SHARED(package, function, slot, id)                                                         \
    case id:                                                                                                 \
        return slot;
// These rows carry an identifier but no slot. Their cases answer as the default does, yet keep
// their identifiers in the compiler's duplicate check.
#define QEL_API_UNSLOTTED(package, function, id, ...)                                                       \
    case id:                                                                                                 \
        return 0;
#define QEL_API_UNSLOTTED_NATIVE_ONLY(package, function, id, ...)                                           \
    case id:                                                                                                 \
        return 0;
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
    default:
        return 0;
    }
}

} // namespace EngineCore
} // namespace Torvane
