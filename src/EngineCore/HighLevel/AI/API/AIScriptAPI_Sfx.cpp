//------------------------------------------------------------------------------
// The sfx package: the particle emitters and polygon trails of an object's
// sfx part. Scripts start, pause and stop them, place emitters and trail
// anchors, tune emission and read back the live particles. An object without
// the sfx part, or an emitter or trail index past its count, answers as an
// unresolved handle does.
//
// Emitters may be updated on the particle updater's thread; that job works
// on the emitter's back list only. The live particles read here are the
// front list, which only this (the main) thread writes, when it takes a
// finished job's result: a count and the positions read in one call always
// belong to the same published frame.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
// Kill box half-size reported for an emitter that does not resolve: the box then spans -9999 to
// 9999 on each axis.
const float kNoKillBox = 9999.0f;

// Setters that need the object's transform call this again after EmitterOf or TrailOf has
// succeeded. Both start from the same handle through this function, so the object is there and is
// dereferenced without a second test.
Object* SfxObject(const ScriptValue& v)
{
    return ResolveObjectWithPart(v, Object::kTypeSfx);
}

// The static_cast does no check at run time: it relies on kTypeSfx being the slot that holds an
// ObjectSfxAttributes, so the constant and the class must change together.
ObjectSfxAttributes* SfxOf(const ScriptValue& v)
{
    const Object* p = SfxObject(v);
    return p ? static_cast<ObjectSfxAttributes*>(p->GetAttributes(Object::kTypeSfx)) : nullptr;
}

// Every per-emitter binding goes through here, so all take the object handle at pIn[0] and the
// emitter index at pIn[1]. The part is tested before its count is read, and the index must lie
// below the count: with 3 emitters, 0 to 2 resolve and 3 gives null.
GFXParticleSystemInstance* EmitterOf(const ScriptValue* pIn)
{
    const ObjectSfxAttributes* p = SfxOf(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    return p && i < p->GetParticleEmitterCount() ? p->GetParticleEmitterAt(i) : nullptr;
}

// The trail counterpart of EmitterOf, with the same input layout: handle at pIn[0], trail index at
// pIn[1], null at or past the trail count.
GFXPolygonTrailInstance* TrailOf(const ScriptValue* pIn)
{
    const ObjectSfxAttributes* p = SfxOf(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    return p && i < p->GetPolygonTrailCount() ? p->GetPolygonTrailAt(i) : nullptr;
}

// The point of a space (0 global, 1 parent, any other local) in the
// object's local space.
Vector3 ToLocal(const Object& o, Vector3 v, uint32 iSpace)
{
    // v is a by-value copy which the transform converts in place, so the caller's vector stays as
    // it was. A space other than 0 or 1 falls through both tests and returns the point unchanged.
    if (iSpace == 0) o.GetTransform().GlobalToLocal(v, true, true, true, true);
    else if (iSpace == 1) o.GetTransform().ParentToLocal(v, true, true, true, true);
    return v;
}

// Script angles in degrees, negated against the engine's.
Quaternion ReadRotation(const ScriptValue* p)
{
    Quaternion q;
    // An input of 90 reaches SetAngles as about -1.5708. Both rotation setters read their angles
    // here, so the sign and the unit stay the same for them.
    q.SetAngles(-ReadNumber(p[0]) * Math::kDegreesToRadians, -ReadNumber(p[1]) * Math::kDegreesToRadians,
                -ReadNumber(p[2]) * Math::kDegreesToRadians);
    return q;
}

// Calls f on each emitter in index order, and does nothing when the handle gives no sfx part. f
// receives a reference, so GetParticleEmitterAt must give an instance for every index below the
// count.
template <typename F>
void ForEachEmitter(const ScriptValue& v, F f)
{
    // The count is read again on each pass, so f must not add or remove emitters, or the loop
    // could skip one.
    if (ObjectSfxAttributes* p = SfxOf(v))
        for (uint32 i = 0; i < p->GetParticleEmitterCount(); i++) f(*p->GetParticleEmitterAt(i));
}

// The same walk over the polygon trails, with the same rule: f may change a trail's state but not
// the number of trails.
template <typename F>
void ForEachTrail(const ScriptValue& v, F f)
{
    if (ObjectSfxAttributes* p = SfxOf(v))
        for (uint32 i = 0; i < p->GetPolygonTrailCount(); i++) f(*p->GetPolygonTrailAt(i));
}

// The live particle at the index, or null.
const GFXParticle* AliveParticle(const ScriptValue* pIn)
{
    // The emitter comes from pIn[0] and pIn[1], the particle index from pIn[2]. The checks run in
    // order: emitter, then its particle array, then the index against the live count, so the
    // pointer arithmetic below stays inside the list.
    const GFXParticleSystemInstance* e = EmitterOf(pIn);
    const uint32 i = ReadIndex(pIn[2]);
    if (!e || !e->GetParticles() || i >= e->GetParticleCount()) return nullptr;
    // Points into the emitter's own list and is not a copy. The callers read what they need before
    // returning and keep no pointer, since the list changes when a later result is taken.
    return e->GetParticles() + i;
}
} // namespace

extern "C" {

// Gives the exclusive upper bound for the emitter index the other bindings take. An object without
// the part gives 0, so a script loop over the count does nothing.
int QelX_AIScriptAPI_sfx_getParticleEmitterCount(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const ObjectSfxAttributes* p = SfxOf(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetParticleEmitterCount() : 0.0f);
}

int QelX_AIScriptAPI_sfx_getTrailCount(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const ObjectSfxAttributes* p = SfxOf(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetPolygonTrailCount() : 0.0f);
}

// Start, pause and stop share one shape: resolve the emitter, forward the call, return 0 results.
// An index out of range is ignored without a message.
int QelX_AIScriptAPI_sfx_startParticleEmitterAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXParticleSystemInstance* e = EmitterOf(pIn)) e->Play();
    return 0;
}

