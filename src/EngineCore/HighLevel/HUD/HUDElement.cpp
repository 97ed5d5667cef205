//------------------------------------------------------------------------------
// HUD component: defaults, kinds, the common setters and their focus rules,
// wave modifiers, geometry and containers.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDElementReferences.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

using namespace HUDElementReferences;

namespace
{
// 2 pi as the record stores it (bits 0x40C90FDB).
float TwoPi()
{
    // The value is copied bit by bit with memcpy, so fEllipseMaxAngle starts with exactly this
    // pattern whatever the compiler makes of a decimal literal, and no pointer cast breaks the
    // aliasing rules.
    const uint32 iBits = 0x40C90FDBu;
    float f;
    memcpy(&f, &iBits, sizeof(f));
    return f;
}

// a / b, and 0 when b is too small to divide by: a zero-sized element maps
// every point to its centre rather than to infinities.
float SafeDivide(float a, float b)
{
    // The test is on the magnitude, so a negative divisor still divides. GlobalToLocal relies on
    // the 0: for an element of zero width x comes out as 0, which is the middle of the -1 to 1
    // local range.
    return std::fabs(b) < 1e-6f ? 0.0f : a / b;
}

// The device can be null, so both callers test it before use.
VIDDevice* CaptureDevice()
{
    return Kernel::GetInstance()->GetVIDDevice();
}
} // namespace

//------------------------------------------------------------------------------
// Lifetime and kind
//------------------------------------------------------------------------------
HUDElement::HUDElement()
    : iSortIndex(0), iFlags(kFlagVisible), fRotation(0.0f), iOrigin(kOriginCenter), iType(kTypeNone), iOpacity(255),
      iFillMode(0), iBlendMode(0), iShape(kShapeRectangle), iZOrder(127), fCornerRadius(0.05f), fEllipseMinAngle(0.0f),
      fEllipseMaxAngle(TwoPi()), pBackgroundImage(nullptr), pImage(nullptr), pUncheckedIcon(nullptr),
      pParent(nullptr), pTree(nullptr), iSerial(0), iParentSerial(0), cBackgroundColor(0x444444CCu), cForegroundColor(0xFFFFFFFFu),
      cBorderColor(0x000000FFu), pMovie(nullptr), vBackgroundImageUVScale(1.0f, 1.0f),
      iBackgroundImageAddressingModeU(1), iBackgroundImageAddressingModeV(1), iProgressValue(0),
      iBarType(kBarLeftToRight), iTextHorizontalAlignment(kAlignmentCenter), iTextVerticalAlignment(kAlignmentCenter),
      iSliderMin(0), iSliderMax(255), iSliderValue(0), fListIconsHeight(1.0f), fTextHeight(0.5f),
      fTextLetterSpacing(0.05f), fTextLineSpacing(0.05f), fListTextLeftMargin(0.0f), fListTextRightMargin(0.0f),
      iTextDisplayRangeStart(0), iTextDisplayRangeEnd(0xFFFF), iEditMaxLength(1024), iTextCase(kCaseVariable),
      iEditCursorPos(0), iEditSelectionStart(0xFFFF), iEditSelectionEnd(0xFFFF), pFont(nullptr),
      pListItemsBackgroundImage(nullptr), cListItemsBackgroundColorOdd(0x444444CCu),
      cListItemsBackgroundColorEven(0x444444CCu), pListItemsBackgroundImageSelected(nullptr),
      cListItemsBackgroundColorSelected(0x444444FFu), cListItemsForegroundColorSelected(0xFFFF00FFu),
      fListItemsHeight(0.125f), fListVScrollTarget(0.0f), fListVScrollPos(0.0f), fListVScrollBarWidth(0.05f),
      fListVScrollBarArrowsHeight(0.05f), pListScrollBarArrowTopImage(nullptr),
      pListScrollBarArrowBottomImage(nullptr), pListScrollBarBackgroundTopImage(nullptr),
      pListScrollBarBackgroundMiddleImage(nullptr), pListScrollBarBackgroundBottomImage(nullptr),
      pListScrollBarForegroundTopImage(nullptr), pListScrollBarForegroundMiddleImage(nullptr),
      pListScrollBarForegroundBottomImage(nullptr), iKindFlags(0), iTextEncoding(kEncodingAscii),
      iTextDirection(kDirectionLeftToRight), cListScrollBarBackgroundColor(0x000000FFu),
      cListScrollBarForegroundColor(0x666666FFu), cListScrollBarArrowColor(0x555555FFu), pRenderMap(nullptr),
      pPixelMap(nullptr), pPrimaryAction(nullptr), pSecondaryAction(nullptr), aEventActions{},
      pOpacityWave(nullptr), pBackgroundLuminanceWave(nullptr), pForegroundLuminanceWave(nullptr),
      pBorderLuminanceWave(nullptr), pSizeWave(nullptr), bHoldsCaptureTexture(false)
{
    oListScrollTimer.Reset();
}

