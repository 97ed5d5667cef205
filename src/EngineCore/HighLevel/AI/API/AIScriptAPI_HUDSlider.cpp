//------------------------------------------------------------------------------
// hud bindings of the two value components and of a user's HUD defaults:
// the slider's type, range, value, thumb image and changed action; the
// progress bar's type and value; the tree's default font, text shadow
// colour and pointer actions.
//
// Slider numbers are signed 16-bit (40000 becomes -25536); types and the
// progress value keep the low 8 bits of the truncated number (300 gives 44).
// The defaults take the user given, else the game's default user; a remote
// user is none, except for the default font.
//
// Index: slider, progress bar, defaults.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{
HUDElement* ResolveKind(const QelX::AIVariable& v, uint8 iKind)
{
    HUDElement* p = ResolveHUDComponent(v);
    return p && p->iType == iKind ? p : nullptr;
}

HUDElement* ResolveSlider(const QelX::AIVariable& v)
{
    return ResolveKind(v, HUDElement::kTypeSlider);
}

// The low 16 bits of the number truncated (and saturated) to 32 bits.
int16 ReadInt16(const QelX::AIVariable& v)
{
    return (int16)(uint16)((uint32)ReadSignedInteger(v) & 0xFFFFu);
}

// The user given, else the game's default user, local or remote.
HUDTree* ResolveAnyUserOrDefaultHUD(const QelX::AIVariable& v)
{
    GamePlayer* p = static_cast<GamePlayer*>(ResolveHandle(v, AIStack::kHandleUser));
    if (!p)
    {
        const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
        p = pGame ? pGame->GetDefaultPlayer() : nullptr;
    }
    return p ? p->GetHUDTree() : nullptr;
}

// A default action is only ever set: one that does not resolve in the
// user's tree leaves the stored one.
int SetDefaultAction(const QelX::AIVariable* pIn, void (HUDTree::*Set)(HUDAction*))
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    HUDAction* pAction = pTree ? ResolveHUDActionOf(pIn[1], pTree) : nullptr;
    if (pAction) (pTree->*Set)(pAction);
    return 0;
}
} // namespace

//------------------------------------------------------------------------------
// Slider: sliders only, but for the changed action
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setSliderType)
{
    if (HUDElement* p = ResolveSlider(pIn[0])) p->iBarType = ReadByte(pIn[1]);
    return 0;
}

QEL_HUD_BINDING(getSliderType)
{
    const HUDElement* p = ResolveSlider(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iBarType : 0.0f);
}

// The value stays as it is until it is next set or dragged.
QEL_HUD_BINDING(setSliderRange)
{
    if (HUDElement* p = ResolveSlider(pIn[0]))
    {
        p->iSliderMin = ReadInt16(pIn[1]);
        p->iSliderMax = ReadInt16(pIn[2]);
    }
    return 0;
}

QEL_HUD_BINDING(getSliderRange)
{
    const HUDElement* p = ResolveSlider(pIn[0]);
    if (!p) return WriteNilResults(pOut, 2);
    pOut[0].SetNumberValue((float)p->iSliderMin);
    pOut[1].SetNumberValue((float)p->iSliderMax);
    return 2;
}

// Clamped to the maximum first, then to the minimum: with the bounds
// reversed the minimum wins. No action runs.
QEL_HUD_BINDING(setSliderValue)
{
    HUDElement* p = ResolveSlider(pIn[0]);
    if (!p) return 0;
    int16 v = ReadInt16(pIn[1]);
    if (v >= p->iSliderMax) v = p->iSliderMax;
    if (v < p->iSliderMin) v = p->iSliderMin;
    p->iSliderValue = v;
    return 0;
}

QEL_HUD_BINDING(getSliderValue)
{
    const HUDElement* p = ResolveSlider(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iSliderValue : 0.0f);
}

QEL_HUD_BINDING(setSliderThumbImage)
{
    HUDElement* p = ResolveSlider(pIn[0]);
    return WriteBoolean(pOut[0], p && SetScriptNamedTexture(p, &HUDElement::SliderSetThumbImage,
                                                            ReadString(pIn[1])) != TextureNaming::kNotFound);
}

// An action of another tree, or none, empties the slot.
QEL_HUD_BINDING(setSliderOnChangedAction)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->pSecondaryAction = ResolveHUDActionOf(pIn[1], p->pTree);
    return 0;
}

//------------------------------------------------------------------------------
// Progress bar: the setters take progress bars only, the getters read the
// fields of any kind
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setProgressType)
{
    if (HUDElement* p = ResolveKind(pIn[0], HUDElement::kTypeProgress)) p->iBarType = ReadByte(pIn[1]);
    return 0;
}

QEL_HUD_BINDING(getProgressType)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iBarType : 0.0f);
}

QEL_HUD_BINDING(setProgressValue)
{
    if (HUDElement* p = ResolveKind(pIn[0], HUDElement::kTypeProgress)) p->iProgressValue = ReadByte(pIn[1]);
    return 0;
}

QEL_HUD_BINDING(getProgressValue)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iProgressValue : 0.0f);
}

//------------------------------------------------------------------------------
// Defaults
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setDefaultFont)
{
    HUDTree* pTree = ResolveAnyUserOrDefaultHUD(pIn[0]);
    if (!pTree) return WriteBoolean(pOut[0], false);
    const char* pName = ReadString(pIn[1]);
    if (!pName || !pName[0])
    {
        pTree->SetDefaultFont(nullptr);
        return WriteBoolean(pOut[0], true);
    }
    Resource* pFont = GetScriptNamedResource(Resource::kTypeFont, pName);
    if (!pFont) return WriteBoolean(pOut[0], false);
    pTree->SetDefaultFont(static_cast<GFXFont*>(pFont));
    pFont->Release();
    return WriteBoolean(pOut[0], true);
}

QEL_HUD_BINDING(getDefaultFontName)
{
    const HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    const GFXFont* pFont = pTree ? pTree->GetDefaultFont() : nullptr;
    return WriteString(pOut[0], pFont ? pFont->GetName().GetBuffer() : "");
}

QEL_HUD_BINDING(setDefaultTextShadowColor)
{
    if (HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]))
        pTree->SetDefaultTextShadowColor(ReadColorBytes(pIn + 1));
    return 0;
}

QEL_HUD_BINDING(getDefaultTextShadowColor)
{
    const HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    return WriteColorBytes(pOut, pTree ? pTree->GetDefaultTextShadowColor() : GFXColor(0u));
}

QEL_HUD_BINDING(setDefaultOnClickAction)
{
    return SetDefaultAction(pIn, &HUDTree::SetDefaultOnClickAction);
}

QEL_HUD_BINDING(setDefaultOnClickedAction)
{
    return SetDefaultAction(pIn, &HUDTree::SetDefaultOnClickedAction);
}
