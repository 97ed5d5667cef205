//------------------------------------------------------------------------------
// The shape part of an object (type bit 0x10): the object's visible geometry,
// at most one mesh instance (a mesh with the object's own materials, colours
// and pose) and colour curves drawn as line strips. It gives the object its
// box, answers ray queries against the mesh's triangles and lists what the
// mesh and its materials refer to.
//
// Ray queries take a segment in global space and answer squared global
// distances from its origin: the segment is taken once into the object's
// space, the mesh searches there, and only the hits come back.
//
// The shape section of the object record:
//   shape flags      uint8    from record version 29; 0x02 an instance
//                             record follows, 0x04 the shape had curves
//                             (curves are never stored)
//   mesh instance    record   with flag 0x02
// Records of version 28 and before hold an instance and no flags byte.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"

namespace Torvane
{
namespace EngineCore
{

class GFXMesh;
class GFXMeshInstance;
class Ray3;

class ObjectShapeAttributes : public ObjectAttributes
{
public:
    enum Flag : uint8
    {
        kFlagHasMeshInstance = 0x02,
        kFlagHasCurves = 0x04,
    };

    ObjectShapeAttributes();
    ~ObjectShapeAttributes() override;

    uint8 GetFlags() const { return iFlags; }

    //--------------------------------------------------------------------------
    // Mesh instance
    //--------------------------------------------------------------------------
    // A new instance of the mesh (which may be null) in place of any
    // former one; false when it cannot be made, the part then having none.
    bool CreateMeshInstance(GFXMesh* pMesh);
    void DestroyMeshInstance();
    // Copies the source's instance, making one first when needed; a null
    // source changes nothing.
    bool CopyMeshInstance(const GFXMeshInstance* pSource);
    // Leaves the instance without mesh, materials or vertex colours.
    void ResetMeshInstance();
    GFXMeshInstance* GetMeshInstance() const { return pMeshInstance; }

    //--------------------------------------------------------------------------
    // Curves, held in the list itself
    //--------------------------------------------------------------------------
    // A new curve at the end; null when the list cannot grow.
    GFXCurve* AddCurve();
    // Nothing for an index at or past the count.
    void RemoveCurveAt(uint32 iIndex);
    uint32 GetCurveCount() const { return aCurves.GetCount(); }
    GFXCurve& GetCurveAt(uint32 i) { return aCurves[i]; }
    const GFXCurve& GetCurveAt(uint32 i) const { return aCurves[i]; }

    //--------------------------------------------------------------------------
    // Ray queries (a global segment; squared global distances)
    //--------------------------------------------------------------------------
    // Every hit triangle: its subset, and with the optional lists its
    // distance and triangle (first index / 3). Without both lists only the
    // first hit of each subset. False without a mesh or a hit. Without
    // bCull the triangles' backs are met too.
    bool SearchIntersectingMeshSubsets(const Ray3& oRay, Array<uint32>& aSubsets, Array<float>* pDistances,
                                       Array<uint32>* pTriangles, bool bCull = true) const;
    // The nearest hit; of hits at one distance, the first found.
    bool SearchNearestIntersectingMeshSubset(const Ray3& oRay, uint32& iSubset, float* pDistance,
                                             uint32* pTriangle, bool bCull = true) const;

    //--------------------------------------------------------------------------
    // Part operations
    //--------------------------------------------------------------------------
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;
    // The source's instance; curves are not copied, and an instance of this
    // part stays when the source has none.
    bool Copy(const Object* pSource) override;
    // The mesh, its skeleton and each subset's material with what the
    // material refers to.
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bSkipModel) const override;
    // A skinned mesh goes back to its skeleton's first pose.
    void OnObjectReinit() override;
    // The global box of the mesh (with its joints) and the curves; a zero
    // box and false with neither.
    bool ComputeBoundingBox(Box& oBox) const override;

private:
    uint8 iFlags;
    GFXMeshInstance* pMeshInstance;
    Array<GFXCurve> aCurves;
};

} // namespace EngineCore
} // namespace Torvane
