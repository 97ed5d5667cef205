//------------------------------------------------------------------------------
// The HUD tree's input step: the per-frame snapshot of the input device,
// hit testing, and what the pointer does to the components (hover, press,
// drag, release, the modal restriction and the tree's default clicks). The
// keyboard's share runs first (HUDTreeKeyboard.cpp); the frame ends with
// the input events to the AI models (HUDTreeInputEvents.cpp).
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// 1/a, or 0 for |a| below 1e-6.
float SafeInverse(float a)
{
    // With 0 instead of an infinity, a box without width maps each point to its middle, and a
    // slider whose thumb has no room to move gets a travel of 0.
    return std::fabs(a) < 1e-6f ? 0.0f : 1.0f / a;
}

bool IsKind(const HUDElement* p, uint8 iKind)
{
    return p && p->iType == iKind;
}

// Passing null through lets callers hand the result straight to QueueAction, which drops null.
// iSlot is not checked against the array's size.
HUDAction* EventAction(const HUDElement* p, uint8 iSlot)
{
    return p ? p->aEventActions[iSlot] : nullptr;
}

bool TouchesDiffer(const INPDevice::Touch& a, const INPDevice::Touch& b)
{
    return a.iDown != b.iDown || a.iState != b.iState || a.vPosition != b.vPosition;
}

} // namespace

// Current and previous buttons, pressures and touches start equal, so the first snapshot does not
// report a change that came from unset memory. An item of -1 means no list item, and a forced
// shape of kCursorShapeDefault means none is forced.
HUDTree::InputState::InputState()
    : eCapturedSubElement(kSubElementNone), fDragReference(0.0f), eHoveredSubElement(kSubElementNone),
      iHoveredListItem(-1), aJoypadButtons{}, aPreviousJoypadButtons{}, aJoypadButtonPressures{},
      aPreviousJoypadButtonPressures{}, bKeyboardHandled(false), bMouseHandled(false), bJoypadHandled(false),
      iCursorShape(kCursorShapeNormal), iForcedCursorShape(kCursorShapeDefault), bMouseInsideWindow(false),
      iMouseWheel(0), bTouchSequenceBegan(false), bTouchesChanged(false), bTouchSequenceEnded(false), aTouches{},
      aPreviousTouches{}, iMouseButtonsDown(0), iMouseButtonsPressed(0), iMouseButtonsReleased(0),
      bCursorWarped(false), bMouseMoved(false), aJoypadSticks0Changed{}, aJoypadSticks1Changed{},
      aJoypadAxes0Changed{}, aJoypadAxes1Changed{}, aJoypadIRChanged{}
{
}

//------------------------------------------------------------------------------
// Frame entry
//------------------------------------------------------------------------------
void HUDTree::UpdateFromInput(bool bBlocked)
{
    const INPDevice* pDevice = Kernel::GetInstance()->GetINPDevice();
    // Without a device the method leaves before touching anything: focus, hover and the last
    // snapshot stay as they were.
    if (!pDevice || !pDevice->IsInitialized())
    {
        Log::Warning(Log::kCategoryNone, "HUDTree::UpdateFromInput ( ) : input device not initialized");
        return;
    }

    // The focus stays only while it and every component above it can be
    // seen and used.
    bool bKeepFocus = false;
    const HUDElement* pFocus = oInputElements.pFocused;
    // IsFocusable is asked of the focused component alone, while the walk below asks the other
    // conditions of it and of each valid parent. Blocked input skips the test and so drops the
    // focus.
    if (!bBlocked && IsElementValid(pFocus) && pFocus->IsFocusable())
    {
        bKeepFocus = true;
        for (const HUDElement* p = pFocus; p; p = GetValidParent(p))
        {
            // The size rules a component out when both sides are zero; a width of 0 with a height
            // of 0.5 still keeps the focus.
            if (!p->IsVisible() || !p->IsActive() || (p->vSize.x == 0.0f && p->vSize.y == 0.0f) ||
                p->iOpacity == 0)
            {
                bKeepFocus = false;
                break;
            }
        }
    }
    if (!bKeepFocus) SetFocusedElement(nullptr);

    // The shape is set back each frame because the pointer step writes it only where a component
    // or a forced shape calls for another.
    oInput.iCursorShape = kCursorShapeNormal;
    // The snapshot has to come before UpdateFromInput_Common, which reads the cursor, buttons and
    // keys from oInput and not from the device.
    UpdateFromInput_Filters(*pDevice);
    UpdateFromInput_Common(bBlocked);
    oInput.bMouseInsideWindow = pDevice->IsMousePosInsideWindow();

    // Focus changes start their actions after those of the pointer.
    if (oInputElements.pPreviousFocused != oInputElements.pFocused)
    {
        HUDElement* pLost = oInputElements.pPreviousFocused;
        HUDElement* pGained = oInputElements.pFocused;
        // The remembered component may have been destroyed since the last frame, so both ends are
        // checked before their slots are read. The comparison runs after the pointer step, so a
        // press that moves the focus is heard in the same frame.
        if (IsElementValid(pLost)) CallAction(pLost->aEventActions[HUDElement::kEventFocusLost]);
        if (IsElementValid(pGained)) CallAction(pGained->aEventActions[HUDElement::kEventFocusGained]);
        oInputElements.pPreviousFocused = pGained;
    }

    UpdateFromInput_Mapping();
}

