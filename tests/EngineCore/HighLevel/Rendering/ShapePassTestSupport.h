// Test side of the shape-pass tests: the camera-pass fixture with real
// geometry from the engine's mesh generator (boxes and quads), unlit
// materials of one colour, and the pixels of a drawn frame.
#pragma once

#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <cstdlib>

namespace QelTest
{

class ShapePassTest : public CameraPassTest
{
protected:
    // A mesh of one subset filled by the generator.
    template <typename F>
    GFXMesh* NewGenerated(F&& fill)
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        if (!pMesh) return nullptr;
        aResources.push_back(pMesh);
        GFXMeshSubset* pSubset = pMesh->CreateSubset();
        EXPECT_NE(nullptr, pSubset);
        if (!pSubset) return pMesh;
        EXPECT_TRUE(fill(pSubset));
        pMesh->ComputeBoundingVolumes();
        return pMesh;
    }
    // A box of 24 vertices round the origin.
    GFXMesh* NewBox(const Vector3& vSize)
    {
        return NewGenerated([&](GFXMeshSubset* p) {
            return GFXMeshGenerator::GetInstance()->GenerateBox(p, vSize, Vector3(0, 0, 0));
        });
    }
    // A square of side a in the object's XY plane, facing +Z, in cells of
    // the side given (one cell by default).
    GFXMesh* NewQuad(float a, float fCell = 0.0f)
    {
        return NewGenerated([&](GFXMeshSubset* p) {
            return GFXMeshGenerator::GetInstance()->GeneratePlane(p, Vector3(0, 0, 0), Vector3(1, 0, 0),
                                                                  Vector3(0, 1, 0), a, a, fCell > 0.0f ? fCell : a);
        });
    }
    // A material that shows its colour whatever lights it: emissive only,
    // seen from both sides.
    GFXMaterial* NewUnlit(uint32 iRGB, uint8 iOpacity = 255)
    {
        GFXMaterial* p = NewMaterial();
        if (!p) return nullptr;
        p->cEmissive = GFXColor((iRGB << 8) | 0xFFu);
        p->cAmbient = p->cDiffuse = p->cSpecular = GFXColor(0x000000FFu);
        p->iOpacity = iOpacity;
        p->SetDoubleSided(true);
        return p;
    }
    // A material that shows only what dynamic lights give it.
    GFXMaterial* NewLit()
    {
        GFXMaterial* p = NewMaterial();
        if (!p) return nullptr;
        p->cEmissive = p->cAmbient = p->cSpecular = GFXColor(0x000000FFu);
        p->cDiffuse = GFXColor(0xFFFFFFFFu);
        p->SetDynLightingReceiver(true);
        p->SetDoubleSided(true);
        return p;
    }

    // The pixel at (x, y) of the last frame as 0xRRGGBB.
    static uint32 Pixel(int x, int y)
    {
        unsigned char a[4];
        OffscreenGL::ReadPixel(x, y, a);
        return ((uint32)a[0] << 16) | ((uint32)a[1] << 8) | a[2];
    }
    // The largest channel difference between two colours.
    static int Distance(uint32 a, uint32 b)
    {
        int d = 0;
        for (int s = 0; s < 24; s += 8)
        {
            const int c = std::abs((int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF));
            d = c > d ? c : d;
        }
        return d;
    }
};

} // namespace QelTest
