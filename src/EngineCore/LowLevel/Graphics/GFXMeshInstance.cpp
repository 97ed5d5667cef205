/*
 * Keeps what one user of a shared mesh adds to it: a material, baked colours, light-map
 * coordinates and overrides per subset, in lists indexed by subset number where an empty slot
 * holds null. The lists hold counted references, and iFlags records which kinds of data are in
 * use. For drawing, the baked data and the subset's own vertices are merged into an interleaved
 * buffer that is cached until cleared, and a culled index buffer must be created, then updated,
 * before ChooseIB hands it out. Save first drops baked data the materials do not use. Load finds
 * the mesh before the buffers, because their vertex counts are checked against its subsets.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

const int32 kLog = Log::kCategoryLoadSave;
// Written before an entry that has contents; an empty slot is written as 0 instead. The save and
// load code must agree on it.
const uint8 kMarkerPresent = 255;
// Tolerance below which a blend weight, an offset or a distance from 1 counts as no change.
const float kEpsilon = 0.000001f;

using VB = GFXVertexBuffer;

// Callers test the result for null and then treat the device options as off.
GFXDevice* Device()
{
    return Kernel::GetInstance()->GetGFXDevice();
}

// Limits f to [0, 1]: 1.7 gives 1 and -0.2 gives 0.
float Clamp01(float f)
{
    // Written as a negated test so that NaN, which fails any comparison, also ends up as 0.
    if (!(f > 0.0f)) return 0.0f;
    return f > 1.0f ? 1.0f : f;
}

// The integer part of f x 255, limited to a byte.
uint8 ToByte255(float f)
{
    // 0.5 gives 127.5 and so 127, as the cast cuts the fraction off. The two tests below come
    // before the cast because converting a float outside the integer's range is undefined; NaN is
    // caught by the first and gives 0.
    const float fScaled = f * 255.0f;
    if (!(fScaled > 0.0f)) return 0;
    if (fScaled >= 255.0f) return 255;
    return (uint8)(int32)fScaled;
}

// Decides whether a texture-coordinate offset or rotation changes anything.
bool NearZero(float f)
{
    return std::fabs(f) <= kEpsilon;
}

// The same test for scales, whose neutral value is 1.
bool NearOne(float f)
{
    return std::fabs(f - 1.0f) <= kEpsilon;
}

// Gives the log messages a string for %s even when the instance has no mesh.
const char* MeshName(const GFXMesh* p)
{
    return p ? p->GetName().GetBuffer() : "";
}

// Null when there is no mesh, no such subset or no buffer in it, so callers need a single test.
GFXVertexBuffer* SubsetVB(const GFXMesh* pMesh, uint32 iSubset)
{
    const GFXMeshSubset* s = pMesh ? pMesh->GetSubsetAt(iSubset) : nullptr;
    return s ? s->GetVB() : nullptr;
}

// Copies one component of every vertex where both buffers have it.
void CopyComponent(uint8* pTo, const VB& oTo, const uint8* pFrom, const VB& oFrom, uint8 iToComponent,
                   uint8 iFromComponent, uint32 iBytes, uint32 iCount)
{
    // The component may differ between the two sides: light-map coordinates sit in set 0 of their
    // own buffer and go to set 1 or 2 of the interleaved one. A negative offset means the layout
    // lacks the component, and the copy is then skipped. Both buffers must be locked and hold at
    // least iCount vertices, and both must store the component in iBytes.
    const int8 iToOffset = oTo.GetComponentOffset(iToComponent);
    const int8 iFromOffset = oFrom.GetComponentOffset(iFromComponent);
    if (iToOffset < 0 || iFromOffset < 0) return;
    // Each side advances by its own stride, so the two layouts need not match in size or order.
    for (uint32 v = 0; v < iCount; v++)
        memcpy(pTo + v * oTo.GetStride() + iToOffset, pFrom + v * oFrom.GetStride() + iFromOffset, iBytes);
}

// Reads a section's bounds: the bytes its contents may still use.
struct ReadSection
{
    // The end is worked out once the section is open, since both the cursor and the section size
    // belong to the opened section.
    explicit ReadSection(File& o) : oFile(o)
    {
        oFile.BeginReadSection();
        iEnd = oFile.GetCursor() + oFile.GetCurrentSectionSize();
    }
    // Closing in the destructor keeps begin and end paired on whichever path leaves the scope.
    ~ReadSection() { oFile.EndReadSection(); }
    // Compares before subtracting: with unsigned numbers a cursor past the end would wrap to a
    // huge count instead of giving 0.
    uint32 Left() const { return iEnd > oFile.GetCursor() ? iEnd - oFile.GetCursor() : 0; }

    File& oFile;
    uint32 iEnd;
};

} // namespace

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
GFXMeshInstance::OverriddenParams::OverriddenParams()
    : aSourceKinds{0, 0, 0, 0}, aSources{nullptr, nullptr, nullptr, nullptr}, fOpacity(0.0f), fOpacityBlend(0.0f),
      fAlphaRef(0.0f), fAlphaRefBlend(0.0f), oBaseMapUVScale(1.0f, 1.0f), oEffectMapUVScale(1.0f, 1.0f),
      fEffectIntensity(0.0f), fEffectIntensityBlend(0.0f), fNormalMapIntensity(0.0f), fNormalMapIntensityBlend(0.0f),
      iShininess(0), iShininessBlend(0), iFlags(0)
{
}

// Opacity starts at 255, the byte that ToByte255 makes of 1.0. Both masks start at 1, which is
// also what a new instance keeps when it reads a record too old to store them.
GFXMeshInstance::GFXMeshInstance()
    : iRenderingOptions(0), iOpacity(255), iLightMask(1), iProjectorMask(1), iFlags(0), iDynShadowCasters(0),
      iDynShadowReceivers(0), pMesh(nullptr), pLightMapTexture(nullptr), pSkinningData(nullptr)
{
}

// Gives back the references held in the lists and in the three single pointers. Nothing is deleted
// directly, because meshes, materials and textures can be shared with other holders.
GFXMeshInstance::~GFXMeshInstance()
{
    DestroyRuntimeDynamicIBs();
    ClearRuntimeInterleavedVBs();
    ClearOverrides();
    ClearColorVBs();
    ClearMaterials();
    ClearLightMapVBs();
    if (pMesh) pMesh->Release();
    pMesh = nullptr;
    if (pLightMapTexture) pLightMapTexture->Release();
    pLightMapTexture = nullptr;
    if (pSkinningData) pSkinningData->Release();
    pSkinningData = nullptr;
}

//------------------------------------------------------------------------------
// List helpers
//------------------------------------------------------------------------------
template <typename T>
bool GFXMeshInstance::GrowTo(Array<T*>& a, uint32 iIndex)
{
    // The limit keeps a wild subset number from growing the list without bound.
    if (iIndex >= kMaxSubsetEntries) return false;
    if (iIndex < a.GetCount()) return true;
    // Room for the missing entries is reserved first, so a failure leaves the list as it was. With
    // 2 entries and index 4, room for 3 is asked for and nulls are added until the count is 5.
    if (!a.Reserve(iIndex + 1 - a.GetCount())) return false;
    while (a.GetCount() <= iIndex) a.Add(nullptr);
    return true;
}

// Gives back one reference per filled slot and empties the list. The matching flag or counters are
// left to the caller.
template <typename T>
void GFXMeshInstance::ReleaseAll(Array<T*>& a)
{
    for (uint32 i = 0; i < a.GetCount(); i++)
        if (a[i]) a[i]->Release();
    a.RemoveAll();
}

// Shortens a list from its end, releasing what it cuts off. It does not touch the shadow counters,
// so a material must be counted out before it is cut.
template <typename T>
void GFXMeshInstance::CutTo(Array<T*>& a, uint32 iCount)
{
    while (a.GetCount() > iCount)
    {
        if (a.GetLast()) a.GetLast()->Release();
        a.RemoveLast();
    }
}

// Limits an entry count read from a file. An entry takes at least its marker byte, so there cannot
// be more entries than bytes left: a count of 1000000 with 40 bytes left becomes 40. The list
// limit applies after that.
uint32 GFXMeshInstance::BoundCount(uint32 iCount, uint32 iBytes)
{
    if (iCount > iBytes) iCount = iBytes;
    return iCount > kMaxSubsetEntries ? kMaxSubsetEntries : iCount;
}

//------------------------------------------------------------------------------
// Mesh, materials and pose
//------------------------------------------------------------------------------
void GFXMeshInstance::SetMesh(GFXMesh* pNewMesh)
{
    // The same mesh again is no change, so the run-time buffers built for it stay valid.
    if (pNewMesh == pMesh) return;
    // The new mesh is referenced before the old one is released, as releasing the old one could
    // otherwise take down something the new one depends on.
    if (pNewMesh) pNewMesh->AddRef();
    if (pMesh) pMesh->Release();
    pMesh = pNewMesh;
    // An interleaved buffer copies the old mesh's vertices and a culled index
    // buffer numbers them: drawn with the new mesh either could read past the
    // end of its vertices.
    ClearRuntimeInterleavedVBs();
    DestroyRuntimeDynamicIBs();
    // Runs after pMesh is replaced, because it reads the skeleton from there.
    SetupSkinningData();
}

// Brings the skinning data in line with the mesh: created or reused when the mesh has a skeleton,
// released when it has none. kFlagSkinningData follows the pointer. False is returned when the
// data could not be created, and the instance is then treated as unskinned.
bool GFXMeshInstance::SetupSkinningData()
{
    GFXSkeleton* pSkeleton = pMesh ? pMesh->GetSkeleton() : nullptr;
    if (pSkeleton)
    {
        if (!pSkinningData && !GFXSkinningData::Create(&pSkinningData))
        {
            iFlags &= ~kFlagSkinningData;
            return false;
        }
        // Data kept from an earlier mesh is pointed at the new skeleton instead of being created
        // again.
        pSkinningData->SetSkeleton(pSkeleton);
    }
    else if (pSkinningData)
    {
        pSkinningData->Release();
        pSkinningData = nullptr;
    }
    if (pSkinningData)
        iFlags |= kFlagSkinningData;
    else
        iFlags &= ~kFlagSkinningData;
    return true;
}

// Null for a subset past the end of the list as well as for an empty slot. No reference is added.
GFXMaterial* GFXMeshInstance::GetMaterial(uint32 iSubset) const
{
    return iSubset < aMaterials.GetCount() ? aMaterials[iSubset] : nullptr;
}

// Adds or removes one material in the shadow caster and receiver counters. It reads the flags as
// they are now, so after the shadow flags of a listed material change, RebuildDynShadowProperties
// must run; otherwise a later -1 would take away what no +1 had added.
void GFXMeshInstance::CountMaterial(const GFXMaterial* p, int32 iDelta)
{
    if (!p) return;
    if (p->GetMaterialFlags() & GFXMaterial::kFlagDynLightingShadowCaster)
        iDynShadowCasters = (uint16)(iDynShadowCasters + iDelta);
    if (p->GetMaterialFlags() & GFXMaterial::kFlagDynLightingShadowReceiver)
        iDynShadowReceivers = (uint16)(iDynShadowReceivers + iDelta);
}

// Puts a material, or null, into the subset's slot and keeps the shadow counters in step. The list
// grows with empty slots when the index lies past its end; false means it could not grow.
bool GFXMeshInstance::SetMaterial(uint32 iSubset, GFXMaterial* pMaterial)
{
    if (!GrowTo(aMaterials, iSubset)) return false;
    GFXMaterial*& pSlot = aMaterials[iSubset];
    // Setting the same material again must not go on to the release below, which could free it
    // before it is referenced anew.
    if (pSlot == pMaterial) return true;
    if (pSlot)
    {
        // Counted out before the release, as the material's flags may no longer be readable
        // afterwards.
        CountMaterial(pSlot, -1);
        pSlot->Release();
    }
    pSlot = pMaterial;
    if (pSlot)
    {
        pSlot->AddRef();
        CountMaterial(pSlot, 1);
    }
    return true;
}

// Counting the materials out one by one is not needed here: with an empty list both counters are
// 0.
void GFXMeshInstance::ClearMaterials()
{
    ReleaseAll(aMaterials);
    iDynShadowCasters = iDynShadowReceivers = 0;
}

// Counts afresh from the flags the materials have now. Empty slots are skipped by CountMaterial.
void GFXMeshInstance::RebuildDynShadowProperties()
{
    iDynShadowCasters = iDynShadowReceivers = 0;
    for (uint32 i = 0; i < aMaterials.GetCount(); i++) CountMaterial(aMaterials[i], 1);
}

//------------------------------------------------------------------------------
// Baked vertex colours and light maps
//------------------------------------------------------------------------------
GFXVertexBuffer* GFXMeshInstance::GetColorVB(uint32 iSubset) const
{
    // A list shorter than the mesh's subset count is normal: subsets past its end have no colours.
    return iSubset < aColorVBs.GetCount() ? aColorVBs[iSubset] : nullptr;
}

GFXVertexBuffer* GFXMeshInstance::GetLightMapVB(uint32 iSubset) const
{
    return iSubset < aLightMapVBs.GetCount() ? aLightMapVBs[iSubset] : nullptr;
}

// Shared by the colour and light-map setters, which differ only in list, flag and required format.
// Passing null empties the slot, and when no buffer is left the whole list and its flag go too.
bool GFXMeshInstance::SetBakedVB(Array<GFXVertexBuffer*>& a, uint8 iFlag, uint8 iFormat, uint32 iSubset,
                                 GFXVertexBuffer* p)
{
    // A buffer in another format is refused before anything changes, so the slot keeps what it
    // had.
    if (p && p->GetFormat() != iFormat) return false;
    if (!GrowTo(a, iSubset)) return false;
    // Referenced before the slot is released, so that setting the buffer already in the slot does
    // not destroy it.
    if (p) p->AddRef();
    if (a[iSubset]) a[iSubset]->Release();
    a[iSubset] = p;
    if (p)
    {
        iFlags |= iFlag;
        return true;
    }
    // One remaining buffer keeps the list and the flag alive. Otherwise the list is emptied, along
    // with any slots GrowTo has just added: null for subset 5 of an empty list leaves it empty
    // again.
    for (uint32 i = 0; i < a.GetCount(); i++)
        if (a[i]) return true;
    a.RemoveAll();
    iFlags &= ~iFlag;
    return true;
}

bool GFXMeshInstance::SetColorVB(uint32 iSubset, GFXVertexBuffer* pBuffer)
{
    return SetBakedVB(aColorVBs, kFlagColorVBs, VB::kFormatColor, iSubset, pBuffer);
}

bool GFXMeshInstance::SetLightMapVB(uint32 iSubset, GFXVertexBuffer* pBuffer)
{
    return SetBakedVB(aLightMapVBs, kFlagLightMapVBs, VB::kFormatLightMapUV, iSubset, pBuffer);
}

// Empties one slot but keeps it, so that later subsets keep their index. The flag is not changed,
// even if this was the last buffer; Optimize looks for that case itself. It serves the interleaved
// list as well.
void GFXMeshInstance::DropBakedVB(Array<GFXVertexBuffer*>& a, uint32 iSubset)
{
    if (iSubset >= a.GetCount() || !a[iSubset]) return;
    a[iSubset]->Release();
    a[iSubset] = nullptr;
}

void GFXMeshInstance::ClearColorVBs()
{
    ReleaseAll(aColorVBs);
    iFlags &= ~kFlagColorVBs;
}

void GFXMeshInstance::ClearLightMapVBs()
{
    ReleaseAll(aLightMapVBs);
    iFlags &= ~kFlagLightMapVBs;
}

void GFXMeshInstance::SetLightMapTexture(GFXTexture* pTexture)
{
    // Referenced first, so that passing the texture already held does not destroy it.
    if (pTexture) pTexture->AddRef();
    if (pLightMapTexture) pLightMapTexture->Release();
    pLightMapTexture = pTexture;
    iFlags |= kFlagLightMapTexture;
}

// Neutralises one half of a subset's baked colours in place: with bAlpha the alpha byte becomes
// 255 and the colour stays, without it the three colour bytes become 0 and alpha stays. A subset
// with nothing to edit counts as success; false means the lock failed.
bool GFXMeshInstance::EditColorVB(uint32 iSubset, bool bAlpha)
{
    GFXVertexBuffer* p = (iFlags & kFlagColorVBs) ? GetColorVB(iSubset) : nullptr;
    if (!p) return true;
    const int8 iColor = p->GetComponentOffset(VB::kComponentColor);
    if (iColor < 0 || p->GetVertexCount() == 0) return true;
    if (!p->Lock(VB::kLockModeWrite)) return false;
    for (uint32 v = 0; v < p->GetVertexCount(); v++)
    {
        // The stride and the component offset locate the colour, so the loop does not depend on
        // the buffer's layout. Byte 3 is alpha.
        uint8* pColor = p->GetLockedData() + v * p->GetStride() + iColor;
        if (bAlpha)
            pColor[3] = 255;
        else
            pColor[0] = pColor[1] = pColor[2] = 0;
    }
    p->Unlock();
    return true;
}

bool GFXMeshInstance::ClearColorVBAlpha(uint32 iSubset)
{
    return EditColorVB(iSubset, true);
}

bool GFXMeshInstance::ClearColorVBColor(uint32 iSubset)
{
    return EditColorVB(iSubset, false);
}

//------------------------------------------------------------------------------
// Run-time buffers
//------------------------------------------------------------------------------
GFXVertexBuffer* GFXMeshInstance::GetBuiltInterleavedVB(uint32 iSubset) const
{
    // Only looks up what has been built already; it does not start a build.
    return iSubset < aInterleavedVBs.GetCount() ? aInterleavedVBs[iSubset] : nullptr;
}

// Gives the vertex buffer to draw a subset with. The subset's own buffer is used as it is unless
// there is something to merge into it: a second coordinate set, baked colours, or light-map
// coordinates together with the light-map texture flag. No reference is added for the caller.
GFXVertexBuffer* GFXMeshInstance::GetRuntimeInterleavedVB(uint32 iSubset)
{
    if (!pMesh) return nullptr;
    GFXVertexBuffer* pOwn = SubsetVB(pMesh, iSubset);
    if (!pOwn) return nullptr;
    const bool bNeeded = pOwn->HasComponent(VB::kComponentTexCoord1) ||
                         ((iFlags & kFlagColorVBs) && GetColorVB(iSubset)) ||
                         ((iFlags & kFlagLightMapVBs) && (iFlags & kFlagLightMapTexture) && GetLightMapVB(iSubset));
    // A failed build falls back to the subset's own vertices, so the subset can still be drawn,
    // without its baked data.
    if (!bNeeded || !BuildRuntimeInterleavedVB(iSubset)) return pOwn;
    GFXVertexBuffer* p = GetBuiltInterleavedVB(iSubset);
    return p ? p : pOwn;
}

// Merges the subset's vertices, baked colours and light-map coordinates into one new static buffer
// and keeps it in aInterleavedVBs. The work has three steps: decide which inputs fit, choose a
// format with room for them, then copy component by component.
bool GFXMeshInstance::BuildRuntimeInterleavedVB(uint32 iSubset)
{
    GFXVertexBuffer* v = SubsetVB(pMesh, iSubset);
    if (!v || !GrowTo(aInterleavedVBs, iSubset)) return false;
    // A buffer already built is kept as it is. A change in the baked data therefore shows only
    // after ClearRuntimeInterleavedVB or ClearRuntimeInterleavedVBs.
    if (aInterleavedVBs[iSubset]) return true;

    // Without a device the three options are off, which gives the plain formats, unswapped colours
    // and no light map.
    const GFXDevice* pDevice = Device();
    const bool bCombine = pDevice && pDevice->bTextureCombine;
    const bool bReversed = pDevice && pDevice->bPackedVertexFormats;
    const bool bSwapRedBlue = pDevice && pDevice->bVertexColorsBGRA;
    // A baked buffer of another vertex count than the subset's (set by a
    // caller, or kept by a record read without its mesh) is left out rather
    // than read past its end.
    const uint32 n = v->GetVertexCount();
    GFXVertexBuffer* l = (iFlags & kFlagLightMapVBs) ? GetLightMapVB(iSubset) : nullptr;
    GFXVertexBuffer* k = (iFlags & kFlagColorVBs) ? GetColorVB(iSubset) : nullptr;
    // The component test matters as much as the count: a buffer without the wanted component would
    // select a larger format and then fill nothing in.
    if (l && (l->GetVertexCount() != n || !l->HasComponent(VB::kComponentTexCoord0))) l = nullptr;
    if (k && (k->GetVertexCount() != n || !k->HasComponent(VB::kComponentColor))) k = nullptr;
    const bool bSet1 = v->HasComponent(VB::kComponentTexCoord1);
    // Both components are required, because weights are of no use without the joints they belong
    // to.
    const bool bSkinned = v->HasComponent(VB::kComponentWeights) && v->HasComponent(VB::kComponentJointIndices);

    // The format must have a place for each input that is kept, as CopyComponent silently skips
    // what the target lacks. On a combining device, a skinned subset with a second set and
    // light-map coordinates gets kFormatPNCTTTWJ; without the light map it gets kFormatPNCTTWJ.
    uint8 iFormat;
    if (bCombine && bSet1)
    {
        if (bSkinned)
            iFormat = l ? VB::kFormatPNCTTTWJ : VB::kFormatPNCTTWJ;
        else
            iFormat = l ? VB::kFormatPNCTTT : VB::kFormatPNCTT;
    }
    else
    {
        // A device that does not combine textures gets no light-map coordinates. The subset's
        // second set is not carried over either, since the formats left to choose from have no
        // component for it unless a light map is present.
        if (!bCombine) l = nullptr;
        if (bSkinned)
            iFormat = l ? VB::kFormatPNCTTWJ : VB::kFormatPNCTWJ;
        else if (l)
            iFormat = VB::kFormatPNCTT;
        else
            iFormat = bReversed ? VB::kFormatTCNP : VB::kFormatPNCT;
    }

    GFXVertexBuffer* p = nullptr;
    // The last argument but one is 0 and the count is the subset's own, so vertex i here is vertex
    // i there and the subset's index buffers still fit.
    if (!VB::Create(iFormat, VB::kUsageStatic, 0, n, &p))
    {
        // Create may have set the pointer before failing, so whatever it left is released.
        if (p) p->Release();
        return false;
    }
    // The list takes over the reference from Create. From here on the slot counts as built, even
    // for a subset without vertices, which has nothing to copy.
    aInterleavedVBs[iSubset] = p;
    if (n == 0 || !p->Lock(VB::kLockModeWrite)) return true;
    uint8* pOut = p->GetLockedData();

    if (v->Lock(VB::kLockModeRead))
    {
        const uint8* pIn = v->GetLockedData();
        // Positions and normals take 12 bytes, a coordinate set 8, and joints, weights and colours
        // 4. Offsets come from each buffer's own layout, so kFormatTCNP is filled by the same
        // calls as kFormatPNCT.
        CopyComponent(pOut, *p, pIn, *v, VB::kComponentPosition, VB::kComponentPosition, 12, n);
        CopyComponent(pOut, *p, pIn, *v, VB::kComponentNormal, VB::kComponentNormal, 12, n);
        CopyComponent(pOut, *p, pIn, *v, VB::kComponentTexCoord0, VB::kComponentTexCoord0, 8, n);
        if (bSet1) CopyComponent(pOut, *p, pIn, *v, VB::kComponentTexCoord1, VB::kComponentTexCoord1, 8, n);
        if (bSkinned)
        {
            CopyComponent(pOut, *p, pIn, *v, VB::kComponentJointIndices, VB::kComponentJointIndices, 4, n);
            CopyComponent(pOut, *p, pIn, *v, VB::kComponentWeights, VB::kComponentWeights, 4, n);
        }
        v->Unlock();
    }
    // Colours are read from the baked buffer, not from the subset, so that two instances of one
    // mesh can be lit differently.
    if (k && k->Lock(VB::kLockModeRead))
    {
        CopyComponent(pOut, *p, k->GetLockedData(), *k, VB::kComponentColor, VB::kComponentColor, 4, n);
        k->Unlock();
        const int8 iColor = p->GetComponentOffset(VB::kComponentColor);
        // The exchange is done in the merged copy, so the baked buffer keeps the byte order it is
        // saved in. Bytes 10, 20, 30, 255 become 30, 20, 10, 255.
        if (bSwapRedBlue && iColor >= 0)
        {
            for (uint32 i = 0; i < n; i++)
            {
                uint8* c = pOut + i * p->GetStride() + iColor;
                const uint8 b = c[0];
                c[0] = c[2];
                c[2] = b;
            }
        }
    }
    if (l && l->Lock(VB::kLockModeRead))
    {
        // The light map takes the first set the subset leaves free: set 1 when it has only set 0,
        // set 2 when it also has set 1. The buffer is told which one, since the same instance can
        // have subsets of both kinds.
        const uint8 iSet = bSet1 ? 2 : 1;
        p->SetLightMapSet(iSet);
        CopyComponent(pOut, *p, l->GetLockedData(), *l,
                      iSet == 2 ? VB::kComponentTexCoord2 : VB::kComponentTexCoord1, VB::kComponentTexCoord0, 8, n);
        l->Unlock();
    }
    p->Unlock();
    return true;
}

// To be called after a subset's baked data changes. The next GetRuntimeInterleavedVB then builds
// the buffer again.
void GFXMeshInstance::ClearRuntimeInterleavedVB(uint32 iSubset)
{
    DropBakedVB(aInterleavedVBs, iSubset);
}

// The list has no flag of its own, so emptying it is all there is to do.
void GFXMeshInstance::ClearRuntimeInterleavedVBs()
{
    ReleaseAll(aInterleavedVBs);
}

GFXIndexBuffer* GFXMeshInstance::GetRuntimeDynamicIB(uint32 iSubset) const
{
    return iSubset < aDynamicIBs.GetCount() ? aDynamicIBs[iSubset] : nullptr;
}

// Prepares a subset for culled drawing: makes sure it has a culling tree and an index buffer that
// UpdateRuntimeDynamicIB can fill. Calling it again is harmless to an existing buffer and rebuilds
// a tree that was dropped meanwhile. Skinned instances are refused, as are subsets without
// vertices to index.
bool GFXMeshInstance::CreateRuntimeDynamicIB(uint32 iSubset)
{
    GFXMeshSubset* s = pMesh ? pMesh->GetSubsetAt(iSubset) : nullptr;
    if (!s || !s->GetVB() || (iFlags & kFlagSkinningData)) return false;
    if (!GrowTo(aDynamicIBs, iSubset)) return false;
    // Checked before the tree is built, so a subset that is too large does not cost a build it
    // cannot use.
    if (s->GetVB()->GetVertexCount() > kMaxDynamicIBVertices) return false;
    // Welding drops the subset's tree; the next update fills the buffer from
    // the rebuilt one.
    if (!s->GetCullingTree() && !s->BuildCullingTree(kDynamicIBTreeDepth)) return false;
    if (aDynamicIBs[iSubset]) return true;
    // Room for the worst case, in which nothing is culled: all the subset's indices, or one per
    // vertex when it is drawn without an index buffer.
    const uint32 n = s->GetIB() ? s->GetIB()->GetCount() : s->GetVB()->GetVertexCount();
    GFXIndexBuffer* p = nullptr;
    if (!GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 0, n, &p))
    {
        if (p) p->Release();
        return false;
    }
    // The buffer starts with no active index. Since ChooseIB prefers it as soon as it exists, an
    // update must come before the first draw, or there is nothing in it to draw.
    p->SetActiveCount(0);
    aDynamicIBs[iSubset] = p;
    iFlags |= kFlagDynamicIBs;
    return true;
}

// Leaves an empty slot and does not change kFlagDynamicIBs; ChooseIB then goes back to the
// subset's own index buffers.
void GFXMeshInstance::DestroyRuntimeDynamicIB(uint32 iSubset)
{
    if (iSubset >= aDynamicIBs.GetCount() || !aDynamicIBs[iSubset]) return;
    aDynamicIBs[iSubset]->Release();
    aDynamicIBs[iSubset] = nullptr;
}

void GFXMeshInstance::DestroyRuntimeDynamicIBs()
{
    ReleaseAll(aDynamicIBs);
    iFlags &= ~kFlagDynamicIBs;
}

// Refills one culled index buffer from the subset's tree with what the frustum lets through. False
// means that the subset, its tree or the buffer is missing, or that the tree could not fill it.
bool GFXMeshInstance::UpdateRuntimeDynamicIB(uint32 iSubset, const Frustum& oFrustum, const Matrix44& oToObject)
{
    const GFXMeshSubset* s = pMesh ? pMesh->GetSubsetAt(iSubset) : nullptr;
    GFXIndexBuffer* p = GetRuntimeDynamicIB(iSubset);
    // Both the subset's flag and its tree pointer are required, so a tree dropped by welding stops
    // the update instead of being used.
    if (!s || !(s->GetFlags() & GFXMeshSubset::kFlagCullingTree) || !s->GetCullingTree() || !p) return false;
    return s->GetCullingTree()->UpdateIB(p, oFrustum, &oToObject);
}

// Goes on after a failure so that one bad subset does not leave the others with stale indices.
// Empty slots are not failures, and an empty list gives true.
bool GFXMeshInstance::UpdateRuntimeDynamicIBs(const Frustum& oFrustum, const Matrix44& oToObject)
{
    bool bAll = true;
    for (uint32 i = 0; i < aDynamicIBs.GetCount(); i++)
        if (aDynamicIBs[i] && !UpdateRuntimeDynamicIB(i, oFrustum, oToObject)) bAll = false;
    return bAll;
}

// Chooses the index buffer to draw with. The culled one is used only at full detail, since it is
// made from the subset's complete triangles; below 1.0 the subset chooses one for the given
// detail.
GFXIndexBuffer* GFXMeshInstance::ChooseIB(uint32 iSubset, float fDetail) const
{
    const GFXMeshSubset* s = pMesh ? pMesh->GetSubsetAt(iSubset) : nullptr;
    // A culled buffer is only as good as the tree it was filled from: once
    // welding renumbered the vertices it waits for a new tree.
    if (fDetail >= 1.0f && s && s->GetCullingTree())
        if (GFXIndexBuffer* p = GetRuntimeDynamicIB(iSubset)) return p;
    return s ? s->ChooseIB(fDetail) : nullptr;
}

//------------------------------------------------------------------------------
// Overrides
//------------------------------------------------------------------------------
bool GFXMeshInstance::SetupMissingMaterialsOverriddes(uint32 iSubset)
{
    // The same limit as for the other subset lists. It is tested first, which also keeps iSubset +
    // 1 from overflowing.
    if (iSubset >= kMaxSubsetEntries) return false;
    if (iSubset >= aOverrides.GetCount())
    {
        if (!aOverrides.Reserve(iSubset + 1 - aOverrides.GetCount())) return false;
        // Adds all the entries up to and including iSubset, so the index can be used directly as a
        // subset number.
        aOverrides.AddEmpty(iSubset + 1 - aOverrides.GetCount(), true);
    }
    iFlags |= kFlagOverrides;
    return true;
}

// The way in for the override setters: creates the entry if needed. The pointer leads into the
// list, so use it before another call can make the list grow.
GFXMeshInstance::OverriddenParams* GFXMeshInstance::Entry(uint32 iSubset)
{
    return SetupMissingMaterialsOverriddes(iSubset) ? &aOverrides[iSubset] : nullptr;
}

// Read access does not create entries, unlike Entry: a subset without one gives null.
const GFXMeshInstance::OverriddenParams* GFXMeshInstance::GetOverriddenParams(uint32 iSubset) const
{
    return iSubset < aOverrides.GetCount() ? &aOverrides[iSubset] : nullptr;
}

// The entries hold their map sources as plain pointers with a counted reference, so these are
// released before the list is emptied.
void GFXMeshInstance::ClearOverrides()
{
    for (uint32 i = 0; i < aOverrides.GetCount(); i++)
        for (uint32 m = 0; m < kMapCount; m++)
            if (aOverrides[i].aSources[m]) aOverrides[i].aSources[m]->Release();
    aOverrides.RemoveAll();
    iFlags &= ~kFlagOverrides;
}

namespace
{
// With iFlag 0 neither branch changes anything, which lets values without a flag share the same
// setters. The casts are there because the operators work on int. With iFlags 5 and iFlag 4,
// clearing gives 1.
void SetOrClear(uint16& iFlags, uint16 iFlag, bool bSet)
{
    iFlags = bSet ? (uint16)(iFlags | iFlag) : (uint16)(iFlags & ~iFlag);
}
} // namespace

// Stores the colour and lets its alpha decide whether the override is on: alpha 0 switches it off,
// though the colour is still stored. The member pointer selects which of the four colours is
// meant.
bool GFXMeshInstance::SetOverriddenColor(uint32 iSubset, GFXColor OverriddenParams::*pColor, uint16 iFlag,
                                         const GFXColor& c)
{
    OverriddenParams* e = Entry(iSubset);
    if (!e) return false;
    e->*pColor = c;
    SetOrClear(e->iFlags, iFlag, c.GetAlpha() != 0);
    return true;
}

bool GFXMeshInstance::SetOverriddenEmissive(uint32 iSubset, const GFXColor& c)
{
    return SetOverriddenColor(iSubset, &OverriddenParams::cEmissive, kOverrideEmissive, c);
}

bool GFXMeshInstance::SetOverriddenAmbient(uint32 iSubset, const GFXColor& c)
{
    return SetOverriddenColor(iSubset, &OverriddenParams::cAmbient, kOverrideAmbient, c);
}

bool GFXMeshInstance::SetOverriddenDiffuse(uint32 iSubset, const GFXColor& c)
{
    return SetOverriddenColor(iSubset, &OverriddenParams::cDiffuse, kOverrideDiffuse, c);
}

bool GFXMeshInstance::SetOverriddenSpecular(uint32 iSubset, const GFXColor& c)
{
    return SetOverriddenColor(iSubset, &OverriddenParams::cSpecular, kOverrideSpecular, c);
}

// Puts one map source into the subset's entry. A null source removes the override and clears both
// kind and flag.
bool GFXMeshInstance::SetOverriddenMap(uint32 iSubset, OverriddenMap eMap, SourceKind eKind, Resource* pSource)
{
    // Indexed by eMap, so the order must follow the OverriddenMap values.
    static const uint16 aFlags[kMapCount] = {kOverrideBaseMap, kOverrideEffectMap, kOverrideNormalMap,
                                             kOverrideSpecularMap};
    OverriddenParams* e = Entry(iSubset);
    if (!e) return false;
    // Referenced before the old source is released, so that setting the same source twice does not
    // destroy it.
    if (pSource) pSource->AddRef();
    if (e->aSources[eMap]) e->aSources[eMap]->Release();
    e->aSources[eMap] = pSource;
    // The kind must name the source's real class, because GetOverriddenMapTexture casts by it
    // without any further check.
    e->aSourceKinds[eMap] = pSource ? (uint8)eKind : (uint8)kSourceNone;
    SetOrClear(e->iFlags, aFlags[eMap], pSource != nullptr);
    return true;
}

// Defines five overloads per map, one for each kind of source. The overload ties the pointer's
// class to its SourceKind, so callers cannot pass a pair that does not match. Clearing a map needs
// a typed null pointer, as a bare nullptr fits all five overloads equally well.
#define QEL_MESH_INSTANCE_MAP_SETTERS(Name, eMap)                                                            \
    bool GFXMeshInstance::Name(uint32 iSubset, GFXTexture* p)                                                \
    {                                                                                                        \
        return SetOverriddenMap(iSubset, eMap, kSourceTexture, p);                                           \
    }                                                                                                        \
    bool GFXMeshInstance::Name(uint32 iSubset, GFXTextureClip* p)                                            \
    {                                                                                                        \
        return SetOverriddenMap(iSubset, eMap, kSourceTextureClip, p);                                       \
    }                                                                                                        \
    bool GFXMeshInstance::Name(uint32 iSubset, GFXRenderMap* p)                                              \
    {                                                                                                        \
        return SetOverriddenMap(iSubset, eMap, kSourceRenderMap, p);                                         \
    }                                                                                                        \
    bool GFXMeshInstance::Name(uint32 iSubset, MOVMovie* p)                                                  \
    {                                                                                                        \
        return SetOverriddenMap(iSubset, eMap, kSourceMovie, p);                                             \
    }                                                                                                        \
    bool GFXMeshInstance::Name(uint32 iSubset, GFXPixelMap* p)                                               \
    {                                                                                                        \
        return SetOverriddenMap(iSubset, eMap, kSourcePixelMap, p);                                          \
    }
// The four uses give one family of setters per map. Another kind of source needs an overload in
// the macro and a case in GetOverriddenMapTexture.
QEL_MESH_INSTANCE_MAP_SETTERS(SetOverriddenBaseMap, kMapBase)
QEL_MESH_INSTANCE_MAP_SETTERS(SetOverriddenEffectMap, kMapEffect)
QEL_MESH_INSTANCE_MAP_SETTERS(SetOverriddenNormalMap, kMapNormal)
QEL_MESH_INSTANCE_MAP_SETTERS(SetOverriddenSpecularMap, kMapSpecular)
#undef QEL_MESH_INSTANCE_MAP_SETTERS

// A value and its blend weight, both kept in [0, 1]; iFlag (when not 0) says
// whether the blend is felt at all.
bool GFXMeshInstance::SetOverriddenBlend(uint32 iSubset, float OverriddenParams::*pValue,
                                         float OverriddenParams::*pBlend, uint16 iFlag, float fValue, float fBlend)
{
    OverriddenParams* e = Entry(iSubset);
    if (!e) return false;
    // A value of 1.7 with blend 0.5 is stored as 1.0 and 0.5, and the flag is set. With blend 0
    // the value is stored too, but the flag is cleared because it would have no effect.
    e->*pValue = Clamp01(fValue);
    e->*pBlend = Clamp01(fBlend);
    SetOrClear(e->iFlags, iFlag, e->*pBlend > kEpsilon);
    return true;
}

// Uses the 0 to 1 range, unlike the instance's iOpacity, which is a byte.
bool GFXMeshInstance::SetOverriddenOpacity(uint32 iSubset, float fValue, float fBlend)
{
    return SetOverriddenBlend(iSubset, &OverriddenParams::fOpacity, &OverriddenParams::fOpacityBlend,
                              kOverrideOpacity, fValue, fBlend);
}

bool GFXMeshInstance::SetOverriddenAlphaRef(uint32 iSubset, float fValue, float fBlend)
{
    return SetOverriddenBlend(iSubset, &OverriddenParams::fAlphaRef, &OverriddenParams::fAlphaRefBlend,
                              kOverrideAlphaRef, fValue, fBlend);
}

bool GFXMeshInstance::SetOverriddenEffectIntensity(uint32 iSubset, float fValue, float fBlend)
{
    // Passes 0 for the flag: this pair has none, so a reader must look at the blend weight itself.
    return SetOverriddenBlend(iSubset, &OverriddenParams::fEffectIntensity,
                              &OverriddenParams::fEffectIntensityBlend, 0, fValue, fBlend);
}

bool GFXMeshInstance::SetOverriddenNormalMapIntensity(uint32 iSubset, float fValue, float fBlend)
{
    // Has no flag either; a blend of 0 means that the override has no effect.
    return SetOverriddenBlend(iSubset, &OverriddenParams::fNormalMapIntensity,
                              &OverriddenParams::fNormalMapIntensityBlend, 0, fValue, fBlend);
}

// Kept as two bytes instead of floats, so it does not go through SetOverriddenBlend. 0.5 becomes
// 127, and values outside 0 to 1 end at 0 or 255. No flag is set.
bool GFXMeshInstance::SetOverriddenShininess(uint32 iSubset, float fValue, float fBlend)
{
    OverriddenParams* e = Entry(iSubset);
    if (!e) return false;
    e->iShininess = ToByte255(fValue);
    e->iShininessBlend = ToByte255(fBlend);
    return true;
}

// One texture-coordinate change; iFlag (when not 0) follows bOn.
template <typename T>
bool GFXMeshInstance::SetAdditionalUV(uint32 iSubset, T OverriddenParams::*pField, uint16 iFlag, bool bOn,
                                      const T& v)
{
    // The value is stored even when bOn is false, so that a neutral value replaces an earlier one
    // instead of leaving it behind.
    OverriddenParams* e = Entry(iSubset);
    if (!e) return false;
    e->*pField = v;
    SetOrClear(e->iFlags, iFlag, bOn);
    return true;
}

bool GFXMeshInstance::SetAdditionalBaseMapUVOffset(uint32 iSubset, const Vector2& v)
{
    // One changed axis is enough: (0.25, 0) sets the flag, and only an offset near zero on both
    // axes clears it.
    return SetAdditionalUV(iSubset, &OverriddenParams::oBaseMapUVOffset, kOverrideBaseMapUVOffset,
                           !(NearZero(v.x) && NearZero(v.y)), v);
}

bool GFXMeshInstance::SetAdditionalBaseMapUVScale(uint32 iSubset, const Vector2& v)
{
    // Neutral is (1, 1), the value a new entry starts with. (2, 1) sets the flag.
    return SetAdditionalUV(iSubset, &OverriddenParams::oBaseMapUVScale, kOverrideBaseMapUVScale,
                           !(NearOne(v.x) && NearOne(v.y)), v);
}

bool GFXMeshInstance::SetAdditionalBaseMapUVRotation(uint32 iSubset, const Vector3& v)
{
    // Only z decides: (1, 1, 0) is stored but leaves the flag cleared.
    return SetAdditionalUV(iSubset, &OverriddenParams::oBaseMapUVRotation, kOverrideBaseMapUVRotation,
                           !NearZero(v.z), v);
}

bool GFXMeshInstance::SetAdditionalEffectMapUVOffset(uint32 iSubset, const Vector2& v)
{
    // Same rule as for the base map, with the effect map's own field and flag.
    return SetAdditionalUV(iSubset, &OverriddenParams::oEffectMapUVOffset, kOverrideEffectMapUVOffset,
                           !(NearZero(v.x) && NearZero(v.y)), v);
}

bool GFXMeshInstance::SetAdditionalEffectMapUVScale(uint32 iSubset, const Vector2& v)
{
    // Neutral at (1, 1), as for the base map.
    return SetAdditionalUV(iSubset, &OverriddenParams::oEffectMapUVScale, kOverrideEffectMapUVScale,
                           !(NearOne(v.x) && NearOne(v.y)), v);
}

// The effect map's rotation has no flag of its own.
bool GFXMeshInstance::SetAdditionalEffectMapUVRotation(uint32 iSubset, const Vector3& v)
{
    return SetAdditionalUV(iSubset, &OverriddenParams::oEffectMapUVRotation, 0, false, v);
}

// Turns an overridden map into the texture to draw now, whatever kind of source it comes from.
// Null means that there is no override, or that the source has no texture to give. No reference is
// added here.
GFXTexture* GFXMeshInstance::GetOverriddenMapTexture(uint32 iSubset, OverriddenMap eMap, float fTime) const
{
    if (!(iFlags & kFlagOverrides) || iSubset >= aOverrides.GetCount()) return nullptr;
    Resource* p = aOverrides[iSubset].aSources[eMap];
    if (!p) return nullptr;
    // The kind stored by SetOverriddenMap tells which class the Resource pointer really has, which
    // makes the static casts valid. Only a texture clip uses fTime.
    switch (aOverrides[iSubset].aSourceKinds[eMap])
    {
    case kSourceTexture:
        return static_cast<GFXTexture*>(p);
    case kSourceTextureClip:
        return static_cast<GFXTextureClip*>(p)->GetTextureAtTime(fTime);
    case kSourceRenderMap:
        return static_cast<GFXRenderMap*>(p)->GetColorTexture();
    case kSourceMovie:
        return static_cast<MOVMovie*>(p)->GetTexture();
    case kSourcePixelMap:
        return static_cast<GFXPixelMap*>(p)->GetTexture();
    default:
        return nullptr;
    }
}

GFXTexture* GFXMeshInstance::GetOverriddenBaseMapTexture(uint32 iSubset, float fTime) const
{
    return GetOverriddenMapTexture(iSubset, kMapBase, fTime);
}

GFXTexture* GFXMeshInstance::GetOverriddenEffectMapTexture(uint32 iSubset, float fTime) const
{
    return GetOverriddenMapTexture(iSubset, kMapEffect, fTime);
}

GFXTexture* GFXMeshInstance::GetOverriddenNormalMapTexture(uint32 iSubset, float fTime) const
{
    return GetOverriddenMapTexture(iSubset, kMapNormal, fTime);
}

GFXTexture* GFXMeshInstance::GetOverriddenSpecularMapTexture(uint32 iSubset, float fTime) const
{
    return GetOverriddenMapTexture(iSubset, kMapSpecular, fTime);
}

//------------------------------------------------------------------------------
// Whole instance
//------------------------------------------------------------------------------
bool GFXMeshInstance::Copy(const GFXMeshInstance* pOther)
{
    if (!pOther) return false;
    // Without this test the steps below would clear the very lists they are about to copy from.
    if (pOther == this) return true;
    iRenderingOptions = pOther->iRenderingOptions;
    iOpacity = pOther->iOpacity;
    iLightMask = pOther->iLightMask;
    iProjectorMask = pOther->iProjectorMask;
    // Shares the mesh by reference. If it is the same mesh already, the call does nothing, which
    // is why the interleaved buffers are cleared separately further down.
    SetMesh(pOther->pMesh);

    // Lists of different length are rebuilt, because SetMaterial can lengthen a list but not
    // shorten it. Going from 5 materials to 3 slot by slot would leave the last two in place.
    if (aMaterials.GetCount() != pOther->aMaterials.GetCount())
    {
        ClearMaterials();
        if (aMaterials.Reserve(pOther->aMaterials.GetCount()))
        {
            for (uint32 i = 0; i < pOther->aMaterials.GetCount(); i++)
            {
                GFXMaterial* p = pOther->aMaterials[i];
                if (p) p->AddRef();
                aMaterials.Add(p);
            }
            // The same materials give the same counts, so there is no need to count them again.
            iDynShadowCasters = pOther->iDynShadowCasters;
            iDynShadowReceivers = pOther->iDynShadowReceivers;
        }
    }
    else
    {
        // SetMaterial skips slots that already match and keeps the counters right for the others.
        for (uint32 i = 0; i < pOther->aMaterials.GetCount(); i++) SetMaterial(i, pOther->aMaterials[i]);
    }

    // Fresh buffers: the copies are this instance's to edit. What was
    // interleaved from the old ones goes with them.
    ClearRuntimeInterleavedVBs();
    ClearColorVBs();
    if (aColorVBs.Reserve(pOther->aColorVBs.GetCount()))
    {
        for (uint32 i = 0; i < pOther->aColorVBs.GetCount(); i++)
        {
            GFXVertexBuffer* k = pOther->aColorVBs[i];
            GFXVertexBuffer* p = nullptr;
            // The new buffer takes the source's format, usage and count, so the copy below fits it
            // exactly. A failed creation leaves the slot empty.
            if (k && VB::Create(k->GetFormat(), k->GetUsage(), 0, k->GetVertexCount(), &p))
            {
                // The target is locked first and the source only inside it; each lock that
                // succeeds is undone on its own, even when the other one fails. An empty buffer is
                // not locked at all.
                if (p->GetVertexCount() && p->Lock(VB::kLockModeWrite))
                {
                    if (k->Lock(VB::kLockModeRead))
                    {
                        CopyComponent(p->GetLockedData(), *p, k->GetLockedData(), *k, VB::kComponentColor,
                                      VB::kComponentColor, 4, p->GetVertexCount());
                        k->Unlock();
                    }
                    p->Unlock();
                }
            }
            else if (p)
            {
                p->Release();
                p = nullptr;
            }
            // A null is added for an empty slot as well, so the buffers after it keep their subset
            // number.
            aColorVBs.Add(p);
        }
    }
    if (aColorVBs.GetCount()) iFlags |= kFlagColorVBs;

    ClearLightMapVBs();
    if (aLightMapVBs.Reserve(pOther->aLightMapVBs.GetCount()))
    {
        for (uint32 i = 0; i < pOther->aLightMapVBs.GetCount(); i++)
        {
            GFXVertexBuffer* l = pOther->aLightMapVBs[i];
            GFXVertexBuffer* p = nullptr;
            // Handled like the colours, except that CopyRange takes over the whole vertex range
            // without locks here.
            if (l && VB::Create(l->GetFormat(), l->GetUsage(), 0, l->GetVertexCount(), &p))
            {
                if (p->GetVertexCount()) p->CopyRange(l, 0, 0, p->GetVertexCount());
            }
            else if (p)
            {
                p->Release();
                p = nullptr;
            }
            aLightMapVBs.Add(p);
        }
    }
    if (aLightMapVBs.GetCount()) iFlags |= kFlagLightMapVBs;
    return true;
}

// Removes baked data that the materials do not use. Without a material a subset keeps neither
// colours nor light-map coordinates. Vertex pre-lighting needs the colour bytes, vertex opacity
// the alpha byte, and a pre-lit light-mapped material its coordinates. It works on the instance
// itself, so what is dropped is gone for the caller too.
void GFXMeshInstance::Optimize()
{
    // Without a mesh there are no subsets to judge the buffers by, so they are all kept.
    if (!pMesh) return;
    for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
    {
        const GFXMaterial* m = GetMaterial(s);
        const uint32 iFlags1 = m ? m->GetMaterialFlags() : 0;
        const bool bNeedsVertexAlpha =
            m && ((m->GetMaterialFlags2() & GFXMaterial::kFlag2VertexAlphaOpacity) || m->GetTextureEffectType() == 3);
        const bool bPreLit = (iFlags1 & GFXMaterial::kFlagPreLightingReceiver) != 0;
        const bool bLightMapped = (iFlags1 & GFXMaterial::kFlagPreLightingLightMap) != 0;
        // A light-mapped material takes its light from the texture, so its vertex colours do not
        // count as lighting.
        const bool bVertexPreLit = bPreLit && !bLightMapped;

        if (GFXVertexBuffer* k = GetColorVB(s))
        {
            const GFXVertexBuffer* v = SubsetVB(pMesh, s);
            const uint32 n = v ? v->GetVertexCount() : 0;
            // With another vertex count the colours do not belong to these vertices. A subset
            // without a vertex buffer counts as 0.
            if (k->GetVertexCount() != n)
                DropBakedVB(aColorVBs, s);
            else if (!bVertexPreLit)
            {
                // Not lit by its vertices: if alpha is needed, the buffer stays with its colour
                // set to 0, otherwise it goes. When the colours are needed but alpha is not, alpha
                // is set to 255; when both are needed, nothing changes.
                if (bNeedsVertexAlpha)
                    ClearColorVBColor(s);
                else
                    DropBakedVB(aColorVBs, s);
            }
            else if (!bNeedsVertexAlpha)
                ClearColorVBAlpha(s);
        }
        if (!(bPreLit && bLightMapped)) DropBakedVB(aLightMapVBs, s);
    }
    // DropBakedVB leaves empty slots and the flags behind, so both lists are searched for a
    // remaining buffer. The search covers the full lists, including entries past the mesh's last
    // subset.
    bool bAnyColor = false, bAnyLightMap = false;
    for (uint32 i = 0; i < aColorVBs.GetCount(); i++) bAnyColor = bAnyColor || aColorVBs[i];
    for (uint32 i = 0; i < aLightMapVBs.GetCount(); i++) bAnyLightMap = bAnyLightMap || aLightMapVBs[i];
    if (!bAnyColor) ClearColorVBs();
    if (!bAnyLightMap)
    {
        ClearLightMapVBs();
        // Without any light-map coordinates the texture cannot be applied, so its reference is
        // given up as well.
        if (pLightMapTexture) pLightMapTexture->Release();
        pLightMapTexture = nullptr;
    }
}

// Writes a count, then per slot a 0 or the marker followed by the buffer. LoadBakedVBs reads the
// same sequence. Empty slots are written too, because the position in the list is the subset
// number.
bool GFXMeshInstance::SaveBakedVBs(File& oFile, const Array<GFXVertexBuffer*>& a, const char* pFailure)
{
    oFile.BeginWriteSection();
    oFile << a.GetCount();
    for (uint32 i = 0; i < a.GetCount(); i++)
    {
        if (!a[i])
        {
            oFile << (uint8)0;
            continue;
        }
        oFile << kMarkerPresent;
        if (!a[i]->Save(oFile))
        {
            Log::Warning(kLog, pFailure);
            // The section is closed on failure as well, so that what is written next does not end
            // up inside it.
            oFile.EndWriteSection();
            return false;
        }
    }
    oFile.EndWriteSection();
    return true;
}

// Writes the instance in the order Load reads it for the newest records. It is not a read-only
// step: Optimize may drop baked data, and lists longer than the mesh are cut.
bool GFXMeshInstance::Save(File& oFile)
{
    Optimize();
    oFile << iRenderingOptions << iOpacity << iLightMask << iProjectorMask;

    oFile.BeginWriteSection();
    // Only a persistent mesh is written by name; otherwise the name is empty, and Load then leaves
    // the instance without a mesh.
    const bool bNamed = pMesh && pMesh->HasFlags(Resource::kFlagPersistent);
    oFile << (bNamed ? pMesh->GetNameForSave() : String());
    oFile.EndWriteSection();

    if (pMesh)
    {
        const uint32 n = pMesh->GetSubsetCount();
        // Counted out before CutTo releases them. With 5 materials and 3 subsets, entries 3 and 4
        // are counted out and then cut.
        for (uint32 i = n; i < aMaterials.GetCount(); i++) CountMaterial(aMaterials[i], -1);
        CutTo(aMaterials, n);
        CutTo(aColorVBs, n);
        CutTo(aLightMapVBs, n);
    }

    oFile.BeginWriteSection();
    oFile << aMaterials.GetCount();
    for (uint32 i = 0; i < aMaterials.GetCount(); i++)
    {
        const String sName = aMaterials[i] ? aMaterials[i]->GetNameForSave() : String();
        // A material without a name to save could not be found again, so its slot is written as
        // empty.
        if (sName.IsEmpty())
            oFile << (uint8)0;
        else
            oFile << kMarkerPresent << sName;
    }
    oFile.EndWriteSection();

    SaveBakedVBs(oFile, aColorVBs, "Could not save mesh instance vertex colors.");
    SaveBakedVBs(oFile, aLightMapVBs, "Could not save mesh instance lightmap UVs.");
    return true;
}

void GFXMeshInstance::LoadMaterials(File& oFile)
{
    ReadSection oSection(oFile);
    uint32 iCount = 0;
    oFile >> iCount;
    // Limits the count before memory is reserved for it, so a damaged count cannot ask for a huge
    // list.
    iCount = BoundCount(iCount, oSection.Left());
    aMaterials.Reserve(iCount);
    ResourceFactory* pFactory = Resource::GetFactory();
    // Also stops when the section runs out. An unusable entry still adds an empty slot, so the
    // materials after it keep their subset number.
    for (uint32 i = 0; i < iCount && oSection.Left(); i++)
    {
        uint8 iMarker = 0;
        oFile >> iMarker;
        GFXMaterial* pMaterial = nullptr;
        if (iMarker == kMarkerPresent)
        {
            String sName;
            oFile >> sName;
            if (sName.IsEmpty())
                Log::Warning(kLog, "Null material name, discarding it.");
            else
            {
                // The name is looked up with the current pack name in front, as records store only
                // the material's own name.
                Resource* p = pFactory ? pFactory->GetResource(Resource::kTypeMaterial,
                                                               Kernel::GetInstance()->GetPackName() + sName)
                                       : nullptr;
                if (p && p->GetType() == Resource::kTypeMaterial)
                    pMaterial = static_cast<GFXMaterial*>(p);
                else
                {
                    // A resource of another type came with a reference as well, which must be
                    // given back.
                    if (p) p->Release();
                    Log::WarningF(kLog, "Invalid material '%s', discarding it.", sName.GetBuffer());
                }
            }
        }
        // The list holds the factory's reference.
        if (aMaterials.Add(pMaterial) < 0)
        {
            // The list did not take the reference, so it is returned here and reading stops.
            if (pMaterial) pMaterial->Release();
            break;
        }
        CountMaterial(pMaterial, 1);
    }
}

// Reads a list written by SaveBakedVBs. iEnd is passed in because the oldest records have no
// section around the list, and then the end of the file is the bound. pLoadEntry takes over the
// empty buffer it is given: it returns it filled, or releases it and returns null.
void GFXMeshInstance::LoadBakedVBs(File& oFile, uint32 iEnd, Array<GFXVertexBuffer*>& a, uint8 iFlag,
                                   GFXVertexBuffer* (GFXMeshInstance::*pLoadEntry)(File&, GFXVertexBuffer*, uint32))
{
    uint32 iCount = 0;
    oFile >> iCount;
    iCount = BoundCount(iCount, iEnd > oFile.GetCursor() ? iEnd - oFile.GetCursor() : 0);
    a.Reserve(iCount);
    for (uint32 i = 0; i < iCount && oFile.GetCursor() < oFile.GetSize(); i++)
    {
        uint8 iMarker = 0;
        oFile >> iMarker;
        GFXVertexBuffer* p = nullptr;
        // An empty slot, a buffer that could not be created and one that was discarded all end up
        // as null in the list.
        if (iMarker == kMarkerPresent && VB::CreateEmpty(&p)) p = (this->*pLoadEntry)(oFile, p, i);
        if (a.Add(p) < 0)
        {
            if (p) p->Release();
            break;
        }
        // Raised with the first entry, even an empty one. Readers still have to test the buffer
        // they get.
        iFlags |= iFlag;
    }
}

// Loads one colour buffer and checks it against subset i. It owns p: on failure it releases it and
// returns null. Without a mesh there is no count to check, so the buffer is kept as read, and a
// later build leaves it out if the counts differ.
GFXVertexBuffer* GFXMeshInstance::LoadColorVB(File& oFile, GFXVertexBuffer* p, uint32 i)
{
    const GFXVertexBuffer* v = SubsetVB(pMesh, i);
    const uint32 n = v ? v->GetVertexCount() : 0;
    if (!p->Load(oFile))
    {
        p->Release();
        Log::WarningF(kLog, "Could not load mesh instance vertex colors (%s.msh)", MeshName(pMesh));
        return nullptr;
    }
    if ((pMesh && i >= pMesh->GetSubsetCount()) || !p->HasComponent(VB::kComponentColor))
    {
        // A layout without colours would be saved as a buffer of vertices
        // without bytes, which no record can hold.
        p->Release();
        Log::WarningF(kLog, "Invalid mesh instance vertex colors : discarded (%s.msh)", MeshName(pMesh));
        return nullptr;
    }
    if (pMesh && p->GetVertexCount() != n)
    {
        // A buffer that cannot take the subset's count is not kept: drawing
        // would read past it.
        if (p->Resize(n))
        {
            Log::WarningF(kLog, "Invalid mesh instance vertex colors : fixed (%s.msh)", MeshName(pMesh));
            return p;
        }
        p->Release();
        Log::WarningF(kLog, "Invalid mesh instance vertex colors : discarded (%s.msh)", MeshName(pMesh));
        return nullptr;
    }
    return p;
}

// Stricter than LoadColorVB: a wrong vertex count is not repaired by resizing, the buffer is
// discarded. It owns p in the same way.
GFXVertexBuffer* GFXMeshInstance::LoadLightMapVB(File& oFile, GFXVertexBuffer* p, uint32 i)
{
    // Coordinates for other vertices than the subset's would be read past
    // their end when the instance is drawn; a layout without coordinates has
    // nothing to draw or save.
    const GFXVertexBuffer* v = SubsetVB(pMesh, i);
    if (!p->Load(oFile))
    {
        Log::Warning(kLog, "Could not load mesh instance lightmap UVs.");
        p->Release();
        return nullptr;
    }
    if (!p->HasComponent(VB::kComponentTexCoord0) ||
        (pMesh && (i >= pMesh->GetSubsetCount() || p->GetVertexCount() != (v ? v->GetVertexCount() : 0))))
    {
        p->Release();
        Log::WarningF(kLog, "Invalid mesh instance lightmap UVs : discarded (%s.msh)", MeshName(pMesh));
        return nullptr;
    }
    return p;
}

// Reads a record of any version. The version tests decide which fields exist, and each stored
// field must be read even when it is unused, or all that follows is read from the wrong place. A
// missing mesh, material or buffer is logged and left empty, and loading goes on.
bool GFXMeshInstance::Load(File& oFile, uint32 iVersion)
{
    if (iVersion >= 2)
    {
        oFile >> iRenderingOptions;
        // Records before version 33 keep only the two billboard options; their other bits are
        // cleared.
        if (iVersion < 33) iRenderingOptions &= (kRenderingOptionPointBillboard | kRenderingOptionAxisBillboard);
    }
    if (iVersion == 9 || iVersion == 10)
    {
        float fOpacity = 0.0f, fSkipped = 0.0f;
        oFile >> fOpacity >> fSkipped;
        // Versions 9 and 10 store opacity as a float, so 0.5 becomes the byte 127. The second
        // float is read only to step over it.
        iOpacity = ToByte255(Clamp01(fOpacity));
    }
    if (iVersion >= 11) oFile >> iOpacity;
    uint8 iSkipped = 0;
    // Versions 11 to 13 have two more bytes here and version 14 has one. They are not used.
    if (iVersion >= 11 && iVersion <= 13) oFile >> iSkipped >> iSkipped;
    if (iVersion == 14) oFile >> iSkipped;
    // For older records the two masks keep the value the instance already has.
    if (iVersion >= 46) oFile >> iLightMask;
    if (iVersion >= 48) oFile >> iProjectorMask;

    String sMesh;
    if (iVersion >= 5)
    {
        ReadSection oSection(oFile);
        oFile >> sMesh;
    }
    GFXMesh* pFound = nullptr;
    if (sMesh.IsEmpty())
        Log::Warning(kLog, "Trying to load a mesh instance with empty mesh name");
    else
    {
        ResourceFactory* pFactory = Resource::GetFactory();
        Resource* p =
            pFactory ? pFactory->GetResource(Resource::kTypeMesh, Kernel::GetInstance()->GetPackName() + sMesh) : nullptr;
        if (p && p->GetType() == Resource::kTypeMesh)
            pFound = static_cast<GFXMesh*>(p);
        else
        {
            if (p) p->Release();
            Log::Warning(kLog, "Trying to load a mesh instance with unknown mesh name");
        }
    }
    // Comes before the baked lists, whose loaders compare vertex counts with this mesh. A null is
    // passed on too, so that a reloaded instance does not keep its old mesh.
    SetMesh(pFound);
    // SetMesh has added its own reference, so the one from the factory is given back.
    if (pFound) pFound->Release();
    // The baked buffers change: what was interleaved from them goes.
    ClearRuntimeInterleavedVBs();

    ClearMaterials();
    // Materials come before the step for old records further down, which changes their flags, and
    // before Optimize, which reads them.
    if (iVersion >= 4) LoadMaterials(oFile);
    ClearColorVBs();
    if (iVersion >= 4)
    {
        ReadSection oSection(oFile);
        LoadBakedVBs(oFile, oSection.iEnd, aColorVBs, kFlagColorVBs, &GFXMeshInstance::LoadColorVB);
    }
    else
        LoadBakedVBs(oFile, oFile.GetSize(), aColorVBs, kFlagColorVBs, &GFXMeshInstance::LoadColorVB);
    ClearLightMapVBs();
    if (iVersion >= 23)
    {
        ReadSection oSection(oFile);
        LoadBakedVBs(oFile, oSection.iEnd, aLightMapVBs, kFlagLightMapVBs, &GFXMeshInstance::LoadLightMapVB);
    }

    if (iVersion <= 23)
    {
        // Older records baked lighting into vertex colours without saying so
        // in the material: a material whose colours hold light becomes a
        // vertex-pre-lit receiver.
        const uint32 n = pMesh ? pMesh->GetSubsetCount() : 0;
        for (uint32 s = 0; s < n; s++)
        {
            GFXVertexBuffer* k = GetColorVB(s);
            GFXMaterial* m = GetMaterial(s);
            // A subset lacking colours or a material has nothing to convert, and a material that
            // receives dynamic lighting is left as it is.
            if (!k || !m || (m->GetMaterialFlags() & GFXMaterial::kFlagDynLightingReceiver)) continue;
            bool bHasColor = false, bHasAlpha = false;
            k->AnalyzeColorValues(bHasColor, bHasAlpha);
            // Buffers that hold only alpha serve opacity, not lighting, so they do not turn the
            // material into a receiver.
            if (!bHasColor) continue;
            // This changes the material itself, so other users of the same material see it too.
            // Marking it modified records that it differs from what was loaded.
            m->SetPreLightingReceiver(true);
            m->SetPreLightingType(GFXMaterial::kPreLightingTypeVertex);
            m->SetModified(true);
        }
        // Must follow the conversion: before it these materials do not count as pre-lit, and their
        // colours would be dropped as unused.
        Optimize();
    }

    const GFXDevice* pDevice = Device();
    // With this device option the merged buffers are built during loading instead of at the first
    // draw. The returned pointers are not needed, since the buffers stay cached in the list.
    if (pMesh && pDevice && pDevice->bMeshInstanceOption)
        for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++) GetRuntimeInterleavedVB(s);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
