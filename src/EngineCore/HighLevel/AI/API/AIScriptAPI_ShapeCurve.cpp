//------------------------------------------------------------------------------
// The shape package on curves: an object's coloured 3-D curves, made and
// removed, their control points edited, their colours set, and the curves
// measured and evaluated by arc length.
//
// Index:
//   curves     getCurveCount, addCurve, removeCurve
//   points     getCurvePointCount, addCurvePoint, removeCurvePoint,
//              setCurvePoint, getCurvePoint
//   measures   getCurveLength, evaluateCurve
//   colours    get/setCurve{Start,End}Color, setCurve{Start,End}Opacity
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

// The curve an object handle and a curve index name, with its object; null
// when either is missing.
GFXCurve* ResolveCurve(const QelX::AIVariable* pIn, Object** ppObject = nullptr)
{
    // Inputs 0 and 1 are the object handle and the curve index for every caller; what follows from
    // input 2 on is the caller's own.
    Object* pObject = ResolveObjectWithPart(pIn[0], Object::kTypeShape);
    ObjectShapeAttributes* pShape =
        pObject ? static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape)) : nullptr;
    const uint32 iCurve = ReadIndex(pIn[1]);
    // The part is tested before its count is read. With 2 curves, indices 0 and 1 resolve and 2
    // gives null.
    if (!pShape || iCurve >= pShape->GetCurveCount()) return nullptr;
    // Written on success only. Callers that pass a pointer start it at null and use it only after
    // testing the curve, so a non-null curve guarantees a non-null object.
    if (ppObject) *ppObject = pObject;
    // The address of the part's own curve, not a copy: the setters below change the object's curve
    // directly through it.
    return &pShape->GetCurveAt(iCurve);
}

// The same, only while the part says it has curves.
GFXCurve* ResolveFlaggedCurve(const QelX::AIVariable* pIn, Object** ppObject = nullptr)
{
    // The flag is a stricter test than the curve count alone. Only removeCurvePoint and
    // evaluateCurve use it; the other point, length and colour bindings go through ResolveCurve
    // and do not look at the flag.
    const ObjectShapeAttributes* pShape = ResolveShape(pIn[0]);
    if (!pShape || !(pShape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves)) return nullptr;
    return ResolveCurve(pIn, ppObject);
}

// A colour's red, green and blue bytes from three inputs, keeping its alpha.
GFXColor WithRGB(GFXColor c, const QelX::AIVariable* p)
{
    return ReadColor(p, c.GetAlpha());
}

// The complement of WithRGB: it replaces the alpha byte and keeps the other three. A script can
// therefore set colour and opacity in either order without one undoing the other.
GFXColor WithAlpha(GFXColor c, const QelX::AIVariable& v)
{
    return GFXColor::FromBytes(c.GetRed(), c.GetGreen(), c.GetBlue(), GFXColor::FloatToByte(ReadNumber(v)));
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Curves
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_getCurveCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    // Reads the count without looking at kFlagHasCurves; an object without a shape part counts as
    // having none.
    const ObjectShapeAttributes* pShape = ResolveShape(pIn[0]);
    return WriteNumber(pOut[0], pShape ? (float)pShape->GetCurveCount() : 0.0f);
}

// The type is not checked: an unknown one evaluates as its curve defines.
int QelX_AIScriptAPI_shape_addCurve(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    // Plain ResolveObject, not the variant that requires the part: an object with no shape part
    // yet is valid here and gets one below.
    Object* pObject = ResolveObject(pIn[0]);
    if (!pObject) return WriteBoolean(pOut[0], false);
    // Creation is tried only when the part is missing, so an existing shape part is kept. A failed
    // creation ends the call with false. If AddCurve fails afterwards, a part created here stays
    // on the object.
    if (!pObject->HasAttributes(Object::kTypeShape) && !pObject->CreateAttributes(Object::kTypeShape))
        return WriteBoolean(pOut[0], false);
    ObjectShapeAttributes* pShape = static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
    GFXCurve* pCurve = pShape ? pShape->AddCurve() : nullptr;
    if (!pCurve) return WriteBoolean(pOut[0], false);
    // Only the low 8 bits of the input are kept, so 257 is stored as type 1.
    pCurve->GetCurve().SetType((uint8)ReadIndex(pIn[1]));
    return WriteBoolean(pOut[0], true);
}

