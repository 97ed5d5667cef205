//------------------------------------------------------------------------------
// The shape package on materials: which material each subset of an object
// shows, and the object's own overrides of the material's colours and
// scalars, per subset or for every subset at once.
//
// Index:
//   materials        setMeshMaterial, setMeshSubsetMaterial,
//                    getMeshSubsetMaterialName, compareMeshSubsetMaterial
//   colours          override*Material{Emissive,Ambient,Diffuse,Specular},
//                    getMeshSubsetMaterial*Override (colour table)
//   additional       set*Additional{Emissive,Ambient,Diffuse} (exported only)
//   scalars          overrideMeshSubsetMaterial{Opacity,OpacityThreshold,
//                    EffectIntensity,Shininess} and their getters
//
// The colour bindings are written once over the four colour kinds; their
// exported names are thin calls into them.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

//------------------------------------------------------------------------------
// The colour table
//------------------------------------------------------------------------------
enum ColorKind
{
    // A new kind needs a case in each of the three switches below. Without one, SetColor would do
    // nothing, while RecordColor and MaterialColor would fall to their default and answer the
    // specular colour.
    kEmissive,
    kAmbient,
    kDiffuse,
    kSpecular,
};

// The instance's setter of the colour.
void SetColor(GFXMeshInstance* p, uint32 iSubset, ColorKind e, GFXColor c)
{
    // There is no default case, so a value outside the four kinds leaves the instance unchanged.
    switch (e)
    {
    case kEmissive:
        p->SetOverriddenEmissive(iSubset, c);
        break;
    case kAmbient:
        p->SetOverriddenAmbient(iSubset, c);
        break;
    case kDiffuse:
        p->SetOverriddenDiffuse(iSubset, c);
        break;
    case kSpecular:
        p->SetOverriddenSpecular(iSubset, c);
        break;
    }
}

// The colour of the kind in an override record.
GFXColor RecordColor(const GFXMeshInstance::OverriddenParams& r, ColorKind e)
{
    switch (e)
    {
    case kEmissive:
        return r.cEmissive;
    case kAmbient:
        return r.cAmbient;
    case kDiffuse:
        return r.cDiffuse;
    default:
        return r.cSpecular;
    }
}

// The material's own colour of the kind (for the additional colours).
GFXColor MaterialColor(const GFXMaterial& m, ColorKind e)
{
    switch (e)
    {
    case kEmissive:
        return m.cEmissive;
    case kAmbient:
        return m.cAmbient;
    case kDiffuse:
        return m.cDiffuse;
    default:
        return m.cSpecular;
    }
}

// Every subset of the mesh: object, red, green, blue, alpha.
int OverrideMeshColor(const QelX::AIVariable* pIn, ColorKind e)
{
    GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    // An object that does not resolve and an instance without a mesh both end here; a mesh with no
    // subsets passes and simply runs the loop zero times.
    if (!pMesh) return 0;
    // Read once before the loop, so all subsets receive the same colour. Red, green, blue and
    // alpha are inputs 1 to 4, right after the object.
    const GFXColor c = ReadUnitColorWithAlpha(pIn + 1);
    for (uint32 i = 0; i < pMesh->GetSubsetCount(); i++) SetColor(pInstance, i, e, c);
    return 0;
}

// One subset: object, subset, red, green, blue, alpha.
int OverrideSubsetColor(const QelX::AIVariable* pIn, ColorKind e)
{
    const uint32 iSubset = ReadIndex(pIn[1]);
    GFXMeshInstance* pInstance = ResolveMeshSubset(pIn[0], iSubset);
    // The subset takes input 1, so the colour run starts at input 2, one place later than in
    // OverrideMeshColor.
    if (pInstance) SetColor(pInstance, iSubset, e, ReadUnitColorWithAlpha(pIn + 2));
    return 0;
}

// The stored colour, its flag on or off.
int GetSubsetColor(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, ColorKind e)
{
    const GFXMeshInstance::OverriddenParams* r = GetOverrideRecord(ResolveMeshInstance(pIn[0]), ReadIndex(pIn[1]));
    // Without a record the colour is zero in all four channels, alpha included. A script reading
    // alpha 0 therefore cannot tell a missing record from a stored colour that is fully zero.
    return WriteColorWithAlpha(pOut, r ? RecordColor(*r, e) : GFXColor(0u));
}

