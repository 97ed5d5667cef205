//------------------------------------------------------------------------------
// One object's use of a shared mesh: per subset its material, the material
// overrides scripts set, baked vertex colours and light-map coordinates, and
// the buffers built from them for drawing; for the whole instance the
// light-map texture, the pose of a skinned mesh, rendering options, opacity
// and the light and projector masks. Owned by an object's shape part, which
// has it write and read its record inside the shape section. Main thread only.
//
// Index:
//   mesh, materials, pose    SetMesh, SetupSkinningData, SetMaterial, ...
//   baked buffers            SetColorVB, SetLightMapVB, ClearColorVB*, ...
//   run-time buffers         GetRuntimeInterleavedVB, *RuntimeDynamicIB*, ChooseIB
//   overrides                SetOverridden*, SetAdditional*, GetOverridden*
//   whole instance           Copy, Optimize, Save, Load
//
// Every per-subset list is indexed by subset and holds null where a subset
// has nothing; lists grow on demand up to kMaxSubsetEntries.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Frustum;
class GFXIndexBuffer;
class GFXMaterial;
class GFXMesh;
class GFXPixelMap;
class GFXRenderMap;
class GFXSkinningData;
class GFXTexture;
class GFXTextureClip;
class GFXVertexBuffer;
class Matrix44;
class MOVMovie;
class Resource;

class GFXMeshInstance : public GFXRenderable
{
public:
    // Read by the renderer.
    enum RenderingOption : uint32
    {
        kRenderingOptionDrawOrder = 0x01,
        kRenderingOptionPointBillboard = 0x02,
        // The mesh is an occluder of the scene's sector visibility sets.
        kRenderingOptionSectorOccluder = 0x04,
        kRenderingOptionAxisBillboard = 0x10,
    };

    enum Flag : uint8
    {
        kFlagOverrides = 0x02,
        kFlagColorVBs = 0x04,
        kFlagLightMapVBs = 0x08,
        kFlagLightMapTexture = 0x10,
        kFlagSkinningData = 0x20,
        kFlagDynamicIBs = 0x80,
    };

    // The maps an override entry can replace, in the entry's order.
    enum OverriddenMap : uint8
    {
        kMapBase = 0,
        kMapEffect = 1,
        kMapNormal = 2,
        kMapSpecular = 3,
        kMapCount = 4,
    };

    // A map source's kind: the material's map-type codes.
    enum SourceKind : uint8
    {
        kSourceNone = 0,
        kSourceTexture = 1,
        kSourceTextureClip = 2,
        kSourceRenderMap = 3,
        kSourceMovie = 4,
        kSourcePixelMap = 5,
    };

    // Which overrides of an entry are active.
    enum OverrideFlag : uint16
    {
        kOverrideEmissive = 0x0002,
        kOverrideAmbient = 0x0004,
        kOverrideDiffuse = 0x0008,
        kOverrideSpecular = 0x0010,
        kOverrideBaseMap = 0x0020,
        kOverrideEffectMap = 0x0040,
        kOverrideNormalMap = 0x0080,
        kOverrideSpecularMap = 0x0100,
        kOverrideOpacity = 0x0200,
        kOverrideAlphaRef = 0x0400,
        kOverrideBaseMapUVOffset = 0x0800,
        kOverrideBaseMapUVScale = 0x1000,
        kOverrideBaseMapUVRotation = 0x2000,
        kOverrideEffectMapUVOffset = 0x4000,
        kOverrideEffectMapUVScale = 0x8000,
    };

    struct OverriddenParams
    {
        OverriddenParams();

        GFXColor cEmissive;
        GFXColor cAmbient;
        GFXColor cDiffuse;
        GFXColor cSpecular;
        uint8 aSourceKinds[kMapCount];
        Resource* aSources[kMapCount];
        float fOpacity;
        float fOpacityBlend;
        float fAlphaRef;
        float fAlphaRefBlend;
        Vector2 oBaseMapUVOffset;
        Vector2 oBaseMapUVScale;
        Vector3 oBaseMapUVRotation;
        Vector2 oEffectMapUVOffset;
        Vector2 oEffectMapUVScale;
        Vector3 oEffectMapUVRotation;
        float fEffectIntensity;
        float fEffectIntensityBlend;
        float fNormalMapIntensity;
        float fNormalMapIntensityBlend;
        uint8 iShininess;
        uint8 iShininessBlend;
        uint16 iFlags;
    };