//------------------------------------------------------------------------------
// Snapshot
//------------------------------------------------------------------------------
void HUDTree::UpdateFromInput_Filters(const INPDevice& oDevice)
{
    InputState& s = oInput;
    INPDevice& oMutableDevice = const_cast<INPDevice&>(oDevice);

    s.bKeyboardHandled = oDevice.IsKeyboardHandled();
    if (s.bKeyboardHandled)
    {
        // Emptied even when the queue is not handled, so events of an earlier frame are not seen
        // twice.
        s.aKeyboardEvents.RemoveAll(false);
        if (oDevice.IsKeyboardEventQueueHandled())
        {
            // Taking an event is what lets the device's key state follow it.
            while (const INPDevice::KeyboardEvent* p = oMutableDevice.PeekNextKeyboardEvent())
                s.aKeyboardEvents.Add(*p);
        }
        for (uint32 k = 0; k < 256; k++)
        {
            // The old state is read before it is overwritten, and pressed and released come from
            // the difference. A key down for two frames gives pressed and down, then down alone;
            // the frame after it goes up gives released, and the next one nothing.
            const bool bOld = s.oKeysDown.Get(k);
            if (oDevice.IsKeyDown((INPDevice::Key)k))
            {
                s.oKeysPressed.Set(k, !bOld);
                s.oKeysDown.Set(k, true);
                s.oKeysReleased.Set(k, false);
            }
            else
            {
                s.oKeysPressed.Set(k, false);
                s.oKeysReleased.Set(k, bOld);
                s.oKeysDown.Set(k, false);
            }
        }
    }

    s.bMouseHandled = oDevice.IsMouseHandled() || oDevice.IsVirtualMouseHandled();
    if (s.bMouseHandled)
    {
        s.vPreviousCursorPosition = s.vCursorPosition;
        const Vector2& p = oDevice.GetMousePos();
        // The device gives -1 to 1 across the window; this maps it to -1 to 1 across the viewport.
        // With fX 0.5 and fWidth 0.5, a device x of 0.5 becomes 0.75 of the window, then 0.25 past
        // the viewport's edge, half its width, and so 0, the middle. Points outside the viewport
        // fall beyond -1 or 1.
        s.vCursorPosition.x = ((p.x * 0.5f + 0.5f) - oViewport.fX) * SafeInverse(oViewport.fWidth) * 2.0f - 1.0f;
        s.vCursorPosition.y = ((p.y * 0.5f + 0.5f) - oViewport.fY) * SafeInverse(oViewport.fHeight) * 2.0f - 1.0f;
        // A cursor placed by the program is not a movement of the mouse. The mark covers one
        // snapshot and is cleared right after it is used.
        s.bMouseMoved = s.vCursorPosition != s.vPreviousCursorPosition && !s.bCursorWarped;
        s.bCursorWarped = false;
        // One step per frame, with the sign as direction; down wins if both are reported.
        s.iMouseWheel = oDevice.IsMouseWheelDown() ? -1 : (oDevice.IsMouseWheelUp() ? 1 : 0);

        for (uint32 i = 0; i < 8; i++)
        {
            const uint8 b = (uint8)(1u << i);
            const bool bWasHeld = (s.iMouseButtonsDown & b) != 0;
            // A press that starts outside the window is not one; a held
            // button stays held when the pointer leaves.
            const bool bHeld =
                oDevice.IsMouseButtonDown((uint8)i) && (bWasHeld || oDevice.IsMousePosInsideWindow());
            // Button i owns bit i in three masks. A held button has its down bit set, with the
            // pressed bit for the first frame; letting go clears both and sets the released bit
            // for one frame.
            if (bHeld)
            {
                if (!bWasHeld)
                {
                    s.iMouseButtonsPressed |= b;
                    // Stored at the start of the press and left alone while the button is held:
                    // ApplyListFingerScroll measures the whole drag from the position of button 0.
                    s.aButtonPressPositions[i] = s.vCursorPosition;
                }
                else
                    s.iMouseButtonsPressed &= (uint8)~b;
                s.iMouseButtonsReleased &= (uint8)~b;
                s.iMouseButtonsDown |= b;
            }
            else
            {
                s.iMouseButtonsPressed &= (uint8)~b;
                if (bWasHeld)
                    s.iMouseButtonsReleased |= b;
                else
                    s.iMouseButtonsReleased &= (uint8)~b;
                s.iMouseButtonsDown &= (uint8)~b;
            }
        }
    }

    // Without a joystick the arrow keys stand in for the accelerometer, the
    // first joypad's first axis: it reports as a joypad's does.
    s.bJoypadHandled = oDevice.IsJoypadHandled() || oDevice.IsAccelerometerStandInOn();
    if (s.bJoypadHandled)
    {
        for (uint8 j = 0; j < 4; j++)
        {
            // A change shows one frame after the read that brought it.
            s.aJoypadSticks0Changed[j] = s.aJoypadSticks0[j] != s.aPreviousJoypadSticks0[j];
            s.aJoypadSticks1Changed[j] = s.aJoypadSticks1[j] != s.aPreviousJoypadSticks1[j];
            s.aJoypadAxes0Changed[j] = s.aJoypadAxes0[j] != s.aPreviousJoypadAxes0[j];
            s.aJoypadAxes1Changed[j] = s.aJoypadAxes1[j] != s.aPreviousJoypadAxes1[j];
            bool bIR = false;
            for (uint32 k = 0; k < 4; k++) bIR = bIR || s.aJoypadIRPoints[j][k] != s.aPreviousJoypadIRPoints[j][k];
            s.aJoypadIRChanged[j] = bIR;

            // The shift must stand between the comparison above and the reads below. A stick read
            // as 0, 0 and then 1 in three frames raises its flag in the fourth, when 1 is compared
            // with the 0 before it.
            s.aPreviousJoypadSticks0[j] = s.aJoypadSticks0[j];
            s.aPreviousJoypadSticks1[j] = s.aJoypadSticks1[j];
            s.aPreviousJoypadAxes0[j] = s.aJoypadAxes0[j];
            s.aPreviousJoypadAxes1[j] = s.aJoypadAxes1[j];
            s.aJoypadSticks0[j] = oDevice.GetJoypadStickAxis(j, 0);
            s.aJoypadSticks1[j] = oDevice.GetJoypadStickAxis(j, 1);
            s.aJoypadAxes0[j] = oDevice.GetJoypadAxis(j, 0);
            s.aJoypadAxes1[j] = oDevice.GetJoypadAxis(j, 1);
            for (uint8 k = 0; k < 4; k++)
            {
                s.aPreviousJoypadIRPoints[j][k] = s.aJoypadIRPoints[j][k];
                s.aJoypadIRPoints[j][k] = oDevice.GetJoypadIRPoint(j, k);
            }
            s.aPreviousJoypadButtons[j] = s.aJoypadButtons[j];
            uint32 iButtons = 0;
            for (uint8 b = 0; b < 32; b++)
            {
                // Button b becomes bit b, so one joypad's 32 buttons fill the mask exactly; the
                // unsigned 1 keeps the shift to bit 31 defined.
                if (oDevice.IsJoypadButtonDown(j, b)) iButtons |= 1u << b;
                s.aPreviousJoypadButtonPressures[j][b] = s.aJoypadButtonPressures[j][b];
                s.aJoypadButtonPressures[j][b] = oDevice.GetJoypadButtonPressure(j, b);
            }
            s.aJoypadButtons[j] = iButtons;
        }
    }

    if (oDevice.IsMultiTouchHandled())
    {
        // n counts the touches down now and m those of the last snapshot. A sequence begins when m
        // is 0 and n is not, and ends the other way round. A second finger joining the first gives
        // n 2 and m 1: changed, but neither begun nor ended.
        uint32 n = 0, m = 0;
        bool bChanged = false;
        for (uint32 i = 0; i < 8; i++)
        {
            s.aTouches[i] = oDevice.GetTouchAt(i);
            if (s.aTouches[i].iDown) n++;
            if (s.aPreviousTouches[i].iDown) m++;
            bChanged = bChanged || TouchesDiffer(s.aTouches[i], s.aPreviousTouches[i]);
        }
        s.bTouchSequenceBegan = n > 0 && m == 0;
        s.bTouchSequenceEnded = m > 0 && n == 0;
        s.bTouchesChanged = bChanged;
        // Copied after the comparison. From here both arrays are equal, so later code must go by
        // the three flags and not compare the arrays again.
        memcpy(s.aPreviousTouches, s.aTouches, sizeof(s.aTouches));
    }
}

