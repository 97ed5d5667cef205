// The shape passes in the offscreen ES 1.1 context, checked by the pixels
// they leave: the nearer of two opaque boxes, transparent quads blended back
// to front, point lights that do or do not reach a quad, a point billboard
// turned to a moved camera, the level of detail a screen size picks, a later
// entry of one material drawn with its own inputs; the device inputs every
// pass leaves reset, whatever the display mode; and the
// screen-size fades of the specular colour and of normal mapping.
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/ShapePassTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Adds counts of lit pixels to the shared shape-pass fixture. Both counts read a 64 x 64 image and
// compare with zero, so they mean something only in tests whose scene background is black.
class RendererShapesTest : public QelTest::ShapePassTest
{
protected:
    // Lit pixels (not the black background) of row y, or of column x when
    // bColumn.
    static int LitAlong(int i, bool bColumn)
    {
        // This is a count, not an extent: a hole in the shape lowers it, and two separate shapes
        // on the line add up.
        int n = 0;
        for (int k = 0; k < 64; k++)
            if ((bColumn ? Pixel(i, k) : Pixel(k, i)) != 0) n++;
        return n;
    }
    static int LitPixels()
    {
        int n = 0;
        for (int y = 0; y < 64; y++) n += LitAlong(y, false);
        return n;
    }
};

//------------------------------------------------------------------------------
// Pixels
//------------------------------------------------------------------------------
TEST_F(RendererShapesTest, TheNearerOfTwoOpaqueBoxesWins)
{
    // Whichever the queue draws first, depth keeps the nearer box in front.
    const struct
    {
        // The camera looks down -z, so the less negative depth is the nearer one.
        float fRedZ, fGreenZ;
        uint32 iExpected;
    } aCases[] = {{-4.0f, -8.0f, 0xFF0000}, {-8.0f, -4.0f, 0x00FF00}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.iExpected == 0xFF0000 ? "red nearer" : "green nearer");
        // Each case gets its own scene, so the boxes of the case before cannot cover the pixel
        // read here.
        Scene* s = NewScene();
        ASSERT_NE(nullptr, s);
        // Colours are given as RGBA bytes but read back as RGB, so this opaque blue would show as
        // 0x0000FF if neither box were drawn.
        s->SetBackgroundColor(GFXColor(0x0000FFFFu));
        GFXMesh* pBox = NewBox(Vector3(2, 2, 2));
        // Red is added first in both cases while the depths swap, so a result that followed the
        // order of adding would fail one of the two.
        AddShape(s, Vector3(0, 0, c.fRedZ), pBox, NewUnlit(0xFF0000));
        AddShape(s, Vector3(0, 0, c.fGreenZ), pBox, NewUnlit(0x00FF00));
        Frame(s);
        EXPECT_LE(Distance(c.iExpected, Pixel(32, 32)), 1) << std::hex << Pixel(32, 32);
    }
}

// Draws stacks of quads, works out the same blend in floating point, and compares the two at the
// centre pixel.
TEST_F(RendererShapesTest, TransparentQuadsBlendBackToFrontToTheAnalyticColour)
{
    // Full or empty channels: the device doubles the emissive colours of
    // its unlit draws (0x80 shows as 0xFF).
    struct Quad
    {
        // The colour has no alpha byte; the opacity comes from the two fields below, which
        // multiply.
        uint32 iRGB;
        uint8 iMaterialOpacity, iInstanceOpacity;
        float z;
    };
    const struct
    {
        const char* pName;
        std::vector<Quad> aQuads;
    } aCases[] = {
        // Listed nearest first: the queue must turn them round.
        {"three half-transparent quads",
         {{0xFF0000, 128, 255, -3.0f}, {0x00FF00, 128, 255, -4.0f}, {0x0000FF, 128, 255, -5.0f}}},
        {"opacities of the material and the instance together",
         {{0xFFFFFF, 200, 100, -3.0f}, {0xFFFF00, 255, 128, -6.0f}}},
        {"instance opacity 254", {{0x00FF00, 255, 254, -4.0f}}},

    };
    const uint32 iBackground = 0x204060;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        Scene* s = NewScene();
        ASSERT_NE(nullptr, s);
        s->SetBackgroundColor(GFXColor((iBackground << 8) | 0xFF));
        GFXMesh* pQuad = NewQuad(4.0f);
        // The mesh is shared, but material and instance opacity belong to each quad, so the two
        // factors can differ within a stack.
        for (const Quad& q : c.aQuads)
            Instance(AddShape(s, Vector3(0, 0, q.z), pQuad, NewUnlit(q.iRGB, q.iMaterialOpacity))).iOpacity =
                q.iInstanceOpacity;
        Frame(s);
        // The colour alone could not tell that opacity 254 was blended: over this background it
        // gives about 0x00FE00, within the tolerance of an opaque 0x00FF00. The queue count shows
        // that the quad was really treated as transparent.
        ASSERT_EQ(c.aQuads.size(), Count(*pRenderer, Renderer::kQueueTransparentShapes));

        std::vector<Quad> aFarFirst = c.aQuads;
        // Depths are negative ahead of the camera, so ascending z puts the farthest quad first.
        std::sort(aFarFirst.begin(), aFarFirst.end(), [](const Quad& a, const Quad& b) { return a.z < b.z; });
        // The sum starts from the background and stays in floating point, so rounding happens
        // once, at the end.
        float aColor[3] = {(float)(iBackground >> 16), (float)((iBackground >> 8) & 0xFF),
                           (float)(iBackground & 0xFF)};
        // For the three half-transparent quads, a is 128/255, about 0.502. From the background
        // (32, 64, 96), blue gives (15.9, 31.9, 175.8), green then gives (7.9, 143.9, 87.6), and
        // red last gives (132.0, 71.7, 43.6), which rounds to 0x84482C. Drawn in the listed order,
        // blue would dominate instead.
        for (const Quad& q : aFarFirst)
        {
            const float a = q.iMaterialOpacity / 255.0f * q.iInstanceOpacity / 255.0f;
            for (int k = 0; k < 3; k++)
                aColor[k] = (float)((q.iRGB >> (16 - 8 * k)) & 0xFF) * a + aColor[k] * (1.0f - a);
        }
        const uint32 iExpected = ((uint32)std::lround(aColor[0]) << 16) | ((uint32)std::lround(aColor[1]) << 8) |
                                 (uint32)std::lround(aColor[2]);
        // The device may round to 8 bits after every quad, while the expected value is rounded
        // once; the tolerance of 2 covers that difference.
        EXPECT_LE(Distance(iExpected, Pixel(32, 32)), 2)
            << std::hex << "expected " << iExpected << ", drew " << Pixel(32, 32);
    }
}

