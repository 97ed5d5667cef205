//------------------------------------------------------------------------------
// The projector package: an object's projector part, its projected map
// (looked up by name), tint and opacity, field of view, clip distances and
// clip mask, and the movie it may project. The renderer reads the part in
// its frame; these bindings only set and read it.
//
// An object without a projector part counts as an unresolved handle. No
// binding logs; values the projection cannot use (a clip distance that is
// not finite) change nothing.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

// Scripts give and get the angle in degrees while the part holds radians, so each field of view
// binding converts once: 90 degrees times 0.017453292 is about 1.5708.
const float kDegreesToRadians = 0.017453292f;
const float kRadiansToDegrees = 57.29578f;

// Turns the script's handle into the projector part, or null when the handle does not resolve to
// an object with that part. Each binding below starts here, directly or through MapMovie, and has
// to test for null. The cast relies on asking GetAttributes for the same type that the resolve
// step required.
ObjectProjectorAttributes* Projector(const QelX::AIVariable& v)
{
    Object* p = ResolveObjectWithPart(v, Object::kTypeProjector);
    return p ? static_cast<ObjectProjectorAttributes*>(p->GetAttributes(Object::kTypeProjector)) : nullptr;
}

// The projected movie, when the map is one.
MOVMovie* MapMovie(const QelX::AIVariable& v)
{
    const ObjectProjectorAttributes* p = Projector(v);
    // The map type has to be tested before the cast below: GetMap serves every kind of map, and a
    // static_cast would not notice a texture taken for a movie. An empty map slot also gives null.
    if (!p || p->GetMapType() != GFXMaterial::kTextureMapTypeMovie || !p->GetMap()) return nullptr;
    return static_cast<MOVMovie*>(p->GetMap());
}

// The map setter of each kind, 1 to 5, taking the resource the lookup gave.
typedef void (*MapSetter)(ObjectProjectorAttributes&, Resource*);
// Indexed by the kind number that setMap reads, so the order must agree with
// ObjectProjectorAttributes::GetMapResourceType. The casts check nothing; they hold only because
// setMap fetches the resource by the type belonging to the same kind. Entry 0 is null and must
// never be called.
const MapSetter kMapSetters[] = {
    nullptr,
    [](ObjectProjectorAttributes& o, Resource* p) { o.SetMapAsTexture(static_cast<GFXTexture*>(p)); },
    [](ObjectProjectorAttributes& o, Resource* p) { o.SetMapAsTextureClip(static_cast<GFXTextureClip*>(p)); },
    [](ObjectProjectorAttributes& o, Resource* p) { o.SetMapAsRenderMap(static_cast<GFXRenderMap*>(p)); },
    [](ObjectProjectorAttributes& o, Resource* p) { o.SetMapAsMovie(static_cast<MOVMovie*>(p)); },
    [](ObjectProjectorAttributes& o, Resource* p) { o.SetMapAsPixelMap(static_cast<GFXPixelMap*>(p)); },
};

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Tint and opacity: the alpha byte is the opacity
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_projector_setColor(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // The part's present alpha is handed to ReadColor, so that setting the tint leaves the opacity
    // as it was.
    if (ObjectProjectorAttributes* p = Projector(pIn[0])) p->SetColor(ReadColor(pIn + 1, p->GetColor().GetAlpha()));
    return 0;
}

int QelX_AIScriptAPI_projector_getColor(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const ObjectProjectorAttributes* p = Projector(pIn[0]);
    // An unresolved handle still gives three numbers, so a script that assigns three results gets
    // a number in each.
    return p ? WriteColor(pOut, p->GetColor()) : WriteNeutralResults(pOut, Neutral::Number, Neutral::Number,
                                                                      Neutral::Number);
}

int QelX_AIScriptAPI_projector_setOpacity(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    ObjectProjectorAttributes* p = Projector(pIn[0]);
    if (!p) return 0;
    // The byte goes through a signed 16-bit value: 200 (51000) wraps below
    // 0 and gives 0.
    const int16 iWrapped = (int16)ReadSignedInteger(QelX::AIVariable(ReadNumber(pIn[1]) * 255.0f));
    // Clamped before it is narrowed to a byte: an opacity of 2 gives 510 and ends at 255, where a
    // bare cast would leave 254. An opacity of -1 gives -255 and ends at 0.
    const uint8 iAlpha = (uint8)(iWrapped < 0 ? 0 : (iWrapped > 255 ? 255 : iWrapped));
    const GFXColor c = p->GetColor();
    // Only the alpha changes; red, green and blue are written back from the current colour.
    p->SetColor(GFXColor::FromBytes(c.GetRed(), c.GetGreen(), c.GetBlue(), iAlpha));
    return 0;
}

int QelX_AIScriptAPI_projector_getOpacity(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const ObjectProjectorAttributes* p = Projector(pIn[0]);
    // The value comes from the stored byte, so a script reads back the clamped opacity in byte
    // steps, not the exact number it set. A missing projector gives 0, the same as a fully
    // transparent one.
    return WriteNumber(pOut[0], p ? GFXColor::ToFloat(p->GetColor().GetAlpha()) : 0.0f);
}