    // The record version Save writes: that of the enclosing object record.
    static const uint32 kRecordVersion = 49;
    // Per-subset lists never grow past this many entries: a subset number
    // from a script or a record cannot make one allocate without bound.
    static const uint32 kMaxSubsetEntries = 0x10000;
    // Subsets of more vertices cannot be culled into 16-bit indices.
    static const uint32 kMaxDynamicIBVertices = 65534;
    static const uint32 kDynamicIBTreeDepth = 32;

    GFXMeshInstance();
    ~GFXMeshInstance() override;

    //--------------------------------------------------------------------------
    // Mesh, materials and pose
    //--------------------------------------------------------------------------
    GFXMesh* GetMesh() const { return pMesh; }
    void SetMesh(GFXMesh* pNewMesh);
    bool SetupSkinningData();
    GFXSkinningData* GetSkinningData() const { return pSkinningData; }

    uint32 GetMaterialCount() const { return aMaterials.GetCount(); }
    GFXMaterial* GetMaterial(uint32 iSubset) const;
    bool SetMaterial(uint32 iSubset, GFXMaterial* pMaterial);
    void ClearMaterials();
    void RebuildDynShadowProperties();
    uint16 GetDynShadowCasterCount() const { return iDynShadowCasters; }
    uint16 GetDynShadowReceiverCount() const { return iDynShadowReceivers; }

    //--------------------------------------------------------------------------
    // Baked vertex colours and light maps
    //--------------------------------------------------------------------------
    uint32 GetColorVBCount() const { return aColorVBs.GetCount(); }
    GFXVertexBuffer* GetColorVB(uint32 iSubset) const;
    bool SetColorVB(uint32 iSubset, GFXVertexBuffer* pBuffer);
    void ClearColorVBs();
    bool ClearColorVBAlpha(uint32 iSubset);
    bool ClearColorVBColor(uint32 iSubset);

    uint32 GetLightMapVBCount() const { return aLightMapVBs.GetCount(); }
    GFXVertexBuffer* GetLightMapVB(uint32 iSubset) const;
    bool SetLightMapVB(uint32 iSubset, GFXVertexBuffer* pBuffer);
    void ClearLightMapVBs();
    GFXTexture* GetLightMapTexture() const { return pLightMapTexture; }
    void SetLightMapTexture(GFXTexture* pTexture);

    //--------------------------------------------------------------------------
    // Run-time buffers
    //--------------------------------------------------------------------------
    // The buffer to draw the subset from: the interleaved one where the
    // subset needs it (built on first use), else the subset's own.
    GFXVertexBuffer* GetRuntimeInterleavedVB(uint32 iSubset);
    bool BuildRuntimeInterleavedVB(uint32 iSubset);
    void ClearRuntimeInterleavedVB(uint32 iSubset);
    void ClearRuntimeInterleavedVBs();
    // The interleaved buffer built for the subset, null when none is.
    GFXVertexBuffer* GetBuiltInterleavedVB(uint32 iSubset) const;

    bool CreateRuntimeDynamicIB(uint32 iSubset);
    void DestroyRuntimeDynamicIB(uint32 iSubset);
    void DestroyRuntimeDynamicIBs();
    GFXIndexBuffer* GetRuntimeDynamicIB(uint32 iSubset) const;
    bool UpdateRuntimeDynamicIB(uint32 iSubset, const Frustum& oFrustum, const Matrix44& oToObject);
    bool UpdateRuntimeDynamicIBs(const Frustum& oFrustum, const Matrix44& oToObject);
    // The dynamic buffer at full detail when there is one, else the subset's
    // own choice for the detail factor.
    GFXIndexBuffer* ChooseIB(uint32 iSubset, float fDetail) const;