// Acts only while the part's flag says it has curves, as removeCurvePoint does. It returns no
// result, so a script learns the outcome from getCurveCount.
int QelX_AIScriptAPI_shape_removeCurve(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    ObjectShapeAttributes* pShape = ResolveShape(pIn[0]);
    if (pShape && (pShape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))
        pShape->RemoveCurveAt(ReadIndex(pIn[1]));
    return 0;
}

//------------------------------------------------------------------------------
// Points
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_getCurvePointCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    // The result is the exclusive upper bound for the point index of setCurvePoint and
    // getCurvePoint. An unresolved curve gives 0.
    const GFXCurve* pCurve = ResolveCurve(pIn);
    return WriteNumber(pOut[0], pCurve ? (float)pCurve->GetCurve().GetPointCount() : 0.0f);
}

// The new point's coordinates are inputs 2 to 4.
int QelX_AIScriptAPI_shape_addCurvePoint(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Object* pObject = nullptr;
    GFXCurve* pCurve = ResolveCurve(pIn, &pObject);
    if (!pCurve) return 0;
    pCurve->GetCurve().AddPoint(ReadVector(pIn + 2));
    // A new point can lie outside the object's bounds, so they are marked stale after the edit.
    // Every binding here that edits points ends this way; without it the object would keep bounds
    // computed from the old points.
    pObject->InvalidateBoundingVolumes(false);
    return 0;
}

int QelX_AIScriptAPI_shape_removeCurvePoint(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Object* pObject = nullptr;
    // Fills pObject as well, through ResolveCurve, so the object is valid once the curve has
    // passed the test.
    GFXCurve* pCurve = ResolveFlaggedCurve(pIn, &pObject);
    if (!pCurve) return 0;
    pCurve->GetCurve().RemovePointAt(ReadIndex(pIn[2]));
    pObject->InvalidateBoundingVolumes(false);
    return 0;
}

// Replaces an existing point and never appends: on a curve with 3 points, index 3 is refused, and
// addCurvePoint is the way to extend it. The index is input 2 and the coordinates are inputs 3 to
// 5.
int QelX_AIScriptAPI_shape_setCurvePoint(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Object* pObject = nullptr;
    GFXCurve* pCurve = ResolveCurve(pIn, &pObject);
    const uint32 iPoint = ReadIndex(pIn[2]);
    // The curve test must come first, since the point count is read through it. A refused index
    // returns before the bounds are invalidated.
    if (!pCurve || iPoint >= pCurve->GetCurve().GetPointCount()) return 0;
    pCurve->GetCurve().SetPointAt(iPoint, ReadVector(pIn + 3));
    pObject->InvalidateBoundingVolumes(false);
    return 0;
}

