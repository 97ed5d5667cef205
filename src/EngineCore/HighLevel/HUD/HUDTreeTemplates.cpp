//------------------------------------------------------------------------------
// HUD tree: instances of templates, and the compiler of the templates'
// command lines.
//
// A command line is the command number in angle brackets, then arguments,
// each a header "<kind,length>" and exactly length characters of payload:
//   kind 1, 7   a decimal number                  pushed as a number
//   kind 2      text (its first 1,023 characters)  a string
//   kind 3      a decimal integer                 a boolean, true unless 0
//   kind 4      a component name                  the component of the
//   kind 5      a timer name                      instance's qualified tag
//   kind 6      an action name                    (null when there is none)
//   kind 8      a decimal integer                 a runtime value selector
// Other kinds push nothing. For example "<4><4,2>ok<3,1>1" makes the
// component "<instance>.ok" visible. References are resolved once, here.
//
// Lines are read inside their own characters only: a line without its
// command number compiles into nothing; a header that is not one, whose
// length is negative or runs past the line ends the command there.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The longest text argument, and the longest qualified tag, a line makes.
const uint32 kMaxArgumentLength = 1023;
const float kTwoPi = 6.2831855f;

enum ArgumentKind
{
    kArgNumber = 1,
    kArgString = 2,
    kArgBoolean = 3,
    kArgElement = 4,
    kArgTimer = 5,
    kArgAction = 6,
    kArgNumber2 = 7,
    kArgRuntime = 8,
};

// Reads a line's characters [p, pEnd) and never beyond.
class LineCursor
{
public:
    LineCursor(const char* pBegin, const char* pEndOfLine) : p(pBegin), pEnd(pEndOfLine) {}

    bool AtEnd() const { return p >= pEnd; }
    uint32 Left() const { return (uint32)(pEnd - p); }
    const char* Position() const { return p; }
    void Skip(uint32 n) { p = n < Left() ? p + n : pEnd; }

    bool Take(char c)
    {
        if (AtEnd() || *p != c) return false;
        p++;
        return true;
    }
    // A decimal integer as "%d" reads one: blanks, a sign, digits; values
    // beyond the 32-bit range stop at its ends.
    bool Integer(int32& iOut)
    {
        while (!AtEnd() && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) p++;
        bool bNegative = false;
        if (!AtEnd() && (*p == '-' || *p == '+')) bNegative = *p++ == '-';
        if (AtEnd() || *p < '0' || *p > '9') return false;
        int64 i = 0;
        for (; !AtEnd() && *p >= '0' && *p <= '9'; p++)
        {
            if (i <= (int64)INT_MAX + 1) i = i * 10 + (*p - '0');
        }
        if (bNegative) i = -i;
        iOut = (int32)(i > INT_MAX ? INT_MAX : (i < INT_MIN ? INT_MIN : i));
        return true;
    }
    // To just after the next c; false, at the end, when there is none.
    bool SkipPast(char c)
    {
        const void* q = memchr(p, c, Left());
        if (!q)
        {
            p = pEnd;
            return false;
        }
        p = (const char*)q + 1;
        return true;
    }

private:
    const char* p;
    const char* pEnd;
};

// The payload as a zero-terminated text of at most kMaxArgumentLength
// characters.
struct Payload
{
    char aText[kMaxArgumentLength + 1];

    Payload(const char* p, uint32 n)
    {
        if (n > kMaxArgumentLength) n = kMaxArgumentLength;
        memcpy(aText, p, n);
        aText[n] = 0;
    }
};

float ParseNumber(const char* pText)
{
    // Numbers are written with a dot whatever the user's locale says.
    static const locale_t oC = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    char* pEnd = nullptr;
    const float f = oC ? strtof_l(pText, &pEnd, oC) : strtof(pText, &pEnd);
    return pEnd != pText ? f : 0.0f;
}

int32 ParseInteger(const char* pText)
{
    LineCursor c(pText, pText + strlen(pText));
    int32 i = 0;
    return c.Integer(i) ? i : 0;
}

uintptr_t FloatBits(float f)
{
    uint32 i;
    memcpy(&i, &f, 4);
    return i;
}

// The name of the instance's description: the prefix, then the name.
String Qualified(const String& sPrefix, const String& sName)
{
    return sPrefix + sName;
}
} // namespace