int QelX_AIScriptAPI_sfx_pauseParticleEmitterAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXParticleSystemInstance* e = EmitterOf(pIn)) e->Pause();
    return 0;
}

int QelX_AIScriptAPI_sfx_stopParticleEmitterAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXParticleSystemInstance* e = EmitterOf(pIn)) e->Stop();
    return 0;
}

// Unlike the At form it reads no index, only the handle, and leaves the walk to ForEachEmitter.
int QelX_AIScriptAPI_sfx_startAllParticleEmitters(int, const ScriptValue* pIn, ScriptValue*)
{
    ForEachEmitter(pIn[0], [](GFXParticleSystemInstance& e) { e.Play(); });
    return 0;
}

int QelX_AIScriptAPI_sfx_pauseAllParticleEmitters(int, const ScriptValue* pIn, ScriptValue*)
{
    ForEachEmitter(pIn[0], [](GFXParticleSystemInstance& e) { e.Pause(); });
    return 0;
}

int QelX_AIScriptAPI_sfx_stopAllParticleEmitters(int, const ScriptValue* pIn, ScriptValue*)
{
    ForEachEmitter(pIn[0], [](GFXParticleSystemInstance& e) { e.Stop(); });
    return 0;
}

// Trails follow the same pattern as emitters, through TrailOf, so an emitter index and a trail
// index count separate lists.
int QelX_AIScriptAPI_sfx_startTrailAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPolygonTrailInstance* t = TrailOf(pIn)) t->Play();
    return 0;
}

int QelX_AIScriptAPI_sfx_pauseTrailAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPolygonTrailInstance* t = TrailOf(pIn)) t->Pause();
    return 0;
}

int QelX_AIScriptAPI_sfx_stopTrailAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPolygonTrailInstance* t = TrailOf(pIn)) t->Stop();
    return 0;
}

// Reaches the trails only; the object's particle emitters have their own call.
int QelX_AIScriptAPI_sfx_startAllTrails(int, const ScriptValue* pIn, ScriptValue*)
{
    ForEachTrail(pIn[0], [](GFXPolygonTrailInstance& t) { t.Play(); });
    return 0;
}

int QelX_AIScriptAPI_sfx_pauseAllTrails(int, const ScriptValue* pIn, ScriptValue*)
{
    ForEachTrail(pIn[0], [](GFXPolygonTrailInstance& t) { t.Pause(); });
    return 0;
}

int QelX_AIScriptAPI_sfx_stopAllTrails(int, const ScriptValue* pIn, ScriptValue*)
{
    ForEachTrail(pIn[0], [](GFXPolygonTrailInstance& t) { t.Stop(); });
    return 0;
}

// Inputs 2 to 4 are the point and input 5 its space. ToLocal brings the point into the object's
// local space, which is what SetEmitterPosition is given here and in setParticleEmitterPositionAt.
int QelX_AIScriptAPI_sfx_setParticleEmitterTranslationAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXParticleSystemInstance* e = EmitterOf(pIn))
        e->SetEmitterPosition(ToLocal(*SfxObject(pIn[0]), ReadVector(pIn + 2), ReadSpace(pIn[5])));
    return 0;
}