// Moves one point light about a fixed quad and looks only at the centre pixel. The cases separate
// the coarse test of sphere against sphere from the finer one against the planes of the subset's
// box.
TEST_F(RendererShapesTest, APointLightLightsAQuadOnlyWithinItsRangeAndTheSubsetBox)
{
    // The quad is 2 x 2 at z = -5, facing the camera, with a vertex at its
    // centre; its bounding sphere's radius is about 1.41.
    const struct
    {
        const char* pName;
        Vector3 vLight;
        // Worked against the radius of 1.41: at z = -2 the light is 3 away and 1 + 1.41 falls
        // short. At z = -3 it is 2 away, so the spheres meet, but the front plane is also 2 away,
        // more than the range of 1. The last light is 0.5 beyond the side plane and 0.8 in front,
        // both below 1.2.
        float fRange;
        bool bLit;
    } aCases[] = {
        {"the quad's centre in range", Vector3(0, 0, -4.5f), 1.0f, true},
        {"range sphere and bounding sphere apart", Vector3(0, 0, -2.0f), 1.0f, false},
        {"spheres meet, but the light lies beyond the front plane by more than its range", Vector3(0, 0, -3.0f),
         1.0f, false},
        {"the same place with the range reaching the quad", Vector3(0, 0, -3.0f), 2.5f, true},
        {"spheres meet, and the light lies within range of every plane", Vector3(1.5f, 0, -4.2f), 1.2f, true},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        Scene* s = NewScene();
        ASSERT_NE(nullptr, s);
        s->SetBackgroundColor(GFXColor(0x000000FFu));
        // With black ambient light, any brightness in the pixel has to come from the point light.
        s->SetAmbientColor(GFXColor(0x000000FFu));
        // The device lights vertices, so the vertex at the centre matters: without it the centre
        // pixel would only interpolate the corners.
        AddShape(s, Vector3(0, 0, -5), NewQuad(2.0f, 0.25f), NewLit());
        Object* pLight = AddLight(s, c.vLight, GFXLight::kTypePoint, 0xFFFFFFFFu);
        Transform& t = pLight->GetTransform();
        // A point light takes its range from its scale. The field is written directly, so the
        // flag, the invalidation, the bounding volumes and the update must follow, or the renderer
        // could go on with the old range.
        t.oScale = Vector3(c.fRange, c.fRange, c.fRange);
        t.iFlags |= Transform::kFlagHasScale;
        t.Invalidate();
        pLight->InvalidateBoundingVolumes(true);
        pLight->Update(true);
        Frame(s);
        // The light must reach the renderer in the unlit cases too. Black then means that the
        // subset left the light out, not that the light was missing from the frame.
        ASSERT_EQ(1u, pRenderer->GetLightCount());
        const uint32 c0 = Pixel(32, 32);
        // The brightness depends on distance and angle, so a lit case asks only for clearly more
        // than black. In the last case the centre is about 1.7 from the light, beyond the range of
        // 1.2, and still must be lit: the range chooses lights for the subset and does not cut
        // them off at each pixel.
        if (c.bLit)
            EXPECT_GT(c0 >> 16, 8u) << std::hex << c0;
        else
            EXPECT_EQ(0u, c0) << std::hex << c0;
    }
}