//------------------------------------------------------------------------------
// Command lines
//------------------------------------------------------------------------------
void HUDTree::CompileTemplateCommandLine(HUDAction* pAction, const String& sLine, const String& sPrefix)
{
    if (!pAction) return;
    const char* pText = sLine.GetBuffer();
    LineCursor c(pText, pText + sLine.GetCharCount());
    int32 iCommand = 0;
    if (!c.Take('<') || !c.Integer(iCommand)) return;
    c.SkipPast('>');
    pAction->BeginCommand((HUDAction::CommandType)(uint8)iCommand);
    while (!c.AtEnd())
    {
        int32 iKind = 0, iLength = 0;
        if (!c.Take('<') || !c.Integer(iKind) || !c.Take(',') || !c.Integer(iLength) || !c.SkipPast('>')) break;
        if (iLength < 0 || (uint32)iLength > c.Left()) break;
        const char* pPayload = c.Position();
        const uint32 n = (uint32)iLength;
        switch (iKind)
        {
        case kArgNumber:
        case kArgNumber2:
            pAction->PushCommandArgument(HUDAction::kArgumentNumber, FloatBits(ParseNumber(Payload(pPayload, n).aText)));
            break;
        case kArgString:
            pAction->PushCommandArgument(HUDAction::kArgumentString, (uintptr_t)Payload(pPayload, n).aText);
            break;
        case kArgBoolean:
            pAction->PushCommandArgument(HUDAction::kArgumentBoolean, ParseInteger(Payload(pPayload, n).aText) != 0);
            break;
        case kArgElement:
        case kArgTimer:
        case kArgAction:
        {
            // A tag too long for its buffer, or with a zero inside, names
            // nothing, rather than a cut tag that could name another object.
            const void* pObject = nullptr;
            const uint32 iPrefix = sPrefix.GetCharCount();
            if ((uint64)iPrefix + n <= kMaxArgumentLength && !memchr(pPayload, 0, n))
            {
                char aTag[kMaxArgumentLength + 1];
                memcpy(aTag, sPrefix.GetBuffer(), iPrefix);
                memcpy(aTag + iPrefix, pPayload, n);
                aTag[iPrefix + n] = 0;
                if (iKind == kArgElement) pObject = GetElementFromTag(aTag);
                else if (iKind == kArgTimer) pObject = GetTimerFromTag(aTag);
                else pObject = GetActionFromTag(aTag);
            }
            pAction->PushCommandArgument(HUDAction::kArgumentPointer, (uintptr_t)pObject);
            break;
        }
        case kArgRuntime:
            pAction->PushCommandRuntimeArgument(
                (HUDAction::RuntimeValue)(uint8)ParseInteger(Payload(pPayload, n).aText));
            break;
        default:
            break;
        }
        c.Skip(n);
    }
    pAction->EndCommand();
}

