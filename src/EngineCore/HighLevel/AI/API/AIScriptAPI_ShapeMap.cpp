//------------------------------------------------------------------------------
// The shape package on texture maps: what the four maps of a subset's
// material show, the object's own replacements of those maps by textures,
// texture clips, render maps, movies or pixel maps, the extra UV offset,
// scale and rotation of the two effect maps, and the movie a subset's first
// effect map plays.
//
// Index:
//   material maps    getMeshSubsetMaterial{EffectMap0,EffectMap1,NormalMap,
//                    SpecularMap}
//   map overrides    override*Material{EffectMap0,EffectMap1,NormalMap,
//                    SpecularMap}, getMeshSubsetMaterial*Override
//   UV transforms    set/getMeshSubsetMaterialEffectMap{0,1}AdditionalUV*
//   movie            *MeshSubsetMaterialEffectMap0Movie*
//
// The script names the first effect map EffectMap0; the instance's override
// record calls it the base map, and EffectMap1 its effect map.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

// One subset's overrides on an instance. The code below reads its sources, source kinds and UV
// fields directly, but changes them through the instance's setters.
typedef GFXMeshInstance::OverriddenParams Record;
typedef GFXMeshInstance MI;

//------------------------------------------------------------------------------
// Material maps
//------------------------------------------------------------------------------
// The kind of a material's map by its flag words, tested in a fixed order;
// 0 for the frame-buffer copy of effect map 0.
uint8 MaterialMapKind(const GFXMaterial* m, MI::OverriddenMap eMap)
{
    // The flags are spread over two words and the split differs between the maps: the movie flag
    // of effect map 0 is in the first word, that of effect map 1 in the second. A new test has to
    // use the word its constant belongs to.
    const uint32 f = m->GetMaterialFlags(), g = m->GetMaterialFlags2();
    switch (eMap)
    {
    case MI::kMapBase:
        // The order decides when more than one flag is set. A material with both the render map
        // and the movie flag of effect map 0 answers kSourceRenderMap, because that test returns
        // first.
        if (f & GFXMaterial::kFlagEffectMap0RenderMap) return MI::kSourceRenderMap;
        if (g & GFXMaterial::kFlag2EffectMap0PixelMap) return MI::kSourcePixelMap;
        if (f & GFXMaterial::kFlagEffectMap0TextureClip) return MI::kSourceTextureClip;
        if (f & GFXMaterial::kFlagEffectMap0Movie) return MI::kSourceMovie;
        // With none of the four kinds flagged, the frame-buffer flag is what separates no source
        // from a plain texture. kSourceNone makes MaterialMapSource return null, so the script
        // gets the neutral results for such a map.
        return (g & GFXMaterial::kFlag2EffectMap0Framebuffer) ? MI::kSourceNone : MI::kSourceTexture;
    case MI::kMapEffect:
        // The same order as for effect map 0, but without a frame-buffer case: an unflagged map
        // counts as a plain texture, even if its slot turns out to hold nothing.
        if (f & GFXMaterial::kFlagEffectMap1RenderMap) return MI::kSourceRenderMap;
        if (g & GFXMaterial::kFlag2EffectMap1PixelMap) return MI::kSourcePixelMap;
        if (f & GFXMaterial::kFlagEffectMap1TextureClip) return MI::kSourceTextureClip;
        if (g & GFXMaterial::kFlag2EffectMap1Movie) return MI::kSourceMovie;
        return MI::kSourceTexture;
    case MI::kMapNormal:
        // For the normal and specular maps a material is tested for a texture clip alone; anything
        // else counts as a texture. Overrides of these two maps are wider and accept all five
        // kinds.
        return (f & GFXMaterial::kFlagNormalMapTextureClip) ? MI::kSourceTextureClip : MI::kSourceTexture;
    default:
        return (f & GFXMaterial::kFlagSpecularMapTextureClip) ? MI::kSourceTextureClip : MI::kSourceTexture;
    }
}