// The element first leaves its container, then gives up its resources and kind data, and only then
// destroys its children. The children go through the tree, so pTree must still be usable while
// this runs.
HUDElement::~HUDElement()
{
    // With a tree, the tree decides whether pParent may still be followed. Only an element without
    // a tree relies on the bare pointer.
    if (pTree ? pTree->GetValidParent(this) : pParent) pParent->aChildren.Remove(this);
    pParent = nullptr;
    iParentSerial = 0;

    // These are the addresses of the fields, not copies of the pointers, so the loop below works
    // on the members themselves. A new image field with a counted reference has to be added here
    // too.
    GFXTexture** aTextures[] = {&pImage,
                                &pUncheckedIcon,
                                &pBackgroundImage,
                                &pListItemsBackgroundImage,
                                &pListItemsBackgroundImageSelected,
                                &pListScrollBarArrowTopImage,
                                &pListScrollBarArrowBottomImage,
                                &pListScrollBarBackgroundTopImage,
                                &pListScrollBarBackgroundMiddleImage,
                                &pListScrollBarBackgroundBottomImage,
                                &pListScrollBarForegroundTopImage,
                                &pListScrollBarForegroundMiddleImage,
                                &pListScrollBarForegroundBottomImage};
    ReleaseCounted(pMovie);
    for (GFXTexture** pp : aTextures) ReleaseCounted(*pp);
    ReleaseCounted(pFont);
    ReleaseCounted(pRenderMap);
    ReleaseCounted(pPixelMap);
    ReleaseCounted(oTextLayoutCache.pVertices);

    // This must run while iType still names the kind, because it picks what to give back by that
    // value. The items are then removed once more for elements of every kind, since ReleaseKind
    // does so only for lists.
    ReleaseKind();
    ListRemoveAllItems();
    Wave** aWaves[] = {&pOpacityWave, &pBackgroundLuminanceWave, &pForegroundLuminanceWave, &pBorderLuminanceWave,
                       &pSizeWave};
    // Waves are plain memory allocated by SetWaveMod and owned by this element alone, so they are
    // freed rather than released by count.
    for (Wave** pp : aWaves) Memory::Free(*pp);

    // Last child first. One that is not the live component this container
    // took (never added by ContainerAddChild, or another component at a
    // destroyed child's address) is dropped from the list without being
    // followed.
    while (aChildren.GetCount())
    {
        // The child leaves the list before anything else happens to it. The list therefore shrinks
        // by one on each pass, whether or not the child is destroyed, and the loop ends.
        HUDElement* pChild = aChildren.GetLast();
        aChildren.RemoveLast();
        if (pTree && pTree->IsValidChild(this, pChild)) pTree->DestroyElement(pChild);
    }
    ListRemoveAllColumns();
    sText.Empty();
}

// Gives back what the current kind holds. SetType calls it before it changes iType, and the
// destructor calls it last, so it has to be harmless when run twice.
void HUDElement::ReleaseKind()
{
    // The flag is set only when the capture reference was really obtained, so a video element
    // whose request failed does not release one it never had.
    if (iType == kTypeVideo && bHoldsCaptureTexture)
    {
        if (VIDDevice* pDevice = CaptureDevice()) pDevice->CaptureToTextureRelease();
    }
    // Cleared even when no device was there to release to, so a later call cannot release a second
    // time.
    bHoldsCaptureTexture = false;
    if (iType == kTypeList)
    {
        ListRemoveAllItems();
        ListRemoveAllColumns();
    }
}