TEST_F(RendererShapesTest, APointBillboardFacesTheMovedCamera)
{
    // Seen 60 degrees off its face, a plain quad is half as wide as high;
    // a point billboard turns to the camera and stays square.
    for (bool bBillboard : {false, true})
    {
        SCOPED_TRACE(bBillboard ? "billboard" : "plain quad");
        Scene* s = NewScene();
        ASSERT_NE(nullptr, s);
        s->SetBackgroundColor(GFXColor(0x000000FFu));
        Object* pQuad = AddShape(s, Vector3(0, 0, -10), NewQuad(2.0f), NewUnlit(0xFFFFFF));
        if (bBillboard) Instance(pQuad).iRenderingOptions |= GFXMeshInstance::kRenderingOptionPointBillboard;
        Object* pCam = s->GetActiveCamera();
        // The camera moves on a circle of radius 10 round the quad, to about (8.66, 0, -5), so its
        // distance stays 10 and only the angle changes. The cosine of 60 degrees is 0.5, hence the
        // halved width of the plain quad.
        const float a = 60.0f * 3.14159265f / 180.0f;
        pCam->GetTransform().SetTranslation(Vector3(10 * std::sin(a), 0, -10 + 10 * std::cos(a)),
                                            Transform::kSpaceGlobal);
        pCam->GetTransform().Target(Vector3(0, 0, -10), Vector3(0, 1, 0), 1.0f, Transform::kSpaceGlobal);
        pCam->Update(true);
        Frame(s);
        const int iWide = LitAlong(32, false), iHigh = LitAlong(32, true);
        // Without a minimum size, an empty image would pass both comparisons below, as 0 is near
        // 0.
        ASSERT_GT(iHigh, 4);
        if (bBillboard)
            EXPECT_NEAR(iWide, iHigh, 2);
        else
            EXPECT_NEAR(iWide * 2, iHigh, 3);
    }
}

TEST_F(RendererShapesTest, ASubsetDrawsTheLevelOfDetailItsScreenSizePicks)
{
    // The quad is four triangles round its centre; the level keeps the
    // first two: half of its pixels.
    Scene* s = NewScene();
    ASSERT_NE(nullptr, s);
    s->SetBackgroundColor(GFXColor(0x000000FFu));
    GFXMesh* pMesh = NewQuad(2.0f);
    GFXMeshSubset* pSubset = pMesh->GetSubsetAt(0);
    // Four triangles make the 12 indices checked below; the first 6 are two whole triangles.
    GFXIndexBuffer* pFull = pSubset->GetIB();
    ASSERT_NE(nullptr, pFull);
    ASSERT_EQ(12u, pFull->GetCount());
    GFXIndexBuffer* pHalf = nullptr;
    // The level uses the index size of the full buffer, since the indices are copied across
    // unchanged.
    ASSERT_TRUE(GFXIndexBuffer::Create(pFull->GetIndexSize(), GFXIndexBuffer::kUsageStatic, 0, 6, &pHalf));
    ASSERT_TRUE(pHalf->CopyRange(pFull, 0, 0, 6));
    Object* pQuad = AddShape(s, Vector3(0, 0, -5), pMesh, NewUnlit(0xFFFFFF));
    Frame(s);
    const int iWhole = LitPixels();
    ASSERT_GT(iWhole, 100);
    // The thresholds are set relative to the measured screen size, so the test holds whatever the
    // camera's field of view.
    const float fSize = Camera(s->GetActiveCamera()).ComputeScreenSize(pQuad);
    ASSERT_GT(fSize, 0.0f);

    // A level applies while the screen size is below its threshold. At twice the measured size the
    // quad falls under it and the half buffer is drawn.
    ASSERT_TRUE(pSubset->AddLOD(pHalf, fSize * 2.0f));
    // The subset holds its own reference from here on, since the next frame still has to draw this
    // buffer.
    pHalf->Release();
    Frame(s);
    // Pixels along the cut between the halves may fall to either side, so a tenth of the whole is
    // allowed.
    EXPECT_NEAR(iWhole / 2, LitPixels(), iWhole / 10) << "below the level's threshold";

    pSubset->RemoveAllLOD();
    // The first buffer was given up to the subset and went with its level, so the second half
    // needs a new one.
    ASSERT_TRUE(GFXIndexBuffer::Create(pFull->GetIndexSize(), GFXIndexBuffer::kUsageStatic, 0, 6, &pHalf));
    ASSERT_TRUE(pHalf->CopyRange(pFull, 0, 0, 6));
    // At half the measured size the quad is above the threshold. The full buffer is drawn again,
    // and the count must match exactly because the geometry is the same.
    ASSERT_TRUE(pSubset->AddLOD(pHalf, fSize * 0.5f));
    pHalf->Release();
    Frame(s);
    EXPECT_EQ(iWhole, LitPixels()) << "above the level's threshold";
}