// The source of the map: for a plain texture the texture the material binds
// at time 0, otherwise the slot's resource itself.
const Resource* MaterialMapSource(const GFXMaterial* m, MI::OverriddenMap eMap, uint8 iKind)
{
    // Must come before the switch: in the cases below a kind of none would take the branch for
    // non-textures and return whatever effect map 0 holds.
    if (iKind == MI::kSourceNone) return nullptr;
    switch (eMap)
    {
    case MI::kMapBase:
        // A clip, render map, movie or pixel map is returned as the resource in the slot, so the
        // name a script reads for a clip is the clip's own and not that of one of its textures.
        return iKind == MI::kSourceTexture ? m->GetEffectMap0Texture(0.0f) : m->GetEffectMap0();
    case MI::kMapEffect:
        return iKind == MI::kSourceTexture ? m->GetEffectMap1Texture(0.0f) : m->GetEffectMap1();
    case MI::kMapNormal:
        return iKind == MI::kSourceTexture ? m->GetNormalMapTexture() : m->GetNormalMap();
    default:
        return iKind == MI::kSourceTexture ? m->GetSpecularMapTexture() : m->GetSpecularMap();
    }
}

// Answers what the material itself holds for the map, as a name and a kind; the instance's
// override record is not consulted, so an active override does not show here. Inputs are the
// object and the subset.
int GetMaterialMap(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, MI::OverriddenMap eMap)
{
    const GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    // A missing instance or material is carried along as null through the next lines, so the
    // single test on pSource covers a missing object, a missing material, a frame-buffer map and
    // an empty slot.
    const GFXMaterial* m = pInstance ? pInstance->GetMaterial(ReadIndex(pIn[1])) : nullptr;
    const uint8 iKind = m ? MaterialMapKind(m, eMap) : (uint8)MI::kSourceNone;
    const Resource* pSource = m ? MaterialMapSource(m, eMap, iKind) : nullptr;
    // An empty texture slot has the kind kSourceTexture but no source. It ends here too, so a
    // script does not receive a kind without a resource to go with it.
    if (!pSource) return WriteNeutralResults(pOut, Neutral::String, Neutral::Number);
    WriteString(pOut[0], pSource->GetName().GetBuffer());
    // The kind uses the numbering the override functions take as their last input: 1 texture, 2
    // texture clip, 3 render map, 4 movie, 5 pixel map. A pair read here can be passed back as
    // name and kind.
    WriteNumber(pOut[1], (float)iKind);
    return 2;
}

//------------------------------------------------------------------------------
// Map overrides
//------------------------------------------------------------------------------
// The resource type of each source kind, 1 to 5.
const Resource::Type kKindTypes[6] = {Resource::kTypeNone,       Resource::kTypeTexture,
                                      Resource::kTypeTextureClip, Resource::kTypeRenderMap,
                                      Resource::kTypeMovie,       Resource::kTypePixelMap};

// The instance's setter of the map, in the overload of the source's kind;
// null removes the override.
template <typename T>
bool SetTypedMap(GFXMeshInstance* p, MI::OverriddenMap eMap, uint32 iSubset, T* pSource)
{
    // T selects the overload of the instance's setter, so the pointer must already have its
    // concrete type; SetMap does that cast. The specular map is the default case. The setter's
    // bool is passed up, but SetMap ignores it.
    switch (eMap)
    {
    case MI::kMapBase:
        return p->SetOverriddenBaseMap(iSubset, pSource);
    case MI::kMapEffect:
        return p->SetOverriddenEffectMap(iSubset, pSource);
    case MI::kMapNormal:
        return p->SetOverriddenNormalMap(iSubset, pSource);
    default:
        return p->SetOverriddenSpecularMap(iSubset, pSource);
    }
}

// Turns the kind known at run time into a static type. The casts are unchecked, so pSource has to
// be null or really of the type kKindTypes gives for iKind; OverrideMap ensures this by looking
// the resource up with that same entry.
void SetMap(GFXMeshInstance* p, MI::OverriddenMap eMap, uint32 iSubset, uint8 iKind, Resource* pSource)
{
    switch (iKind)
    {
    case MI::kSourceTextureClip:
        SetTypedMap(p, eMap, iSubset, static_cast<GFXTextureClip*>(pSource));
        break;
    case MI::kSourceRenderMap:
        SetTypedMap(p, eMap, iSubset, static_cast<GFXRenderMap*>(pSource));
        break;
    case MI::kSourceMovie:
        SetTypedMap(p, eMap, iSubset, static_cast<MOVMovie*>(pSource));
        break;
    case MI::kSourcePixelMap:
        SetTypedMap(p, eMap, iSubset, static_cast<GFXPixelMap*>(pSource));
        break;
    default:
        // Takes kSourceTexture and also the removal of an override, which arrives as that kind
        // with a null source. Casting null keeps it null, so the setter sees a null texture.
        SetTypedMap(p, eMap, iSubset, static_cast<GFXTexture*>(pSource));
        break;
    }
}

