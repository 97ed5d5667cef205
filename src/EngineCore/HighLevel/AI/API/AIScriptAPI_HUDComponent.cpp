//------------------------------------------------------------------------------
// hud bindings of the properties every component has, whatever its kind:
// visibility, active state, position, size, rotation, opacity and its wave,
// origin, z order, colours, shape, blend and fill modes, background image,
// layout flags, offscreen output, event actions and the corners on screen.
//
// Positions cross as percentages of the parent (p * 0.02 - 1 in, 50 + 50 v
// out), sizes as percentages of its extent (v * 0.02 in, 50 v out), angles
// as degrees. Bytes keep the low 8 bits of the truncated number without a
// clamp: 256 gives 0, 300 gives 44, which is what scripts have relied on.
//
// Index: flags and geometry, opacity and order, colours and shape,
// background image, layout flags and output, event actions, screen space.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{
// Angles are stored in radians and cross as degrees, so each angle setter multiplies by this
// factor and its getter by kRadiansToDegrees. Both are single-precision roundings: 90 is stored as
// about 1.5708 and may read back a hair off 90, so a script should not compare angles for
// equality.
const float kDegreesToRadians = 0.017453292f;
const float kRadiansToDegrees = 57.29578f;
// One full turn in radians, the divisor of the remainder in setComponentRotation. The ellipse
// angles are not wrapped by it.
const float kTwoPi = 6.2831855f;

// Two numbers from p on.
int WriteNumbers(QelX::AIVariable* p, float a, float b)
{
    p[0].SetNumberValue(a);
    p[1].SetNumberValue(b);
    // The count of values written, which the bindings hand on as their own result; a setter that
    // gives the script nothing returns 0 instead.
    return 2;
}

// Touches only the bits of iFlag and leaves the rest of iFlags as they were. Nothing else follows
// from the change, so a caller whose flag affects other state must see to that itself, as
// setComponentAspectInvariant does for the text layout.
void SetFlag(HUDElement* p, uint32 iFlag, bool b)
{
    if (b)
        p->iFlags |= iFlag;
    else
        p->iFlags &= ~iFlag;
}

// The component's event slot of a script event number (1 to 8: the four
// arrows, cursor over, cursor out, focus gained, focus lost); -1 for any
// other number.
int EventSlot(uint32 iEvent)
{
    // The order of the entries is the script's numbering: entry 0 answers event 1, and right comes
    // before left. Reordering them would send the events of existing scripts to other slots,
    // whereas the kEvent constants can be renumbered freely as long as they fit an int8.
    static const int8 aSlots[8] = {HUDElement::kEventUpArrowPressed,    HUDElement::kEventDownArrowPressed,
                                   HUDElement::kEventRightArrowPressed, HUDElement::kEventLeftArrowPressed,
                                   HUDElement::kEventMouseEnter,        HUDElement::kEventMouseLeave,
                                   HUDElement::kEventFocusGained,       HUDElement::kEventFocusLost};
    // The range is tested before the table is read: 1 takes entry 0, 8 takes entry 7, while 0 and
    // 9 give -1. Callers must check for a negative slot before indexing aEventActions.
    return iEvent >= 1 && iEvent <= 8 ? aSlots[iEvent - 1] : -1;
}

// The component's local point on screen, in percent; two nils for a bad
// handle.
int WriteScreenSpacePoint(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, float x, float y)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return WriteNilResults(pOut, 2);
    // A component outside any tree has no aspect ratio to ask for, so 1 stands in and the
    // conversion still gives a point.
    const float fAspect = p->pTree ? p->pTree->GetInverseAspectRatio() : 1.0f;
    const Vector2 v = p->LocalToGlobal(Vector2(x, y), fAspect);
    // By the 50 + 50 v rule, -1 comes out as 0, 0 as 50 and 1 as 100. A point beyond the edge of
    // the screen falls outside that range: 1.2 gives 110.
    return WriteNumbers(pOut, ToPercent(v.x), ToPercent(v.y));
}

// Both components resolve; the element refuses one of another tree.
template <void (HUDElement::*Match)(const HUDElement*)>
int MatchScreenSpacePoint(const QelX::AIVariable* pIn)
{
    // The first handle is the component the method is called on and may change; the second is
    // passed as const and serves as the reference. If either fails to resolve nothing happens, and
    // the script gets no result that would tell it so.
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    const HUDElement* pOther = ResolveHUDComponent(pIn[1]);
    if (p && pOther) (p->*Match)(pOther);
    return 0;
}
} // namespace