TEST_F(RendererShapesTest, TheEditorsFlatDrawingShowsTheShapeInOneColourButNoWireFrame)
{
    // Lit, the colour is the diffuse one: without lights only the ambient
    // term (0x80 of the scene's ambient colour) remains.
    const struct
    {
        const char* pName;
        bool bWireframe, bLit;
        uint32 iExpected;
    } aCases[] = {
        {"unlit", false, false, 0xFF0000},
        {"lit without lights", false, true, 0x000000},
        {"wire frame, which the device refuses", true, false, 0x0000FF},
    };
    pScene->SetBackgroundColor(GFXColor(0x0000FFFFu));
    pScene->SetAmbientColor(GFXColor(0x000000FFu));
    Object* pBox = AddShape(pScene, Vector3(0, 0, -5), NewBox(Vector3(2, 2, 2)), NewUnlit(0x00FF00));
    // Hidden, the box is left out by the normal pass, so whatever shows up later comes from the
    // direct call alone.
    pBox->RemoveFlags(Object::kFlagVisible);
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // A new frame in each case wipes the colour drawn by the case before.
        Frame(pScene);
        ASSERT_EQ(0x0000FFu, Pixel(32, 32)) << "the pass itself draws the hidden box";
        // The frame's blue has to survive into this scene, because the wire frame case expects to
        // find it untouched.
        ASSERT_TRUE(pDevice->BeginScene(false, false, false));
        // Success is expected for the refused wire frame too. The red passed in replaces the
        // material's green. In the lit case black differs from the blue background, so it still
        // proves that the box was drawn.
        EXPECT_TRUE(pRenderer->DrawShapeObjectGeometry(pCamera, pBox, GFXColor(0xFF0000FFu), c.bWireframe, false,
                                                       c.bLit, false, true, 0.0f));
        pDevice->EndScene();
        EXPECT_EQ(c.iExpected, Pixel(32, 32)) << std::hex << Pixel(32, 32);
    }
}

