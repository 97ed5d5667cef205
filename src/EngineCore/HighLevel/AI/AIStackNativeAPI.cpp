//------------------------------------------------------------------------------
// Registering every binding into a native API table: the engine's own, or a
// plug-in's, which translates the identifiers into its own slots.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIStack.h"

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
struct Registration
{
    uint32 iIdentifier;
    QelX::AIFunctionCallback pCallback;
};

// Packages in alphabetical order, each binding under each of its
// identifiers, the ones the engine's table has no slot for included; the
// bindings exported under their name only have no row.
const Registration kRegistrations[] = {
#define QEL_API_FUNCTION(package, function, slot, id, ...) {id, &QelX_AIScriptAPI_##package##_##function},
#define QEL_API_SHARED(package, function, slot, id) {id, &QelX_AIScriptAPI_##package##_##function},
#define QEL_API_UNSLOTTED(package, function, id, ...) {id, &QelX_AIScriptAPI_##package##_##function},
#define QEL_API_NATIVE_ONLY(package, function, slot, id, ...)                                               \
    {id, &QelX_AIStack_Callback_##package##_##function},
#define QEL_API_UNSLOTTED_NATIVE_ONLY(package, function, id, ...)                                           \
    {id, &QelX_AIStack_Callback_##package##_##function},
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
};
} // namespace

bool AIStack::RegisterNativeAPICallbacks(QelX::AIEngineAPI* pAPI)
{
    if (!pAPI) return false;
    int32 iCount = 0;
    for (const Registration& o : kRegistrations)
    {
        pAPI->RegisterCallback(o.iIdentifier, o.pCallback);
        iCount++;
    }
    Log::MessageF(1, "Registered %d native API functions", iCount);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