//------------------------------------------------------------------------------
// Flags and geometry
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setComponentVisible)
{
    // The pattern of the plain setters here: a handle that does not resolve gives null, the call
    // is quietly dropped, and 0 says that there are no results.
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->SetVisible(ReadBoolean(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(isComponentVisible)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // A bad handle reads as false, so a script cannot tell a hidden component from a missing one
    // by this answer. The test of p must come first, since it guards the call.
    return WriteBoolean(pOut[0], p && p->IsVisible());
}

QEL_HUD_BINDING(setComponentActive)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->SetActive(ReadBoolean(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(isComponentActive)
{
    // As with visibility, false means either inactive or not found.
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteBoolean(pOut[0], p && p->IsActive());
}

QEL_HUD_BINDING(setComponentPosition)
{
    // The position is written straight to the field. 50 becomes 0, the middle of the parent, 0
    // becomes -1 and 75 becomes 0.5.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->vPosition = Vector2(ReadHUDCoordinate(pIn[1]), ReadHUDCoordinate(pIn[2]));
    return 0;
}

QEL_HUD_BINDING(getComponentPosition)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // The fallback is in the internal range, so a bad handle reads as 50, 50 in percent, the
    // parent's centre, and not as 0, 0.
    const Vector2 v = p ? p->vPosition : Vector2(0.0f, 0.0f);
    return WriteNumbers(pOut, ToPercent(v.x), ToPercent(v.y));
}

QEL_HUD_BINDING(setComponentSize)
{
    // A size has no offset, only a scale, because the parent spans 2 units from -1 to 1: 100 gives
    // 2 and 25 gives 0.5. It goes through SetSize and not to the field, unlike the position.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->SetSize(Vector2(ReadNumber(pIn[1]) * 0.02f, ReadNumber(pIn[2]) * 0.02f));
    return 0;
}

QEL_HUD_BINDING(getComponentSize)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // With no offset in the conversion, a bad handle does read as 0, 0 here.
    const Vector2 v = p ? p->vSize : Vector2(0.0f, 0.0f);
    return WriteNumbers(pOut, 50.0f * v.x, 50.0f * v.y);
}

// The remainder keeps the sign of the angle: -30 stays -30, 370 becomes 10.
QEL_HUD_BINDING(setComponentRotation)
{
    // The remainder is taken in radians, after the conversion: 370 degrees is about 6.458, less
    // one turn of 6.283 leaves 0.175.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->fRotation = std::fmod(ReadNumber(pIn[1]) * kDegreesToRadians, kTwoPi);
    return 0;
}

QEL_HUD_BINDING(getComponentRotation)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // Gives the wrapped angle, not the number that was set: after 370 a script reads about 10,
    // after -370 about -10.
    return WriteNumber(pOut[0], p ? p->fRotation * kRadiansToDegrees : 0.0f);
}

//------------------------------------------------------------------------------
// Opacity and order
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setComponentOpacity)
{
    // Opacity is a raw byte in both directions, not a percentage: 128 is about half, and 100 is
    // well short of opaque. A fraction is cut off, so 127.9 is stored as 127.
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->SetOpacity(ReadByte(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(getComponentOpacity)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iOpacity : 0.0f);
}

QEL_HUD_BINDING(setComponentOpacityWaveModifier)
{
    // Only the first argument is cut to a byte. The other four go on as plain numbers in the
    // script's order, with no percent or degree conversion.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->SetOpacityWaveMod(ReadByte(pIn[1]), ReadNumber(pIn[2]), ReadNumber(pIn[3]), ReadNumber(pIn[4]),
                             ReadNumber(pIn[5]));
    return 0;
}

QEL_HUD_BINDING(setComponentOrigin)
{
    // The byte is stored as given, without a check against the origins the element knows, so the
    // script's numbers and the field's values have to stay the same set.
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->iOrigin = ReadByte(pIn[1]);
    return 0;
}

QEL_HUD_BINDING(getComponentOrigin)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iOrigin : 0.0f);
}