//------------------------------------------------------------------------------
// The projection
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_projector_setFieldOfView(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // The part keeps the angle within its bounds, a NaN at the smallest.
    if (ObjectProjectorAttributes* p = Projector(pIn[0])) p->SetPerspFov(ReadNumber(pIn[1]) * kDegreesToRadians);
    return 0;
}

int QelX_AIScriptAPI_projector_getFieldOfView(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const ObjectProjectorAttributes* p = Projector(pIn[0]);
    // This is the angle the part kept, which differs from the one the script set when that lay
    // outside the bounds.
    return WriteNumber(pOut[0], p ? p->GetPerspFov() * kRadiansToDegrees : 0.0f);
}

int QelX_AIScriptAPI_projector_setMinClipDistance(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    ObjectProjectorAttributes* p = Projector(pIn[0]);
    const float f = ReadNumber(pIn[1]);
    if (p && std::isfinite(f)) p->SetClipMin(f);
    return 0;
}

int QelX_AIScriptAPI_projector_getMinClipDistance(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const ObjectProjectorAttributes* p = Projector(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetClipMin() : 0.0f);
}

int QelX_AIScriptAPI_projector_setMaxClipDistance(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    ObjectProjectorAttributes* p = Projector(pIn[0]);
    const float f = ReadNumber(pIn[1]);
    // Infinity is refused along with NaN, so a script cannot use it to ask for an unlimited range;
    // the previous distance stays.
    if (p && std::isfinite(f)) p->SetClipMax(f);
    return 0;
}

int QelX_AIScriptAPI_projector_getMaxClipDistance(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const ObjectProjectorAttributes* p = Projector(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetClipMax() : 0.0f);
}

int QelX_AIScriptAPI_projector_setClipMaskBit(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    ObjectProjectorAttributes* p = Projector(pIn[0]);
    const int iBit = ReadMaskBitNumber(pIn[1]);
    // A negative bit number marks an argument that names no bit; it has to be turned away before
    // the shift below.
    if (!p || iBit < 0) return 0;
    const uint16 iMask = (uint16)(1u << iBit);
    // Setting ORs the bit in and clearing ANDs with its complement, leaving the other bits alone.
    // With a mask of 0x0005, setting bit 3 gives 0x000D; clearing bit 2 after that gives 0x0009.
    // The casts bring the result back to 16 bits, since the operators work on int.
    p->SetClipMask(ReadBoolean(pIn[2]) ? (uint16)(p->GetClipMask() | iMask) : (uint16)(p->GetClipMask() & ~iMask));
    return 0;
}

int QelX_AIScriptAPI_projector_getClipMaskBit(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const ObjectProjectorAttributes* p = Projector(pIn[0]);
    const int iBit = ReadMaskBitNumber(pIn[1]);
    // The order of the tests matters: the shift is reached only with a part and a bit number that
    // is not negative. A mask of 0x0009 gives true for bit 3 and false for bit 2.
    return WriteBoolean(pOut[0], p && iBit >= 0 && ((p->GetClipMask() >> iBit) & 1u));
}

//------------------------------------------------------------------------------
// The map
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_projector_setMap(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    ObjectProjectorAttributes* p = Projector(pIn[0]);
    if (!p) return 0;
    const char* pName = ReadString(pIn[1]);
    // An empty name takes the map off the projector. This comes before the kind is read, so the
    // third argument plays no part here.
    if (!pName || !pName[0])
    {
        p->SetMapAsUnknown();
        return 0;
    }
    // Only the low 8 bits count, so 257 selects kind 1.
    const uint32 iKind = ReadIndex(pIn[2]) & 0xFFu;
    const Resource::Type eType = ObjectProjectorAttributes::GetMapResourceType((uint8)iKind);
    // This test also guards the table index: a kind without a resource type stops here and never
    // reaches kMapSetters. A kind added to GetMapResourceType therefore needs its entry in the
    // table too. A refused kind or name leaves the current map in place.
    if (eType == Resource::kTypeNone || !FileUtils::StaysInsideItsFolder(pName)) return 0;
    Resource* pMap = GetResourceOfType(eType, AIScriptAPIBuildFullResourceName(String(pName)));
    if (!pMap) return 0;
    // The setter runs while the lookup's reference is still held; releasing first could free the
    // map before the part receives it. The returns above hold no reference and so have nothing to
    // release.
    kMapSetters[iKind](*p, pMap);
    pMap->Release();
    return 0;
}

int QelX_AIScriptAPI_projector_playMapMovie(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // Play goes to the movie resource itself, and no playback state is kept here. With another
    // kind of map, or none, the call does nothing; pause and stop work the same way.
    if (MOVMovie* p = MapMovie(pIn[0])) p->Play();
    return 0;
}

int QelX_AIScriptAPI_projector_pauseMapMovie(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (MOVMovie* p = MapMovie(pIn[0])) p->Pause();
    return 0;
}

int QelX_AIScriptAPI_projector_stopMapMovie(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (MOVMovie* p = MapMovie(pIn[0])) p->Stop();
    return 0;
}

} // extern "C"