// Changes the kind: the old kind's data goes first, then the new kind gets its flags and data.
// Flags are only added here, so an element that was a button stays active and focusable after
// becoming a kind handled by the default case.
void HUDElement::SetType(uint8 iKind)
{
    ReleaseKind();
    iType = iKind;
    switch (iKind)
    {
    case kTypeContainer:
        iFlags |= kFlagActive;
        break;
    case kTypeList:
        iFlags |= kFlagActive | kFlagFocusable;
        // A list starts with one empty column. ReleaseKind has just cleared the columns of a
        // former list, so setting the list kind twice does not add up to two.
        aListColumns.AddEmpty(1);
        break;
    case kTypeButton:
    case kTypeEdit:
    case kTypeSlider:
    case kTypeCheck:
        iFlags |= kFlagActive | kFlagFocusable;
        break;
    case kTypeVideo:
    {
        VIDDevice* pDevice = CaptureDevice();
        // Stays false when there is no device or the device refuses, and ReleaseKind then has
        // nothing to give back.
        bHoldsCaptureTexture = pDevice && pDevice->CaptureToTextureAddRef();
        break;
    }
    default:
        break;
    }
}

//------------------------------------------------------------------------------
// Common setters
//------------------------------------------------------------------------------
void HUDElement::DropFocus()
{
    // Only this element's own focus is dropped; if another element has it, nothing changes. The
    // setters below call this when the element is hidden, deactivated, made fully transparent or
    // shrunk to nothing.
    if (pTree && pTree->GetFocusedElement() == this) pTree->SetFocusedElement(nullptr);
}

void HUDElement::SetVisible(bool b)
{
    if (b) iFlags |= kFlagVisible;
    else
    {
        // The cast comes before the complement, so the mask is a full 32 bits wide and clears this
        // flag alone. Showing the element again later does not bring the focus back.
        iFlags &= ~(uint32)kFlagVisible;
        DropFocus();
    }
}

void HUDElement::SetActive(bool b)
{
    if (b) iFlags |= kFlagActive;
    else
    {
        iFlags &= ~(uint32)kFlagActive;
        DropFocus();
    }
}

void HUDElement::SetOpacity(uint8 i)
{
    iOpacity = i;
    // Only exactly 0 counts as invisible: an opacity of 1 keeps the focus.
    if (i == 0) DropFocus();
}

void HUDElement::SetSize(const Vector2& v)
{
    // An unchanged size returns early, which keeps the text layout already built. Any other size
    // makes it stale.
    if (v.x == vSize.x && v.y == vSize.y) return;
    vSize = v;
    MarkTextLayoutStale();
    // Both sides must be zero: a size of (0, 0.5) keeps the focus.
    if (v.x == 0.0f && v.y == 0.0f) DropFocus();
}

void HUDElement::SetZOrder(uint8 i)
{
    if (i == iZOrder) return;
    iZOrder = i;
    // The order is kept by the lists, not looked up when needed, so the tree has to sort again
    // after each change of value.
    if (pTree) pTree->SortElementsByZOrder();
}

void HUDElement::SetBackgroundImage(GFXTexture* p)
{
    SetCounted(pBackgroundImage, p);
}

//------------------------------------------------------------------------------
// Wave modifiers
//------------------------------------------------------------------------------
bool HUDElement::SetWaveMod(Wave*& pWave, uint8 iShape, float fBase, float fAmplitude, float fPhase,
                            float fFrequency)
{
    // The wave is allocated on first use and overwritten in place afterwards. pWave is a reference
    // to the member, so the new block is stored in the element. When memory runs out, false is
    // returned before any field is written.
    if (!pWave && !QEL_ALLOC(pWave, true, 0)) return false;
    pWave->iType = iShape;
    pWave->fBase = fBase;
    pWave->fAmplitude = fAmplitude;
    pWave->fPhase = fPhase;
    pWave->fFrequency = fFrequency;
    return true;
}

bool HUDElement::SetOpacityWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase, float fFrequency)
{
    return SetWaveMod(pOpacityWave, iShape, fBase, fAmplitude, fPhase, fFrequency);
}

bool HUDElement::SetBackgroundLuminanceWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase,
                                               float fFrequency)
{
    return SetWaveMod(pBackgroundLuminanceWave, iShape, fBase, fAmplitude, fPhase, fFrequency);
}

