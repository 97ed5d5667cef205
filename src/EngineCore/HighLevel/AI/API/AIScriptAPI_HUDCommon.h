//------------------------------------------------------------------------------
// What every binding of the hud package shares: its handles (components,
// actions, timers, users) resolved in the running call's table, its number
// conversions (percent positions, bytes, 16-bit fields). Resources named by
// scripts go through the frame's GetScriptNamedResource.
//
// Index:
//   handles      ResolveHUDComponent, ResolveHUDAction, ResolveHUDActionOf,
//                ResolveHUDTimer
//   users        ResolveLocalUser, ResolveLocalUserOrDefault, ResolveUserHUD,
//                ResolveUserOrDefaultHUD
//   numbers      ReadByte, ReadUInt16, ReadHUDCoordinate, ToPercent,
//                ReadColorBytes
//   results      WriteHUDComponent, WriteHUDAction, WriteHUDTimer,
//                WriteColorBytes
//   resources    SetScriptNamedTexture
//   definitions  QEL_HUD_BINDING
//
// A component, action or timer that its tree destroys stops resolving at
// once: the tree clears the running call's entries for it as it goes, so a
// handle never reaches whatever is made later at the same address.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

//------------------------------------------------------------------------------
// Handles
//------------------------------------------------------------------------------
inline HUDElement* ResolveHUDComponent(const QelX::AIVariable& v)
{
    return static_cast<HUDElement*>(ResolveHandle(v, AIStack::kHandleHUDComponent));
}

inline HUDAction* ResolveHUDAction(const QelX::AIVariable& v)
{
    return static_cast<HUDAction*>(ResolveHandle(v, AIStack::kHandleHUDAction));
}

// An action of that tree only: a component keeps actions of its own tree,
// whose destruction clears the component's slots.
inline HUDAction* ResolveHUDActionOf(const QelX::AIVariable& v, const HUDTree* pTree)
{
    HUDAction* p = ResolveHUDAction(v);
    return p && pTree && pTree->IsActionValid(p) ? p : nullptr;
}

inline HUDTimer* ResolveHUDTimer(const QelX::AIVariable& v)
{
    return static_cast<HUDTimer*>(ResolveHandle(v, AIStack::kHandleHUDTimer));
}

//------------------------------------------------------------------------------
// Users: a remote user counts as none
//------------------------------------------------------------------------------
inline GamePlayer* ResolveLocalUser(const QelX::AIVariable& v)
{
    GamePlayer* p = static_cast<GamePlayer*>(ResolveHandle(v, AIStack::kHandleUser));
    return p && p->IsLocal() ? p : nullptr;
}

// The user the value names, else the current game's default user.
inline GamePlayer* ResolveLocalUserOrDefault(const QelX::AIVariable& v)
{
    GamePlayer* p = static_cast<GamePlayer*>(ResolveHandle(v, AIStack::kHandleUser));
    if (!p)
    {
        const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
        p = pGame ? pGame->GetDefaultPlayer() : nullptr;
    }
    return p && p->IsLocal() ? p : nullptr;
}

// The HUD tree of the user, or null.
inline HUDTree* ResolveUserHUD(const QelX::AIVariable& v)
{
    const GamePlayer* p = ResolveLocalUser(v);
    return p ? p->GetHUDTree() : nullptr;
}

inline HUDTree* ResolveUserOrDefaultHUD(const QelX::AIVariable& v)
{
    const GamePlayer* p = ResolveLocalUserOrDefault(v);
    return p ? p->GetHUDTree() : nullptr;
}

//------------------------------------------------------------------------------
// Numbers
//------------------------------------------------------------------------------
// The low 8 bits of an index argument, without clamping: 255.9 gives 255,
// 256 gives 0, 300 gives 44, -5 and NaN give 0.
inline uint8 ReadByte(const QelX::AIVariable& v)
{
    return (uint8)(ReadIndex(v) & 0xFFu);
}

// The low 16 bits of an index argument: 65536 gives 0.
inline uint16 ReadUInt16(const QelX::AIVariable& v)
{
    return (uint16)(ReadIndex(v) & 0xFFFFu);
}

// A percentage of the parent (0 left or bottom, 100 right or top) in HUD
// space, -1 to 1.
inline float ReadHUDCoordinate(const QelX::AIVariable& v)
{
    return ReadNumber(v) * 0.02f - 1.0f;
}

// A HUD-space coordinate as a percentage of the parent.
inline float ToPercent(float f)
{
    return 50.0f + 50.0f * f;
}

// The four bytes of a colour (red, green, blue, alpha) read from p[0..3].
inline GFXColor ReadColorBytes(const QelX::AIVariable* p)
{
    return GFXColor::FromBytes(ReadByte(p[0]), ReadByte(p[1]), ReadByte(p[2]), ReadByte(p[3]));
}

//------------------------------------------------------------------------------
// Results: a new handle, or nil for none
//------------------------------------------------------------------------------
inline int WriteHUDComponent(QelX::AIVariable& o, HUDElement* p)
{
    return p ? WriteHandle(o, AIStack::kHandleHUDComponent, p) : WriteNil(o);
}

inline int WriteHUDAction(QelX::AIVariable& o, HUDAction* p)
{
    return p ? WriteHandle(o, AIStack::kHandleHUDAction, p) : WriteNil(o);
}

inline int WriteHUDTimer(QelX::AIVariable& o, HUDTimer* p)
{
    return p ? WriteHandle(o, AIStack::kHandleHUDTimer, p) : WriteNil(o);
}

// The colour's four bytes as numbers 0 to 255 from p on.
inline int WriteColorBytes(QelX::AIVariable* p, GFXColor c)
{
    p[0].SetNumberValue((float)c.GetRed());
    p[1].SetNumberValue((float)c.GetGreen());
    p[2].SetNumberValue((float)c.GetBlue());
    p[3].SetNumberValue((float)c.GetAlpha());
    return 4;
}

//------------------------------------------------------------------------------
// Resources
//------------------------------------------------------------------------------
// What naming a texture for one of a component's image slots did.
enum class TextureNaming
{
    kCleared,
    kSet,
    kNotFound,
};

// An empty name empties the slot; a texture that cannot be had leaves it as
// it is; a found one goes in with the component's own reference.
TextureNaming SetScriptNamedTexture(HUDElement* p, void (HUDElement::*SetSlot)(GFXTexture*),
                                    const char* pName);

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane

//------------------------------------------------------------------------------
// Definitions
//------------------------------------------------------------------------------
// Opens the definition of the exported binding of hud.<function>.
#define QEL_HUD_BINDING(function)                                                                            \
    extern "C" int QelX_AIScriptAPI_hud_##function([[maybe_unused]] int iArgumentCount,                      \
                                                   [[maybe_unused]] const QelX::AIVariable* pIn,             \
                                                   [[maybe_unused]] QelX::AIVariable* pOut)