// A missing curve or point gives three zeros, the same answer as a point at the origin, so a
// script that must tell them apart checks getCurvePointCount first.
int QelX_AIScriptAPI_shape_getCurvePoint(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXCurve* pCurve = ResolveCurve(pIn);
    const uint32 iPoint = ReadIndex(pIn[2]);
    if (!pCurve || iPoint >= pCurve->GetCurve().GetPointCount()) return WriteNumbers(pOut, 0.0f, 0.0f, 0.0f);
    const Vector3& v = pCurve->GetCurve().GetPointAt(iPoint).oPosition;
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

//------------------------------------------------------------------------------
// Measures
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_getCurveLength(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    GFXCurve* pCurve = ResolveCurve(pIn);
    return WriteNumber(pOut[0], pCurve ? pCurve->GetCurve().GetLength() : 0.0f);
}

// The point at t of the length (t clamped to [0, 1]) and the colour at t
// between the start and end colours.
int QelX_AIScriptAPI_shape_evaluateCurve(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    // Clamped once here, because the same t drives both the position and the colour: 1.5 gives the
    // end point with the end colour.
    const float t = Math::Clamp(ReadNumber(pIn[2]), 0.0f, 1.0f);
    GFXCurve* pCurve = ResolveFlaggedCurve(pIn);
    if (!pCurve)
    {
        // The failure path fills all seven results, the same number as on success: position in 0
        // to 2, then red, green, blue and alpha in 3 to 6.
        for (int i = 0; i < 7; i++) pOut[i].SetNumberValue(0.0f);
        return 7;
    }
    const Vector3 v = pCurve->GetCurve().Evaluate(t, true);
    ScriptBinding::WriteNumbers(pOut, v.x, v.y, v.z);
    const GFXColor s = pCurve->GetStartColor(), e = pCurve->GetEndColor();
    // Both colours are laid out as red, green, blue, alpha, so that one loop can blend the
    // channels and write them in result order.
    const uint8 aStart[4] = {s.GetRed(), s.GetGreen(), s.GetBlue(), s.GetAlpha()};
    const uint8 aEnd[4] = {e.GetRed(), e.GetGreen(), e.GetBlue(), e.GetAlpha()};
    for (int i = 0; i < 4; i++)
    {
        const float a = GFXColor::ToFloat(aStart[i]), b = GFXColor::ToFloat(aEnd[i]);
        // A linear blend per channel, done on floats so it is not rounded to bytes. With a = 0.2,
        // b = 0.6 and t = 0.25 the result is 0.2 + 0.25 * 0.4 = 0.3.
        pOut[3 + i].SetNumberValue(a + t * (b - a));
    }
    return 7;
}

//------------------------------------------------------------------------------
// Colours: never the bounds
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_getCurveStartColor(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    // Gives red, green and blue only; the alpha is left out. A missing curve reads the same as a
    // black one.
    const GFXCurve* pCurve = ResolveCurve(pIn);
    return pCurve ? WriteColor(pOut, pCurve->GetStartColor()) : WriteNumbers(pOut, 0.0f, 0.0f, 0.0f);
}

int QelX_AIScriptAPI_shape_getCurveEndColor(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXCurve* pCurve = ResolveCurve(pIn);
    return pCurve ? WriteColor(pOut, pCurve->GetEndColor()) : WriteNumbers(pOut, 0.0f, 0.0f, 0.0f);
}

// Reads the current colour, replaces three channels and writes the whole colour back, so the start
// opacity survives. The bounds are left alone, since a colour does not move the curve.
int QelX_AIScriptAPI_shape_setCurveStartColor(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (GFXCurve* p = ResolveCurve(pIn)) p->SetStartColor(WithRGB(p->GetStartColor(), pIn + 2));
    return 0;
}

int QelX_AIScriptAPI_shape_setCurveEndColor(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (GFXCurve* p = ResolveCurve(pIn)) p->SetEndColor(WithRGB(p->GetEndColor(), pIn + 2));
    return 0;
}

// The same read, change and write as for the colour, with the alpha taken from input 2 and the
// red, green and blue kept.
int QelX_AIScriptAPI_shape_setCurveStartOpacity(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (GFXCurve* p = ResolveCurve(pIn)) p->SetStartColor(WithAlpha(p->GetStartColor(), pIn[2]));
    return 0;
}

// Affects the end colour only. With different start and end opacities, evaluateCurve blends the
// alpha along t like the other channels.
int QelX_AIScriptAPI_shape_setCurveEndOpacity(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (GFXCurve* p = ResolveCurve(pIn)) p->SetEndColor(WithAlpha(p->GetEndColor(), pIn[2]));
    return 0;
}

} // extern "C"
