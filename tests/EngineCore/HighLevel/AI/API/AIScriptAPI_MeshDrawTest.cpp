// The mesh package drawn by the renderer on the offscreen ES 1.1 device: a
// subset filled through the vertex and index setters draws the same pixels
// as the same triangles built in C++; its bounds reach the player's scene; a
// read-only lock uploads nothing; indices past the vertices are kept but the
// subset is not drawn, with one warning, until they are mended.
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "support/GLCallCounter.h"

#include <GLES/gl.h>

#include <memory>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;
using E = QelTest::Expected;

namespace
{

// An irregular quad 5 units ahead of the camera, as two triangles over four
// corners.
const Vector3 kCorners[4] = {Vector3(-1.0f, -1.0f, 0), Vector3(1.0f, -0.5f, 0), Vector3(0.8f, 1.0f, 0),
                             Vector3(-0.6f, 0.7f, 0)};
// The two triangles share the diagonal from corner 0 to corner 2. The highest index is 3, so four
// vertices are the fewest this list can be drawn with.
const uint16 kIndices[6] = {0, 1, 2, 0, 2, 3};

// Puts one object into a scene that belongs both to the offscreen renderer and to a game's player,
// so that script calls can alter its mesh and the result can be read back as pixels. Tests change
// the mesh inside a script run and draw after the run has ended.
class MeshDrawBindingTest : public CameraPassTest
{
protected:
    void SetUp() override
    {
        CameraPassTest::SetUp();
        // A fatal failure in the base class leaves only the base's own SetUp, so it has to be
        // asked for here before the scene is used.
        if (HasFatalFailure()) return;
        QEL_ALLOC(pGame, true, 0);
        pCalls.reset(new ScriptCalls(pGame));
        pPlayer = pGame->CreatePlayer(1, 0, 0);
        ASSERT_NE(nullptr, pPlayer);
        pPlayer->SetScene(pScene);
        // The background's red must stay at or below 128, or Lit would count empty pixels as drawn
        // ones.
        pScene->SetBackgroundColor(GFXColor(0x000000FFu));
        GFXMaterial* pWhite = NewMaterial();
        // Emission does not depend on lights, so the shape shows as bright without any light
        // having to reach it.
        pWhite->cEmissive = GFXColor(0xFFFFFFFFu);
        pWhite->cAmbient = pWhite->cDiffuse = pWhite->cSpecular = GFXColor(0x000000FFu);
        // Keeps the triangles visible whichever way their corners wind as seen from the camera.
        pWhite->SetDoubleSided(true);
        pObject = AddShape(pScene, Vector3(0, 0, -5), NewCube(), pWhite);
    }
    void TearDown() override
    {
        // The scene is taken from the player before the game is released and before the base class
        // tears down. The null checks here and below let this run after a SetUp that stopped
        // early.
        if (pPlayer) pPlayer->SetScene(nullptr);
        pCalls.reset();
        if (pGame) pGame->Release();
        CameraPassTest::TearDown();
    }
    std::vector<ScriptValue> Call(uint32 iSlot, std::initializer_list<ScriptValue> a, int n)
    {
        return pCalls->Slot(iSlot, a, n);
    }
    void Call0(uint32 iSlot, std::initializer_list<ScriptValue> a) { pCalls->Slot0(iSlot, a); }