// The rotation counterpart of the translation setter: angles at inputs 2 to 4, space at input 5.
// ToLocal handles points only, so the same choice of space is repeated here for a quaternion.
int QelX_AIScriptAPI_sfx_setParticleEmitterRotationAt(int, const ScriptValue* pIn, ScriptValue*)
{
    GFXParticleSystemInstance* e = EmitterOf(pIn);
    if (!e) return 0;
    Quaternion q = ReadRotation(pIn + 2);
    const uint32 iSpace = ReadSpace(pIn[5]);
    // The emitter resolved above, so SfxObject cannot give null for the same handle.
    const Transform& t = SfxObject(pIn[0])->GetTransform();
    if (iSpace == 0) t.GlobalToLocal(q);
    else if (iSpace == 1) t.ParentToLocal(q);
    e->SetEmitterRotation(q);
    return 0;
}

// Takes no space input: the vector is handed over as local. It has the same effect as
// setParticleEmitterTranslationAt with a space other than 0 or 1.
int QelX_AIScriptAPI_sfx_setParticleEmitterPositionAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXParticleSystemInstance* e = EmitterOf(pIn)) e->SetEmitterPosition(ReadVector(pIn + 2));
    return 0;
}

// The rotation without a space input: the angles still go through ReadRotation, but no transform
// is applied.
int QelX_AIScriptAPI_sfx_setParticleEmitterOrientationAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXParticleSystemInstance* e = EmitterOf(pIn)) e->SetEmitterRotation(ReadRotation(pIn + 2));
    return 0;
}

// The anchor is converted once, with the object's transform at the time of the call. A global
// point is therefore stored as a local one.
int QelX_AIScriptAPI_sfx_setTrailAnchor0At(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPolygonTrailInstance* t = TrailOf(pIn))
        t->SetAnchor0(ToLocal(*SfxObject(pIn[0]), ReadVector(pIn + 2), ReadSpace(pIn[5])));
    return 0;
}

int QelX_AIScriptAPI_sfx_setTrailAnchor1At(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXPolygonTrailInstance* t = TrailOf(pIn))
        t->SetAnchor1(ToLocal(*SfxObject(pIn[0]), ReadVector(pIn + 2), ReadSpace(pIn[5])));
    return 0;
}

// An unresolved emitter reads as 1, the neutral factor, and not as 0, which would look like an
// emitter set to emit nothing.
int QelX_AIScriptAPI_sfx_getParticleEmitterGenerationRateAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXParticleSystemInstance* e = EmitterOf(pIn);
    return WriteNumber(pOut[0], e ? e->GetGenerationRateFactor() : 1.0f);
}

int QelX_AIScriptAPI_sfx_setParticleEmitterGenerationRateAt(int, const ScriptValue* pIn, ScriptValue*)
{
    // Scripts can lower the rate but not raise it past a factor of 1: an input of 2.5 is stored as
    // 1 and -1 as 0.
    if (GFXParticleSystemInstance* e = EmitterOf(pIn))
        e->SetGenerationRateFactor(Math::Clamp(ReadNumber(pIn[2]), 0.0f, 1.0f));
    return 0;
}

int QelX_AIScriptAPI_sfx_getParticleEmitterUniformScaleAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXParticleSystemInstance* e = EmitterOf(pIn);
    return WriteNumber(pOut[0], e ? e->GetUniformScale() : 1.0f);
}

// Only the lower end is bounded: -2 becomes 0, while 50 passes unchanged.
int QelX_AIScriptAPI_sfx_setParticleEmitterUniformScaleAt(int, const ScriptValue* pIn, ScriptValue*)
{
    // fmax: NaN gives the lower bound, never a NaN size.
    if (GFXParticleSystemInstance* e = EmitterOf(pIn)) e->SetUniformScale(std::fmax(ReadNumber(pIn[2]), 0.0f));
    return 0;
}

int QelX_AIScriptAPI_sfx_getParticleEmitterLifeTimeFactorAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXParticleSystemInstance* e = EmitterOf(pIn);
    return WriteNumber(pOut[0], e ? e->GetLifeTimeFactor() : 1.0f);
}