//------------------------------------------------------------------------------
// Batches
//------------------------------------------------------------------------------
TEST_F(RendererShapesTest, RunsOfSmallSubsetsAreDrawnOnceEachAndLookTheSame)
{
    // Small boxes in a grid ahead, nearer first in each row of the queue.
    auto Boxes = [this](Scene* s, int n, const std::vector<GFXMaterial*>& aMaterials) {
        // All boxes share one mesh, and the materials take turns. Box 12, for example, lands in
        // column 1 of row 1, at (-1.4, -1.4, -5.12).
        GFXMesh* pBox = NewBox(Vector3(0.2f, 0.2f, 0.2f));
        for (int i = 0; i < n; i++)
            AddShape(s, Vector3(-1.75f + 0.35f * (i % 11), -1.75f + 0.35f * (i / 11), -5.0f - 0.01f * i), pBox,
                     aMaterials[i % aMaterials.size()]);
    };
    // 32 vertices round a small disc, and 100 triangles over them: 300
    // indices.
    auto ManyIndices = [this](Scene* s, GFXMaterial* pMaterial) {
        GFXMesh* pMesh = nullptr;
        ASSERT_TRUE(GFXMesh::Create(&pMesh));
        // The fixture's list keeps the mesh, while the two buffers are released here once the
        // subset has them.
        aResources.push_back(pMesh);
        GFXVertexBuffer* pVB = nullptr;
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0, 32, &pVB));
        ASSERT_TRUE(pVB->Lock(GFXVertexBuffer::kLockModeWrite));
        for (uint32 v = 0; v < 32; v++)
        {
            // Vertex 0 is moved to the centre, which leaves vertices 1 to 31 on the rim.
            const float a = 6.2831853f * v / 32, p[3] = {0.3f * std::cos(a), 0.3f * std::sin(a), 0}, n[3] = {0, 0, 1};
            uint8* q = pVB->GetLockedData() + v * pVB->GetStride();
            const float c[3] = {0, 0, 0};
            memcpy(q + pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition), v == 0 ? c : p, 12);
            memcpy(q + pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal), n, 12);
        }
        pVB->Unlock();
        GFXIndexBuffer* pIB = nullptr;
        ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, 300, &pIB));
        ASSERT_TRUE(pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
        for (uint32 t = 0; t < 100; t++)
        {
            // A fan round vertex 0 that wraps after 31 triangles: t = 30 gives (0, 31, 1) and
            // closes the disc. The 100 triangles go round three times and 7 more, which adds
            // indices without changing the picture.
            const uint16 a[3] = {0, (uint16)(1 + t % 31), (uint16)(1 + (t + 1) % 31)};
            memcpy(pIB->GetLockedData() + t * 6, a, 6);
        }
        pIB->Unlock();
        GFXMeshSubset* pSubset = pMesh->CreateSubset();
        pSubset->SetVB(pVB);
        pSubset->SetIB(pIB);
        pVB->Release();
        pIB->Release();
        // The bounds come from the vertex data, so the buffers must be filled and attached first.
        pMesh->ComputeBoundingVolumes();
        // At z = -6 the disc lies behind the last of the 49 boxes, at -5.48, so it comes last in a
        // queue sorted nearest first.
        AddShape(s, Vector3(0, 1.0f, -6.0f), pMesh, pMaterial);
    };
    const struct
    {
        const char* pName;
        std::function<void(Scene*)> fFill;
        // Entries are subsets in the queue; runs are the draw calls left for them once they are
        // batched.
        uint32 iEntries, iRuns;
    } aCases[] = {
        {"ten boxes of one material", [&](Scene* s) { Boxes(s, 10, {NewUnlit(0xFF0000)}); }, 10, 1},
        {"ten boxes of two materials", [&](Scene* s) { Boxes(s, 10, {NewUnlit(0xFF0000), NewUnlit(0x00FF00)}); },
         10, 2},
        // 49 boxes leave room by the batch's rule, but not for 300 more
        // indices: the run is drawn, then the last subset by itself.
        {"a run the last subset does not fit into",
         [&](Scene* s) {
             GFXMaterial* p = NewUnlit(0x0000FF);
             Boxes(s, 49, {p});
             ManyIndices(s, p);
         },
         50, 2},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        Scene* s = NewScene();
        ASSERT_NE(nullptr, s);
        s->SetBackgroundColor(GFXColor(0x000000FFu));
        c.fFill(s);
        std::vector<uint32> aImages[2];
        uint32 aDraws[2];
        // The flag also serves as the index: slot 0 holds the frame without batching, slot 1 the
        // one with it.
        for (bool bBatching : {false, true})
        {
            pRenderer->SetUseBatching(bBatching);
            // The counter is never reset here, so each frame is measured as a difference.
            const uint32 iCalls = pDevice->iDrawCalls;
            Frame(s);
            aDraws[bBatching] = pDevice->iDrawCalls - iCalls;
            // Batching joins draw calls, not queue entries, so the count is the same in both
            // modes.
            ASSERT_EQ(c.iEntries, Count(*pRenderer, Renderer::kQueueOpaqueShapes));
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++) aImages[bBatching].push_back(Pixel(x, y));
        }
        pRenderer->SetUseBatching(true);
        // Draws common to both frames cancel out, leaving the calls saved: 10 - 1 = 9, 10 - 2 = 8
        // and 50 - 2 = 48.
        EXPECT_EQ(c.iEntries - c.iRuns, aDraws[false] - aDraws[true]);
        int iDifferent = 0;
        for (size_t i = 0; i < aImages[0].size(); i++)
            if (Distance(aImages[0][i], aImages[1][i]) > 1) iDifferent++;
        EXPECT_EQ(0, iDifferent);
    }
}