    //--------------------------------------------------------------------------
    // Overrides; every setter first makes sure the subset has an entry and
    // answers false, changing nothing, when it cannot.
    //--------------------------------------------------------------------------
    bool SetupMissingMaterialsOverriddes(uint32 iSubset);
    uint32 GetOverrideCount() const { return aOverrides.GetCount(); }
    const OverriddenParams* GetOverriddenParams(uint32 iSubset) const;
    void ClearOverrides();

    bool SetOverriddenEmissive(uint32 iSubset, const GFXColor& c);
    bool SetOverriddenAmbient(uint32 iSubset, const GFXColor& c);
    bool SetOverriddenDiffuse(uint32 iSubset, const GFXColor& c);
    bool SetOverriddenSpecular(uint32 iSubset, const GFXColor& c);

    bool SetOverriddenBaseMap(uint32 iSubset, GFXTexture* p);
    bool SetOverriddenBaseMap(uint32 iSubset, GFXTextureClip* p);
    bool SetOverriddenBaseMap(uint32 iSubset, GFXRenderMap* p);
    bool SetOverriddenBaseMap(uint32 iSubset, MOVMovie* p);
    bool SetOverriddenBaseMap(uint32 iSubset, GFXPixelMap* p);
    bool SetOverriddenEffectMap(uint32 iSubset, GFXTexture* p);
    bool SetOverriddenEffectMap(uint32 iSubset, GFXTextureClip* p);
    bool SetOverriddenEffectMap(uint32 iSubset, GFXRenderMap* p);
    bool SetOverriddenEffectMap(uint32 iSubset, MOVMovie* p);
    bool SetOverriddenEffectMap(uint32 iSubset, GFXPixelMap* p);
    bool SetOverriddenNormalMap(uint32 iSubset, GFXTexture* p);
    bool SetOverriddenNormalMap(uint32 iSubset, GFXTextureClip* p);
    bool SetOverriddenNormalMap(uint32 iSubset, GFXRenderMap* p);
    bool SetOverriddenNormalMap(uint32 iSubset, MOVMovie* p);
    bool SetOverriddenNormalMap(uint32 iSubset, GFXPixelMap* p);
    bool SetOverriddenSpecularMap(uint32 iSubset, GFXTexture* p);
    bool SetOverriddenSpecularMap(uint32 iSubset, GFXTextureClip* p);
    bool SetOverriddenSpecularMap(uint32 iSubset, GFXRenderMap* p);
    bool SetOverriddenSpecularMap(uint32 iSubset, MOVMovie* p);
    bool SetOverriddenSpecularMap(uint32 iSubset, GFXPixelMap* p);

    bool SetOverriddenOpacity(uint32 iSubset, float fValue, float fBlend);
    bool SetOverriddenAlphaRef(uint32 iSubset, float fValue, float fBlend);
    bool SetOverriddenEffectIntensity(uint32 iSubset, float fValue, float fBlend);
    bool SetOverriddenNormalMapIntensity(uint32 iSubset, float fValue, float fBlend);
    bool SetOverriddenShininess(uint32 iSubset, float fValue, float fBlend);
    bool SetAdditionalBaseMapUVOffset(uint32 iSubset, const Vector2& v);
    bool SetAdditionalBaseMapUVScale(uint32 iSubset, const Vector2& v);
    bool SetAdditionalBaseMapUVRotation(uint32 iSubset, const Vector3& v);
    bool SetAdditionalEffectMapUVOffset(uint32 iSubset, const Vector2& v);
    bool SetAdditionalEffectMapUVScale(uint32 iSubset, const Vector2& v);
    bool SetAdditionalEffectMapUVRotation(uint32 iSubset, const Vector3& v);

    GFXTexture* GetOverriddenBaseMapTexture(uint32 iSubset, float fTime) const;
    GFXTexture* GetOverriddenEffectMapTexture(uint32 iSubset, float fTime) const;
    GFXTexture* GetOverriddenNormalMapTexture(uint32 iSubset, float fTime) const;
    GFXTexture* GetOverriddenSpecularMapTexture(uint32 iSubset, float fTime) const;

