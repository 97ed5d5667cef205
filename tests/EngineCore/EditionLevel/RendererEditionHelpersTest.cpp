// The editor overlay's object helpers, drawn through the renderer of the
// editor's kernel into a 128 x 128 offscreen frame: each kind alone in front
// of a fixed camera, read back as pixels; and the queued lines, spheres and
// texts of the selected-object, navigation, sector and tag displays.
#include "EngineCore/EditionLevel/EditionOverlayTestSupport.h"
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/NAVController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/NavigationSectionBytes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace QelTest
{
namespace
{

using namespace Torvane::EngineCore;

const RGB kWhite = {255, 255, 255};

class EditionHelpersTest : public EditionOverlayTest
{
protected:
    void SetUp() override
    {
        EditionOverlayTest::SetUp();
        if (HasFatalFailure()) return;
        // Black at half opacity needs a background to show against.
        pScene->SetBackgroundColor(GFXColor(0xffffffffu));
    }

    // The scene back to its camera alone, nothing selected, showing only the
    // display filter bits given.
    void Reset(uint32 iFilter)
    {
        pEditor->ClearObjectSelection(true);
        pScene->RemoveAllObjectTags();
        std::vector<Object*> aGone;
        for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
            if (pScene->GetObjectAt(i) != pScene->GetActiveCamera()) aGone.push_back(pScene->GetObjectAt(i));
        for (Object* p : aGone) pScene->RemoveObject(p, true);
        pEditor->SetDisplayFilter(iFilter);
        pRenderer->SetDisplayMode(0);
    }
    // A scene of the pack, linked to a scene editor of its own showing the
    // bits given.
    Scene* LinkedPackScene(const char* pName, uint32 iFilter)
    {
        Scene* p = pKernel->GetSceneFactory()->CreatePersistantScene(String(pName));
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        aScenes.push_back(p);
        EXPECT_TRUE(p->Load()) << pName;
        SceneEditionManager* pManager = nullptr;
        EXPECT_TRUE(QEL_ALLOC(pManager, true, 0));
        if (!pManager) return p;
        aEditors.push_back(pManager);
        pManager->SetScene(p);
        p->SetEditionManager(pManager);
        pManager->SetDisplayFilter(iFilter);
        return p;
    }
    void TearDown() override
    {
        for (size_t i = 0; i < aEditors.size(); i++)
        {
            aEditors[i]->GetScene()->SetEditionManager(nullptr);
            Memory::Free(aEditors[i]);
        }
        aEditors.clear();
        EditionOverlayTest::TearDown();
    }
    SceneEditionManager& Editor() { return *pEditor; }

    template <class T> static T& Part(Object* p, uint32 iType) { return *static_cast<T*>(p->GetAttributes(iType)); }
    static ObjectCameraAttributes& CameraOf(Object* p) { return Part<ObjectCameraAttributes>(p, Object::kTypeCamera); }

    // A visible object of the kinds at the position, selected or not.
    Object* Add(uint32 iType, const Vector3& vAt, bool bSelected = false)
    {
        Object* p = pScene->CreateObject(iType);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        p->AddFlags(Object::kFlagVisible);
        p->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
        if (bSelected) Select(p);
        p->Update(true);
        return p;
    }
    void Select(Object* p) { Editor().SelectObject(p, true); }

    // A unit box mesh round the origin.
    GFXMesh* NewBox(const Vector3& vSize = Vector3(1, 1, 1))
    {
        GFXMesh* p = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&p));
        if (!p) return nullptr;
        aResources.push_back(p);
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(p->CreateSubset(), vSize, Vector3()));
        p->ComputeBoundingVolumes();
        return p;
    }
    GFXMaterial* NewFlat(uint32 iEmissive)
    {
        GFXMaterial* p = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&p));
        if (!p) return nullptr;
        aResources.push_back(p);
        p->cEmissive = GFXColor(iEmissive);
        return p;
    }
    // A shape of the mesh, made whole before it enters the scene (a collider
    // builds its geometry then), black and unlit.
    Object* AddShape(uint32 iType, const Vector3& vAt, GFXMesh* pMesh, bool bSelected = false)
    {
        Object* p = pKernel->GetObjectFactory()->CreateObject(iType | Object::kTypeShape, 0);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        EXPECT_TRUE(Part<ObjectShapeAttributes>(p, Object::kTypeShape).CreateMeshInstance(pMesh));
        Part<ObjectShapeAttributes>(p, Object::kTypeShape).GetMeshInstance()->SetMaterial(0, NewFlat(0x000000ffu));
        p->AddFlags(Object::kFlagVisible);
        p->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
        EXPECT_TRUE(pScene->AddObject(p));
        p->Release();
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
        if (bSelected) Select(p);
        return p;
    }

    // Where a world point lands, in pixels from the lower left.
    Vector2 OnScreen(const Vector3& v, Scene* pIn = nullptr) const
    {
        const Vector3 o = CameraOf((pIn ? pIn : pScene)->GetActiveCamera()).GetViewProjectionMatrix().TransformVector44(v);
        return Vector2((o.x + 1.0f) * 0.5f * kSide, (o.y + 1.0f) * 0.5f * kSide);
    }
    static RGB Pixel(int x, int y)
    {
        unsigned char a[4];
        OffscreenGL::ReadPixel(x, y, a);
        return RGB{a[0], a[1], a[2]};
    }
    static bool Close(const RGB& e, const RGB& p, int iTolerance)
    {
        for (int i = 0; i < 3; i++)
            if (std::abs(e[i] - p[i]) > iTolerance) return false;
        return true;
    }
    // The pixel under the point, or one of its neighbours within the reach,
    // shows the colour.
    static ::testing::AssertionResult ShowsNear(const Vector2& v, const RGB& e, int iReach = 1, int iTolerance = 3)
    {
        const int x0 = (int)std::floor(v.x), y0 = (int)std::floor(v.y);
        for (int dy = -iReach; dy <= iReach; dy++)
            for (int dx = -iReach; dx <= iReach; dx++)
                if (Close(e, Pixel(x0 + dx, y0 + dy), iTolerance)) return ::testing::AssertionSuccess();
        const RGB p = Pixel(x0, y0);
        return ::testing::AssertionFailure() << "near (" << v.x << ", " << v.y << "): (" << p[0] << ", " << p[1]
                                             << ", " << p[2] << "), expected (" << e[0] << ", " << e[1] << ", "
                                             << e[2] << ")";
    }
    // Every pixel of the frame is the background.
    static int CountNonWhite()
    {
        int n = 0;
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
                if (!Close(kWhite, Pixel(x, y), 2)) n++;
        return n;
    }
    // The columns the row shows something other than the background in.
    static std::pair<int, int> RowExtent(int y)
    {
        int a = -1, b = -1;
        for (int x = 0; x < kSide; x++)
            if (!Close(kWhite, Pixel(x, y), 2))
            {
                if (a < 0) a = x;
                b = x;
            }
        return {a, b};
    }

    // A world offset that puts a point at distance d on a pixel centre.
    static float HalfPixelAt(float d) { return 0.5f / kSide * 2.0f * 0.5f * d; }

    std::vector<SceneEditionManager*> aEditors;
};