//------------------------------------------------------------------------------
// Hit testing
//------------------------------------------------------------------------------
void HUDTree::ComputeBox(const HUDElement* pElement, float s, Vector2& rCentre, float& rWidth, float& rHeight) const
{
    // Works in the space of the element's parent, where s is the shape factor gathered from the
    // containers above, 1 at the top level. vPosition is the origin point, not the centre: with an
    // offset of 1 and a width of 0.4 the centre lies 0.2 further along x. Width and height come
    // back whole, not halved. HoldsPoint repeats this arithmetic, so the two must change together.
    float w = pElement->vSize.x;
    if (pElement->iFlags & HUDElement::kFlagAspectInvariant) w *= fInverseAspectRatio * s;
    const float h = pElement->vSize.y;
    const Vector2 o = pElement->GetPositionOffsetDependingOfOrigin();
    rCentre = Vector2(pElement->vPosition.x + o.x * w * 0.5f, pElement->vPosition.y + o.y * h * 0.5f);
    rWidth = w;
    rHeight = h;
}

namespace
{
// Whether the component is a candidate holding the point (x, y): the tests
// of PickAmong in the order that drops most components soonest, x before y,
// with ComputeBox's arithmetic. fWidthScale is the aspect-invariant width
// factor; kSized drops zero-sized components.
template <bool kSized>
inline bool HoldsPoint(const HUDElement* p, float x, float y, float fWidthScale)
{
    const uint32 iFlags = p->iFlags;
    // One comparison asks for two things: the visible bit set and the ignored bit clear.
    if ((iFlags & (HUDElement::kFlagVisible | HUDElement::kFlagIgnoredByMouse)) != HUDElement::kFlagVisible)
        return false;
    float w = p->vSize.x;
    if (kSized && w == 0.0f) return false;
    if (iFlags & HUDElement::kFlagAspectInvariant) w *= fWidthScale;
    const float rx = w * 0.5f;
    // For the centre origin vPosition is the centre already, which saves the offset call.
    const bool bCentred = p->iOrigin == HUDElement::kOriginCenter;
    float cx = p->vPosition.x;
    if (!bCentred) cx += p->GetPositionOffsetDependingOfOrigin().x * w * 0.5f;
    // The edges belong to the component: with a centre of 0 and a half width of 0.2, x of 0.2 is
    // still inside.
    if (x < cx - rx || x > cx + rx || p->iOpacity == 0) return false;
    const float h = p->vSize.y;
    if (kSized && h == 0.0f) return false;
    const float ry = h * 0.5f;
    float cy = p->vPosition.y;
    if (!bCentred) cy += p->GetPositionOffsetDependingOfOrigin().y * h * 0.5f;
    if (y < cy - ry || y > cy + ry) return false;
    // The ellipse test costs more and is reached only by points already inside the box.
    return p->iShape != HUDElement::kShapeEllipse || Vector2(x, y).InInsideEllipsoid(Vector2(cx, cy), Vector2(rx, ry));
}

// The z rule over the list: the highest z wins, a later one on equal z.
template <bool kSized>
HUDElement* PickHolding(const Array<HUDElement*>& aList, float x, float y, float fWidthScale)
{
    HUDElement* pBest = nullptr;
    const uint32 n = aList.GetCount();
    HUDElement* const* a = aList.GetItems();
    // The list's order is the z order, not the order in memory: ask for the
    // records a few steps ahead. One loop, so that the test is inlined in it.
    const uint32 kAhead = 8;
    for (uint32 i = 0; i < n; i++)
    {
        // The bound keeps the look ahead from reading past the end of the list.
        if (i + kAhead < n) __builtin_prefetch(a[i + kAhead]);
        HUDElement* p = a[i];
        if (HoldsPoint<kSized>(p, x, y, fWidthScale) && (!pBest || p->iZOrder >= pBest->iZOrder)) pBest = p;
    }
    return pBest;
}
} // namespace

// bSized is settled once here, as a template argument, so the loop does not test it for each
// component. vPoint and s must belong to the same space as the positions in aList.
HUDElement* HUDTree::PickAmong(const Array<HUDElement*>& aList, const Vector2& vPoint, float s, bool bSized) const
{
    const float fWidthScale = fInverseAspectRatio * s;
    return bSized ? PickHolding<true>(aList, vPoint.x, vPoint.y, fWidthScale)
                  : PickHolding<false>(aList, vPoint.x, vPoint.y, fWidthScale);
}