// The override of one map on the subsets [iFirst, iEnd): the named resource
// of the kind, or none for an empty name. A kind outside 1 to 5, or a name
// that does not load, changes nothing.
void OverrideMap(GFXMeshInstance* p, MI::OverriddenMap eMap, uint32 iFirst, uint32 iEnd, const QelX::AIVariable& oName,
                 uint8 iKind)
{
    const char* pName = ReadString(oName);
    // The name is tested before the kind, so removal works whatever kind was passed: an empty name
    // with kind 9 still clears the override, while a filled name with kind 9 does nothing.
    if (!pName || !pName[0])
    {
        // The kind given here just picks the texture overload; it is the null pointer that removes
        // the override, whatever kind of source was set before.
        for (uint32 i = iFirst; i < iEnd; i++) SetMap(p, eMap, i, MI::kSourceTexture, nullptr);
        return;
    }
    // This test also guards the table index below: kKindTypes has six entries, 0 to 5, and entry 0
    // is no resource type. A new kind needs both a table entry and a case in SetMap.
    if (iKind < MI::kSourceTexture || iKind > MI::kSourcePixelMap) return;
    // The resource is looked up once for the whole range, so all subsets of a mesh-wide call
    // receive the same object.
    Resource* pSource = GetScriptNamedResource(kKindTypes[iKind], pName);
    // Leaves earlier overrides in place when the name does not load, unlike an empty name, which
    // removes them.
    if (!pSource) return;
    for (uint32 i = iFirst; i < iEnd; i++) SetMap(p, eMap, i, iKind, pSource);
    // Gives back the reference that came with the lookup. It has to follow the loop, since the
    // pointer is handed to the setters there, and the early returns above need no release because
    // no resource is held at those points.
    pSource->Release();
}

// Object, name, kind (only when exactly three inputs are given).
int OverrideMeshMap(int iArgumentCount, const QelX::AIVariable* pIn, MI::OverriddenMap eMap)
{
    // Without exactly three inputs the kind is a texture, so a script that passes just object and
    // name overrides with a texture.
    const uint8 iKind = iArgumentCount == 3 ? (uint8)ReadIndex(pIn[2]) : (uint8)MI::kSourceTexture;
    GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    // Covers an object that does not resolve, an instance without a mesh and a mesh without
    // subsets. Returning here also avoids loading a resource that no subset would use.
    if (!pMesh || pMesh->GetSubsetCount() == 0) return 0;
    // The range is half open: a mesh with 3 subsets passes 0 and 3, and the loop sets subsets 0, 1
    // and 2.
    OverrideMap(pInstance, eMap, 0, pMesh->GetSubsetCount(), pIn[1], iKind);
    return 0;
}

// Object, subset, name, kind (only when exactly four inputs are given).
int OverrideSubsetMap(int iArgumentCount, const QelX::AIVariable* pIn, MI::OverriddenMap eMap)
{
    // The subset input moves name and kind one place along compared with OverrideMeshMap, hence
    // index 3 and the count of four.
    const uint8 iKind = iArgumentCount == 4 ? (uint8)ReadIndex(pIn[3]) : (uint8)MI::kSourceTexture;
    const uint32 iSubset = ReadIndex(pIn[1]);
    GFXMeshInstance* pInstance = ResolveMeshSubset(pIn[0], iSubset);
    // A range of one subset: for subset 2 it is 2 to 3, with the end left out. ResolveMeshSubset
    // has already confirmed that the subset exists, so OverrideMap does no check of its own on the
    // range.
    if (pInstance) OverrideMap(pInstance, eMap, iSubset, iSubset + 1, pIn[2], iKind);
    return 0;
}

// The record for the object in input 0 and the subset in input 1. The callers test the result for
// null and then answer their default, so the getters treat a missing record as no override.
const Record* RecordOf(const QelX::AIVariable* pIn)
{
    return GetOverrideRecord(ResolveMeshInstance(pIn[0]), ReadIndex(pIn[1]));
}

