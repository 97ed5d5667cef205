//------------------------------------------------------------------------------
// The mesh resource ("msh", file version 9): the shared geometry of shape
// objects. An ordered list of subsets, a bounding box and sphere over all of
// them, and an optional link to a skeleton for skinned meshes; ray and box
// searches over its triangles. Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class GFXMeshSubset;
class GFXSkeleton;
class Ray3;

class GFXMesh : public Resource
{
public:
    static constexpr uint8 kFileVersion = 9;

    enum Flag : uint32
    {
        // A skeleton is linked.
        kFlagSkinned = 0x1,
    };

    GFXMesh();
    ~GFXMesh() override;

    static bool Create(GFXMesh** ppMesh);
    void Release() override;
    uint32 ComputeDeviceMemoryUsed() override;
    uint32 ComputeSystemMemoryUsed() override;
    bool Load() override;
    bool Reload() override;
    bool Save() override;

    uint32 GetMeshFlags() const { return iMeshFlags; }
    void SetMeshFlags(uint32 i) { iMeshFlags = i; }
    const Sphere& GetBoundingSphere() const { return oBoundingSphere; }
    const Box& GetBoundingBox() const { return oBoundingBox; }
    uint32 GetSubsetCount() const { return aSubsets.GetCount(); }
    GFXMeshSubset* GetSubsetAt(uint32 i) const { return i < aSubsets.GetCount() ? aSubsets[i] : nullptr; }
    // The linked skeleton, null when none.
    GFXSkeleton* GetSkeleton() const { return pSkeleton; }

    GFXMeshSubset* CreateSubset();
    void DestroySubsetAt(uint32 iIndex);
    void DestroyAllSubsets();
    // A skeleton or null; the mesh keeps a reference and maps every subset's
    // joints onto the skeleton's joint table.
    void SetSkeleton(GFXSkeleton* pNewSkeleton);
    void ComputeBoundingVolumes();
    bool Copy(const GFXMesh* pOther);
    bool Optimize();
    bool AverageNormals();
    bool ComputeAverageNormals();
    bool ComputeNormals();
    bool ComputeTexCoordsCylindrical(float f);
    bool ComputeTexCoordsSpherical(float f);
    bool ComputeTexCoordsPlanar(float f);
    bool ComputeTexCoordsCubic(float f);
    // Distances are the ray's hit distances; triangles the first index / 3.
    // Without bCull the triangles' backs are met too.
    bool SearchIntersectingSubsets(const Ray3& oRay, Array<uint32>& aSubsets, Array<float>* pDistances,
                                   Array<uint32>* pTriangles, bool bCull = true) const;
    // Appends the three positions of every triangle that overlaps the box.
    bool SearchIntersectingTriangles(const Box& oBox, Array<Vector3>& aPositions) const;

private:
    template <typename F>
    bool ForEachSubset(F&& fn);

    uint32 iMeshFlags;
    Sphere oBoundingSphere;
    Box oBoundingBox;
    Array<GFXMeshSubset*> aSubsets;
    GFXSkeleton* pSkeleton;
};

} // namespace EngineCore
} // namespace Torvane