// The highest top-level component at the point is chosen first, and only that one is searched
// further. If it is a container with no child there, the container itself is the answer; what lies
// under it is not tried. rSub and rItem are written for a child or a plain component but not for a
// bare container, so callers set them beforehand.
HUDElement* HUDTree::FindUnderCursorElement(const Vector2& vPoint, SubElement& rSub, int32& rItem) const
{
    HUDElement* pBest = PickAmong(aTopLevelElements, vPoint, 1.0f, false);
    if (!pBest) return nullptr;
    if (pBest->IsContainer())
    {
        SubElement eSub = kSubElementNone;
        int32 iItem = -1;
        HUDElement* pChild = DescendUnderCursor(vPoint, pBest, 1.0f, eSub, iItem);
        if (pChild && IsElementValid(pChild))
        {
            rSub = eSub;
            rItem = iItem;
            return pChild;
        }
        return IsElementValid(pBest) ? pBest : nullptr;
    }
    if (!IsElementValid(pBest)) return nullptr;
    rSub = FindUnderCursorSubElement(vPoint, pBest, 1.0f);
    rItem = rSub == kSubElementListItems ? FindUnderCursorListItem(vPoint, pBest, 1.0f) : -1;
    return pBest;
}

HUDElement* HUDTree::FindUnderCoordElement(const Vector2& vPoint) const
{
    SubElement eSub = kSubElementNone;
    int32 iItem = -1;
    return FindUnderCursorElement(vPoint, eSub, iItem);
}

// Starts from a given container, with vPoint and s in the space of that container's parent. Unlike
// FindUnderCursorElement it gives null, not the container, when no child is hit, and then leaves
// rSub and rItem alone.
HUDElement* HUDTree::FindUnderCursorChild(const Vector2& vPoint, HUDElement* pContainer, float s, SubElement& rSub,
                                          int32& rItem) const
{
    if (!IsElementValid(pContainer)) return nullptr;
    SubElement eSub = kSubElementNone;
    int32 iItem = -1;
    HUDElement* p = DescendUnderCursor(vPoint, pContainer, s, eSub, iItem);
    if (!p || !IsElementValid(p)) return nullptr;
    rSub = eSub;
    rItem = iItem;
    return p;
}

HUDElement* HUDTree::DescendUnderCursor(const Vector2& vPoint, HUDElement* pContainer, float s, SubElement& rSub,
                                        int32& rItem) const
{
    // A container without width or height has no inner space to map the point into, so its
    // children can't be hit.
    if (!pContainer->IsContainer() || pContainer->vSize.x == 0.0f || pContainer->vSize.y == 0.0f) return nullptr;
    Vector2 q;
    float w, h;
    ComputeBox(pContainer, s, q, w, h);
    // The container's box becomes -1 to 1 for its children. With a centre of 0.5 and a width of 1,
    // a point at 0.75 becomes 0.5, halfway from the middle to the edge.
    const Vector2 vLocal(2.0f * (vPoint.x - q.x) * SafeInverse(w), 2.0f * (vPoint.y - q.y) * SafeInverse(h));
    // Children measure width and height against the container, so its shape goes into the factor.
    // In one of width 1 and height 0.5 with s 1 it becomes 0.5, and aspect-invariant children take
    // half the share of the width they would have in a square one.
    const float sLocal = s * h * SafeInverse(w);

    // Zero-sized children are dropped here, while the top-level search keeps them.
    HUDElement* pBest = PickAmong(pContainer->aChildren, vLocal, sLocal, true);
    if (!pBest) return nullptr;
    if (pBest->IsContainer())
    {
        // When nothing deeper is hit the inner container is the result, and rSub and rItem keep
        // the caller's values.
        HUDElement* pDeeper = DescendUnderCursor(vLocal, pBest, sLocal, rSub, rItem);
        return pDeeper ? pDeeper : pBest;
    }
    rSub = FindUnderCursorSubElement(vLocal, pBest, sLocal);
    rItem = rSub == kSubElementListItems ? FindUnderCursorListItem(vLocal, pBest, sLocal) : -1;
    return pBest;
}

HUDTree::SubElement HUDTree::FindUnderCursorSubElement(const Vector2& vPoint, const HUDElement* pElement,
                                                       float s) const
{
    if (!pElement || (pElement->iType != HUDElement::kTypeList && pElement->iType != HUDElement::kTypeSlider))
        return kSubElementNone;
    Vector2 q;
    float w, h;
    ComputeBox(pElement, s, q, w, h);
    // u and v run from 0 to 1 over the component, v upwards, the measure in which the list and
    // slider give the bounds of their parts.
    const float u = (vPoint.x - q.x) * SafeInverse(w) + 0.5f;
    const float v = (vPoint.y - q.y) * SafeInverse(h) + 0.5f;

    if (pElement->iType == HUDElement::kTypeList)
    {
        const uint8 iFlags = pElement->iKindFlags;
        if (u < pElement->ListGetItemsMax().x)
        {
            // A list that forbids selection still reports its items when it scrolls by finger,
            // because that drag starts from a press on them.
            if (!(iFlags & HUDElement::kListSelectionDisabled)) return kSubElementListItems;
            return (iFlags & HUDElement::kListFingerScrolling) ? kSubElementListItems : kSubElementNone;
        }
        // Right of the items lies the scroll bar, tested from both ends inwards: arrows, then
        // thumb. The track between an arrow and the thumb counts as no part.
        if (v >= pElement->ListGetVScrollBarTopArrowMin().y) return kSubElementListScrollBarTopArrow;
        if (v <= pElement->ListGetVScrollBarBottomArrowMax().y) return kSubElementListScrollBarBottomArrow;
        if (v > pElement->ListGetVScrollBarForegroundMax().y) return kSubElementNone;
        if (v >= pElement->ListGetVScrollBarForegroundMin().y) return kSubElementListScrollBarThumb;
        return kSubElementNone;
    }

    const float r = h * SafeInverse(w) * fInverseAspectRatio * s;
    const Vector2 a = pElement->SliderGetThumbMin(r);
    const Vector2 b = pElement->SliderGetThumbMax(r);
    return (u >= a.x && u <= b.x && v >= a.y && v <= b.y) ? kSubElementSliderThumb : kSubElementNone;
}