QEL_HUD_BINDING(setComponentZOrder)
{
    // Goes through SetZOrder, while the origin above is a bare field write; keep it so, or
    // whatever the element does on a change of order is skipped.
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->SetZOrder(ReadByte(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(getComponentZOrder)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // Nil for a bad handle, where most getters here give 0: the script can thus tell a missing
    // component from one whose order is 0.
    return p ? WriteNumber(pOut[0], (float)p->iZOrder) : WriteNil(pOut[0]);
}

//------------------------------------------------------------------------------
// Colours and shape
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setComponentBackgroundColor)
{
    // The colour starts right after the handle, hence pIn + 1. The three colour setters share this
    // argument layout, and their getters write the colour from the first result on.
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->cBackgroundColor = ReadColorBytes(pIn + 1);
    return 0;
}

QEL_HUD_BINDING(getComponentBackgroundColor)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // A bad handle still writes a full colour, built from 0, so the script receives the same
    // number of results in either case.
    return WriteColorBytes(pOut, p ? p->cBackgroundColor : GFXColor(0u));
}

QEL_HUD_BINDING(setComponentForegroundColor)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->cForegroundColor = ReadColorBytes(pIn + 1);
    return 0;
}

QEL_HUD_BINDING(getComponentForegroundColor)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteColorBytes(pOut, p ? p->cForegroundColor : GFXColor(0u));
}

QEL_HUD_BINDING(setComponentBorderColor)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->cBorderColor = ReadColorBytes(pIn + 1);
    return 0;
}

QEL_HUD_BINDING(getComponentBorderColor)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteColorBytes(pOut, p ? p->cBorderColor : GFXColor(0u));
}

QEL_HUD_BINDING(setComponentShapeType)
{
    // Shape, blend mode and fill mode cross as the stored byte itself, like the origin.
    // Renumbering their constants in the element would change what existing scripts select.
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->iShape = ReadByte(pIn[1]);
    return 0;
}

QEL_HUD_BINDING(getComponentShapeType)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iShape : 0.0f);
}

QEL_HUD_BINDING(setComponentBlendMode)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->iBlendMode = ReadByte(pIn[1]);
    return 0;
}

QEL_HUD_BINDING(getComponentBlendMode)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iBlendMode : 0.0f);
}

QEL_HUD_BINDING(setComponentFillMode)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->iFillMode = ReadByte(pIn[1]);
    return 0;
}

QEL_HUD_BINDING(getComponentFillMode)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->iFillMode : 0.0f);
}

// The radius is a byte first, then a fraction clamped to half the extent:
// 80 gives 0.5, 300 (44 as a byte) gives 0.44.
QEL_HUD_BINDING(setComponentShapeRoundRectangleCornerRadius)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
    {
        // Going through a byte drops the fraction, so 12.7 gives 0.12, and rules out a negative
        // radius, which is why only the upper bound needs a test.
        const float f = (float)ReadByte(pIn[1]) * 0.01f;
        p->fCornerRadius = f > 0.5f ? 0.5f : f;
    }
    return 0;
}

QEL_HUD_BINDING(getComponentShapeRoundRectangleCornerRadius)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // Returns the radius after the clamp: a script that set 80 reads 50.
    return WriteNumber(pOut[0], p ? p->fCornerRadius * 100.0f : 0.0f);
}

QEL_HUD_BINDING(setComponentShapeEllipseMinAngle)
{
    // Unlike the rotation, the ellipse angles are not reduced to one turn, so 450 stays 450 when
    // read back. Nothing here compares the minimum with the maximum, so they can be set in either
    // order.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->fEllipseMinAngle = ReadNumber(pIn[1]) * kDegreesToRadians;
    return 0;
}

QEL_HUD_BINDING(getComponentShapeEllipseMinAngle)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? p->fEllipseMinAngle * kRadiansToDegrees : 0.0f);
}

QEL_HUD_BINDING(setComponentShapeEllipseMaxAngle)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->fEllipseMaxAngle = ReadNumber(pIn[1]) * kDegreesToRadians;
    return 0;
}

QEL_HUD_BINDING(getComponentShapeEllipseMaxAngle)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // The fallback is 360 here and 0 for the minimum, so the two getters together describe a full
    // ellipse for a bad handle.
    return WriteNumber(pOut[0], p ? p->fEllipseMaxAngle * kRadiansToDegrees : 360.0f);
}