bool HUDElement::SetForegroundLuminanceWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase,
                                               float fFrequency)
{
    return SetWaveMod(pForegroundLuminanceWave, iShape, fBase, fAmplitude, fPhase, fFrequency);
}

bool HUDElement::SetBorderLuminanceWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase,
                                           float fFrequency)
{
    return SetWaveMod(pBorderLuminanceWave, iShape, fBase, fAmplitude, fPhase, fFrequency);
}

bool HUDElement::SetSizeWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase, float fFrequency)
{
    return SetWaveMod(pSizeWave, iShape, fBase, fAmplitude, fPhase, fFrequency);
}

//------------------------------------------------------------------------------
// Geometry
//------------------------------------------------------------------------------
float HUDElement::GetEffectiveWidth(float fAspect, float fParentFactor) const
{
    // Only the width is ever corrected; the height is used as stored. With vSize.x 0.4, fAspect
    // 0.5 and a parent factor of 0.5, an aspect invariant element is 0.4 * 0.5 * 0.5 = 0.1 wide in
    // its parent's units.
    return (iFlags & kFlagAspectInvariant) ? vSize.x * fAspect * fParentFactor : vSize.x;
}

float HUDElement::GetAspectFactor(float fAspect) const
{
    // The factor is the product of height / width over this element and all its containers. A
    // plain parent of size (0.5, 0.25) gives 0.5. An aspect invariant child of (0.4, 0.4) with
    // fAspect 0.5 is then 0.1 wide, and its own factor is 0.5 * 0.4 / 0.1 = 2.
    const float fParent = pParent ? pParent->GetAspectFactor(fAspect) : 1.0f;
    return fParent * SafeDivide(vSize.y, GetEffectiveWidth(fAspect, fParent));
}

Vector2 HUDElement::LocalToGlobal(const Vector2& vLocal, float fAspect) const
{
    const float fParent = pParent ? pParent->GetAspectFactor(fAspect) : 1.0f;
    const float w = GetEffectiveWidth(fAspect, fParent);
    const float h = vSize.y;
    const Vector2 o = GetPositionOffsetDependingOfOrigin();
    // Local points run from -1 to 1 across the element, hence the halves. With position (0.5, 0),
    // size (0.4, 0.2) and no origin offset, local (1, 1) becomes (0.7, 0.1) in the parent's space.
    // Each container then applies the same step up to the root.
    const Vector2 p(vPosition.x + vLocal.x * w * 0.5f + o.x * w * 0.5f,
                    vPosition.y + vLocal.y * h * 0.5f + o.y * h * 0.5f);
    return pParent ? pParent->LocalToGlobal(p, fAspect) : p;
}

Vector2 HUDElement::GlobalToLocal(const Vector2& vGlobal, float fAspect) const
{
    // The factor starts at 1, the same value GetAspectFactor uses above a top element.
    float fFactor = 1.0f;
    return GlobalToLocal(vGlobal, fAspect, fFactor);
}

Vector2 HUDElement::GlobalToLocal(const Vector2& vGlobal, float fAspect, float& rFactor) const
{
    // In the parent's space first, which leaves the factor at the parent's.
    const Vector2 g = pParent ? pParent->GlobalToLocal(vGlobal, fAspect, rFactor) : vGlobal;
    // The width needs the parent's factor, so it is computed before rFactor is multiplied by this
    // element's own ratio. On return rFactor is ready for the child whose call this is, which
    // saves a new walk up the parents at each level.
    const float w = GetEffectiveWidth(fAspect, rFactor);
    const float h = vSize.y;
    const Vector2 o = GetPositionOffsetDependingOfOrigin();
    rFactor *= SafeDivide(h, w);
    // Undoes LocalToGlobal: for position (0.5, 0), size (0.4, 0.2) and no origin offset, (0.7,
    // 0.1) gives 0.2 / 0.4 * 2 = 1 and 0.1 / 0.2 * 2 = 1.
    return Vector2(SafeDivide(g.x - (vPosition.x + o.x * w * 0.5f), w) * 2.0f,
                   SafeDivide(g.y - (vPosition.y + o.y * h * 0.5f), h) * 2.0f);
}