    // The object's own runtime mesh, one subset filled through the setters
    // (inside a running call); its handle.
    ScriptValue BuildThroughTheBindings()
    {
        // The mesh is asked for after the runtime mesh is created, so the handle names that mesh
        // and not the cube the object began with.
        const ScriptValue o = pCalls->HandleTo(pObject);
        EXPECT_TRUE(Call(Slot::shape_createRuntimeMesh, {o}, 1)[0].GetBooleanValue());
        const ScriptValue m = Call(Slot::shape_getMesh, {o}, 1)[0];
        Call(Slot::mesh_addSubset, {m}, 1);
        Call(Slot::mesh_createSubsetVertexBuffer, {m, N(0), N(4)}, 1);
        // The setters write between lock and unlock. Mode 2 is one that uploads on the way out;
        // with mode 1 nothing would reach the device.
        Call(Slot::mesh_lockSubsetVertexBuffer, {m, N(0), N(2)}, 1);
        for (int v = 0; v < 4; v++)
        {
            Call0(Slot::mesh_setSubsetVertexPosition,
                  {m, N(0), N((float)v), N(kCorners[v].x), N(kCorners[v].y), N(kCorners[v].z)});
            Call0(Slot::mesh_setSubsetVertexNormal, {m, N(0), N((float)v), N(0), N(0), N(1)});
        }
        Call0(Slot::mesh_unlockSubsetVertexBuffer, {m, N(0)});
        Call(Slot::mesh_createSubsetIndexBuffer, {m, N(0), N(0), N(6)}, 1);
        Call(Slot::mesh_lockSubsetIndexBuffer, {m, N(0), N(0), N(2)}, 1);
        for (int i = 0; i < 6; i++) Call0(Slot::mesh_setSubsetIndexValue, {m, N(0), N(0), N((float)i), N(kIndices[i])});
        Call0(Slot::mesh_unlockSubsetIndexBuffer, {m, N(0), N(0)});
        // Has to follow the vertex writes, as the bounds are worked out from the positions.
        Call0(Slot::mesh_updateBoundingVolumes, {m});
        return m;
    }
    // The same triangles built in C++.
    GFXMesh* BuildInCpp()
    {
        GFXMesh* p = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&p));
        aResources.push_back(p);
        GFXMeshSubset* s = p->CreateSubset();
        GFXVertexBuffer* pVB = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, 0, 0, 4, &pVB));
        pVB->Lock(GFXVertexBuffer::kLockModeWrite);
        const Vector3 n(0, 0, 1);
        for (int v = 0; v < 4; v++)
        {
            // Vertices are interleaved: each starts one stride after the last, and the buffer
            // itself tells where the position and normal lie within it. The 12 bytes copied are
            // three 4-byte floats.
            uint8* q = pVB->GetLockedData() + v * pVB->GetStride();
            memcpy(q + pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition), &kCorners[v], 12);
            memcpy(q + pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal), &n, 12);
        }
        pVB->Unlock();
        s->SetVB(pVB);
        // Gives up the reference that Create returned, once the subset has the buffer; the index
        // buffer below is handled the same way.
        pVB->Release();
        GFXIndexBuffer* pIB = nullptr;
        // Two bytes for each of six indices, which matches the type of kIndices and the 12 bytes
        // copied below.
        EXPECT_TRUE(GFXIndexBuffer::Create(2, 0, 0, 6, &pIB));
        pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0);
        memcpy(pIB->GetLockedData(), kIndices, 12);
        pIB->Unlock();
        s->SetIB(pIB);
        pIB->Release();
        p->ComputeBoundingVolumes();
        return p;
    }
    std::vector<unsigned char> Pixels()
    {
        std::vector<unsigned char> a(64 * 64 * 4);
        // Reads the frame drawn last, so it must follow Frame. A row is 64 * 4 = 256 bytes, a
        // multiple of the default pack alignment of 4, and so the rows follow one another without
        // padding.
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        return a;
    }
    static int Lit(const std::vector<unsigned char>& a)
    {
        int n = 0;
        // Looks at the red byte of each four-byte pixel, which is enough to tell the white shape
        // from the background.
        for (size_t i = 0; i < a.size(); i += 4) n += a[i] > 128;
        return n;
    }

    Game* pGame = nullptr;
    GamePlayer* pPlayer = nullptr;
    std::unique_ptr<ScriptCalls> pCalls;
    Object* pObject = nullptr;
};

} // namespace

TEST_F(MeshDrawBindingTest, ASubsetFilledThroughTheSettersDrawsTheSamePixelsAsOneBuiltInCpp)
{
    pCalls->Run([&] { BuildThroughTheBindings(); });
    // The new bounds reached the object of the player's scene.
    EXPECT_TRUE(pObject->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty);
    EXPECT_FLOAT_EQ(-1.0f, Instance(pObject).GetMesh()->GetBoundingBox().oMin.x);
    pObject->Update(true);
    Frame(pScene);
    const std::vector<unsigned char> aScripted = Pixels();
    // Without this, two blank images would compare as equal and the test would pass with nothing
    // drawn.
    EXPECT_GT(Lit(aScripted), 200);

    // The same object, material and camera are kept, so a difference in the pixels can come only
    // from the mesh.
    Instance(pObject).SetMesh(BuildInCpp());
    pObject->InvalidateBoundingVolumes(false);
    pObject->Update(true);
    Frame(pScene);
    const std::vector<unsigned char> aBuilt = Pixels();
    int iDifferent = 0;
    // Counts bytes rather than pixels, so one wrong pixel can add up to four.
    for (size_t i = 0; i < aBuilt.size(); i++) iDifferent += aBuilt[i] != aScripted[i];
    EXPECT_EQ(0, iDifferent);
}