//------------------------------------------------------------------------------
// Instancing
//------------------------------------------------------------------------------
namespace
{
// The text settings every text component shares (not the text itself).
void CopyTextSettings(HUDElement& e, const HUDTemplate::TextDesc& t)
{
    e.fTextHeight = t.fHeight;
    e.fTextLetterSpacing = t.fLetterSpacing;
    e.fTextLineSpacing = t.fLineSpacing;
    e.iTextHorizontalAlignment = t.iHorizontalAlignment;
    e.iTextVerticalAlignment = t.iVerticalAlignment;
    e.iTextCase = t.iCase;
    e.iTextDirection = t.iDirection;
    e.MarkTextLayoutStale();
}

void CopyText(HUDElement& e, const HUDTemplate::TextDesc& t)
{
    if (e.sText != t.sText) e.sText = t.sText;
    CopyTextSettings(e, t);
    e.iTextEncoding = t.iEncoding;
}

void CopyList(HUDElement& e, const HUDTemplate::ListDesc& l)
{
    e.ListSetTextHeight(l.fTextHeight);
    e.ListSetTextLetterSpacing(l.fTextLetterSpacing);
    e.ListSetTextLineSpacing(l.fTextLineSpacing);
    e.ListSetTextLeftMargin(l.fTextLeftMargin);
    e.ListSetTextRightMargin(l.fTextRightMargin);
    e.ListSetTextCase(l.iTextCase);
    e.ListSetTextEncoding(l.iTextEncoding);
    e.ListSetTextDirection(l.iTextDirection);
    e.ListSetTextFont(l.pFont);
    e.ListEnableMouseScrollWheel((l.iFlags & HUDTemplate::kListMouseWheelScrolling) != 0);
    e.ListEnableSingleSelection((l.iFlags & HUDTemplate::kListSingleSelection) != 0);
    e.ListEnableSmoothScrolling((l.iFlags & HUDTemplate::kListSmoothScrolling) != 0);
    e.ListEnableFingerScrolling((l.iFlags & HUDTemplate::kListFingerScrolling) != 0);
    e.ListEnableSelection((l.iFlags & HUDTemplate::kListSelectionDisabled) == 0);
    e.ListEnableSingleSelectionToggling((l.iFlags & HUDTemplate::kListSingleSelectionToggleDisabled) == 0);
    e.ListSetItemsHeight(l.fItemsHeight);
    e.ListSetVScrollBarWidth(l.fScrollBarWidth);
    e.ListSetVScrollBarArrowsHeight(l.fArrowsHeight);
    e.ListSetItemsBackgroundImage(l.pItemsBackgroundImage);
    e.ListSetItemsBackgroundImageSelected(l.pItemsBackgroundImageSelected);
    e.ListSetItemsBackgroundColorEven(l.cItemsBackgroundColorEven);
    e.ListSetItemsBackgroundColorOdd(l.cItemsBackgroundColorOdd);
    e.ListSetItemsBackgroundColorSelected(l.cItemsBackgroundColorSelected);
    e.ListSetItemsForegroundColorSelected(l.cItemsForegroundColorSelected);
    e.ListSetScrollBarBackgroundColor(l.cScrollBarBackgroundColor);
    e.ListSetScrollBarForegroundColor(l.cScrollBarForegroundColor);
    e.ListSetScrollBarArrowColor(l.cScrollBarArrowColor);
    e.ListSetScrollBarArrowTopImage(l.aScrollBarImages[HUDTemplate::kScrollBarArrowTop]);
    e.ListSetScrollBarArrowBottomImage(l.aScrollBarImages[HUDTemplate::kScrollBarArrowBottom]);
    e.ListSetScrollBarBackgroundTopImage(l.aScrollBarImages[HUDTemplate::kScrollBarBackgroundTop]);
    e.ListSetScrollBarBackgroundMiddleImage(l.aScrollBarImages[HUDTemplate::kScrollBarBackgroundMiddle]);
    e.ListSetScrollBarBackgroundBottomImage(l.aScrollBarImages[HUDTemplate::kScrollBarBackgroundBottom]);
    e.ListSetScrollBarForegroundTopImage(l.aScrollBarImages[HUDTemplate::kScrollBarForegroundTop]);
    e.ListSetScrollBarForegroundMiddleImage(l.aScrollBarImages[HUDTemplate::kScrollBarForegroundMiddle]);
    e.ListSetScrollBarForegroundBottomImage(l.aScrollBarImages[HUDTemplate::kScrollBarForegroundBottom]);
}

// The description's fields on the new component.
void CopyElement(HUDElement& e, const HUDTemplate::ElementDesc& d)
{
    e.iOrigin = d.iOrigin;
    e.vPosition = d.vPosition;
    e.fRotation = fmodf(d.fRotation, kTwoPi);
    e.SetSize(d.vSize);

    e.SetVisible((d.iFlags & HUDElement::kFlagVisible) != 0);
    e.SetActive((d.iFlags & HUDElement::kFlagActive) != 0);
    const uint32 iCopied = HUDElement::kFlagAspectInvariant | HUDElement::kFlagTextAntialiased |
                           HUDElement::kFlagIgnoredByMouse | HUDElement::kFlagAdjustedToPixels;
    e.iFlags = (e.iFlags & ~iCopied) | (d.iFlags & iCopied);

    e.SetOpacity(d.iOpacity);
    e.vBackgroundImageUVOffset = d.vBackgroundImageUVOffset;
    e.vBackgroundImageUVScale = d.vBackgroundImageUVScale;
    e.iBackgroundImageAddressingModeU = d.iBackgroundImageAddressingModeU;
    e.iBackgroundImageAddressingModeV = d.iBackgroundImageAddressingModeV;
    e.SetBackgroundImage(d.pBackgroundImage);
    e.cBackgroundColor = d.cBackgroundColor;
    e.cForegroundColor = d.cForegroundColor;
    e.cBorderColor = d.cBorderColor;
    e.iFillMode = d.iFillMode;
    e.iBlendMode = d.iBlendMode;
    e.iShape = d.iShape;
    e.fCornerRadius = d.fCornerRadius;
    e.SetZOrder(d.iZOrder);

    switch (d.iType)
    {
    case HUDElement::kTypeButton:
        CopyText(e, d.oButton);
        e.ButtonSetFont(d.oButton.pFont);
        break;
    case HUDElement::kTypeLabel:
        CopyText(e, d.oLabel);
        e.LabelSetFont(d.oLabel.pFont);
        break;
    case HUDElement::kTypeCheck:
        // The state is not the template's to set.
        CopyText(e, d.oCheck);
        e.CheckSetCheckedIcon(d.pCheckCheckedIcon);
        e.CheckSetUncheckedIcon(d.pCheckUncheckedIcon);
        e.CheckSetFont(d.oCheck.pFont);
        break;
    case HUDElement::kTypeEdit:
    {
        const HUDTemplate::TextDesc& t = d.oEdit;
        e.EditSetSecure((d.iEditFlags & HUDTemplate::kEditSecure) != 0);
        e.EditSetText(t.sText);
        CopyTextSettings(e, t);
        e.EditSetTextEncoding(t.iEncoding);
        e.EditSetFont(t.pFont);
        break;
    }
    case HUDElement::kTypeList:
        CopyList(e, d.oList);
        break;
    case HUDElement::kTypeMovie:
        e.MovieSetClip(d.pMovieClip);
        break;
    case HUDElement::kTypeProgress:
        e.iBarType = d.iProgressBarType;
        e.iProgressValue = d.iProgressValue;
        break;
    case HUDElement::kTypeSlider:
    {
        e.iBarType = d.iSliderBarType;
        e.iSliderMax = d.iSliderMax;
        e.iSliderMin = d.iSliderMin;
        const int16 iBelowMax = d.iSliderValue < d.iSliderMax ? d.iSliderValue : d.iSliderMax;
        e.iSliderValue = d.iSliderMin > iBelowMax ? d.iSliderMin : iBelowMax;
        e.SliderSetThumbImage(d.pSliderThumbImage);
        break;
    }
    case HUDElement::kTypeRenderMap:
        e.RenderMapSetRenderMap(d.pRenderMap);
        break;
    case HUDElement::kTypePixelMap:
        e.PixelMapSetPixelMap(d.pPixelMap);
        break;
    default:
        break;
    }
}
} // namespace