// Walks the visible items downwards and takes the first whose lower edge is at or below the point.
// With the items' top at 1, a height of 0.25 and nothing hidden, the lower edges are 0.75, 0.5 and
// so on, so v of 0.6 gives the second visible item. Below the last one the answer is -1.
int32 HUDTree::FindUnderCursorListItem(const Vector2& vPoint, const HUDElement* pElement, float s) const
{
    if (!pElement || pElement->iType != HUDElement::kTypeList ||
        (pElement->vSize.x == 0.0f && pElement->vSize.y == 0.0f))
        return -1;
    Vector2 q;
    float w, h;
    ComputeBox(pElement, s, q, w, h);
    const float v = (vPoint.y - q.y) * SafeInverse(h) + 0.5f;
    float fHidden = 0.0f, fUnused = 0.0f;
    const int32 iFirst = pElement->ListGetFirstVisibleItem(fHidden);
    const int32 iLast = pElement->ListGetLastVisibleItem(fUnused);
    if (iFirst < 0) return -1;
    const float fItem = pElement->fListItemsHeight;
    const float fTop = pElement->ListGetItemsMax().y;
    for (int32 k = 0; iFirst + k <= iLast; k++)
    {
        // fHidden is the share of the first item scrolled out above. At 0.5 with a height of 0.25
        // and a top of 1, the first item's lower edge rises from 0.75 to 0.875, and the others
        // follow.
        const float fBandStart = fTop - fItem * (float)k - fItem + fItem * fHidden;
        if (fBandStart <= v) return iFirst + k;
    }
    return -1;
}

// Recurses to the outermost parent first and maps the point inwards on the way back, as
// DescendUnderCursor does. rFactor goes in as 1 and is both read and written: at each level it
// holds the parent's factor for ComputeBox, then takes in this element's own shape. For null the
// point comes back unchanged.
Vector2 HUDTree::FindElementSpaceMousePos(const Vector2& vPoint, const HUDElement* pElement, float& rFactor) const
{
    if (!pElement) return vPoint;
    const Vector2 p = GetValidParent(pElement) ? FindElementSpaceMousePos(vPoint, pElement->pParent, rFactor)
                                                        : vPoint;
    Vector2 q;
    float w, h;
    ComputeBox(pElement, rFactor, q, w, h);
    rFactor *= h * SafeInverse(w);
    return Vector2(2.0f * (p.x - q.x) * SafeInverse(w), 2.0f * (p.y - q.y) * SafeInverse(h));
}

// Looks among the top-level components for the nearest one strictly ahead of pFrom, which
// therefore can't find itself. Without pFrom the search starts from a corner, such as the top left
// for down and right. An unknown direction finds nothing and gives null.
HUDElement* HUDTree::FindNextFocusableElement(const HUDElement* pFrom, uint8 iDirection) const
{
    Vector2 vFrom;
    if (pFrom)
        vFrom = pFrom->vPosition;
    else if (iDirection == kDirectionUp)
        vFrom = Vector2(1.0f, -1.0f);
    else if (iDirection == kDirectionDown || iDirection == kDirectionRight)
        vFrom = Vector2(-1.0f, 1.0f);
    else if (iDirection == kDirectionLeft)
        vFrom = Vector2(1.0f, 1.0f);
    HUDElement* pBest = nullptr;
    float fBest = 0.0f;
    for (uint32 i = 0; i < aTopLevelElements.GetCount(); i++)
    {
        HUDElement* p = aTopLevelElements[i];
        if (!IsElementValid(p) || !p->IsVisible() || p->iOpacity == 0) continue;
        const Vector2& v = p->vPosition;
        bool bAhead = false;
        switch (iDirection)
        {
        case kDirectionUp: bAhead = v.y > vFrom.y; break;
        case kDirectionDown: bAhead = v.y < vFrom.y; break;
        case kDirectionRight: bAhead = v.x > vFrom.x; break;
        case kDirectionLeft: bAhead = v.x < vFrom.x; break;
        default: break;
        }
        if (!bAhead) continue;
        const float dx = v.x - vFrom.x, dy = v.y - vFrom.y;
        // Sideways distance weighs as much as distance ahead. Going up from (0, 0), a component at
        // (0.5, 0.1) with 0.26 beats one at (0, 0.6) with 0.36. On a tie the earlier one in the
        // list stays.
        const float d = dx * dx + dy * dy;
        if (!pBest || d < fBest)
        {
            pBest = p;
            fBest = d;
        }
    }
    return pBest;
}

//------------------------------------------------------------------------------
// Components under the pointer
//------------------------------------------------------------------------------
void HUDTree::QueueAction(HUDAction* p)
{
    // Duplicates are let in: CallAction refuses an action that is already running, so the second
    // entry does nothing.
    if (p) aCollectedActions.Add(p);
}

void HUDTree::ApplySliderDrag(HUDElement* pSlider)
{
    // Bar types above 3 have no direction known here, and the slider is left as it is.
    if (!IsElementValid(pSlider) || pSlider->iType != HUDElement::kTypeSlider || pSlider->iBarType > 3) return;
    float fAspect = 1.0f;
    const Vector2 p = FindElementSpaceMousePos(oInput.vCursorPosition, pSlider, fAspect);
    const float u = 0.5f + 0.5f * p.x, v = 0.5f + 0.5f * p.y;
    const bool bHorizontal = pSlider->iBarType <= HUDElement::kBarRightToLeft;
    const Vector2 a = pSlider->SliderGetThumbMin(fAspect);
    const Vector2 b = pSlider->SliderGetThumbMax(fAspect);
    // Half the thumb's length along the bar. The thumb's centre can travel from this to 1 minus
    // this, so the value follows that stretch and not the whole bar.
    const float fHalf = (bHorizontal ? b.x - a.x : b.y - a.y) * 0.5f;
    const float fLength = (1.0f - fHalf) - fHalf;
    // The place along the travel, 0 to 1 between the ends and beyond them when the pointer
    // overshoots. A thumb of 0.2 gives a half of 0.1 and a travel of 0.8; at u 0.5 with no
    // reference, q is 0.5.
    const float q = ((bHorizontal ? u : v) + oInput.fDragReference - fHalf) * SafeInverse(fLength);
    const float fRange = (float)pSlider->iSliderMax - (float)pSlider->iSliderMin;
    const bool bForward = pSlider->iBarType == HUDElement::kBarLeftToRight ||
                          pSlider->iBarType == HUDElement::kBarBottomToTop;
    // Bars that run left to right or bottom to top count up from the minimum, the others down from
    // the maximum. From 0 to 100, q of 0.25 gives 25 or 75.
    const float fRaw = bForward ? (float)pSlider->iSliderMin + fRange * q : (float)pSlider->iSliderMax - fRange * q;
    // Saturated to the 16-bit range before the clamp: dragged far past an
    // end, the value holds that end instead of wrapping to the other.
    const float fRounded = Math::GetNearestInteger(fRaw);
    // The first test is true only for a value that is not a number, which must not reach the cast
    // to an integer.
    int32 iValue = fRounded != fRounded ? pSlider->iSliderMin
                   : fRounded >= 32767.0f ? 32767
                   : fRounded <= -32768.0f ? -32768
                                           : (int32)fRounded;
    if (iValue < pSlider->iSliderMin) iValue = pSlider->iSliderMin;
    if (iValue > pSlider->iSliderMax) iValue = pSlider->iSliderMax;
    const int16 iOld = pSlider->iSliderValue;
    pSlider->iSliderValue = (int16)iValue;
    // Queued on a real change, so a pointer held still, or pushed further past an end, does not
    // call the action each frame.
    if (pSlider->pSecondaryAction && pSlider->iSliderValue != iOld) QueueAction(pSlider->pSecondaryAction);
}