//------------------------------------------------------------------------------
// Background image
//------------------------------------------------------------------------------
// An empty name takes the image away; a texture that cannot be had keeps
// the one there is.
QEL_HUD_BINDING(setComponentBackgroundImage)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    const char* pName = ReadString(pIn[1]);
    // A null string and an empty one are treated alike. This must be tested before the lookup,
    // because removing the image counts as success while a failed lookup does not.
    if (!pName || !pName[0])
    {
        p->SetBackgroundImage(nullptr);
        return WriteBoolean(pOut[0], true);
    }
    Resource* pTexture = GetScriptNamedResource(Resource::kTypeTexture, pName);
    if (!pTexture) return WriteBoolean(pOut[0], false);
    // The cast rests on the lookup having asked for kTypeTexture; a different type there would
    // make it wrong.
    p->SetBackgroundImage(static_cast<GFXTexture*>(pTexture));
    // Gives back the reference that came with the lookup, and only after the component has been
    // handed the texture. Released earlier, a texture nobody else holds could go away before it is
    // set.
    pTexture->Release();
    return WriteBoolean(pOut[0], true);
}

QEL_HUD_BINDING(getComponentBackgroundImageName)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // The name is the one the texture resource carries, not the string the script passed in. No
    // image and a bad handle both read as an empty string.
    return WriteString(pOut[0], p && p->pBackgroundImage ? p->pBackgroundImage->GetName().GetBuffer() : "");
}

QEL_HUD_BINDING(setComponentBackgroundImageUVOffset)
{
    // UV values cross unscaled, unlike positions and sizes: 0.5 is stored as 0.5.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->vBackgroundImageUVOffset = Vector2(ReadNumber(pIn[1]), ReadNumber(pIn[2]));
    return 0;
}

QEL_HUD_BINDING(getComponentBackgroundImageUVOffset)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    const Vector2 v = p ? p->vBackgroundImageUVOffset : Vector2(1.0f, 1.0f);
    return WriteNumbers(pOut, v.x, v.y);
}

QEL_HUD_BINDING(setComponentBackgroundImageUVScale)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->vBackgroundImageUVScale = Vector2(ReadNumber(pIn[1]), ReadNumber(pIn[2]));
    return 0;
}

QEL_HUD_BINDING(getComponentBackgroundImageUVScale)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    const Vector2 v = p ? p->vBackgroundImageUVScale : Vector2(1.0f, 1.0f);
    return WriteNumbers(pOut, v.x, v.y);
}

QEL_HUD_BINDING(setComponentBackgroundImageAddressingMode)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
    {
        // U comes first, then V, each cut to a byte; both are replaced by one call, so a script
        // that wants to change one has to pass the other again.
        p->iBackgroundImageAddressingModeU = ReadByte(pIn[1]);
        p->iBackgroundImageAddressingModeV = ReadByte(pIn[2]);
    }
    return 0;
}

QEL_HUD_BINDING(getComponentBackgroundImageAddressingMode)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return WriteNumbers(pOut, 1.0f, 1.0f);
    return WriteNumbers(pOut, (float)p->iBackgroundImageAddressingModeU,
                        (float)p->iBackgroundImageAddressingModeV);
}

//------------------------------------------------------------------------------
// Layout flags and the offscreen output
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setComponentAspectInvariant)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return 0;
    const bool b = ReadBoolean(pIn[1]);
    // The old flag must be compared before SetFlag overwrites it. The layout is marked stale only
    // on a real change, so a script that sets the same value every frame does not force the text
    // to be laid out again.
    if (b != ((p->iFlags & HUDElement::kFlagAspectInvariant) != 0)) p->MarkTextLayoutStale();
    SetFlag(p, HUDElement::kFlagAspectInvariant, b);
    return 0;
}