TEST_F(RendererShapesTest, ALaterEntryOfOneMaterialDrawsWithItsOwnInputs)
{
    // Two shapes of one material side by side, the far one drawn second.
    // Whatever either has of its own, or gets between two frames, shows:
    // nothing of the first entry's set-up is kept for the second.
    const uint32 kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kLit = 0xFFFFFFFF;
    // Handed to the case functions by reference, so a case can swap the material and have later
    // steps see the new one.
    struct Pair
    {
        Scene* s;
        Object* pNear;
        Object* pFar;
        GFXMaterial* pMaterial;
    };
    auto Unlit = [this](bool bDoubleSided)
    {
        GFXMaterial* p = NewUnlit(0xFF0000);
        if (p) p->SetDoubleSided(bDoubleSided);
        return p;
    };
    // Also used with a scale of 1, for the refresh that goes with it, and on a light, where the
    // scale is the range.
    auto Scale = [](Object* p, const Vector3& v)
    {
        Transform& t = p->GetTransform();
        t.oScale = v;
        t.iFlags |= Transform::kFlagHasScale;
        t.Invalidate();
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
    };
    const std::function<void(Pair&)> fNothing = [](Pair&) {};
    const struct
    {
        const char* pName;
        // The pair's meshes and material, then what changes before the
        // second frame.
        std::function<void(Pair&)> fMake, fChange;
        // The colours at the centres, and where the far one is read.
        uint32 iNear, iFar;
        // The near box, 1 to the left at depth 5, is centred about 13 pixels left of the middle;
        // the far one, 1 to the right at depth 6, about 11 pixels right of it, at column 43.
        int iFarX;
    } aCases[] = {
        {"the same inputs", fNothing, fNothing, kRed, kRed, 43},
        {"the far entry's colour overridden",
         [](Pair& p) { Instance(p.pFar).SetOverriddenEmissive(0, GFXColor((kGreen << 8) | 0xFFu)); },
         fNothing, kRed, kGreen, 43},
        {"the material's colour changed between the frames", fNothing,
         [](Pair& p) { p.pMaterial->cEmissive = GFXColor((kBlue << 8) | 0xFFu); }, kBlue, kBlue, 43},
        {"an override set between the frames", fNothing,
         [](Pair& p) { Instance(p.pFar).SetOverriddenEmissive(0, GFXColor((kGreen << 8) | 0xFFu)); }, kRed,
         kGreen, 43},
        {"a light that reaches the far entry alone",
         [this, Scale](Pair& p)
         {
             p.pMaterial = NewLit();
             Instance(p.pNear).SetMaterial(0, p.pMaterial);
             Instance(p.pFar).SetMaterial(0, p.pMaterial);
             // The light is 0.3 in front of the far box, whose front face is at z = -5.5, and 1.5
             // from the near box's side at x = -0.5. A range of 1 reaches only the far one.
             Scale(AddLight(p.s, Vector3(1.0f, 0, -5.2f), GFXLight::kTypePoint, 0xFFFFFFFFu),
                   Vector3(1, 1, 1));
         },
         fNothing, 0, kLit, 43},
        {"a bigger box for the far entry",
         [this, Scale](Pair& p)
         {
             EXPECT_TRUE(Shape(p.pFar).CreateMeshInstance(NewBox(Vector3(1.6f, 1.6f, 1.6f))));
             Instance(p.pFar).SetMaterial(0, p.pMaterial);
             // The size stays the same; the call refreshes the bounding volumes after the change
             // of mesh. The far entry is read at column 52, past the edge of a unit box, so red
             // there needs the bigger mesh.
             Scale(p.pFar, Vector3(1, 1, 1));
         },
         fNothing, kRed, kRed, 52},
        {"a one-sided quad, mirrored for the far entry",
         [this, Unlit, Scale](Pair& p)
         {
             p.pMaterial = Unlit(false);
             GFXMesh* pQuad = NewQuad(1.0f);
             for (Object* o : {p.pNear, p.pFar})
             {
                 EXPECT_TRUE(Shape(o).CreateMeshInstance(pQuad));
                 Instance(o).SetMaterial(0, p.pMaterial);
             }
             Scale(p.pNear, Vector3(1, 1, 1));
             // Mirroring on one axis reverses the winding on screen. With the near quad's culling
             // still in force, the far quad would vanish.
             Scale(p.pFar, Vector3(-1, 1, 1));
         },
         fNothing, kRed, kRed, 43},
    };
    // Two boxes of one material could otherwise be drawn as a single run, and the second would
    // have no set-up of its own to test.
    pRenderer->SetUseBatching(false);
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        Pair p = {NewScene(), nullptr, nullptr, Unlit(true)};
        ASSERT_NE(nullptr, p.s);
        p.s->SetBackgroundColor(GFXColor(0x000000FFu));
        p.s->SetAmbientColor(GFXColor(0x000000FFu));
        GFXMesh* pBox = NewBox(Vector3(1, 1, 1));
        p.pNear = AddShape(p.s, Vector3(-1, 0, -5), pBox, p.pMaterial);
        p.pFar = AddShape(p.s, Vector3(1, 0, -6), pBox, p.pMaterial);
        c.fMake(p);
        // This frame gives the renderer the chance to keep something from the old inputs; only the
        // pixels of the second frame are read.
        Frame(p.s);
        c.fChange(p);
        Frame(p.s);
        ASSERT_EQ(2u, Count(*pRenderer, Renderer::kQueueOpaqueShapes));
        EXPECT_LE(Distance(c.iNear, Pixel(19, 32)), 1) << std::hex << Pixel(19, 32);
        // kLit is a marker and not a colour: it has a set top byte, which no RGB pixel has, and
        // asks only for visible light.
        if (c.iFar == kLit)
            EXPECT_GT(Pixel(c.iFarX, 32) >> 16, 8u) << std::hex << Pixel(c.iFarX, 32);
        else
            EXPECT_LE(Distance(c.iFar, Pixel(c.iFarX, 32)), 1) << std::hex << Pixel(c.iFarX, 32);
    }
    pRenderer->SetUseBatching(true);
}

