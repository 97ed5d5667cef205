//------------------------------------------------------------------------------
// HUD action call-argument registers.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

void HUDAction::ClearCallArguments()
{
    for (uint32 i = 0; i < iCallArgumentCount; i++) aCallArguments[i].iType = kCallArgumentNil;
    iCallArgumentCount = 0;
}

bool HUDAction::PushCallArgument(uint8 iType, const void* pBytes, uint32 iSize)
{
    if (iCallArgumentCount >= kCallArgumentRegisterCount) return false;
    CallArgument& o = aCallArguments[iCallArgumentCount++];
    o.iType = iType;
    o.oValue.Empty(false);
    return o.oValue.AddData(iSize, pBytes);
}

bool HUDAction::PushCallArgumentBoolean(bool b)
{
    const uint8 i = b ? 1 : 0;
    return PushCallArgument(kCallArgumentBoolean, &i, 1);
}

bool HUDAction::PushCallArgumentNumber(float f)
{
    return PushCallArgument(kCallArgumentNumber, &f, 4);
}

bool HUDAction::PushCallArgumentString(const char* pText)
{
    if (!pText) pText = "";
    return PushCallArgument(kCallArgumentString, pText, (uint32)strlen(pText) + 1);
}

} // namespace EngineCore
} // namespace Torvane