Vector2 HUDElement::GlobalToParent(const Vector2& vGlobal, float fAspect) const
{
    return pParent ? pParent->GlobalToLocal(vGlobal, fAspect) : vGlobal;
}

const HUDTree* HUDElement::TreeOf(const HUDElement* pOther) const
{
    // pOther is checked by this element's own tree before a caller follows it. The Match methods
    // do nothing when the answer is null.
    return pTree && pTree->IsElementValid(pOther) ? pTree : nullptr;
}

void HUDElement::MatchElementScreenSpacePoint(const HUDElement* pOther, const Vector2& vPoint)
{
    const HUDTree* p = TreeOf(pOther);
    if (!p) return;
    const float fAspect = p->GetInverseAspectRatio();
    // vPosition is in the parent's space, so the global point is converted to that space and not
    // to this element's own. What lands on the point is this element's origin, which is its centre
    // only if the origin is set so.
    vPosition = GlobalToParent(pOther->LocalToGlobal(vPoint, fAspect), fAspect);
}

void HUDElement::MatchElementScreenSpaceCenter(const HUDElement* pOther)
{
    MatchElementScreenSpacePoint(pOther, Vector2(0.0f, 0.0f));
}

void HUDElement::MatchElementScreenSpaceBottomLeftCorner(const HUDElement* pOther)
{
    // In local space x is -1 at the left and 1 at the right, y is -1 at the bottom and 1 at the
    // top.
    MatchElementScreenSpacePoint(pOther, Vector2(-1.0f, -1.0f));
}

void HUDElement::MatchElementScreenSpaceTopLeftCorner(const HUDElement* pOther)
{
    MatchElementScreenSpacePoint(pOther, Vector2(-1.0f, 1.0f));
}

void HUDElement::MatchElementScreenSpaceBottomRightCorner(const HUDElement* pOther)
{
    MatchElementScreenSpacePoint(pOther, Vector2(1.0f, -1.0f));
}

void HUDElement::MatchElementScreenSpaceTopRightCorner(const HUDElement* pOther)
{
    MatchElementScreenSpacePoint(pOther, Vector2(1.0f, 1.0f));
}

// Both corners are expressed in the space of this element's parent, where sizes are measured. On
// false the two outputs are left as they were.
bool HUDElement::GetOtherCornersInParent(const HUDElement* pOther, Vector2& vTopRight, Vector2& vBottomLeft) const
{
    const HUDTree* p = TreeOf(pOther);
    if (!p) return false;
    const float fAspect = p->GetInverseAspectRatio();
    vTopRight = GlobalToParent(pOther->LocalToGlobal(Vector2(1.0f, 1.0f), fAspect), fAspect);
    vBottomLeft = GlobalToParent(pOther->LocalToGlobal(Vector2(-1.0f, -1.0f), fAspect), fAspect);
    return true;
}

void HUDElement::MatchElementScreenSpaceWidth(const HUDElement* pOther)
{
    Vector2 a, b;
    // The distance between the corners is the full size: right and left edges at 0.7 and 0.3 give
    // a width of 0.4. Going through SetSize also renews the text layout and applies the focus
    // rule.
    if (GetOtherCornersInParent(pOther, a, b)) SetSize(Vector2(a.x - b.x, vSize.y));
}

void HUDElement::MatchElementScreenSpaceHeight(const HUDElement* pOther)
{
    Vector2 a, b;
    if (GetOtherCornersInParent(pOther, a, b)) SetSize(Vector2(vSize.x, a.y - b.y));
}