// Answers the name alone. No record and a record without a source for this map both give an empty
// string, so a script cannot tell these two cases apart.
int GetMapOverrideName(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, MI::OverriddenMap eMap)
{
    const Record* r = RecordOf(pIn);
    // aSources is indexed by the map, so the eMap values double as positions in the record's
    // arrays.
    const Resource* pSource = r ? r->aSources[eMap] : nullptr;
    return WriteString(pOut[0], pSource ? pSource->GetName().GetBuffer() : "");
}

//------------------------------------------------------------------------------
// UV transforms
//------------------------------------------------------------------------------
// Object, subset, then the values: the instance when the subset exists.
GFXMeshInstance* SubsetOf(const QelX::AIVariable* pIn, uint32& iSubset)
{
    // The index is written to the caller's variable before the object is resolved, so it is set
    // even when the result is null. The setters use it just when an instance comes back.
    iSubset = ReadIndex(pIn[1]);
    return ResolveMeshSubset(pIn[0], iSubset);
}

// Reads two consecutive inputs. The setters pass pIn + 2, which skips the object and the subset.
Vector2 ReadVector2(const QelX::AIVariable* p)
{
    return Vector2(ReadNumber(p[0]), ReadNumber(p[1]));
}

// Centre u, centre v and the angle in degrees, stored in radians.
Vector3 ReadRotation(const QelX::AIVariable* p)
{
    // Just the third value is an angle and gets converted; the centre is passed on as given. An
    // input of 180 is stored as about 3.1416.
    return Vector3(ReadNumber(p[0]), ReadNumber(p[1]), ReadNumber(p[2]) * Math::kDegreesToRadians);
}

// Writes the two components to consecutive outputs and passes on the value of WriteNumbers as the
// binding's result.
int WriteVector2(QelX::AIVariable* pOut, const Vector2& v)
{
    return WriteNumbers(pOut, v.x, v.y);
}

// The reverse of ReadRotation, so scripts deal in degrees both ways: a stored 1.5708 comes back as
// about 90. The two conversions must be changed together.
int WriteRotation(QelX::AIVariable* pOut, const Vector3& v)
{
    return ScriptBinding::WriteNumbers(pOut, v.x, v.y, v.z * Math::kRadiansToDegrees);
}

//------------------------------------------------------------------------------
// Movie
//------------------------------------------------------------------------------
// The movie the subset's first effect map plays: the record's override when
// it is a movie (even a null one), else the material's own movie. A subset
// without material has none.
MOVMovie* MovieOf(const QelX::AIVariable* pIn)
{
    const GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    const uint32 iSubset = ReadIndex(pIn[1]);
    const GFXMaterial* m = pInstance ? pInstance->GetMaterial(iSubset) : nullptr;
    // Checked ahead of the record, so a subset without a material has no movie here even if its
    // record holds a movie override.
    if (!m) return nullptr;
    const Record* r = GetOverrideRecord(pInstance, iSubset);
    // The test is on the kind and not on the pointer. An override of another kind, such as a
    // texture, does not end the search: the material's own movie is tried next.
    if (r && r->aSourceKinds[MI::kMapBase] == MI::kSourceMovie) return static_cast<MOVMovie*>(r->aSources[MI::kMapBase]);
    // The flag is what makes the cast valid: GetEffectMap0 returns the slot's resource, whose
    // actual type follows the material's flags.
    if (m->GetMaterialFlags() & GFXMaterial::kFlagEffectMap0Movie) return static_cast<MOVMovie*>(m->GetEffectMap0());
    return nullptr;
}

// Takes the getter as a member pointer, so the three movie queries share one lookup and one
// fallback. The fallback of -1 lets a script tell a missing movie from a movie that answers 0.
int GetMovieNumber(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, float (MOVMovie::*pGetter)())
{
    MOVMovie* pMovie = MovieOf(pIn);
    return WriteNumber(pOut[0], pMovie ? (pMovie->*pGetter)() : -1.0f);
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Material maps and map overrides, one set per map
//------------------------------------------------------------------------------
#define QEL_SHAPE_MAP_BINDINGS(Name, eMap)                                                                   \
    int QelX_AIScriptAPI_shape_getMeshSubsetMaterial##Name(int, const QelX::AIVariable* pIn,                  \
                                                           QelX::AIVariable* pOut)                           \
    {                                                                                                        \
        return GetMaterialMap(pIn, pOut, eMap);                                                              \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_overrideMeshMaterial##Name(int iArgumentCount, const QelX::AIVariable* pIn,    \
                                                          QelX::AIVariable*)                                 \
    {                                                                                                        \
        return OverrideMeshMap(iArgumentCount, pIn, eMap);                                                   \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_overrideMeshSubsetMaterial##Name(int iArgumentCount,                           \
                                                                const QelX::AIVariable* pIn,                 \
                                                                QelX::AIVariable*)                           \
    {                                                                                                        \
        return OverrideSubsetMap(iArgumentCount, pIn, eMap);                                                 \
    }