void HUDTree::ApplyListThumbDrag(HUDElement* pList)
{
    if (!IsElementValid(pList) || pList->iType != HUDElement::kTypeList) return;
    const float fRange = pList->ListGetVScrollRange();
    // The bar's parts are given from 0 to 1 within the list; this turns them into -1 to 1 and then
    // into the tree's space, where the cursor is measured.
    auto GlobalY = [&](float fLocal) { return pList->LocalToGlobal(Vector2(0.0f, 2.0f * fLocal - 1.0f), fInverseAspectRatio).y; };
    const float fTrackTop = GlobalY(pList->ListGetVScrollBarBackgroundMax().y);
    const float fTrackBottom = GlobalY(pList->ListGetVScrollBarBackgroundMin().y);
    const float fThumb = GlobalY(pList->ListGetVScrollBarForegroundMax().y) -
                         GlobalY(pList->ListGetVScrollBarForegroundMin().y);
    // The limits are for the thumb's centre, half a thumb inside each end of the track.
    const float fHighest = fTrackTop - fThumb * 0.5f;
    const float fLowest = fTrackBottom + fThumb * 0.5f;
    // The cursor less fDragReference is where the thumb's centre should be. With limits 0.8 and
    // -0.8, a cursor at 0.45 and a reference of 0.05, the centre goes to 0.4, a quarter of the way
    // down, and the list scrolls to a quarter of fRange.
    pList->ListSetVScrollPos(fRange * (fHighest - oInput.vCursorPosition.y + oInput.fDragReference) *
                             SafeInverse(fHighest - fLowest));
}

// fDragReference holds the scroll position at the press here, not a distance as in
// ApplyListThumbDrag. Each frame works from that and the press position, so rounding does not
// build up over a long drag.
void HUDTree::ApplyListFingerScroll(HUDElement* pList)
{
    if (!IsElementValid(pList) || pList->iType != HUDElement::kTypeList) return;
    const float fRange = pList->ListGetVScrollRange();
    if (fRange <= 1e-6f) return;
    const float fTop = pList->LocalToGlobal(Vector2(1.0f, 1.0f), fInverseAspectRatio).y;
    const float fBottom = pList->LocalToGlobal(Vector2(-1.0f, -1.0f), fInverseAspectRatio).y;
    // The height of the items that does not fit, in list heights. Thirty items of 0.1 make 3, so 2
    // stand over; moving the pointer up by half the list's height then scrolls by 0.5 / 2, a
    // quarter of fRange.
    const float fStand = (float)pList->aListItems.GetCount() * pList->fListItemsHeight - 1.0f;
    const float fDelta = oInput.vCursorPosition.y - oInput.aButtonPressPositions[0].y;
    pList->ListSetVScrollPos(oInput.fDragReference +
                             fDelta * SafeInverse(fTop - fBottom) * fRange * SafeInverse(fStand));
}

// Turns the cursor into a world-space ray from the user's active camera, or the main one if none
// is active. Without a camera or its attributes the last ray stays.
void HUDTree::UpdatePickRay()
{
    const Object* pCamera = pUser ? pUser->GetActiveCamera() : nullptr;
    if (!pCamera && pUser) pCamera = pUser->GetMainCamera();
    const ObjectCameraAttributes* pAttributes =
        pCamera ? static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera)) : nullptr;
    if (!pAttributes) return;

    float x = oInput.vCursorPosition.x < -1.0f ? -1.0f : (oInput.vCursorPosition.x > 1.0f ? 1.0f : oInput.vCursorPosition.x);
    float y = oInput.vCursorPosition.y < -1.0f ? -1.0f : (oInput.vCursorPosition.y > 1.0f ? 1.0f : oInput.vCursorPosition.y);
    const GFXDevice* pGFX = Kernel::GetInstance()->GetGFXDevice();
    const int16 iRotation = pGFX ? pGFX->iViewportRotation : 0;
    // The turn needs both old values, and x is overwritten before y is computed. At 90, a cursor
    // at (1, 0) becomes (0, -1).
    const float fX = x, fY = y;
    switch (iRotation)
    {
    case 90: x = fY; y = -fX; break;
    case 180: x = -fX; y = -fY; break;
    case -90: x = -fY; y = fX; break;
    default: break;
    }
    const float fNear = pAttributes->fNear;
    // Takes the cursor from view space back to the world, to a point that gives the ray its
    // direction from the camera.
    const Vector3 p = pAttributes->GetInverseViewProjectionMatrix().TransformVector44(Vector3(x, y, -fNear));
    const Vector3 vCamera = pCamera->GetTransform().ComputeGlobalTranslation();
    Vector3 vDirection = p - vCamera;
    vDirection.Normalize();
    // The ray starts fNear away from the camera along its own direction, so with 0.1 it covers
    // distances from 0.1 to 100.1.
    oInput.vCursorRayOrigin = vCamera + vDirection * fNear;
    oInput.vCursorRayEnd = oInput.vCursorRayOrigin + vDirection * 100.0f;
}