bool HUDTree::InstanciateTemplate(HUDTemplate* pTemplate, const char* pInstanceName)
{
    if (!pTemplate || !pInstanceName) return false;
    const String sPrefix = String(pInstanceName) + ".";
    const StringHashTable<HUDTemplate::ElementDesc*>& oElements = pTemplate->GetElements();
    const StringHashTable<HUDTemplate::ActionDesc*>& oActions = pTemplate->GetActions();
    const StringHashTable<HUDTemplate::TimerDesc*>& oTimers = pTemplate->GetTimers();

    // Only what this call makes is linked and given its actions: an object
    // whose tag was taken (a second instance under one name) is another
    // instance's, and keeps its container, slots and actions as they are.
    // Each list holds, by the template's index, the object made or null.
    // Components.
    Array<HUDElement*> aMadeElements;
    for (uint32 i = 0; i < oElements.GetCount(); i++)
    {
        const HUDTemplate::ElementDesc& d = *oElements.GetAt(i);
        HUDElement* e = CreateElement(d.iType, Qualified(sPrefix, oElements.GetKeyAt(i)).GetBuffer());
        if (e) CopyElement(*e, d);
        if (aMadeElements.Add(e) < 0) break;
    }
    // Parents.
    for (uint32 i = 0; i < aMadeElements.GetCount(); i++)
    {
        const HUDTemplate::ElementDesc& d = *oElements.GetAt(i);
        HUDElement* pChild = aMadeElements[i];
        if (!pChild || d.sParentName.IsEmpty()) continue;
        HUDElement* pParent = GetElementFromTag(Qualified(sPrefix, d.sParentName).GetBuffer());
        if (pParent) pParent->ContainerAddChild(pChild);
    }
    // Timers, stopped.
    Array<HUDTimer*> aMadeTimers;
    for (uint32 i = 0; i < oTimers.GetCount(); i++)
    {
        HUDTimer* t = CreateTimer(Qualified(sPrefix, oTimers.GetKeyAt(i)).GetBuffer());
        if (t) t->fPeriod = (float)oTimers.GetAt(i)->iPeriod * 0.001f;
        if (aMadeTimers.Add(t) < 0) break;
    }
    // Actions, all of them before any line is compiled: a line may name any
    // object of the instance.
    // Only the actions this call made take lines: one of the same name
    // made before already has its program, and would run every command
    // twice.
    Array<HUDAction*> aMade;
    for (uint32 i = 0; i < oActions.GetCount(); i++)
        if (aMade.Add(CreateAction(Qualified(sPrefix, oActions.GetKeyAt(i)).GetBuffer())) < 0) break;
    for (uint32 i = 0; i < aMade.GetCount(); i++)
    {
        HUDAction* a = aMade[i];
        if (!a) continue;
        const Array<String>& aLines = oActions.GetAt(i)->aCommandLines;
        for (uint32 j = 0; j < aLines.GetCount(); j++) CompileTemplateCommandLine(a, aLines[j], sPrefix);
    }
    // The components' actions.
    auto ActionNamed = [&](const String& sName) -> HUDAction* {
        return GetActionFromTag(Qualified(sPrefix, sName).GetBuffer());
    };
    const uint8 aEventSlots[HUDTemplate::kEventActionCount] = {HUDElement::kEventFocusGained,
                                                               HUDElement::kEventFocusLost,
                                                               HUDElement::kEventMouseEnter,
                                                               HUDElement::kEventMouseLeave};
    for (uint32 i = 0; i < aMadeElements.GetCount(); i++)
    {
        const HUDTemplate::ElementDesc& d = *oElements.GetAt(i);
        HUDElement* e = aMadeElements[i];
        if (!e) continue;
        for (uint32 k = 0; k < HUDTemplate::kEventActionCount; k++)
        {
            if (!d.aEventActionNames[k].IsEmpty()) e->aEventActions[aEventSlots[k]] = ActionNamed(d.aEventActionNames[k]);
        }
        const String* pPrimary = nullptr;
        const String* pSecondary = nullptr;
        switch (e->iType)
        {
        case HUDElement::kTypeButton:
            pPrimary = &d.sButtonOnClickAction;
            pSecondary = &d.sButtonOnClickedAction;
            break;
        case HUDElement::kTypeList:
            if (!d.oList.sOnSelectionChangedAction.IsEmpty())
                e->ListSetOnSelectionChangedAction(ActionNamed(d.oList.sOnSelectionChangedAction));
            break;
        case HUDElement::kTypeEdit:
            pSecondary = &d.sEditOnChangedAction;
            break;
        case HUDElement::kTypeSlider:
            pSecondary = &d.sSliderOnChangedAction;
            break;
        case HUDElement::kTypeCheck:
            pPrimary = &d.sCheckOnCheckedAction;
            pSecondary = &d.sCheckOnUncheckedAction;
            break;
        default:
            break;
        }
        if (pPrimary && !pPrimary->IsEmpty()) e->pPrimaryAction = ActionNamed(*pPrimary);
        if (pSecondary && !pSecondary->IsEmpty()) e->pSecondaryAction = ActionNamed(*pSecondary);
    }
    // The timers' actions.
    for (uint32 i = 0; i < aMadeTimers.GetCount(); i++)
    {
        HUDTimer* t = aMadeTimers[i];
        if (!t) continue;
        const String& sAction = oTimers.GetAt(i)->sActionName;
        t->pAction = sAction.IsEmpty() ? nullptr : ActionNamed(sAction);
    }
    if (!pTemplate->GetInitialAction().IsEmpty())
        CallActionWithTag(Qualified(sPrefix, pTemplate->GetInitialAction()).GetBuffer());
    return true;
}