int QelX_AIScriptAPI_sfx_setParticleEmitterLifeTimeFactorAt(int, const ScriptValue* pIn, ScriptValue*)
{
    // The floor is above zero, so the factor can never be 0 or negative; an input of 0, a negative
    // one or NaN is stored as 0.0001.
    if (GFXParticleSystemInstance* e = EmitterOf(pIn)) e->SetLifeTimeFactor(std::fmax(ReadNumber(pIn[2]), 0.0001f));
    return 0;
}

// Undoes the scale of 8 that the setter applies, so a script reads back the number it wrote. The
// fallback of 1 is already in script units and is not scaled.
int QelX_AIScriptAPI_sfx_getParticleEmitterInitialSpeedFactorAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXParticleSystemInstance* e = EmitterOf(pIn);
    return WriteNumber(pOut[0], e ? e->GetInitialSpeedFactor() * 0.125f : 1.0f);
}

int QelX_AIScriptAPI_sfx_setParticleEmitterInitialSpeedFactorAt(int, const ScriptValue* pIn, ScriptValue*)
{
    // Scripts and the emitter use different units, 8 to 1: an input of 2 is stored as 16, and the
    // getter returns 16 * 0.125 = 2. Change both factors together. The clamp comes first, so
    // negative input and NaN store 0.
    if (GFXParticleSystemInstance* e = EmitterOf(pIn))
        e->SetInitialSpeedFactor(std::fmax(ReadNumber(pIn[2]), 0.0f) * 8.0f);
    return 0;
}

int QelX_AIScriptAPI_sfx_getParticleEmitterUseKillBoxAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXParticleSystemInstance* e = EmitterOf(pIn);
    return WriteBoolean(pOut[0], e && (e->GetOptions() & GFXParticleSystemInstance::kOptionUseKillBox));
}

int QelX_AIScriptAPI_sfx_setParticleEmitterUseKillBoxAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXParticleSystemInstance* e = EmitterOf(pIn)) e->SetUseKillBox(ReadBoolean(pIn[2]));
    return 0;
}

// Gives six numbers, the minimum corner in pOut[0..2] and the maximum in pOut[3..5]. The box is
// reported whether or not the option to use it is on.
int QelX_AIScriptAPI_sfx_getParticleEmitterKillBoxAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXParticleSystemInstance* e = EmitterOf(pIn);
    if (!e)
    {
        WriteNumbers(pOut, -kNoKillBox, -kNoKillBox, -kNoKillBox);
        // The 3 stands for the first triple, whose own returned count is dropped; the sum is the
        // number of results the script receives.
        return 3 + WriteNumbers(pOut + 3, kNoKillBox, kNoKillBox, kNoKillBox);
    }
    const Vector3& a = e->GetKillBoxMin();
    const Vector3& b = e->GetKillBoxMax();
    WriteNumbers(pOut, a.x, a.y, a.z);
    return 3 + WriteNumbers(pOut + 3, b.x, b.y, b.z);
}

// The minimum corner is read from inputs 2 to 4 and the maximum from 5 to 7, and they are passed
// on in that order.
int QelX_AIScriptAPI_sfx_setParticleEmitterKillBoxAt(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GFXParticleSystemInstance* e = EmitterOf(pIn)) e->SetKillBox(ReadVector(pIn + 2), ReadVector(pIn + 5));
    return 0;
}

// Gives the exclusive upper bound for the particle index of the two getters below.
int QelX_AIScriptAPI_sfx_getParticleEmitterAliveParticleCountAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXParticleSystemInstance* e = EmitterOf(pIn);
    return WriteNumber(pOut[0], e ? (float)e->GetParticleCount() : 0.0f);
}

// A missing particle gives three nils, not zeros, so a script can tell it from a particle at the
// origin. The position is written as the particle stores it, with no change of space.
int QelX_AIScriptAPI_sfx_getParticleEmitterAliveParticlePositionAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXParticle* p = AliveParticle(pIn);
    if (!p) return WriteNilResults(pOut, 3);
    return WriteNumbers(pOut, p->oPosition.x, p->oPosition.y, p->oPosition.z);
}

// Shares AliveParticle with the position getter, so both accept the same indices; a missing
// particle gives one nil, distinct from a size of 0.
int QelX_AIScriptAPI_sfx_getParticleEmitterAliveParticleSizeAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GFXParticle* p = AliveParticle(pIn);
    return p ? WriteNumber(pOut[0], p->fSize) : WriteNil(pOut[0]);
}

} // extern "C"