TEST_F(MeshDrawBindingTest, AReadOnlyLockUploadsNothing)
{
    pCalls->Run([&] {
        const ScriptValue m = BuildThroughTheBindings();
        struct Case
        {
            float fMode;
            bool bUploads;
        };
        // Mode 1 reads; modes 2 and 3 must upload on unlock even though no setter is called in
        // between.
        for (const Case& c : {Case{1, false}, Case{2, true}, Case{3, true}})
        {
            SCOPED_TRACE(c.fMode);
            // Lock and unlock are counted together, so a GL call made by either one would show.
            const unsigned long long iVertices = CountGLCalls([&] {
                Call(Slot::mesh_lockSubsetVertexBuffer, {m, N(0), N(c.fMode)}, 1);
                Call0(Slot::mesh_unlockSubsetVertexBuffer, {m, N(0)});
            });
            const unsigned long long iIndices = CountGLCalls([&] {
                Call(Slot::mesh_lockSubsetIndexBuffer, {m, N(0), N(0), N(c.fMode)}, 1);
                Call0(Slot::mesh_unlockSubsetIndexBuffer, {m, N(0), N(0)});
            });
            EXPECT_EQ(c.bUploads, iVertices > 0);
            EXPECT_EQ(c.bUploads, iIndices > 0);
        }
    });
}

TEST_F(MeshDrawBindingTest, AnIndexPastTheVerticesIsKeptButTheSubsetIsNotDrawnAndSaysSoOnce)
{
    // Created before anything is drawn, so that it catches the warning of the first frame.
    GameSupport::GameLog oLog;
    ScriptValue m;
    pCalls->Run([&] {
        m = BuildThroughTheBindings();
        Call(Slot::mesh_lockSubsetIndexBuffer, {m, N(0), N(0), N(2)}, 1);
        // Replaces the last index, 3, by 10, while the vertices run from 0 to 3. The setter
        // accepts it; the check comes when the subset is drawn.
        Call0(Slot::mesh_setSubsetIndexValue, {m, N(0), N(0), N(5), N(10)});
        Call0(Slot::mesh_unlockSubsetIndexBuffer, {m, N(0), N(0)});
        Call(Slot::mesh_lockSubsetIndexBuffer, {m, N(0), N(0), N(1)}, 1);
        ExpectResults(Call(Slot::mesh_getSubsetIndexValue, {m, N(0), N(0), N(5)}, 1), {E::N(10)});
        Call0(Slot::mesh_unlockSubsetIndexBuffer, {m, N(0), N(0)});
    });
    pObject->Update(true);
    // Two frames are needed to show that the warning is not repeated: one for each frame would
    // make the count below 2.
    for (int i = 0; i < 2; i++)
    {
        Frame(pScene);
        EXPECT_EQ(0, Lit(Pixels())) << "frame " << i;
    }
    EXPECT_EQ(1, oLog.CountContaining("Mesh subset not drawn"));

    pCalls->Run([&] {
        const ScriptValue m2 = Call(Slot::shape_getMesh, {pCalls->HandleTo(pObject)}, 1)[0];
        Call(Slot::mesh_lockSubsetIndexBuffer, {m2, N(0), N(0), N(2)}, 1);
        // Puts back 3, the value kIndices holds at this place, after which the subset must be
        // drawn again without being rebuilt.
        Call0(Slot::mesh_setSubsetIndexValue, {m2, N(0), N(0), N(5), N(3)});
        Call0(Slot::mesh_unlockSubsetIndexBuffer, {m2, N(0), N(0)});
    });
    Frame(pScene);
    EXPECT_GT(Lit(Pixels()), 200);

    // Fewer vertices than the indices name: not drawn either.
    pCalls->Run([&] {
        const ScriptValue m3 = Call(Slot::shape_getMesh, {pCalls->HandleTo(pObject)}, 1)[0];
        // Now the indices stay and the vertices shrink: with three of them the highest valid index
        // is 2, but the list still names 3.
        Call(Slot::mesh_createSubsetVertexBuffer, {m3, N(0), N(3)}, 1);
    });
    Frame(pScene);
    EXPECT_EQ(0, Lit(Pixels()));
}