    //--------------------------------------------------------------------------
    // Whole instance
    //--------------------------------------------------------------------------
    bool Copy(const GFXMeshInstance* pOther);
    void Optimize();
    bool Save(File& oFile);
    // Never fails as a whole: damaged parts are logged and left out.
    bool Load(File& oFile, uint32 iVersion);

    //--------------------------------------------------------------------------
    // Fields read and written directly
    //--------------------------------------------------------------------------
    uint8 GetFlags() const { return iFlags; }
    uint32 iRenderingOptions;
    uint8 iOpacity;
    uint16 iLightMask;
    uint16 iProjectorMask;

private:
    GFXMeshInstance(const GFXMeshInstance&) = delete;
    GFXMeshInstance& operator=(const GFXMeshInstance&) = delete;

    // Grows a list with nulls until it holds the index; false past the cap
    // or when memory runs out.
    template <typename T>
    static bool GrowTo(Array<T*>& a, uint32 iIndex);
    template <typename T>
    static void ReleaseAll(Array<T*>& a);
    // Releases the entries at and beyond the count.
    template <typename T>
    static void CutTo(Array<T*>& a, uint32 iCount);

    void CountMaterial(const GFXMaterial* p, int32 iDelta);
    bool SetBakedVB(Array<GFXVertexBuffer*>& a, uint8 iFlag, uint8 iFormat, uint32 iSubset, GFXVertexBuffer* p);
    void DropBakedVB(Array<GFXVertexBuffer*>& a, uint32 iSubset);
    bool EditColorVB(uint32 iSubset, bool bAlpha);
    OverriddenParams* Entry(uint32 iSubset);
    bool SetOverriddenColor(uint32 iSubset, GFXColor OverriddenParams::*pColor, uint16 iFlag, const GFXColor& c);
    bool SetOverriddenBlend(uint32 iSubset, float OverriddenParams::*pValue, float OverriddenParams::*pBlend,
                            uint16 iFlag, float fValue, float fBlend);
    template <typename T>
    bool SetAdditionalUV(uint32 iSubset, T OverriddenParams::*pField, uint16 iFlag, bool bOn, const T& v);
    bool SetOverriddenMap(uint32 iSubset, OverriddenMap eMap, SourceKind eKind, Resource* pSource);
    GFXTexture* GetOverriddenMapTexture(uint32 iSubset, OverriddenMap eMap, float fTime) const;
    bool SaveBakedVBs(File& oFile, const Array<GFXVertexBuffer*>& a, const char* pFailure);
    void LoadMaterials(File& oFile);
    // The entries of a list whose bytes end at iEnd.
    void LoadBakedVBs(File& oFile, uint32 iEnd, Array<GFXVertexBuffer*>& a, uint8 iFlag,
                      GFXVertexBuffer* (GFXMeshInstance::*pLoadEntry)(File&, GFXVertexBuffer*, uint32));
    // One present entry of a list, into the empty buffer p: p when it is
    // kept, null (p released) when it is not.
    GFXVertexBuffer* LoadColorVB(File& oFile, GFXVertexBuffer* p, uint32 iSubset);
    GFXVertexBuffer* LoadLightMapVB(File& oFile, GFXVertexBuffer* p, uint32 iSubset);
    // The entry count a list of at least one byte per entry may claim.
    static uint32 BoundCount(uint32 iCount, uint32 iBytes);

    uint8 iFlags;
    uint16 iDynShadowCasters;
    uint16 iDynShadowReceivers;
    GFXMesh* pMesh;
    Array<GFXMaterial*> aMaterials;
    Array<OverriddenParams> aOverrides;
    Array<GFXVertexBuffer*> aColorVBs;
    Array<GFXVertexBuffer*> aLightMapVBs;
    GFXTexture* pLightMapTexture;
    GFXSkinningData* pSkinningData;
    Array<GFXVertexBuffer*> aInterleavedVBs;
    Array<GFXIndexBuffer*> aDynamicIBs;
};

} // namespace EngineCore
} // namespace Torvane