// The material's colour of the kind plus the given one, saturating, alpha
// 255; black where the subset has no material.
void AddColor(GFXMeshInstance* pInstance, uint32 iSubset, ColorKind e, GFXColor cAdded)
{
    // The base is the material's colour and not an override already set, so repeated calls do not
    // pile up. With a material red of 100, adding 50 stores 150 on the first call and 150 again on
    // the second.
    const GFXMaterial* pMaterial = pInstance->GetMaterial(iSubset);
    // The low byte is the alpha, so this is opaque black, and without a material the stored result
    // equals the added colour.
    const GFXColor cBase = pMaterial ? MaterialColor(*pMaterial, e) : GFXColor(0x000000FFu);
    // The sum is stored as an ordinary override. It replaces an earlier one of the same kind, and
    // the matching override getter returns the sum and not the added part. Channels stop at the
    // top: 200 plus 100 gives 255.
    SetColor(pInstance, iSubset, e, cBase + cAdded);
}

// The additional colour of an input run red, green, blue (each clamped).
GFXColor ReadAddedColor(const QelX::AIVariable* p)
{
    // Inputs are clamped before conversion, so 1.5 counts as 1 and becomes 255. The fixed alpha of
    // 255 brings the saturating sum to alpha 255 whatever alpha the material's colour has.
    return GFXColor::FromBytes(GFXColor::FloatToByte(ReadUnit(p[0])), GFXColor::FloatToByte(ReadUnit(p[1])),
                               GFXColor::FloatToByte(ReadUnit(p[2])), 255);
}

// One added colour for the whole mesh, but the sum is formed per subset from that subset's own
// material, so the stored overrides can differ from subset to subset.
int AddMeshColor(const QelX::AIVariable* pIn, ColorKind e)
{
    const GFXColor c = ReadAddedColor(pIn + 1);
    GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    // The null test on the mesh sits in the loop condition and is evaluated before the subset
    // count is read, so an unresolved object needs no separate return.
    for (uint32 i = 0; pMesh && i < pMesh->GetSubsetCount(); i++) AddColor(pInstance, i, e, c);
    return 0;
}

int AddSubsetColor(const QelX::AIVariable* pIn, ColorKind e)
{
    // Input 1 is the subset here, so the colour starts at input 2. There is no alpha input in this
    // family.
    const GFXColor c = ReadAddedColor(pIn + 2);
    const uint32 iSubset = ReadIndex(pIn[1]);
    if (GFXMeshInstance* pInstance = ResolveMeshSubset(pIn[0], iSubset)) AddColor(pInstance, iSubset, e, c);
    return 0;
}

//------------------------------------------------------------------------------
// Materials
//------------------------------------------------------------------------------
// The material a script names, with the lookup's reference; null for an
// empty name (bEmpty set) or one that does not load.
GFXMaterial* LookUpMaterial(const QelX::AIVariable& v, bool& bEmpty)
{
    const char* pName = ReadString(v);
    // Separates the two reasons for a null result: callers go on with null when the name was
    // empty, and stop when a given name did not load. A null string counts as empty.
    bEmpty = !pName || !pName[0];
    if (bEmpty) return nullptr;
    // The cast relies on the lookup being asked for kTypeMaterial; the two have to stay in step.
    return static_cast<GFXMaterial*>(GetScriptNamedResource(Resource::kTypeMaterial, pName));
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Materials
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_setMeshMaterial(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    // Tested before the lookup, so no material is loaded for an object that has no subset to show
    // it.
    if (!pMesh || pMesh->GetSubsetCount() == 0) return 0;
    bool bEmpty = false;
    GFXMaterial* pMaterial = LookUpMaterial(pIn[1], bEmpty);
    // A name that does not load leaves the current materials alone. An empty name passes this test
    // with a null material, which the loop then sets on all subsets.
    if (!pMaterial && !bEmpty) return 0;
    for (uint32 i = 0; i < pMesh->GetSubsetCount(); i++) pInstance->SetMaterial(i, pMaterial);
    // Gives back the lookup's reference once the setters have run; with an empty name there is
    // none to give back.
    if (pMaterial) pMaterial->Release();
    return 0;
}

int QelX_AIScriptAPI_shape_setMeshSubsetMaterial(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    const uint32 iSubset = ReadIndex(pIn[1]);
    GFXMeshInstance* pInstance = ResolveMeshSubset(pIn[0], iSubset);
    // Stops before the material lookup when the object or the subset does not exist, so the return
    // leaves no reference behind.
    if (!pInstance) return 0;
    bool bEmpty = false;
    GFXMaterial* pMaterial = LookUpMaterial(pIn[2], bEmpty);
    // The same rule as in setMeshMaterial: a failed name changes nothing, an empty one goes on and
    // sets null on this subset.
    if (!pMaterial && !bEmpty) return 0;
    pInstance->SetMaterial(iSubset, pMaterial);
    if (pMaterial) pMaterial->Release();
    return 0;
}

int QelX_AIScriptAPI_shape_getMeshSubsetMaterialName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    const GFXMaterial* pMaterial = pInstance ? pInstance->GetMaterial(ReadIndex(pIn[1])) : nullptr;
    // Answers an empty string both for an unresolved object and for a subset without a material.
    return WriteString(pOut[0], pMaterial ? pMaterial->GetName().GetBuffer() : "");
}