//------------------------------------------------------------------------------
// Queued displays: navigation paths, tags
//------------------------------------------------------------------------------
TEST_F(EditionHelpersTest, ObjectTagsAreQueuedAtTheProjectedBoxCentres)
{
    Reset(SceneEditionManager::kDisplayObjectTags | SceneEditionManager::kDisplayShapes);
    Object* a = AddShape(0, Vector3(1, 0.5f, -6), NewBox());
    Object* b = AddShape(0, Vector3(-2, 0, -8), NewBox());
    Object* behind = AddShape(0, Vector3(0, 0, 5), NewBox());
    ASSERT_TRUE(pScene->AddObjectTag(String("first"), a->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("second"), b->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("behind"), behind->GetID()));
    Frame(); // the overlay takes the scene
    ASSERT_EQ(0u, pOverlay->Get2DQueryCount());
    ASSERT_TRUE(pOverlay->DrawObjectTags(pScene));
    ASSERT_EQ(2u, pOverlay->Get2DQueryCount()) << "the object behind the camera has none";
    for (uint32 i = 0; i < 2; i++)
    {
        const RendererEditionManager::DrawQuery& q = pOverlay->Get2DQueryAt(i);
        const Object* pObject = std::string(q.pText) == "first" ? a : b;
        const Vector3 e = CameraOf(pScene->GetActiveCamera()).GetViewProjectionMatrix().TransformVector44(
            pObject->GetBoundingBox().GetCenter());
        EXPECT_EQ((uint32)RendererEditionManager::kQueryText, q.iKind);
        EXPECT_NEAR(e.x, q.vPosition.x, 1e-5f) << q.pText;
        EXPECT_NEAR(e.y, q.vPosition.y, 1e-5f) << q.pText;
        EXPECT_EQ(0.025f, q.fSize);
        EXPECT_EQ(0xffffffffu, q.cColor.iRGBA);
    }
    Frame();
    EXPECT_EQ(0u, pOverlay->Get2DQueryCount()) << "drawn and emptied by the frame";

    // Shapes filtered out of the view keep their tags to themselves.
    Editor().SetDisplayFilter(SceneEditionManager::kDisplayObjectTags);
    ASSERT_TRUE(pOverlay->DrawObjectTags(pScene));
    EXPECT_EQ(0u, pOverlay->Get2DQueryCount());
}