void HUDTree::DestroyTemplateInstance(const char* pInstanceName)
{
    if (!pInstanceName) return;
    const String sPrefix = String(pInstanceName) + ".";
    aInstanceElements.RemoveAll(false);
    aInstanceActions.RemoveAll(false);
    aInstanceTimers.RemoveAll(false);
    for (uint32 i = 0; i < oElementTags.GetCount(); i++)
    {
        HUDElement* p = oElementTags.GetAt(i);
        if (IsElementValid(p) && oElementTags.GetKeyAt(i).BeginsBy(sPrefix)) aInstanceElements.Add(p);
    }
    for (uint32 i = 0; i < oActionTags.GetCount(); i++)
    {
        HUDAction* p = oActionTags.GetAt(i);
        if (IsActionValid(p) && oActionTags.GetKeyAt(i).BeginsBy(sPrefix)) aInstanceActions.Add(p);
    }
    for (uint32 i = 0; i < oTimerTags.GetCount(); i++)
    {
        HUDTimer* p = oTimerTags.GetAt(i);
        if (IsTimerValid(p) && oTimerTags.GetKeyAt(i).BeginsBy(sPrefix)) aInstanceTimers.Add(p);
    }
    // A child already gone with its container fails the validity test.
    for (uint32 i = aInstanceElements.GetCount(); i-- > 0;) DestroyElement(aInstanceElements[i]);
    for (uint32 i = aInstanceActions.GetCount(); i-- > 0;) DestroyAction(aInstanceActions[i]);
    for (uint32 i = aInstanceTimers.GetCount(); i-- > 0;) DestroyTimer(aInstanceTimers[i]);
    aInstanceElements.RemoveAll(false);
    aInstanceActions.RemoveAll(false);
    aInstanceTimers.RemoveAll(false);
}

} // namespace EngineCore
} // namespace Torvane