// The script's text itself, byte for byte: no namespace folders.
int QelX_AIScriptAPI_shape_compareMeshSubsetMaterial(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    const GFXMaterial* pMaterial = pInstance ? pInstance->GetMaterial(ReadIndex(pIn[1])) : nullptr;
    // Without a material the answer is false even when the script compares with an empty name, so
    // this cannot be used to ask whether a subset has no material.
    if (!pMaterial) return WriteBoolean(pOut[0], false);
    const char* pName = ReadString(pIn[2]);
    const char* pOwn = pMaterial->GetName().GetBuffer();
    // Null strings are replaced by empty ones because strcmp must not be given null. The
    // comparison is case sensitive: Rock and rock do not match.
    return WriteBoolean(pOut[0], strcmp(pOwn ? pOwn : "", pName ? pName : "") == 0);
}

//------------------------------------------------------------------------------
// Colours
//------------------------------------------------------------------------------
#define QEL_SHAPE_COLOR_BINDINGS(Name, eKind)                                                                \
    int QelX_AIScriptAPI_shape_overrideMeshMaterial##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable*) \
    {                                                                                                        \
        return OverrideMeshColor(pIn, eKind);                                                                \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_overrideMeshSubsetMaterial##Name(int, const QelX::AIVariable* pIn,             \
                                                                QelX::AIVariable*)                           \
    {                                                                                                        \
        return OverrideSubsetColor(pIn, eKind);                                                              \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_getMeshSubsetMaterial##Name##Override(int, const QelX::AIVariable* pIn,        \
                                                                     QelX::AIVariable* pOut)                 \
    {                                                                                                        \
        return GetSubsetColor(pIn, pOut, eKind);                                                             \
    }
// Each line gives three exported functions: override for the mesh, override for one subset, and
// the getter. The name is pasted into the exports while the kind picks the colour, so both
// arguments have to mean the same colour.
QEL_SHAPE_COLOR_BINDINGS(Emissive, kEmissive)
QEL_SHAPE_COLOR_BINDINGS(Ambient, kAmbient)
QEL_SHAPE_COLOR_BINDINGS(Diffuse, kDiffuse)
QEL_SHAPE_COLOR_BINDINGS(Specular, kSpecular)
#undef QEL_SHAPE_COLOR_BINDINGS

#define QEL_SHAPE_ADDITIONAL_BINDINGS(Name, eKind)                                                           \
    int QelX_AIScriptAPI_shape_setMeshAdditional##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable*)    \
    {                                                                                                        \
        return AddMeshColor(pIn, eKind);                                                                     \
    }                                                                                                        \
    int QelX_AIScriptAPI_shape_setMeshSubsetAdditional##Name(int, const QelX::AIVariable* pIn,                \
                                                             QelX::AIVariable*)                              \
    {                                                                                                        \
        return AddSubsetColor(pIn, eKind);                                                                   \
    }
QEL_SHAPE_ADDITIONAL_BINDINGS(Emissive, kEmissive)
QEL_SHAPE_ADDITIONAL_BINDINGS(Ambient, kAmbient)
QEL_SHAPE_ADDITIONAL_BINDINGS(Diffuse, kDiffuse)
#undef QEL_SHAPE_ADDITIONAL_BINDINGS

//------------------------------------------------------------------------------
// Scalars
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_overrideMeshSubsetMaterialOpacity(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // Read first because ResolveMeshSubset needs it to check that the subset exists; the three
    // scalar setters that follow work the same way.
    const uint32 iSubset = ReadIndex(pIn[1]);
    if (GFXMeshInstance* p = ResolveMeshSubset(pIn[0], iSubset))
        p->SetOverriddenOpacity(iSubset, ReadNumber(pIn[2]), ReadNumber(pIn[3]));
    return 0;
}