// Expands to three exported functions per map: one reads the material, one overrides the whole
// mesh, one overrides a subset. The first argument is pasted into the exported names and the
// second selects the slot, so the two have to agree: EffectMap0 goes with kMapBase and EffectMap1
// with kMapEffect.
QEL_SHAPE_MAP_BINDINGS(EffectMap0, MI::kMapBase)
QEL_SHAPE_MAP_BINDINGS(EffectMap1, MI::kMapEffect)
QEL_SHAPE_MAP_BINDINGS(NormalMap, MI::kMapNormal)
QEL_SHAPE_MAP_BINDINGS(SpecularMap, MI::kMapSpecular)
#undef QEL_SHAPE_MAP_BINDINGS

// The only map override getter that answers the kind too.
int QelX_AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0Override(int, const QelX::AIVariable* pIn,
                                                                   QelX::AIVariable* pOut)
{
    const Record* r = RecordOf(pIn);
    const Resource* pSource = r ? r->aSources[MI::kMapBase] : nullptr;
    // A record can exist for other reasons, such as a colour override, so it is the source that is
    // tested and not the record alone.
    if (!pSource) return WriteNeutralResults(pOut, Neutral::String, Neutral::Number);
    WriteString(pOut[0], pSource->GetName().GetBuffer());
    // The kind comes from the record as it was stored with the override, not from the material's
    // flags. It has the numbering that overrideMeshSubsetMaterialEffectMap0 takes as its fourth
    // input.
    WriteNumber(pOut[1], (float)r->aSourceKinds[MI::kMapBase]);
    return 2;
}

// Writes one result, the name; a script that also needs the kind gets it for effect map 0 alone.
int QelX_AIScriptAPI_shape_getMeshSubsetMaterialEffectMap1Override(int, const QelX::AIVariable* pIn,
                                                                   QelX::AIVariable* pOut)
{
    return GetMapOverrideName(pIn, pOut, MI::kMapEffect);
}

int QelX_AIScriptAPI_shape_getMeshSubsetMaterialNormalMapOverride(int, const QelX::AIVariable* pIn,
                                                                  QelX::AIVariable* pOut)
{
    return GetMapOverrideName(pIn, pOut, MI::kMapNormal);
}

int QelX_AIScriptAPI_shape_getMeshSubsetMaterialSpecularMapOverride(int, const QelX::AIVariable* pIn,
                                                                    QelX::AIVariable* pOut)
{
    return GetMapOverrideName(pIn, pOut, MI::kMapSpecular);
}