//------------------------------------------------------------------------------
// Device inputs
//------------------------------------------------------------------------------
TEST_F(RendererShapesTest, EveryShapePassLeavesTheDeviceInputsResetInEveryDisplayMode)
{
    GFXMesh* pBox = NewBox(Vector3(1, 1, 1));
    GFXMaterial* pOpaque = NewUnlit(0xFF0000);
    AddShape(pScene, Vector3(0, 0, -5), pBox, pOpaque);
    AddShape(pScene, Vector3(1, 0, -5), pBox, NewUnlit(0x00FF00, 100));
    // The frame fills both queues, and the passes called directly below draw from them.
    Frame(pScene);
    ASSERT_EQ(1u, Count(*pRenderer, Renderer::kQueueOpaqueShapes));
    ASSERT_EQ(1u, Count(*pRenderer, Renderer::kQueueTransparentShapes));

    GFXLight oLight;
    oLight.cColor = GFXColor(0xFFFFFFFFu);
    Matrix44 m;
    GFXVertexBuffer* pVB = pBox->GetSubsetAt(0)->GetVB();
    for (Renderer::DisplayMode eMode : {0u, 1u, 2u})
        for (bool bTransparent : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "display mode " << eMode << (bTransparent ? ", transparent" : ""));
            ASSERT_TRUE(pDevice->BeginScene(true, true, true));
            // From here on every input gets a value that differs from its reset state, so a pass
            // that skipped one would be caught.
            pDevice->AddLight(&oLight);
            pDevice->AddProjector(&m, &m, 1.0f, 2.0f, GFXMaterial::kTextureMapTypeNone, nullptr,
                                  GFXColor(0xFFFFFFFFu), 0);
            pDevice->bProjectorsAllowed = true;
            pDevice->aSkinningMatrices.Add(&m);
            pDevice->cDiffuseOverride = GFXColor(0x11223344u);
            pDevice->fOpacityOverrideWeight = 0.5f;
            pDevice->vBaseMapScale = Vector2(3, 3);
            pDevice->SetVertexSource(pVB);
            pDevice->SetColorSource(pVB);
            pDevice->SetMaterial(pOpaque);
            // The resting value equals bFragmentPrograms, so the opposite is set to make the reset
            // visible.
            pDevice->bPixelLighting = !pDevice->bFragmentPrograms;
            pRenderer->SetDisplayMode(eMode);
            const uint32 iCalls = pDevice->iDrawCalls;
            EXPECT_TRUE(bTransparent ? pRenderer->DrawTransparentShapeObjects(pCamera, true)
                                     : pRenderer->DrawOpaqueShapeObjects(pCamera, true));
            // Only mode 0 issues draw calls; the other two must draw nothing and still reset the
            // device.
            if (eMode == 0)
                EXPECT_LT(iCalls, pDevice->iDrawCalls);
            else
                EXPECT_EQ(iCalls, pDevice->iDrawCalls);

            // The counts are unsigned, so the sum is zero only if all three lists are empty.
            EXPECT_EQ(0u, pDevice->aDirLights.GetCount() + pDevice->aPointLights.GetCount() +
                              pDevice->aMarkedPointLights.GetCount());
            EXPECT_EQ(0u, pDevice->aProjectors.GetCount());
            EXPECT_FALSE(pDevice->bProjectorsAllowed);
            EXPECT_EQ(0u, pDevice->aSkinningMatrices.GetCount());
            EXPECT_EQ(0u, pDevice->cDiffuseOverride.iRGBA);
            EXPECT_EQ(0.0f, pDevice->fOpacityOverrideWeight);
            EXPECT_EQ(1.0f, pDevice->vBaseMapScale.x);
            EXPECT_EQ(nullptr, pDevice->pVertexSource);
            EXPECT_EQ(nullptr, pDevice->pIndexSource);
            EXPECT_EQ(nullptr, pDevice->pColorSource);
            EXPECT_EQ(nullptr, pDevice->pTangentSource);
            EXPECT_EQ(nullptr, pDevice->pLightMapSource);
            EXPECT_EQ(nullptr, pDevice->pLightMap);
            EXPECT_EQ(nullptr, pDevice->pMaterial);
            EXPECT_EQ(pDevice->bFragmentPrograms, pDevice->bPixelLighting);
            pDevice->EndScene();
        }
    pRenderer->SetDisplayMode(0);
}