// Components change state at once, while the actions this causes are collected and called at the
// end, in the order they were queued. The list is emptied first so nothing of the last frame is
// called again. The pointer's part needs a current game; the keyboard's step runs without one.
void HUDTree::UpdateFromInput_Common(bool bBlocked)
{
    InputState& s = oInput;
    InputElements& e = oInputElements;
    aCollectedActions.RemoveAll(false);
    UpdateFromInput_Keyboard();

    if (s.bMouseHandled && Kernel::GetInstance()->GetCurrentGame())
    {
        UpdatePickRay();

        // Last frame's hovered component is kept for the leave rule near the end, since e.pHovered
        // is about to be replaced.
        HUDElement* pOldHovered = e.pHovered;
        // Set back first because the search leaves both alone when it finds nothing or a bare
        // container.
        s.eHoveredSubElement = kSubElementNone;
        s.iHoveredListItem = -1;
        e.pHovered = bBlocked ? nullptr
                              : FindUnderCursorElement(s.vCursorPosition, s.eHoveredSubElement, s.iHoveredListItem);
        HUDElement* pHovered = e.pHovered;
        bool bAllowed = pHovered && pHovered->IsFocusable() && pHovered->IsActive();
        // With a modal component open, the pointer may use that component and what lies inside it.
        // The one added last counts, so an earlier modal is shut out while a later one is open.
        if (bAllowed && !aModalElements.IsEmpty())
        {
            const HUDElement* pModal = aModalElements.GetLast();
            bool bUnder = false;
            for (const HUDElement* p = pHovered; p && !bUnder; p = GetValidParent(p))
                bUnder = p == pModal;
            bAllowed = bUnder;
        }

        // Bit 0, the first button, is the one that presses, drags and clicks components.
        const bool bHeld = (s.iMouseButtonsDown & 1) != 0;
        const bool bWentDown = (s.iMouseButtonsPressed & 1) != 0;
        const bool bWentUp = (s.iMouseButtonsReleased & 1) != 0;
        // A captured component may have been destroyed while the button was down; from here a lost
        // one is treated as none.
        HUDElement* pCaptured = IsElementValid(e.pCaptured) ? e.pCaptured : nullptr;
        if (!IsElementValid(e.pPreviousHovered)) e.pPreviousHovered = nullptr;

        // Cursor shape.
        if (s.iForcedCursorShape != kCursorShapeDefault)
            s.iCursorShape = s.iForcedCursorShape;
        else if (bHeld)
        {
            // During a drag the shape follows the captured component, whatever the pointer is
            // over. With nothing captured it stays normal.
            if (pCaptured)
            {
                const uint8 t = pCaptured->iType;
                if (t == HUDElement::kTypeEdit)
                    s.iCursorShape = kCursorShapeText;
                else if (t == HUDElement::kTypeList || t == HUDElement::kTypeSlider)
                    s.iCursorShape = s.eCapturedSubElement != kSubElementNone ? kCursorShapeHand : kCursorShapeNormal;
                else
                    s.iCursorShape = kCursorShapeHand;
            }
        }
        else if (bAllowed)
        {
            const uint8 t = pHovered->iType;
            if (t == HUDElement::kTypeEdit)
                s.iCursorShape = kCursorShapeText;
            else if (t == HUDElement::kTypeList || t == HUDElement::kTypeSlider)
                s.iCursorShape = (s.eHoveredSubElement == kSubElementNone ||
                                  (s.eHoveredSubElement == kSubElementListItems && s.iHoveredListItem == -1))
                                     ? kCursorShapeNormal
                                     : kCursorShapeHand;
            else
                s.iCursorShape = kCursorShapeHand;
        }

        if (bAllowed)
        {
            // Enter and leave.
            if (pHovered != e.pPreviousHovered)
            {
                // While the button is held, the captured component alone hears an enter, when the
                // pointer comes back to it. Another component under the pointer hears its enter at
                // the release.
                if (bHeld)
                {
                    if (pHovered == pCaptured)
                        QueueAction(EventAction(pHovered, HUDElement::kEventMouseEnter));
                    else
                        QueueAction(EventAction(e.pPreviousHovered, HUDElement::kEventMouseLeave));
                }
                else
                {
                    QueueAction(EventAction(e.pPreviousHovered, HUDElement::kEventMouseLeave));
                    QueueAction(EventAction(pHovered, HUDElement::kEventMouseEnter));
                }
            }

            if (bWentDown)
            {
                // The press ties the component to the pointer until the release: later frames drag
                // and click pCaptured even if the pointer has moved elsewhere.
                e.pFocused = e.pPressed = e.pCaptured = e.pPreviousHovered = pHovered;
                // The part is kept as well, so a thumb goes on being dragged after the pointer
                // slips off it.
                s.eCapturedSubElement = s.eHoveredSubElement;
                switch (pHovered->iType)
                {
                case HUDElement::kTypeButton:
                    QueueAction(pHovered->pPrimaryAction);
                    break;
                case HUDElement::kTypeEdit:
                    pHovered->EditSetCursorPos(pHovered->EditFindNearestCursorPos(s.vCursorPosition), true);
                    break;
                case HUDElement::kTypeList:
                    // With finger scrolling a press may be the start of a scroll, so it just notes
                    // the scroll position and leaves selection to the release. Other lists select
                    // at the press.
                    if (s.eHoveredSubElement == kSubElementListItems)
                    {
                        if (pHovered->iKindFlags & HUDElement::kListFingerScrolling)
                            s.fDragReference = pHovered->ListGetVScrollPos();
                        else if (s.iHoveredListItem >= 0 &&
                                 pHovered->ListToggleSelectItemAt((uint32)s.iHoveredListItem))
                            QueueAction(pHovered->pPrimaryAction);
                    }
                    else if (s.eHoveredSubElement == kSubElementListScrollBarThumb)
                    {
                        const float fTop = pHovered->LocalToGlobal(
                            Vector2(0.0f, 2.0f * pHovered->ListGetVScrollBarForegroundMax().y - 1.0f),
                            fInverseAspectRatio).y;
                        const float fBottom = pHovered->LocalToGlobal(
                            Vector2(0.0f, 2.0f * pHovered->ListGetVScrollBarForegroundMin().y - 1.0f),
                            fInverseAspectRatio).y;
                        // The distance from the thumb's centre to the pointer is kept during the
                        // drag, so the thumb does not jump to centre itself under the pointer.
                        s.fDragReference = s.vCursorPosition.y - (fTop + fBottom) * 0.5f;
                    }
                    else if (s.eHoveredSubElement == kSubElementListScrollBarTopArrow)
                        pHovered->ListScrollUp();
                    else if (s.eHoveredSubElement == kSubElementListScrollBarBottomArrow)
                        pHovered->ListScrollDown();
                    break;
                case HUDElement::kTypeSlider:
                    // With no reference the thumb's centre goes to the pointer itself. A press
                    // beside the thumb moves it there at once and goes on as a drag; a press on it
                    // takes effect from the next held frame.
                    s.fDragReference = 0.0f;
                    if (s.eHoveredSubElement != kSubElementSliderThumb)
                    {
                        s.eCapturedSubElement = s.eHoveredSubElement = kSubElementSliderThumb;
                        ApplySliderDrag(pHovered);
                    }
                    break;
                default:
                    break;
                }
            }
            else if (bHeld)
            {
                // Focus stays with the component the press began on. If it began on nothing,
                // pCaptured is null and moving over a component gives that one neither focus nor
                // drag.
                e.pFocused = e.pPressed = pCaptured;
                e.pPreviousHovered = pHovered;
                if (IsKind(pCaptured, HUDElement::kTypeList))
                {
                    if (s.eCapturedSubElement == kSubElementListItems &&
                        (pCaptured->iKindFlags & HUDElement::kListFingerScrolling))
                        ApplyListFingerScroll(pCaptured);
                    else if (s.eCapturedSubElement == kSubElementListScrollBarThumb)
                        ApplyListThumbDrag(pCaptured);
                }
                else if (IsKind(pCaptured, HUDElement::kTypeSlider) && s.eCapturedSubElement == kSubElementSliderThumb)
                    ApplySliderDrag(pCaptured);
            }
            else
            {
                if (bWentUp && pCaptured)
                {
                    // A click needs press and release on the same component; released over
                    // another, the first one's actions are not called.
                    if (pCaptured == pHovered)
                    {
                        HUDElement* pPressed = IsElementValid(e.pPressed) ? e.pPressed : nullptr;
                        if (pCaptured->iType == HUDElement::kTypeButton)
                            QueueAction(pCaptured->pSecondaryAction);
                        else if (pCaptured->iType == HUDElement::kTypeCheck && pPressed)
                        {
                            // A check box calls its primary action when it becomes checked and its
                            // secondary when it is cleared.
                            if (pPressed->CheckIsChecked())
                            {
                                pPressed->CheckSetChecked(false);
                                QueueAction(pPressed->pSecondaryAction);
                            }
                            else
                            {
                                pPressed->CheckSetChecked(true);
                                QueueAction(pPressed->pPrimaryAction);
                            }
                        }
                        else if (pCaptured->iType == HUDElement::kTypeList &&
                                 (pCaptured->iKindFlags & HUDElement::kListFingerScrolling) &&
                                 !(pCaptured->iKindFlags & HUDElement::kListSelectionDisabled) &&
                                 s.eHoveredSubElement == kSubElementListItems)
                        {
                            // A tap selects; a scroll does not.
                            if (std::fabs(pCaptured->ListGetVScrollPos() - s.fDragReference) < 0.005f &&
                                s.iHoveredListItem >= 0 &&
                                pCaptured->ListToggleSelectItemAt((uint32)s.iHoveredListItem))
                                QueueAction(pCaptured->pPrimaryAction);
                        }
                    }
                    // Makes up for the enter held back during the drag. If the pointer arrived in
                    // this very frame the enter is queued twice, and CallAction takes it once.
                    if (pHovered != pCaptured) QueueAction(EventAction(pHovered, HUDElement::kEventMouseEnter));
                }
                s.eCapturedSubElement = kSubElementNone;
                e.pPreviousHovered = pHovered;
                e.pPressed = e.pCaptured = nullptr;
            }
        }
        else
        {
            // Nothing usable is under the pointer now. During a press the leave goes just to the
            // captured component, as the others had no enter while the button was held.
            if (pHovered != e.pPreviousHovered && e.pPreviousHovered && (!bHeld || e.pPreviousHovered == pCaptured))
                QueueAction(EventAction(e.pPreviousHovered, HUDElement::kEventMouseLeave));
            if (bHeld)
            {
                if (bWentDown)
                {
                    // A press on nothing drops the focus.
                    e.pPreviousHovered = e.pFocused = e.pPressed = e.pCaptured = nullptr;
                    s.eCapturedSubElement = kSubElementNone;
                    pCaptured = nullptr;
                }
                // A thumb follows the pointer even when it is off the component, over a disabled
                // one or outside the modal.
                if (IsKind(pCaptured, HUDElement::kTypeList) && s.eCapturedSubElement == kSubElementListScrollBarThumb)
                    ApplyListThumbDrag(pCaptured);
                else if (IsKind(pCaptured, HUDElement::kTypeSlider) &&
                         s.eCapturedSubElement == kSubElementSliderThumb)
                    ApplySliderDrag(pCaptured);
            }
            else
            {
                // A release off the component cancels its click.
                e.pPreviousHovered = e.pPressed = e.pCaptured = nullptr;
                s.eCapturedSubElement = kSubElementNone;
            }
            // The tree's own actions answer a press or release that no component could take.
            if (bWentDown)
                QueueAction(pDefaultOnClickAction);
            else if (bWentUp)
                QueueAction(pDefaultOnClickedAction);
            // Forgotten so that coming back to the same component counts as a new enter.
            e.pPreviousHovered = nullptr;

            // A component left while it could not take the pointer still
            // hears that the pointer left.
            if (IsElementValid(pOldHovered) && pOldHovered->IsActive() && !bHeld)
            {
                HUDAction* pLeave = pOldHovered->aEventActions[HUDElement::kEventMouseLeave];
                // The leave may already be in the list from the test at the top of this branch.
                if (pLeave && !aCollectedActions.Contains(pLeave)) QueueAction(pLeave);
            }
        }
    }

    // Called once hover, focus and capture are settled. CallAction turns away actions that are
    // running or no longer valid.
    for (uint32 i = 0; i < aCollectedActions.GetCount(); i++) CallAction(aCollectedActions[i]);
}

} // namespace EngineCore
} // namespace Torvane