int QelX_AIScriptAPI_shape_overrideMeshSubsetMaterialOpacityThreshold(int, const QelX::AIVariable* pIn,
                                                                      QelX::AIVariable*)
{
    const uint32 iSubset = ReadIndex(pIn[1]);
    if (GFXMeshInstance* p = ResolveMeshSubset(pIn[0], iSubset))
        p->SetOverriddenAlphaRef(iSubset, ReadNumber(pIn[2]), ReadNumber(pIn[3]));
    return 0;
}

int QelX_AIScriptAPI_shape_overrideMeshSubsetMaterialEffectIntensity(int, const QelX::AIVariable* pIn,
                                                                     QelX::AIVariable*)
{
    // The second number is read with ReadUnit and so clamped, while the intensity itself is passed
    // on as given. The other scalar setters here clamp neither of their two numbers.
    const uint32 iSubset = ReadIndex(pIn[1]);
    if (GFXMeshInstance* p = ResolveMeshSubset(pIn[0], iSubset))
        p->SetOverriddenEffectIntensity(iSubset, ReadNumber(pIn[2]), ReadUnit(pIn[3]));
    return 0;
}

int QelX_AIScriptAPI_shape_overrideMeshSubsetMaterialShininess(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    // The record keeps shininess and its blend as integers, unlike the other scalars, so the
    // values a script reads back can differ slightly from those it set.
    const uint32 iSubset = ReadIndex(pIn[1]);
    if (GFXMeshInstance* p = ResolveMeshSubset(pIn[0], iSubset))
        p->SetOverriddenShininess(iSubset, ReadNumber(pIn[2]), ReadNumber(pIn[3]));
    return 0;
}

int QelX_AIScriptAPI_shape_getMeshSubsetMaterialOpacityOverride(int, const QelX::AIVariable* pIn,
                                                                QelX::AIVariable* pOut)
{
    const GFXMeshInstance::OverriddenParams* r = GetOverrideRecord(ResolveMeshInstance(pIn[0]), ReadIndex(pIn[1]));
    // Value first, then blend. Without a record the answer is full opacity with a blend of 0.
    return r ? WriteNumbers(pOut, r->fOpacity, r->fOpacityBlend) : WriteNumbers(pOut, 1.0f, 0.0f);
}

int QelX_AIScriptAPI_shape_getMeshSubsetMaterialOpacityThresholdOverride(int, const QelX::AIVariable* pIn,
                                                                         QelX::AIVariable* pOut)
{
    const GFXMeshInstance::OverriddenParams* r = GetOverrideRecord(ResolveMeshInstance(pIn[0]), ReadIndex(pIn[1]));
    // The threshold falls back to 0 and not to 1 as opacity and effect intensity do, so these
    // getters cannot share one default pair.
    return r ? WriteNumbers(pOut, r->fAlphaRef, r->fAlphaRefBlend) : WriteNumbers(pOut, 0.0f, 0.0f);
}

int QelX_AIScriptAPI_shape_getMeshSubsetMaterialEffectIntensityOverride(int, const QelX::AIVariable* pIn,
                                                                        QelX::AIVariable* pOut)
{
    const GFXMeshInstance::OverriddenParams* r = GetOverrideRecord(ResolveMeshInstance(pIn[0]), ReadIndex(pIn[1]));
    // Without a record the pair is 1, 0, as for opacity.
    return r ? WriteNumbers(pOut, r->fEffectIntensity, r->fEffectIntensityBlend) : WriteNumbers(pOut, 1.0f, 0.0f);
}

// 1, 0 without an instance at all; 0, 0 when the instance has no record.
int QelX_AIScriptAPI_shape_getMeshSubsetMaterialShininessOverride(int, const QelX::AIVariable* pIn,
                                                                  QelX::AIVariable* pOut)
{
    const GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    // The instance is tested separately from the record here because the two cases answer
    // different pairs; folding them into one test, as the getters above do, would change what
    // scripts read.
    if (!pInstance) return WriteNumbers(pOut, 1.0f, 0.0f);
    const GFXMeshInstance::OverriddenParams* r = GetOverrideRecord(pInstance, ReadIndex(pIn[1]));
    // ToFloat turns the stored integers back into the float form that scripts use.
    return r ? WriteNumbers(pOut, GFXColor::ToFloat(r->iShininess), GFXColor::ToFloat(r->iShininessBlend))
             : WriteNumbers(pOut, 0.0f, 0.0f);
}

} // extern "C"