QEL_HUD_BINDING(setComponentIgnoredByMouse)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        SetFlag(p, HUDElement::kFlagIgnoredByMouse, ReadBoolean(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(setComponentAdjustedToNearestPixels)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        SetFlag(p, HUDElement::kFlagAdjustedToPixels, ReadBoolean(pIn[1]));
    return 0;
}

// Only top-level components are drawn offscreen; an empty name brings one
// back on screen.
QEL_HUD_BINDING(setComponentOffscreenOutput)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    // A child component is refused, and so is one without a tree, since it is the tree that
    // carries out the switch.
    if (!p || p->pParent || !p->pTree) return WriteBoolean(pOut[0], false);
    const char* pName = ReadString(pIn[1]);
    String sName;
    // The name is built only when there is one. For an empty name sName stays empty, which is the
    // tree's signal to go back on screen; a name that cannot be built returns false before
    // anything is changed.
    if (pName && pName[0] && !BuildScriptResourceName(pName, sName)) return WriteBoolean(pOut[0], false);
    return WriteBoolean(pOut[0], p->pTree->SetElementOffscreenOutput(p, sName));
}

//------------------------------------------------------------------------------
// Event actions: an action of another tree, or none, empties the slot
//------------------------------------------------------------------------------
QEL_HUD_BINDING(addComponentEventHandler)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    const int iSlot = EventSlot(ReadIndex(pIn[1]));
    // A slot holds a single action, so adding a handler replaces the one before it. The
    // component's own tree is passed to the lookup, which is why p has to be tested before the
    // right-hand side runs.
    if (p && iSlot >= 0) p->aEventActions[iSlot] = ResolveHUDActionOf(pIn[2], p->pTree);
    return 0;
}

QEL_HUD_BINDING(removeComponentEventHandler)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    const int iSlot = EventSlot(ReadIndex(pIn[1]));
    // Empties the slot whatever action it holds; the script names just the component and the
    // event.
    if (p && iSlot >= 0) p->aEventActions[iSlot] = nullptr;
    return 0;
}

//------------------------------------------------------------------------------
// Screen space
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getComponentScreenSpaceCenter)
{
    // Local space runs from -1 to 1 on both axes with the centre at 0, 0, whatever the size of the
    // component.
    return WriteScreenSpacePoint(pIn, pOut, 0.0f, 0.0f);
}

QEL_HUD_BINDING(getComponentScreenSpaceTopLeftCorner)
{
    // Y grows upwards, so the top edge is +1 and the bottom edge -1; the four corner bindings
    // differ only in these signs.
    return WriteScreenSpacePoint(pIn, pOut, -1.0f, 1.0f);
}

QEL_HUD_BINDING(getComponentScreenSpaceTopRightCorner)
{
    return WriteScreenSpacePoint(pIn, pOut, 1.0f, 1.0f);
}

QEL_HUD_BINDING(getComponentScreenSpaceBottomLeftCorner)
{
    return WriteScreenSpacePoint(pIn, pOut, -1.0f, -1.0f);
}

QEL_HUD_BINDING(getComponentScreenSpaceBottomRightCorner)
{
    return WriteScreenSpacePoint(pIn, pOut, 1.0f, -1.0f);
}

QEL_HUD_BINDING(matchComponentScreenSpaceCenter)
{
    // The five match bindings differ only in the method named here, which is fixed at compile
    // time. Handles and the null test are left to the helper.
    return MatchScreenSpacePoint<&HUDElement::MatchElementScreenSpaceCenter>(pIn);
}

QEL_HUD_BINDING(matchComponentScreenSpaceTopLeftCorner)
{
    return MatchScreenSpacePoint<&HUDElement::MatchElementScreenSpaceTopLeftCorner>(pIn);
}

QEL_HUD_BINDING(matchComponentScreenSpaceTopRightCorner)
{
    return MatchScreenSpacePoint<&HUDElement::MatchElementScreenSpaceTopRightCorner>(pIn);
}

QEL_HUD_BINDING(matchComponentScreenSpaceBottomLeftCorner)
{
    return MatchScreenSpacePoint<&HUDElement::MatchElementScreenSpaceBottomLeftCorner>(pIn);
}

QEL_HUD_BINDING(matchComponentScreenSpaceBottomRightCorner)
{
    return MatchScreenSpacePoint<&HUDElement::MatchElementScreenSpaceBottomRightCorner>(pIn);
}

// Units were fixed to percentages long ago; old models still call these.
QEL_HUD_BINDING(setComponentPositionUnits)
{
    // Reads none of its arguments, so whatever unit a script asks for, setComponentPosition goes
    // on taking percentages.
    return 0;
}

QEL_HUD_BINDING(setComponentSizeUnits)
{
    // The same holds for sizes: the call is accepted and has no effect on setComponentSize.
    return 0;
}
