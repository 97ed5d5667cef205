//------------------------------------------------------------------------------
// Procedural geometry written into mesh subsets or meshes: boxes, sphere,
// cylinder, cone, disk, circle, planes, a sky-box cube, a height-map terrain,
// a distorted grid, and editor gizmos. One vertex per triangle corner in
// format 1, then normals, an index buffer and welding. The single instance
// reports the progress of height-map generation. Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class GFXMesh;
class GFXMeshSubset;

class GFXMeshGenerator : public ProgressData
{
public:
    static GFXMeshGenerator* GetInstance() { return &oTheMeshGenerator; }

    bool GenerateLine(GFXMeshSubset* pSubset, float fUnused);
    bool GenerateBoxCorners(GFXMeshSubset* pSubset, const Vector3& vSize, const Vector3& vCenter);
    bool GenerateBox(GFXMeshSubset* pSubset, const Vector3& vSize, const Vector3& vCenter);
    bool GenerateVRCube(GFXMesh* pMesh, const Vector3& vSize);
    bool GenerateDisk(GFXMeshSubset* pSubset, float fRadius);
    bool GenerateCircle(GFXMeshSubset* pSubset, float fRadius);
    bool GenerateSphere(GFXMeshSubset* pSubset, const Vector3& vCenter, float fRadius, uint8 iSegments);
    bool GenerateCylinder(GFXMeshSubset* pSubset, float fRadius, float fHeight, const Vector3& vAxis,
                          const Vector3& vBase, uint8 iSegments, uint8 iRings, bool bBottomCap, bool bTopCap);
    bool GenerateCone(GFXMeshSubset* pSubset, float fRadius, float fHeight, const Vector3& vAxis, const Vector3& vBase,
                      uint8 iSegments, uint8 iRings, bool bBaseCap);
    bool GeneratePlane(GFXMeshSubset* pSubset, const Vector3& vCenter, const Vector3& vU, const Vector3& vV,
                       float fSizeU, float fSizeV, float fCellSize);
    bool GenerateQuad(GFXMesh* pMesh);
    bool GeneratePerspectiveCorrectionPlane(GFXMesh* pMesh);
    // Samples: one byte per cell, w per row, d rows.
    bool GenerateHeightMap(GFXMesh* pMesh, const Vector3& vScale, uint32 iWidth, uint32 iDepth, const uint8* pSamples,
                           uint32 iTileSize);
    bool GenerateCameraGizmo(GFXMesh* pMesh);

    GFXMeshGenerator() {}
    ~GFXMeshGenerator() override {}

private:
    static GFXMeshGenerator oTheMeshGenerator;
};

} // namespace EngineCore
} // namespace Torvane