//------------------------------------------------------------------------------
// UV transforms: one set per effect map
//------------------------------------------------------------------------------
#define QEL_SHAPE_UV_BINDINGS(Map, Engine, Field)                                                            \
    int QelX_AIScriptAPI_shape_setMeshSubsetMaterial##Map##AdditionalUVOffset(                                \
        int, const QelX::AIVariable* pIn, QelX::AIVariable*)                                                 \
    {                                                                                                        \
        uint32 iSubset;                                                                                      \
        if (GFXMeshInstance* p = SubsetOf(pIn, iSubset))                                                     \
            p->SetAdditional##Engine##UVOffset(iSubset, ReadVector2(pIn + 2));                               \
        return 0;                                                                                            \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_setMeshSubsetMaterial##Map##AdditionalUVScale(                                 \
        int, const QelX::AIVariable* pIn, QelX::AIVariable*)                                                 \
    {                                                                                                        \
        uint32 iSubset;                                                                                      \
        if (GFXMeshInstance* p = SubsetOf(pIn, iSubset))                                                     \
            p->SetAdditional##Engine##UVScale(iSubset, ReadVector2(pIn + 2));                                \
        return 0;                                                                                            \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_setMeshSubsetMaterial##Map##AdditionalUVRotation(                              \
        int, const QelX::AIVariable* pIn, QelX::AIVariable*)                                                 \
    {                                                                                                        \
        uint32 iSubset;                                                                                      \
        if (GFXMeshInstance* p = SubsetOf(pIn, iSubset))                                                     \
            p->SetAdditional##Engine##UVRotation(iSubset, ReadRotation(pIn + 2));                            \
        return 0;                                                                                            \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_getMeshSubsetMaterial##Map##AdditionalUVOffset(                                \
        int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)                                            \
    {                                                                                                        \
        const Record* r = RecordOf(pIn);                                                                     \
        return WriteVector2(pOut, r ? r->o##Field##UVOffset : Vector2(0.0f, 0.0f));                          \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_getMeshSubsetMaterial##Map##AdditionalUVScale(                                 \
        int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)                                            \
    {                                                                                                        \
        const Record* r = RecordOf(pIn);                                                                     \
        return WriteVector2(pOut, r ? r->o##Field##UVScale : Vector2(1.0f, 1.0f));                           \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_getMeshSubsetMaterial##Map##AdditionalUVRotation(                              \
        int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)                                            \
    {                                                                                                        \
        const Record* r = RecordOf(pIn);                                                                     \
        return WriteRotation(pOut, r ? r->o##Field##UVRotation : Vector3(0.0f, 0.0f, 0.0f));                 \
    }
// The first argument names the exported functions, the second the instance's setters and the third
// the record's fields: EffectMap0 leads to SetAdditionalBaseMapUVOffset and oBaseMapUVOffset.
// Without a record the getters answer a transform that changes nothing: offset 0, 0, scale 1, 1
// and rotation 0, 0, 0. A zero default for the scale would tell scripts that the map is collapsed.
QEL_SHAPE_UV_BINDINGS(EffectMap0, BaseMap, BaseMap)
QEL_SHAPE_UV_BINDINGS(EffectMap1, EffectMap, EffectMap)
#undef QEL_SHAPE_UV_BINDINGS

//------------------------------------------------------------------------------
// Movie
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_playMeshSubsetMaterialEffectMap0Movie(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // The call goes to the movie object itself and nothing is stored on the instance, so whatever
    // else shows the same movie object plays along with it.
    if (MOVMovie* p = MovieOf(pIn)) p->Play();
    return 0;
}

int QelX_AIScriptAPI_shape_pauseMeshSubsetMaterialEffectMap0Movie(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // Finds the movie afresh, as play and stop do. If the override changed after play was called,
    // this acts on the movie the subset has now and not on the one started earlier.
    if (MOVMovie* p = MovieOf(pIn)) p->Pause();
    return 0;
}

int QelX_AIScriptAPI_shape_stopMeshSubsetMaterialEffectMap0Movie(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (MOVMovie* p = MovieOf(pIn)) p->Stop();
    return 0;
}

int QelX_AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(int, const QelX::AIVariable* pIn,
                                                                             QelX::AIVariable* pOut)
{
    // The position in seconds, or -1 when the subset has no movie.
    return GetMovieNumber(pIn, pOut, &MOVMovie::GetPlaybackCursorInSeconds);
}

int QelX_AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(int, const QelX::AIVariable* pIn,
                                                                               QelX::AIVariable* pOut)
{
    return GetMovieNumber(pIn, pOut, &MOVMovie::GetPlaybackProgress);
}

int QelX_AIScriptAPI_shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress(int, const QelX::AIVariable* pIn,
                                                                                QelX::AIVariable* pOut)
{
    // The engine's method is spelled with a double r; the exported name is not, so a search for
    // one does not find the other.
    return GetMovieNumber(pIn, pOut, &MOVMovie::GetBufferringProgress);
}

// Red, green, blue and a tolerance that, 0 or more, keys the colour with the
// tolerance as its alpha byte; a negative one (or NaN) turns keying off.
int QelX_AIScriptAPI_shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor(int, const QelX::AIVariable* pIn,
                                                                               QelX::AIVariable*)
{
    MOVMovie* pMovie = MovieOf(pIn);
    if (!pMovie) return 0;
    // The inputs are object, subset, red, green, blue and tolerance, which puts the colour at 2 to
    // 4 and the tolerance at 5. A tolerance of 0 still turns keying on.
    const float fTolerance = ReadNumber(pIn[5]);
    if (fTolerance >= 0.0f)
        pMovie->EnableTransparentColorKey(ReadColor(pIn + 2, GFXColor::FloatToByte(fTolerance)));
    else
        pMovie->DisableTransparentColorKey();
    return 0;
}

} // extern "C"