class EditionHelpersNavigationTest : public EditionHelpersTest
{
protected:
    // n nodes one apart along +x from (0, 0, -5).
    void LoadLine(int n)
    {
        std::vector<Vector3> a;
        for (int i = 0; i < n; i++) a.push_back(Vector3((float)i, 0.0f, -5.0f));
        ASSERT_TRUE(oFiles.Load(*pScene->GetNavigationManager(), Navigation::Positions(a).Bytes()));
    }
    // An object walking from one node toward another, its path found.
    Object* Walker(uint32 iFrom, uint32 iTo)
    {
        Object* p = Add(0, Vector3(0, 0, -5));
        EXPECT_TRUE(p->CreateNAVController());
        NAVController* c = p->GetNAVController();
        c->SetCurrentNode(iFrom);
        EXPECT_TRUE(c->SetTargetNode(iTo));
        c->RunOneFramePathFinding(0.0f);
        return p;
    }
    uint32 QueuedLines(Object* p)
    {
        EXPECT_TRUE(pOverlay->DrawObjectNavPath(p, pScene));
        const uint32 n = pOverlay->Get3DQueryCount();
        Frame(); // empties the queue
        return n;
    }
    Navigation::SectionFiles oFiles;
};

TEST_F(EditionHelpersNavigationTest, APathShowsFiveSegmentsPerPairOfNodesAndStopsAtNodesTheMeshLost)
{
    Reset(SceneEditionManager::kDisplayNavigation);
    ASSERT_NE(nullptr, pScene->GetNavigationManager());
    LoadLine(5);
    Frame();

    // Each walker leaves before the next, so that no node it holds blocks
    // the next path.
    Object* pOne = Walker(0, 1);
    ASSERT_EQ(1u, pOne->GetNAVController()->GetPath().GetCount());
    EXPECT_EQ(0u, QueuedLines(pOne)) << "one node: nothing";
    pScene->RemoveObject(pOne, true);

    Object* pTwo = Walker(0, 2);
    const Array<uint32>& aPath = pTwo->GetNAVController()->GetPath();
    ASSERT_EQ(2u, aPath.GetCount());
    ASSERT_TRUE(pOverlay->DrawObjectNavPath(pTwo, pScene));
    ASSERT_EQ(5u, pOverlay->Get3DQueryCount());
    const Vector3 p1((float)aPath[0], 0, -5), p2((float)aPath[1], 0, -5);
    for (uint32 i = 0; i < 5; i++)
    {
        const RendererEditionManager::DrawQuery& q = pOverlay->Get3DQueryAt(i);
        EXPECT_EQ(0xff00ffffu, q.cColor.iRGBA);
        EXPECT_LT((q.vA - (i ? pOverlay->Get3DQueryAt(i - 1).vB : p1)).GetLength(), 1e-5f) << "joined " << i;
        EXPECT_EQ(-5.0f, q.vB.z);
        EXPECT_EQ(0.0f, q.vB.y);
    }
    EXPECT_LT((pOverlay->Get3DQueryAt(4).vB - p2).GetLength(), 1e-5f);
    Frame();
    pScene->RemoveObject(pTwo, true);

    // Four nodes, three pairs; then the mesh shrinks to three nodes under the
    // path, whose last node is gone: the pairs before it stay.
    Object* pFour = Walker(4, 0);
    ASSERT_EQ(4u, pFour->GetNAVController()->GetPath().GetCount());
    ASSERT_EQ(3u, pFour->GetNAVController()->GetPath()[3]);
    EXPECT_EQ(15u, QueuedLines(pFour));
    LoadLine(3);
    EXPECT_EQ(10u, QueuedLines(pFour));

    // The filter off hides paths.
    Editor().SetDisplayFilter(0);
    EXPECT_EQ(0u, QueuedLines(pFour));
}

} // namespace
} // namespace QelTest
