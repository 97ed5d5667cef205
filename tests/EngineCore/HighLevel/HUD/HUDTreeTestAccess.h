// What tests read or set inside a HUD tree that its interface does not show.
#pragma once

#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Torvane
{
namespace EngineCore
{
struct HUDTreeTestAccess
{
    // The ratio a main render target would give, without one.
    static void SetInverseAspectRatio(HUDTree& oTree, float f) { oTree.fInverseAspectRatio = f; }
    // The programs searched when a component, action or timer goes.
    static uint32 SearchedProgramCount(const HUDTree& oTree) { return oTree.aNamingActions.GetCount(); }
};
} // namespace EngineCore
} // namespace Torvane