//------------------------------------------------------------------------------
// Containers
//------------------------------------------------------------------------------
bool HUDElement::ContainerAddChild(HUDElement* pChild)
{
    if (!IsContainer())
    {
        Log::Warning(Log::kCategoryNone, "Trying to add a child to an element that is not a container");
        return false;
    }
    if (!pChild) return false;
    // The child must be ours to follow: another tree's element (or a
    // destroyed one) is not looked at, and a container taken under itself
    // would make the geometry and the destruction recurse without end.
    const bool bSameTree = pTree ? pTree->IsElementValid(pChild) : pChild->pTree == nullptr;
    if (!bSameTree)
    {
        Log::Warning(Log::kCategoryNone, "Trying to add a child that belongs to another HUD");
        return false;
    }
    // The walk to the root does two jobs: it refuses a cycle, and it counts the containers from
    // this one up, itself included, so a top-level container ends with a depth of 1.
    uint32 iDepth = 0;
    for (const HUDElement* p = this; p; p = p->pParent, iDepth++)
    {
        if (p == pChild)
        {
            Log::Warning(Log::kCategoryNone, "Trying to add an element to itself or to one of its children");
            return false;
        }
    }

    // A child already here keeps its place in the list.
    if (pChild->pParent == this) return true;
    // The room is the number of levels still free below this container. With a limit of 4 and this
    // one at depth 3 it is 1: a childless element fits, but a container with a child counts 2 and
    // is refused. Asking for iRoom + 1 lets the count stop as soon as the answer is known.
    const uint32 iRoom = iDepth < kMaxContainerDepth ? kMaxContainerDepth - iDepth : 0;
    if (iRoom == 0 || pChild->GetContainedDepth(iRoom + 1) > iRoom)
    {
        Log::WarningF(Log::kCategoryNone, "Trying to nest components more than %u levels deep",
                      (unsigned)kMaxContainerDepth);
        return false;
    }
    // All checks are done by now, so a refused child stays where it was. Leaving the old container
    // puts the child on the tree's top-level list for the moment.
    if (pChild->pParent) pChild->pParent->ContainerRemoveChild(pChild);
    // A child is drawn and hit through its container: an output that kept
    // it on its list would name it after the container took it to its end.
    if (pTree && !pChild->pParent) pTree->SetElementOffscreenOutput(pChild, String());
    // Only this child moves: the lists it leaves and joins keep their order.
    if (!aChildren.Contains(pChild) && !HUDTree::InsertByZOrder(aChildren, pChild)) return false;
    // Set only once the child is on the list, so a failed insertion does not leave it pointing to
    // a container that does not list it. The serial is stored with the pointer, and the two are
    // also cleared together.
    pChild->pParent = this;
    pChild->iParentSerial = iSerial;
    // An element is on the top-level list or in a container, not both.
    if (pTree) pTree->RemoveTopLevelElement(pChild);
    return true;
}

uint32 HUDElement::GetContainedDepth(uint32 iLimit) const
{
    // Level by level, keeping only the containers that have children: the
    // walk never recurses, and it stops once the limit is passed.
    Array<const HUDElement*> aLevel, aNext;
    // Running out of memory is answered with the limit. ContainerAddChild passes one more than it
    // has room for, so it refuses the child instead of trusting a partial count.
    if (aLevel.Add(this) < 0) return iLimit;
    uint32 iDepth = 1;
    while (iDepth < iLimit)
    {
        // After the swap below this array holds the level already walked, so it must be emptied
        // before the next one is gathered.
        aNext.RemoveAll(false);
        for (uint32 i = 0; i < aLevel.GetCount(); i++)
        {
            const HUDElement* p = aLevel[i];
            for (uint32 c = 0; c < p->aChildren.GetCount(); c++)
            {
                const HUDElement* q = p->aChildren[c];
                // The next pass reads q's own children, so one the tree does not confirm is left
                // out before it is followed.
                if (pTree && !pTree->IsValidChild(p, q)) continue;
                if (aNext.Add(q) < 0) return iLimit;
            }
        }
        // No further level, so the count is final: a container holding a container that holds one
        // element gives 3, or 2 if the limit is 2.
        if (aNext.GetCount() == 0) return iDepth;
        aLevel.SwapWith(aNext);
        iDepth++;
    }
    return iDepth;
}

bool HUDElement::ContainerRemoveChild(HUDElement* pChild)
{
    if (!IsContainer()) return false;
    // False also when the element is not in this container's list, and nothing is changed then.
    if (!pChild || !aChildren.Remove(pChild)) return false;
    // A child that is not an element of the tree is only dropped.
    if (pTree && !pTree->IsElementValid(pChild)) return true;
    pChild->pParent = nullptr;
    pChild->iParentSerial = 0;
    // The child returns to the top level at the place its Z order gives it. The test keeps it from
    // being listed twice.
    if (pTree && !pTree->aTopLevelElements.Contains(pChild))
        HUDTree::InsertByZOrder(pTree->aTopLevelElements, pChild);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