TEST_F(RendererShapesTest, TheOpaquePassHandsTheQueriesOverOnceItsOccludersAreDrawn)
{
    // Occluders come first in the queue; the queries follow them, or the
    // whole queue when it holds nothing else.
    const struct
    {
        const char* pName;
        int iOccluders, iOthers;
    } aCases[] = {{"occluders and others", 2, 3}, {"only occluders", 2, 0}, {"no occluder", 0, 3}, {"nothing", 0, 0}};
    RendererOcclusionManager* pOcclusion = pRenderer->GetOcclusionManager();
    ASSERT_NE(nullptr, pOcclusion);
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        Scene* s = NewScene();
        ASSERT_NE(nullptr, s);
        // Serves as a tracer: the manager is given 1 beforehand, so finding 7.5 after the frame
        // shows that the opaque pass reached the hand-over.
        s->SetPotentiallyOccludedObjectMaxSize(7.5f);
        GFXMesh* pBox = NewBox(Vector3(0.5f, 0.5f, 0.5f));
        for (int i = 0; i < c.iOccluders + c.iOthers; i++)
        {
            Object* p = AddShape(s, Vector3(-1.0f + 0.6f * i, 0, -5), pBox, NewUnlit(0xFFFFFF));
            // This option is what puts a shape among the occluders at the head of the queue.
            if (i < c.iOccluders) Instance(p).iRenderingOptions |= GFXMeshInstance::kRenderingOptionDrawOrder;
        }
        // The renderer sets the size right before it submits, and the
        // submission empties the candidates.
        pOcclusion->SetOccludeeMaxSize(1.0f);
        Frame(s);
        // Holds for the empty queue as well: the hand-over may not depend on something being
        // drawn.
        EXPECT_EQ(7.5f, pOcclusion->GetOccludeeMaxSize());
        EXPECT_EQ(0u, pOcclusion->GetQueryCount());
        // Only a main view queries: the transparent pass and a pass drawn
        // into a render map do not.
        pOcclusion->SetOccludeeMaxSize(1.0f);
        // The camera is just a convenient object to stand as a candidate; a submission would
        // remove it and bring the count back to 0.
        pOcclusion->AddQuery(s->GetActiveCamera());
        EXPECT_TRUE(pRenderer->DrawTransparentShapeObjects(s->GetActiveCamera(), true));
        EXPECT_TRUE(pRenderer->DrawOpaqueShapeObjects(s->GetActiveCamera(), false));
        EXPECT_EQ(1.0f, pOcclusion->GetOccludeeMaxSize());
        EXPECT_EQ(1u, pOcclusion->GetQueryCount());
        // Empties the candidate planted above, so that nothing is left pending for the next case.
        pOcclusion->SubmitQueries();
    }
}

//------------------------------------------------------------------------------
// Screen-size fades
//------------------------------------------------------------------------------
TEST(RendererShapeFades, NormalMappingAndSpecularFadeWithTheScreenSize)
{
    // Minimum screen size 0.1, fade screen size 0.3.
    const struct
    {
        float s;
        float fNormalWeight;
    } aNormal[] = {{0.05f, 1.0f}, {0.1f, 1.0f}, {0.2f, 0.5f}, {0.3f, 0.0f}, {0.4f, 0.0f}};
    // Between the two sizes the weight falls in a straight line: at 0.2 it is (0.3 - 0.2) / (0.3 -
    // 0.1) = 0.5. Outside them it stays at 1 or 0.
    for (const auto& c : aNormal)
        EXPECT_NEAR(c.fNormalWeight, Renderer::ComputeNormalMapFadeWeight(c.s, 0.1f, 0.3f), 1e-6f) << c.s;
    // Equal sizes: everything from the minimum up keeps its normal map.
    EXPECT_EQ(1.0f, Renderer::ComputeNormalMapFadeWeight(0.05f, 0.1f, 0.1f));
    // With equal sizes the slope would divide by zero, so the weight must step: still 1 at 0.1
    // itself, and 0 above it.
    EXPECT_EQ(1.0f, Renderer::ComputeNormalMapFadeWeight(0.1f, 0.1f, 0.1f));
    EXPECT_EQ(0.0f, Renderer::ComputeNormalMapFadeWeight(0.2f, 0.1f, 0.1f));

    const struct
    {
        const char* pName;
        float s;
        // The alpha byte of the override is its weight over the material's colour, so 0xFF
        // replaces the colour and 0x33 mixes in a fifth.
        uint32 iMaterial, iOverride, iExpected;
    } aSpecular[] = {
        {"small, no override: black at full weight", 0.05f, 0x808080FF, 0x00000000, 0x000000FF},
        {"half way, no override: black at half weight", 0.2f, 0x808080FF, 0x00000000, 0x0000007F},
        {"at the fade size the override stays", 0.3f, 0x808080FF, 0x00000000, 0x00000000},
        {"above the fade size the override stays", 0.4f, 0x808080FF, 0x12345678, 0x12345678},
        {"full override, half way: the override at half strength", 0.2f, 0xFFFFFFFF, 0xFF0000FF, 0x800000FF},
        {"weak override, half way: the blend at half strength", 0.2f, 0xFF0000FF, 0x00FF0033, 0x671A00FF},
        {"small with an override: black at full weight", 0.05f, 0xFF0000FF, 0x00FF0033, 0x000000FF},
    };
    // The bytes must match exactly, rounding included. For the weak override at 0.2, red is 255 *
    // 0.8 = 204 and green 255 * 0.2 = 51; half strength makes about 102 and 25.5, expected as 0x67
    // and 0x1A. Half of 255 is expected as 0x7F when it is the weight, but as 0x80 when it is the
    // colour.
    for (const auto& c : aSpecular)
        EXPECT_EQ(c.iExpected,
                  Renderer::ComputeSpecularFade(c.s, 0.1f, 0.3f, GFXColor(c.iMaterial), GFXColor(c.iOverride)).iRGBA)
            << c.pName;
}

} // namespace
