//------------------------------------------------------------------------------
// hud bindings of the kind-specific parts of labels, buttons, checks and
// edits: their texts, the label's icon, the button's click actions, the
// check's state, icons and actions, and the edit's maximum length, secure
// entry, change action, cursor and the text on either side of it.
//
// Nothing but the cursor bindings checks the kind: a label's text setter on
// a button sets that button's text. Action slots take only actions of the
// component's own tree (whose destruction empties them), and a handle that
// does not resolve changes nothing, so these setters never empty a slot.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

// A text setter's work: the same bytes again change nothing.
int SetText(const QelX::AIVariable* pIn)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return 0;
    const char* pText = ReadString(pIn[1]);
    if (p->sText == pText) return 0;
    p->sText = pText;
    p->MarkTextLayoutStale();
    return 0;
}

int GetText(const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteString(pOut[0], p ? p->sText.GetBuffer() : "");
}

// Stores the action in the slot when both handles resolve.
int SetActionSlot(const QelX::AIVariable* pIn, HUDAction* HUDElement::*pSlot)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    HUDAction* pAction = p ? ResolveHUDActionOf(pIn[1], p->pTree) : nullptr;
    if (pAction) p->*pSlot = pAction;
    return 0;
}

int GetActionSlot(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, HUDAction* HUDElement::*pSlot)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    HUDAction* pAction = p ? p->*pSlot : nullptr;
    return WriteHUDAction(pOut[0],
                          pAction && p->pTree && p->pTree->IsActionValid(pAction) ? pAction : nullptr);
}

enum class IconResult
{
    Cleared,
    Set,
    NotFound,
};

// An image slot by texture name: an empty name clears it, a texture that
// cannot be had leaves it as it is.
IconResult SetIcon(HUDElement* p, void (HUDElement::*SetSlot)(GFXTexture*), const char* pName)
{
    if (!pName || !pName[0])
    {
        (p->*SetSlot)(nullptr);
        return IconResult::Cleared;
    }
    Resource* pTexture = GetScriptNamedResource(Resource::kTypeTexture, pName);
    if (!pTexture) return IconResult::NotFound;
    (p->*SetSlot)(static_cast<GFXTexture*>(pTexture));
    pTexture->Release();
    return IconResult::Set;
}

// The component when it is an edit.
HUDElement* ResolveEdit(const QelX::AIVariable& v)
{
    HUDElement* p = ResolveHUDComponent(v);
    return p && p->iType == HUDElement::kTypeEdit ? p : nullptr;
}

} // namespace

//------------------------------------------------------------------------------
// Label
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setLabelText)
{
    return SetText(pIn);
}

QEL_HUD_BINDING(getLabelText)
{
    return GetText(pIn, pOut);
}

// Labels do not draw it; kept for the models that set one.
QEL_HUD_BINDING(setLabelIcon)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteBoolean(pOut[0], p && SetIcon(p, &HUDElement::LabelSetIcon, ReadString(pIn[1])) !=
                                          IconResult::NotFound);
}

//------------------------------------------------------------------------------
// Button
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setButtonText)
{
    return SetText(pIn);
}

QEL_HUD_BINDING(getButtonText)
{
    return GetText(pIn, pOut);
}

QEL_HUD_BINDING(setButtonOnClickAction)
{
    return SetActionSlot(pIn, &HUDElement::pPrimaryAction);
}

QEL_HUD_BINDING(getButtonOnClickAction)
{
    return GetActionSlot(pIn, pOut, &HUDElement::pPrimaryAction);
}

QEL_HUD_BINDING(setButtonOnClickedAction)
{
    return SetActionSlot(pIn, &HUDElement::pSecondaryAction);
}

QEL_HUD_BINDING(getButtonOnClickedAction)
{
    return GetActionSlot(pIn, pOut, &HUDElement::pSecondaryAction);
}

//------------------------------------------------------------------------------
// Check
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setCheckText)
{
    return SetText(pIn);
}

QEL_HUD_BINDING(getCheckText)
{
    return GetText(pIn, pOut);
}

// Neither action runs: only a click does that.
QEL_HUD_BINDING(setCheckState)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->CheckSetChecked(ReadBoolean(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(getCheckState)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteBoolean(pOut[0], p && p->CheckIsChecked());
}

// True when at least one name found its texture; clearing a slot does not
// count.
QEL_HUD_BINDING(setCheckIcons)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    const IconResult eChecked = SetIcon(p, &HUDElement::CheckSetCheckedIcon, ReadString(pIn[1]));
    const IconResult eUnchecked = SetIcon(p, &HUDElement::CheckSetUncheckedIcon, ReadString(pIn[2]));
    return WriteBoolean(pOut[0], eChecked == IconResult::Set || eUnchecked == IconResult::Set);
}

QEL_HUD_BINDING(setCheckOnCheckedAction)
{
    return SetActionSlot(pIn, &HUDElement::pPrimaryAction);
}

QEL_HUD_BINDING(setCheckOnUncheckedAction)
{
    return SetActionSlot(pIn, &HUDElement::pSecondaryAction);
}

//------------------------------------------------------------------------------
// Edit
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setEditText)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->EditSetText(String(ReadString(pIn[1])));
    return 0;
}

QEL_HUD_BINDING(getEditText)
{
    return GetText(pIn, pOut);
}

// The text there is stays as it is, even when longer.
QEL_HUD_BINDING(setEditTextMaxLength)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    const uint16 iLength = ReadUInt16(pIn[1]);
    if (!p || p->iEditMaxLength == iLength) return 0;
    p->iEditMaxLength = iLength;
    p->MarkTextLayoutStale();
    return 0;
}

QEL_HUD_BINDING(getEditTextMaxLength)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iEditMaxLength : 0.0f);
}

QEL_HUD_BINDING(setEditSecure)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->EditSetSecure(ReadBoolean(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(isEditSecure)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteBoolean(pOut[0], p && p->EditIsSecure());
}

QEL_HUD_BINDING(setEditOnChangedAction)
{
    return SetActionSlot(pIn, &HUDElement::pSecondaryAction);
}

// In characters for a UTF-8 edit, in bytes otherwise.
QEL_HUD_BINDING(getEditCursorPosition)
{
    const HUDElement* p = ResolveEdit(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->EditGetCursorPos(true) : 0.0f);
}

QEL_HUD_BINDING(setEditCursorPosition)
{
    if (HUDElement* p = ResolveEdit(pIn[0])) p->EditSetCursorPos(ReadUInt16(pIn[1]), true);
    return 0;
}

QEL_HUD_BINDING(getEditTextBeforeCursor)
{
    const HUDElement* p = ResolveEdit(pIn[0]);
    return WriteString(pOut[0], p ? p->EditGetTextBeforeCursor().GetBuffer() : "");
}

QEL_HUD_BINDING(getEditTextAfterCursor)
{
    const HUDElement* p = ResolveEdit(pIn[0]);
    return WriteString(pOut[0], p ? p->EditGetTextAfterCursor().GetBuffer() : "");
}
