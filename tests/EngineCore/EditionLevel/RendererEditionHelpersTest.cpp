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
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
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
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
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

// The background SetUp gives the scene. Over() blends against it by default, and CountNonWhite()
// and RowExtent() take any pixel away from it as something drawn.
const RGB kWhite = {255, 255, 255};

// A material colour c (0xRRGGBB) drawn at opacity a over the background b,
// per channel: the device shows material colours doubled (0x80 is full
// intensity), and the blend takes the opacity byte.
RGB Over(uint32 iRGB, float a, const RGB& b = kWhite)
{
    // The opacity is cut to a whole byte before the blend, so 0.5 becomes 127/255 and not one
    // half. Yellow 0x808000 at 0.5 over white gives (255, 255, 128): the blue channel is 255 *
    // 128/255.
    const float f = (float)(int)(a * 255.0f) / 255.0f;
    int c[3] = {(int)(iRGB >> 16) & 255, (int)(iRGB >> 8) & 255, (int)iRGB & 255};
    // Doubling saturates: 0x80 becomes 256 and is held at 255, 0x40 becomes 128, 0x64 becomes 200.
    // 0x800080 and 0xff00ff therefore look the same on the screen.
    for (int& v : c) v = v * 2 > 255 ? 255 : v * 2;
    RGB o;
    for (int i = 0; i < 3; i++) o[i] = (int)std::lround(c[i] * f + b[i] * (1.0f - f));
    return o;
}

// A test calls Reset() with the display bits it wants, adds its objects, draws with Frame(), then
// projects world points with OnScreen() and compares the pixels there with colours computed by
// Over(). Objects changed after they were added need Refresh() or Update() before the frame.
class EditionHelpersTest : public EditionOverlayTest
{
protected:
    void SetUp() override
    {
        EditionOverlayTest::SetUp();
        // A fatal failure in the inherited SetUp returns from that function alone, so without this
        // check the code below would go on with a fixture that is only partly built.
        if (HasFatalFailure()) return;
        // Black at half opacity needs a background to show against.
        pScene->SetBackgroundColor(GFXColor(0xffffffffu));
    }

    // The scene back to its camera alone, nothing selected, showing only the
    // display filter bits given.
    void Reset(uint32 iFilter)
    {
        // Selection and tags refer to objects, so both are emptied while those objects are still
        // in the scene.
        pEditor->ClearObjectSelection(true);
        pScene->RemoveAllObjectTags();
        // The objects to go are gathered first, because removing one changes the list that the
        // loop walks by index. The active camera stays, since every later frame and projection
        // needs it.
        std::vector<Object*> aGone;
        for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
            if (pScene->GetObjectAt(i) != pScene->GetActiveCamera()) aGone.push_back(pScene->GetObjectAt(i));
        for (Object* p : aGone) pScene->RemoveObject(p, true);
        pEditor->SetDisplayFilter(iFilter);
        // Puts the display mode back too, so a test that wants kDisplayModeNoShapes has to set it
        // after Reset(), as the collider and sector tests do.
        pRenderer->SetDisplayMode(0);
    }
    // A scene of the pack, linked to a scene editor of its own showing the
    // bits given.
    Scene* LinkedPackScene(const char* pName, uint32 iFilter)
    {
        // Returns null if the scene can't be created, and a scene without an edition manager if
        // that allocation fails. A caller therefore has to check both, as the shipped stage's test
        // does. The scene is noted in aScenes and the manager in aEditors for the teardown.
        Scene* p = pKernel->GetSceneFactory()->CreatePersistantScene(String(pName));
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        aScenes.push_back(p);
        EXPECT_TRUE(p->Load()) << pName;
        SceneEditionManager* pManager = nullptr;
        EXPECT_TRUE(QEL_ALLOC(pManager, true, 0));
        if (!pManager) return p;
        aEditors.push_back(pManager);
        // The link goes both ways: the scene finds its manager for the display filter and the
        // selection, and TearDown() finds the scene again through the manager.
        pManager->SetScene(p);
        p->SetEditionManager(pManager);
        pManager->SetDisplayFilter(iFilter);
        return p;
    }
    void TearDown() override
    {
        // Each scene lets go of its manager before the manager is freed, so no scene keeps a
        // pointer to freed memory. This has to come before the inherited TearDown(), because the
        // loop still calls into the scenes.
        for (size_t i = 0; i < aEditors.size(); i++)
        {
            aEditors[i]->GetScene()->SetEditionManager(nullptr);
            Memory::Free(aEditors[i]);
        }
        aEditors.clear();
        EditionOverlayTest::TearDown();
    }
    SceneEditionManager& Editor() { return *pEditor; }

    // The cast is unchecked: T has to be the attribute class that belongs to iType, and the object
    // must have been created with that kind among its types.
    template <class T> static T& Part(Object* p, uint32 iType) { return *static_cast<T*>(p->GetAttributes(iType)); }
    static ObjectCameraAttributes& CameraOf(Object* p) { return Part<ObjectCameraAttributes>(p, Object::kTypeCamera); }

    // A visible object of the kinds at the position, selected or not.
    Object* Add(uint32 iType, const Vector3& vAt, bool bSelected = false)
    {
        // A type of 0 makes an object without attributes, the kind that shows as a helper box. The
        // object is made visible, placed and, if wanted, selected before the update, so a caller
        // that changes nothing more can draw at once.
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
    // A sensor object at (0, 0, -5) with one unit box sensor.
    void AddBoxSensor(bool bSelected, bool bActive)
    {
        Object* p = Add(Object::kTypeSensor, Vector3(0, 0, -5), bSelected);
        ObjectSensorAttributes& o = Part<ObjectSensorAttributes>(p, Object::kTypeSensor);
        uint32 i = 0;
        // CreateSensor() hands back the new sensor's index in i, which the setters below address.
        // A failed assertion here leaves this helper but not the calling test.
        ASSERT_TRUE(o.CreateSensor(i));
        o.SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
        // The box is half a unit deep on either side, so for an object at z = -5 the face toward
        // the camera lies at z = -4.5, where the box cases probe.
        o.SetSensorLocalBoxAt(i, Box(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)));
        o.SetSensorActiveAt(i, bActive);
        p->Update(true);
    }

    // A sensor object at the position with one sensor of the shape (3 is
    // the cylinder) and, for a sphere, the radius round the object.
    void AddSensor(const Vector3& vAt, uint8 iShape, float fRadius, bool bSelected, bool bActive)
    {
        Object* p = Add(Object::kTypeSensor, vAt, bSelected);
        ObjectSensorAttributes& o = Part<ObjectSensorAttributes>(p, Object::kTypeSensor);
        uint32 i = 0;
        ASSERT_TRUE(o.CreateSensor(i));
        // The shape comes in as a plain byte so that a case can pass 3 for the cylinder. The
        // radius is used for spheres alone; the cylinder case passes 0 and keeps the size the
        // sensor already has.
        o.SetSensorShapeTypeAt(i, (ObjectSensorShapeType)iShape);
        if (iShape == kObjectSensorShapeTypeSphere) o.SetSensorLocalSphereAt(i, Sphere(Vector3(), fRadius));
        o.SetSensorActiveAt(i, bActive);
        Refresh(p);
    }
    // An sfx object at (0, 0, -5): one stopped emitter of the emitter type
    // and size, or (type 255) one stopped trail from (-1, 0, 0) to (1, 0, 0).
    void AddSfx(uint8 iEmitterType, float fSize, bool bSelected)
    {
        Object* p = Add(Object::kTypeSfx, Vector3(0, 0, -5), bSelected);
        ObjectSfxAttributes& o = Part<ObjectSfxAttributes>(p, Object::kTypeSfx);
        // 255 is this helper's own mark for a trail and is not handed to a particle system. Any
        // other value goes to SetEmitterType() as it is.
        if (iEmitterType == 255)
        {
            GFXPolygonTrail* pTrail = nullptr;
            ASSERT_TRUE(GFXPolygonTrail::Create(&pTrail));
            aResources.push_back(pTrail);
            GFXPolygonTrailInstance* t = o.CreatePolygonTrail(pTrail);
            ASSERT_NE(nullptr, t);
            t->SetAnchor0(Vector3(-1, 0, 0));
            t->SetAnchor1(Vector3(1, 0, 0));
            // The trail is stopped, as the emitter is in the other branch: the cases probe the
            // helper drawn for it, not anything it would give off.
            t->Stop();
        }
        else
        {
            GFXParticleSystem* pSystem = nullptr;
            ASSERT_TRUE(GFXParticleSystem::Create(&pSystem));
            aResources.push_back(pSystem);
            pSystem->SetEmitterType(iEmitterType);
            // Parameter 1 takes the size. The sphere and line cases pass 1 and probe inside that
            // reach, at 0.5 up the circle and 0.6 along the segment.
            pSystem->SetEmitterParam(1, fSize);
            GFXParticleSystemInstance* e = o.CreateParticleEmitter(pSystem);
            ASSERT_NE(nullptr, e);
            e->Stop();
        }
        Refresh(p);
    }
    // An occluder object at the position with one triangle of the corners.
    Object* AddOccluder(const Vector3& vAt, const Vector3& a, const Vector3& b, const Vector3& c, bool bSelected)
    {
        Object* p = Add(Object::kTypeOccluder, vAt, bSelected);
        if (!p) return nullptr;
        // The corners are in the object's own space. The triangle arrives after Add() has already
        // updated the object, so Refresh() has to bring the bounding volumes up to date.
        Part<ObjectOccluderAttributes>(p, Object::kTypeOccluder).AddTriangle(a, b, c);
        Refresh(p);
        return p;
    }
    static void Refresh(Object* p)
    {
        // Invalidating comes first, so that the update works the bounding volumes out afresh. It
        // is needed wherever geometry, sensors or scale change after the object was added.
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
    }

    // A unit box mesh round the origin.
    GFXMesh* NewBox(const Vector3& vSize = Vector3(1, 1, 1))
    {
        // The size is the full length of each side: (2, 2, 2) reaches from -1 to 1, and (0, 0, 0)
        // makes a mesh that is a single point. The mesh is noted in aResources, and its bounding
        // volumes are computed once the subset has its vertices.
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
        // The colour is packed as 0xRRGGBBAA, opacity last, unlike the 0xRRGGBB that Over() takes.
        // 0x000000ff is thus opaque black.
        p->cEmissive = GFXColor(iEmissive);
        return p;
    }
    // A shape of the mesh, made whole before it enters the scene (a collider
    // builds its geometry then), black and unlit.
    Object* AddShape(uint32 iType, const Vector3& vAt, GFXMesh* pMesh, bool bSelected = false)
    {
        // The shape type is always added, so a type of 0 gives a plain shape and kTypeCollider a
        // shape that also collides. The object comes from the factory and not from the scene,
        // which leaves time to give it mesh and material before AddObject().
        Object* p = pKernel->GetObjectFactory()->CreateObject(iType | Object::kTypeShape, 0);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        EXPECT_TRUE(Part<ObjectShapeAttributes>(p, Object::kTypeShape).CreateMeshInstance(pMesh));
        Part<ObjectShapeAttributes>(p, Object::kTypeShape).GetMeshInstance()->SetMaterial(0, NewFlat(0x000000ffu));
        p->AddFlags(Object::kFlagVisible);
        p->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
        EXPECT_TRUE(pScene->AddObject(p));
        // Gives up the creator's reference once the scene has taken the object. From here on the
        // returned pointer is good for as long as the scene keeps the object.
        p->Release();
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
        if (bSelected) Select(p);
        return p;
    }

    // Where a world point lands, in pixels from the lower left.
    Vector2 OnScreen(const Vector3& v, Scene* pIn = nullptr) const
    {
        // ProjectPoint() answers in the range -1 to 1 across the frame, which is mapped to 0 to
        // kSide: a point on the view axis lands at 64 of 128. A scene other than the fixture's own
        // has to be passed in, so that its own camera does the projecting.
        Vector3 o;
        CameraOf((pIn ? pIn : pScene)->GetActiveCamera()).ProjectPoint(o, v);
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
        // The tolerance holds for each channel by itself and is inclusive. A pixel that is 3 off
        // in all three channels still passes with a tolerance of 3.
        for (int i = 0; i < 3; i++)
            if (std::abs(e[i] - p[i]) > iTolerance) return false;
        return true;
    }
    // The pixel under the point, or one of its neighbours within the reach,
    // shows the colour.
    static ::testing::AssertionResult ShowsNear(const Vector2& v, const RGB& e, int iReach = 1, int iTolerance = 3)
    {
        // The reach of 1 searches a block of 3 by 3 pixels, which allows for lines that rasterize
        // one pixel to the side. Checks that something is absent pass a reach of 0, because with a
        // wider one a single white neighbour would be enough to satisfy them.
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
        // Counts the pixels that differ from white by more than 2 in some channel. A count of 0
        // means that nothing visible was drawn anywhere in the frame.
        int n = 0;
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
                if (!Close(kWhite, Pixel(x, y), 2)) n++;
        return n;
    }
    // The columns the row shows something other than the background in.
    static std::pair<int, int> RowExtent(int y)
    {
        // Both ends are inclusive, and a row with nothing on it gives (-1, -1). Gaps between the
        // first and the last column go unnoticed, so the extent suits a row that crosses one solid
        // shape.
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

    // The managers LinkedPackScene() made, apart from the fixture's own pEditor. TearDown()
    // unlinks and frees them.
    std::vector<SceneEditionManager*> aEditors;
};


//------------------------------------------------------------------------------
// Each kind alone, selected and not
//------------------------------------------------------------------------------
struct KindCase
{
    const char* pName;
    // The one display bit that lets this kind through. The test also draws with no bit set, to
    // show that the probed pixel came from this pass.
    uint32 iFilter;
    // Makes the object; answers the world point whose pixel is probed.
    std::function<Vector3(bool bSelected)> fMake;
    // The final colours expected on the screen, with the blend over the background and over any
    // layers beneath already worked in.
    RGB aSelected;
    RGB aUnselected;
};

TEST_F(EditionHelpersTest, EachKindAloneShowsItsColourAndOpacitySelectedAndNot)
{
    // The view is as wide as it is far away, so half a pixel at distance 5 is 5/256, about 0.02.
    // The offset moves the box's centre from the border between pixels 63 and 64 to the middle of
    // pixel 64.
    const float h = HalfPixelAt(5.0f);
    // On the screen these come out doubled: yellow as (255, 255, 0), orange as (255, 128, 0), dark
    // grey as (128, 128, 128).
    const uint32 kFlatYellow = 0x808000, kFlatOrange = 0x804000, kDarkGrey = 0x404040, kPurple = 0x800080,
                 kFlatGreen = 0x008000, kFlatBlue = 0x000080;
    const KindCase aCases[] = {
        {"helper box", SceneEditionManager::kDisplayObjectsWithoutAttributes,
         [this, h](bool s) {
             Add(0, Vector3(h, h, -5), s);
             return Vector3(h, h, -5);
         },
         Over(kFlatYellow, 1.0f), Over(kFlatYellow, 0.5f)},
        {"camera gizmo", SceneEditionManager::kDisplayCameras,
         [this](bool s) {
             Add(Object::kTypeCamera, Vector3(0, 0, -5), s);
             // The back of the gizmo's body, half size, faces the camera.
             return Vector3(0.0f, 0.08f, -4.5f);
         },
         Over(kDarkGrey, 1.0f), Over(0x000000, 0.5f)},
        {"point light's solid sphere", SceneEditionManager::kDisplayLights,
         [this](bool s) {
             Object* p = Add(Object::kTypeLight, Vector3(0, 0, -5), s);
             Part<ObjectLightAttributes>(p, Object::kTypeLight).SetType(GFXLight::kTypePoint);
             Part<ObjectLightAttributes>(p, Object::kTypeLight).SetFlags(ObjectLightAttributes::kFlagDynamic);
             // Off the wire circles that cross the centre.
             return Vector3(0.1f, 0.1f, -4.85f);
         },
         Over(kFlatYellow, 1.0f), Over(kFlatYellow, 0.5f)},
        {"static directional light's shaft", SceneEditionManager::kDisplayLights,
         [this](bool s) {
             Object* p =
                 Add(Object::kTypeLight, Vector3(-0.5f, 0, -5), s);
             Part<ObjectLightAttributes>(p, Object::kTypeLight).SetType(GFXLight::kTypeDirectional);
             Part<ObjectLightAttributes>(p, Object::kTypeLight).SetFlags(0);
             // Local -Z across the view.
             Quaternion q;
             q.SetAxisAngle(Vector3(0, 1, 0), Math::kPi * 0.5f);
             p->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
             p->Update(true);
             // The probe follows the light's own direction, so it doesn't matter which way across
             // the view the quarter turn sends it. 0.35 lies on the shaft, well before the arrow's
             // head.
             return Vector3(-0.5f, 0, -5) + p->GetTransform().GetDirection(Transform::kSpaceGlobal) * 0.35f;
         },
         Over(kFlatOrange, 1.0f), Over(kFlatOrange, 0.5f)},
        {"active box sensor's box", SceneEditionManager::kDisplaySensors,
         [this](bool s) {
             AddBoxSensor(s, true);
             // A point on the near face, a little off the centre. One layer of purple at 0.25, the
             // byte 63, gives (255, 192, 255) over white, and the selection makes no difference to
             // it.
             return Vector3(0.1f, 0.1f, -4.5f);
         },
         Over(kPurple, 0.25f), Over(kPurple, 0.25f)},
        {"inactive box sensor's edge", SceneEditionManager::kDisplaySensors,
         [this](bool s) {
             AddBoxSensor(s, false);
             // A point on the right upright edge of the near face. The dimmed edge is given as the
             // byte 128 and not as 0.5, which Over() would cut to 127.
             return Vector3(0.5f, 0.2f, -4.5f);
         },
         Over(0xff00ff, 1.0f), Over(0xff00ff, 128 / 255.0f)},
        {"reflector's edge", SceneEditionManager::kDisplayReflectors,
         [this](bool s) {
             Add(Object::kTypeReflector, Vector3(0, 0, -5), s);
             return Vector3(1.0f, 0.3f, -5.0f);
         },
         Over(0x2020ff, 1.0f), Over(0x2020ff, 128 / 255.0f)},
        // The wire spheres' circles in the YZ plane pass through the camera:
        // they show as a vertical line through the centre, where the near
        // and the far half of the circle both draw, so a dimmed one blends
        // twice. A line emitter's flattened circle covers its segment twice
        // too.
        {"group's wire circle, under its solid sphere", SceneEditionManager::kDisplayGroups,
         [this](bool s) {
             Add(Object::kTypeGroup, Vector3(0, 0, -1), s);
             // The wire circle is drawn first and the solid sphere over it. Unselected, green over
             // white takes red and blue from 255 to 128 with the first half of the circle, to 64
             // with the second and to 48 under the solid sphere at 0.25. Selected, the opaque wire
             // already leaves them at 0.
             return Vector3(0.0f, 0.05f, -1.0f);
         },
         Over(kFlatGreen, 0.25f, Over(kFlatGreen, 1.0f)),
         Over(kFlatGreen, 0.25f, Over(kFlatGreen, 0.5f, Over(kFlatGreen, 0.5f)))},
        {"group's solid sphere", SceneEditionManager::kDisplayGroups,
         [this](bool s) {
             Add(Object::kTypeGroup, Vector3(0, 0, -1), s);
             // Up and to the side by the same amount, which is off the vertical line of the
             // edge-on circle. One layer of the solid sphere is left: (192, 255, 192).
             return Vector3(0.04f, 0.04f, -1.0f);
         },
         Over(kFlatGreen, 0.25f), Over(kFlatGreen, 0.25f)},
        {"occluder's edge", SceneEditionManager::kDisplayOccluders,
         [this](bool s) {
             AddOccluder(Vector3(0, 0, -5), Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(0, 1, 0), s);
             // A point on the bottom edge, away from its corners. An unselected occluder is told
             // apart by a darker colour and not by opacity: 0x640064 shows as (200, 0, 200), with
             // nothing of the background in it.
             return Vector3(0.3f, -1.0f, -5.0f);
         },
         Over(0xff00ff, 1.0f), Over(0x640064, 1.0f)},
        {"inactive sphere sensor's wire circle", SceneEditionManager::kDisplaySensors,
         [this](bool s) {
             AddSensor(Vector3(0, 0, -5), kObjectSensorShapeTypeSphere, 1.0f, s, false);
             // Half way up the circle seen edge-on, where its near and far halves fall on the same
             // pixels. Unselected, two layers at 0.5 bring green from 255 to 128 and then to 64.
             return Vector3(0.0f, 0.5f, -5.0f);
         },
         Over(kPurple, 1.0f), Over(kPurple, 0.5f, Over(kPurple, 0.5f))},
        {"active sphere sensor's solid sphere", SceneEditionManager::kDisplaySensors,
         [this](bool s) {
             AddSensor(Vector3(0, 0, -5), kObjectSensorShapeTypeSphere, 1.0f, s, true);
             return Vector3(0.2f, 0.2f, -5.0f);
         },
         Over(kPurple, 0.25f), Over(kPurple, 0.25f)},
        {"cylinder sensor's end", SceneEditionManager::kDisplaySensors,
         [this](bool s) {
             AddSensor(Vector3(0, 0, -5), 3, 0.0f, s, true);
             // The end toward the camera, half a unit in front of the object. Although the sensor
             // is active, its cylinder is expected at full opacity when selected and at half when
             // not, where the box and the sphere stay at 0.25.
             return Vector3(0.2f, 0.2f, -4.5f);
         },
         Over(kPurple, 1.0f), Over(kPurple, 0.5f)},
        {"sphere emitter's wire circle", SceneEditionManager::kDisplaySfx,
         [this](bool s) {
             AddSfx(GFXParticleSystem::kEmitterTypeSphere, 1.0f, s);
             return Vector3(0.0f, 0.5f, -5.0f);
         },
         Over(kFlatBlue, 1.0f), Over(kFlatBlue, 0.5f, Over(kFlatBlue, 0.5f))},
        {"line emitter's segment", SceneEditionManager::kDisplaySfx,
         [this](bool s) {
             AddSfx(GFXParticleSystem::kEmitterTypeLine, 1.0f, s);
             return Vector3(0.6f, 0.0f, -5.0f);
         },
         Over(kFlatBlue, 1.0f), Over(kFlatBlue, 0.5f, Over(kFlatBlue, 0.5f))},
        {"trail's line", SceneEditionManager::kDisplaySfx,
         [this](bool s) {
             AddSfx(255, 0.0f, s);
             // A point on the line between the two anchors. The trail is one plain line, so a
             // dimmed one blends once, unlike the line emitter above.
             return Vector3(0.6f, 0.0f, -5.0f);
         },
         Over(kFlatBlue, 1.0f), Over(kFlatBlue, 0.5f)},
    };
    for (const KindCase& c : aCases)
    {
        for (bool bSelected : {true, false})
        {
            SCOPED_TRACE(std::string(c.pName) + (bSelected ? ", selected" : ", not selected"));
            // Each round starts from the camera alone, so neither an object nor a selection of the
            // round before can colour the probed pixel.
            Reset(c.iFilter);
            const Vector3 v = c.fMake(bSelected);
            Frame();
            EXPECT_TRUE(ShowsNear(OnScreen(v), bSelected ? c.aSelected : c.aUnselected));

            // Its filter bit off hides the pass.
            Editor().SetDisplayFilter(0);
            // The object is still there and only its display bit is gone. An empty frame now
            // proves that no other pass draws it.
            Frame();
            EXPECT_EQ(0, CountNonWhite());
        }
    }
}

TEST_F(EditionHelpersTest, APointLightsWireSphereStandsAtItsRangeAndALightOfAnotherTypeShowsNothing)
{
    Reset(SceneEditionManager::kDisplayLights);
    Object* p = Add(Object::kTypeLight, Vector3(0, 0, -10), true);
    ObjectLightAttributes& o = Part<ObjectLightAttributes>(p, Object::kTypeLight);
    o.SetType(GFXLight::kTypePoint);
    o.SetFlags(ObjectLightAttributes::kFlagDynamic);
    p->GetTransform().oScale = Vector3(3, 3, 3);
    // The scale is written straight into its field, so the transform has to be told to recompute
    // before Update() passes the new scale on to the light's range.
    p->GetTransform().Invalidate();
    p->Update(true);
    const float r = o.GetRange();
    ASSERT_NEAR(3.0f * o.GetBaseRange(), r, 1e-5f);
    Frame();
    // The circle in the view plane, at 45 degrees.
    const float c = r * std::sqrt(0.5f);
    EXPECT_TRUE(ShowsNear(OnScreen(Vector3(c, c, -10)), Over(0x808000, 1.0f)));
    EXPECT_TRUE(ShowsNear(OnScreen(Vector3(-c, -c, -10)), Over(0x808000, 1.0f)));
    // This point is at 0.7 of the range, clear of all three wire circles. White here shows that
    // the sphere at the range is a wire and that the solid one is much smaller.
    EXPECT_TRUE(Close(kWhite, Pixel((int)OnScreen(Vector3(c * 0.7f, c * 0.7f, -10)).x,
                                   (int)OnScreen(Vector3(c * 0.7f, c * 0.7f, -10)).y),
                     2))
        << "inside the wire sphere and outside the solid one";

    // Neither a point nor a directional light. The object, its flags and the display bit stay as
    // they were, so the type alone makes the helper disappear.
    o.SetType((GFXLight::LightType)3);
    Frame();
    EXPECT_EQ(0, CountNonWhite());
}

TEST_F(EditionHelpersTest, ADirectionalLightsArrowPointsAlongItsLocalMinusZ)
{
    Reset(SceneEditionManager::kDisplayLights);
    Object* p = Add(Object::kTypeLight, Vector3(0, 0, -5), true);
    Part<ObjectLightAttributes>(p, Object::kTypeLight).SetType(GFXLight::kTypeDirectional);
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 1, 0), Math::kPi * 0.5f); // local -Z across the view
    p->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    p->Update(true);
    const Vector3 d = p->GetTransform().GetDirection(Transform::kSpaceGlobal);
    // The arrow must lie flat across the view, to either side. Lengths along it can then be read
    // directly as distances on the screen, about 25.6 pixels for one unit at distance 5.
    ASSERT_NEAR(1.0f, std::fabs(d.x), 1e-5f);
    Frame();
    const Vector3 o(0, 0, -5), up(0, 1, 0);
    const RGB kHelper = Over(0x804000, 1.0f);
    EXPECT_TRUE(ShowsNear(OnScreen(o + d * 0.35f), kHelper)) << "the shaft";
    // At 0.75 the head is still wider than 0.12 on each side, while 0.15 above the shaft is
    // expected to be white. The two probes together tell the head from the shaft.
    EXPECT_TRUE(ShowsNear(OnScreen(o + d * 0.75f + up * 0.12f), kHelper)) << "the head, 0.2 wide at 0.7";
    EXPECT_TRUE(ShowsNear(OnScreen(o + d * 0.95f), kHelper)) << "near the tip";
    // Compared exactly, without neighbours: the point is less than four pixels from the axis, and
    // a search around it would find white whatever the shaft's width.
    EXPECT_TRUE(ShowsNear(OnScreen(o + d * 0.35f + up * 0.15f), kWhite, 0, 2)) << "the shaft is 0.1 wide";
    EXPECT_TRUE(ShowsNear(OnScreen(o - d * 0.3f), kWhite, 0, 2)) << "nothing behind";
    EXPECT_TRUE(ShowsNear(OnScreen(o + d * 1.1f), kWhite, 0, 2)) << "nothing past the tip";
}

TEST_F(EditionHelpersTest, AProjectorsFrustumLinesPassThroughItsProjectedCorners)
{
    Reset(SceneEditionManager::kDisplayProjectors);
    Object* p = Add(Object::kTypeProjector, Vector3(0, 0, -2), true);
    ObjectProjectorAttributes& o = Part<ObjectProjectorAttributes>(p, Object::kTypeProjector);
    o.SetClipMin(1.0f);
    o.SetClipMax(6.0f);
    p->Update(true);
    // The corners, from the projection: a point of the view volume at depth
    // -1 (near) or 1 (far) taken back to world space.
    Matrix44 mBack = o.GetProjectionMatrix() * p->GetTransform().GetInverseGlobalMatrix();
    // The product takes world space into the projector's view volume, so its inverse takes the
    // volume's corners, all coordinates -1 or 1, back into the world. A matrix without an inverse
    // ends the test here.
    ASSERT_TRUE(mBack.Invert());
    auto Corner = [&](float x, float y, float z) { return mBack.TransformVector44(Vector3(x, y, z)); };
    Frame();
    const RGB kLine = Over(0x20ff20, 1.0f);
    for (float z : {-1.0f, 1.0f})
    {
        SCOPED_TRACE(z < 0 ? "near quad" : "far quad");
        // The middle of an edge is probed and not its corner, where several lines meet. For each
        // quad the bottom and the right edge are checked, and after the loop one of the edges that
        // join the quads.
        EXPECT_TRUE(ShowsNear(OnScreen((Corner(-1, -1, z) + Corner(1, -1, z)) * 0.5f), kLine));
        EXPECT_TRUE(ShowsNear(OnScreen((Corner(1, -1, z) + Corner(1, 1, z)) * 0.5f), kLine));
    }
    EXPECT_TRUE(ShowsNear(OnScreen((Corner(1, 1, -1) + Corner(1, 1, 1)) * 0.5f), kLine)) << "a side edge";
}

//------------------------------------------------------------------------------
// Constant-size helpers, the shipped stage, colliders
//------------------------------------------------------------------------------
TEST_F(EditionHelpersTest, AHelperBoxKeepsItsSizeOnTheScreenAtAnyDistance)
{
    std::pair<int, int> aExtents[2];
    // A box of fixed size in the world would look ten times smaller at 50 than at 5, so equal
    // extents show that the helper grows with its distance.
    const float aDistances[2] = {5.0f, 50.0f};
    for (int i = 0; i < 2; i++)
    {
        Reset(SceneEditionManager::kDisplayObjectsWithoutAttributes);
        const float d = aDistances[i];
        // The offset is computed anew for each distance, about 0.02 at 5 and 0.2 at 50. Both boxes
        // are then centred on the same pixel and their columns can be compared directly.
        Add(0, Vector3(HalfPixelAt(d), HalfPixelAt(d), -d), true);
        Frame();
        aExtents[i] = RowExtent(64);
        // An empty row gives (-1, -1). Without this check two frames with nothing in them would
        // agree with each other and pass.
        ASSERT_GE(aExtents[i].first, 0) << d;
    }
    EXPECT_NEAR(aExtents[0].first, aExtents[1].first, 1);
    EXPECT_NEAR(aExtents[0].second, aExtents[1].second, 1);
}

// The helper box hands the device its placement's inverse: a turned,
// scaled box's model matrix times that inverse is the identity.
TEST_F(EditionHelpersTest, AHelperBoxGivesTheDeviceItsPlacementsInverse)
{
    Reset(SceneEditionManager::kDisplayObjectsWithoutAttributes);
    Object* p = Add(0, Vector3(1.0f, -2.0f, -10.0f));
    ASSERT_NE(nullptr, p);
    p->GetTransform().SetRotation(Quaternion(0.3f, -0.5f, 0.1f, 0.8f).Normalize(), Transform::kSpaceGlobal);
    p->Update(true);
    Frame();
    // The pass is run once more by itself after the frame, so the matrices left in the device are
    // those of the helper box, the one object it draws.
    pOverlay->DrawHelperObjects(pScene);
    const GFXDevice& d = *pKernel->GetGFXDevice();
    const Matrix44 mProduct = d.mModel * d.mModelInverse;
    // Indices 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix, where the identity has its
    // ones.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(i % 5 == 0 ? 1.0f : 0.0f, mProduct[i], 1e-5f) << i;
    // Element 12 holds the translation along x, which is 1 for this object. It rules out that the
    // product is the identity merely because some other matrix and its inverse were left in the
    // device.
    EXPECT_NEAR(d.mModel[12], 1.0f, 1e-5f) << "the box's own matrix";
}

TEST_F(EditionHelpersTest, AColliderShowsItsSilhouetteOnlyWithFlagBitZeroSet)
{
    Reset(SceneEditionManager::kDisplayColliders);
    pRenderer->SetDisplayMode(Renderer::kDisplayModeNoShapes); // the shape itself is not drawn
    Object* p = AddShape(Object::kTypeCollider, Vector3(0, 0, -5), NewBox());
    Frame();
    EXPECT_EQ(0, CountNonWhite()) << "the wire draw is refused";

    // This setter turns on flag bit 0, which the test's name speaks of. Nothing else changes
    // between the two frames, so the silhouette hangs on that bit.
    Part<ObjectColliderAttributes>(p, Object::kTypeCollider).SetDisableWhenObjectInactive(true);
    Frame();
    const std::pair<int, int> e = RowExtent(64);
    // The unit box's front face spans 1 at 4.5.
    EXPECT_NEAR(OnScreen(Vector3(-0.5f, 0, -4.5f)).x, e.first, 1.5);
    // RowExtent() gives the last coloured column, so the right edge of the face is one further. At
    // distance 4.5 half a unit is about 14.2 pixels, which puts the edges near 49.8 and 78.2.
    EXPECT_NEAR(OnScreen(Vector3(0.5f, 0, -4.5f)).x, e.second + 1, 1.5);
    // The lighting scales the colour by an amount the test doesn't fix, so red is only required to
    // outweigh green.
    const RGB c = Pixel(64, 64);
    EXPECT_GT(c[0], c[1]) << "reddish 0x804040, lit";
}

class EditionHelpersPackTest : public EditionHelpersTest
{
protected:
    // The pack is built once, before the first test of the suite, and dropped after the last. The
    // test itself asks whether the build worked and mounts it.
    static void SetUpTestSuite() { SuitePack::Build(); }
    static void TearDownTestSuite() { SuitePack::Drop(); }
};

TEST_F(EditionHelpersPackTest, TheShippedStagesHelpersStandAtTheirProjectedPositions)
{
    ASSERT_TRUE(SuitePack::Built());
    ASSERT_TRUE(SuitePack::Mount());
    Scene* pStage = LinkedPackScene("stage1", SceneEditionManager::kDisplayObjectsWithoutAttributes);
    // LinkedPackScene() may give back null or a scene without a manager, and both are used below.
    ASSERT_TRUE(pStage && pStage->GetEditionManager());
    // Without fog the helpers keep their plain colour at any distance from the camera.
    pStage->SetFogDensity(0.0f);
    Object* pCam = pStage->GetTaggedObject(String("cam_helper"));
    Object* pObj = pStage->GetTaggedObject(String("obj_helper"));
    ASSERT_TRUE(pCam && pObj);
    // Type 0 means no attributes, which is what the display bit chosen above lets through.
    EXPECT_EQ(0u, pCam->GetType());
    EXPECT_EQ(0u, pObj->GetType());
    // Selected, the boxes are opaque whatever lies behind them.
    pStage->GetEditionManager()->SelectObject(pCam, true);
    pStage->GetEditionManager()->SelectObject(pObj, true);
    // From behind the camera's helper and above the tube's line, looking
    // down the line past both helpers.
    const Vector3 vFrom = pCam->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    const Vector3 vTo = pObj->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    Object* pView = pStage->GetActiveCamera();
    // The camera stands a quarter of the helpers' distance behind the first one and 3 higher. With
    // the helpers 8 apart that is 2 back and 3 up, so the nearer box doesn't cover the farther one
    // on the way to the midpoint it looks at.
    pView->GetTransform().SetTranslation(vFrom - (vTo - vFrom) * 0.25f + Vector3(0, 3, 0), Transform::kSpaceGlobal);
    pView->GetTransform().Target((vFrom + vTo) * 0.5f, Vector3(0, 1, 0), 1.0f, Transform::kSpaceGlobal);
    pView->Update(true);
    // The stage is drawn directly, since it is not the fixture's own scene. For the same reason
    // OnScreen() is given the stage below.
    ASSERT_TRUE(pRenderer->Draw(pStage, true));
    for (Object* p : {pCam, pObj})
        EXPECT_TRUE(ShowsNear(OnScreen(p->GetTransform().GetTranslation(Transform::kSpaceGlobal), pStage),
                              Over(0x808000, 1.0f)));
}

//------------------------------------------------------------------------------
// Selected objects
//------------------------------------------------------------------------------
TEST_F(EditionHelpersTest, ABoundingSphereShowsOnlyFromARadiusOfOneMillionth)
{
    Reset(SceneEditionManager::kDisplayBoundingVolumes);
    // A shape whose mesh is a single point: a box and a sphere of no size.
    GFXMesh* pPoint = NewBox(Vector3(0, 0, 0));
    Object* p = AddShape(0, Vector3(0, 0, -5), pPoint, true);
    // Makes sure the point mesh really falls under the limit, as the empty frame that follows
    // would otherwise prove nothing about it.
    ASSERT_LT(p->GetBoundingSphere().fRadius, 1e-6f);
    Frame();
    EXPECT_EQ(0, CountNonWhite());

    // The point shape stays in the scene and selected. The sphere found next is therefore the
    // larger shape's, and it is probed at 45 degrees on its outline.
    Object* q = AddShape(0, Vector3(0, 0, -10), NewBox(Vector3(2, 2, 2)), true);
    const float r = q->GetBoundingSphere().fRadius;
    Frame();
    EXPECT_TRUE(ShowsNear(OnScreen(Vector3(r * std::sqrt(0.5f), r * std::sqrt(0.5f), -10)), Over(0x000080, 1.0f)));
}

TEST_F(EditionHelpersTest, SoundAttenuationSpheresStandWhereTheGainHalvesAndShowAtThatGain)
{
    Reset(0);
    // Reset(0) has switched every display bit off, so the object shows no helper box and whatever
    // appears is due to the selection and its sound controller.
    Object* p = Add(0, Vector3(0, 0, -20), false);
    p->GetTransform().SetTranslation(Vector3(0, 0, -20), Transform::kSpaceGlobal);
    ASSERT_TRUE(p->CreateSoundController());
    SoundController* s = p->GetSoundController();
    s->EnableDistanceAttenuation(true);
    Select(p);
    struct Case
    {
        // The attenuation's reference distance and rolloff factor, in that order.
        float a, b;
        // The sphere probed and the opacity it shows at.
        float fRadius, fOpacity;
    };
    // With reference and rolloff both 1 the gain at distance r is 1 / r, so it has halved to 0.5
    // at 2 and to 0.25 at 4. The same spheres are drawn for the last three cases, which differ in
    // the one they probe.
    const Case aCases[] = {
        {2.0f, 0.0f, 2.0f, 1.0f},  // rolloff 0: eight spheres of the reference radius, opaque
        {1.0f, 1.0f, 1.0f, 1.0f},  // gain 1 at the reference distance
        {1.0f, 1.0f, 2.0f, 0.5f},  // half the gain at twice the distance
        {1.0f, 1.0f, 4.0f, 0.25f}, // a quarter at four times
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "reference " << c.a << ", rolloff " << c.b << ", sphere " << c.fRadius);
        s->SetAttenuationReferenceDistance(c.a);
        s->SetAttenuationRolloffFactor(c.b);
        Frame();
        // At distance 20 one unit is 6.4 pixels, so the spheres of radius 1, 2 and 4 stand about
        // 6, 13 and 26 pixels from the centre and can't be mistaken for one another.
        const float d = c.fRadius * std::sqrt(0.5f);
        EXPECT_TRUE(ShowsNear(OnScreen(Vector3(d, d, -20)), Over(0x008080, c.fOpacity)));
    }

    // No reference distance: nothing, where the gain would be 0 / 0.
    s->SetAttenuationReferenceDistance(0.0f);
    s->SetAttenuationRolloffFactor(1.0f);
    Frame();
    EXPECT_EQ(0, CountNonWhite());
}

TEST_F(EditionHelpersTest, ASphereBodyDroppedOnABoxColliderShowsMovingThenIdle)
{
    Reset(0);
    // Centred at y = -2 and 1 high, the collider has its top at -1.5. The sphere of radius 0.5
    // starts at 0 and so comes to rest with its centre at -1.
    AddShape(Object::kTypeCollider, Vector3(0, -2, -10), NewBox(Vector3(6, 1, 6)));
    Object* p = Add(0, Vector3(0, 0, -10), false);
    ASSERT_TRUE(p->CreateDYNController());
    DYNController* c = p->GetDYNController();
    c->CreateSphereBody(0.5f);
    c->SetMass(1.0f);
    c->EnableDynamics(true);
    c->EnableCollisions(true);
    // Lets the body go idle by itself once it has settled. The second half of the test depends on
    // it, as nothing else there puts the body to rest.
    c->EnableAutoIdle(true);
    Select(p);
    SceneDynamicsManager* pDynamics = pScene->GetDynamicsManager();
    ASSERT_NE(nullptr, pDynamics);
    // One step is enough to have the body falling and not idle when the first frame is drawn.
    pDynamics->RunOneFrame(1.0f / 60.0f);
    ASSERT_FALSE(c->IsIdle());
    Frame();
    const Vector3 v = p->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    // The probe is on the side of the sphere toward the camera. Green 0x40ff40 at 0x88 over white
    // gives (187, 255, 187); the idle red 0xff4040 below gives (255, 187, 187).
    EXPECT_TRUE(ShowsNear(OnScreen(v + Vector3(0.1f, 0.1f, 0.5f)), Over(0x40ff40, 0x88 / 255.0f), 1, 4));

    // Runs until the body is idle, but for ten simulated seconds at most, so a body that keeps
    // moving fails the assertion below and doesn't hang the test.
    for (int i = 0; i < 600 && !c->IsIdle(); i++) pDynamics->RunOneFrame(1.0f / 60.0f);
    ASSERT_TRUE(c->IsIdle()) << "the physics library disabled the body at rest";
    const Vector3 w = p->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    EXPECT_NEAR(-1.0f, w.y, 0.05f) << "on the collider's top";
    Frame();
    EXPECT_TRUE(ShowsNear(OnScreen(w + Vector3(0.1f, 0.1f, 0.5f)), Over(0xff4040, 0x88 / 255.0f), 1, 4));
}

//------------------------------------------------------------------------------
// Queued shapes of occluders and rigid bodies
//------------------------------------------------------------------------------
// A queued draw as text, numbers to two decimals: what it draws, where, how
// large and in which colour.
std::string Number(float f)
{
    float r = std::round(f * 100.0f) / 100.0f;
    // Rounding -0.004 gives negative zero, which would print as -0.00 and differ from 0.00 as
    // text. Both zeros compare equal to 0, so this assignment drops the sign.
    if (r == 0.0f) r = 0.0f;
    char a[32];
    snprintf(a, sizeof(a), "%.2f", r);
    return a;
}
std::string Point(const Vector3& v)
{
    return "(" + Number(v.x) + " " + Number(v.y) + " " + Number(v.z) + ")";
}
std::string Colour(uint32 iRGBA)
{
    char a[16];
    snprintf(a, sizeof(a), "#%08x", iRGBA);
    return a;
}
std::string Line(const Vector3& a, const Vector3& b, uint32 c)
{
    // The text keeps the direction: a line from a to b and one from b to a differ, so the tests
    // also fix which end is queued first.
    return "line " + Point(a) + " " + Point(b) + " " + Colour(c);
}
std::string Ball(const Vector3& a, float r, uint32 c)
{
    return "sphere " + Point(a) + " r " + Number(r) + " " + Colour(c);
}
std::string Tube(const Vector3& a, const Vector3& b, float r, uint32 c)
{
    return "cylinder " + Point(a) + " " + Point(b) + " r " + Number(r) + " " + Colour(c);
}
std::string Block(const char* pKind, const Vector3& a, const Quaternion& q, const Vector3& vSize, uint32 c)
{
    // The rotation is printed as it is stored. A quaternion and its negative turn the same way but
    // read differently here, so an expected value needs the same sign as the queued one.
    return std::string(pKind) + " " + Point(a) + " q " + Number(q.x) + " " + Number(q.y) + " " + Number(q.z) + " " +
           Number(q.w) + " size " + Point(vSize) + " " + Colour(c);
}
std::string Describe(const RendererEditionManager::DrawQuery& q)
{
    // What the fields of a query mean depends on its kind: vB is the far end of a line or
    // cylinder, but the size of a box. An unexpected kind becomes a text with its number, so it
    // shows in the comparison and can't pass for a known one.
    const uint32 c = q.cColor.iRGBA;
    switch (q.iKind)
    {
    case RendererEditionManager::kQueryLine:
        return Line(q.vA, q.vB, c);
    case RendererEditionManager::kQuerySphere:
        return Ball(q.vA, q.fRadius, c);
    case RendererEditionManager::kQueryCylinder:
        return Tube(q.vA, q.vB, q.fRadius, c);
    case RendererEditionManager::kQueryBox:
        return Block("box", q.vA, q.qRotation, q.vB, c);
    case RendererEditionManager::kQueryBoxCorners:
        return Block("corners", q.vA, q.qRotation, q.vB, c);
    default:
        return "query of kind " + std::to_string(q.iKind);
    }
}

class EditionQueuedShapesTest : public EditionHelpersTest
{
protected:
    // What the overlay has queued, in order, as text; a frame then draws
    // and empties the queue.
    std::vector<std::string> TakeQueue()
    {
        // The queries are turned into text before the frame is drawn, because Frame() empties the
        // queue they are read from. Afterwards the queue is ready for the next direct call.
        std::vector<std::string> a;
        for (uint32 i = 0; i < pOverlay->Get3DQueryCount(); i++) a.push_back(Describe(pOverlay->Get3DQueryAt(i)));
        Frame();
        return a;
    }
    // The object stands at (1, 2, -8), half a turn about Y, scaled 2: a
    // point of it in the world, with or without the scale.
    static Vector3 World(const Vector3& v, bool bScaled)
    {
        // Half a turn about Y negates x and z and leaves y. The local point (1, 0, 0) lands at
        // (-1, 2, -8) with the scale and at (0, 2, -8) without it.
        const float s = bScaled ? 2.0f : 1.0f;
        return Vector3(1.0f - s * v.x, 2.0f + s * v.y, -8.0f - s * v.z);
    }
    static Quaternion HalfTurn()
    {
        Quaternion q;
        q.SetAxisAngle(Vector3(0, 1, 0), Math::kPi);
        return q;
    }
    static void Place(Object* p)
    {
        // Sets rotation and scale but not the translation, so the object has to be created at (1,
        // 2, -8) for World() to hold. Refresh() also brings in whatever was added to the object
        // since its last update.
        p->GetTransform().SetRotation(HalfTurn(), Transform::kSpaceGlobal);
        p->GetTransform().oScale = Vector3(2, 2, 2);
        p->GetTransform().Invalidate();
        Refresh(p);
    }
};

TEST_F(EditionQueuedShapesTest, AnOccludersTrianglesQueueTheirThreeEdgesInTheWorld)
{
    for (bool bSelected : {true, false})
    {
        SCOPED_TRACE(bSelected ? "selected" : "not selected");
        Reset(SceneEditionManager::kDisplayOccluders);
        const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(0, 0, 1);
        Object* p = AddOccluder(Vector3(1, 2, -8), a, b, c, bSelected);
        ASSERT_NE(nullptr, p);
        // The second triangle shares the edge from b to c with the first. Shared edges are not
        // merged, so that line is expected twice among the six.
        Part<ObjectOccluderAttributes>(p, Object::kTypeOccluder).AddTriangle(b, d, c);
        Place(p);
        // The frame lets the overlay take the scene and leaves its queue empty. What the direct
        // call below adds can then be compared as a whole.
        Frame();
        ASSERT_EQ(0u, pOverlay->Get3DQueryCount());
        ASSERT_TRUE(pOverlay->DrawOccluderObject(p));
        const uint32 k = bSelected ? 0xff00ffffu : 0x640064ffu;
        const auto W = [](const Vector3& v) { return World(v, true); };
        // The order within a triangle is first to second, second to third, then first to third,
        // and not back from the third to the first.
        EXPECT_EQ((std::vector<std::string>{Line(W(a), W(b), k), Line(W(b), W(c), k), Line(W(a), W(c), k),
                                            Line(W(b), W(d), k), Line(W(d), W(c), k), Line(W(b), W(c), k)}),
                  TakeQueue());
    }
    // An object of another kind queues nothing.
    Object* pHelper = Add(0, Vector3(0, 0, -5), true);
    // Having nothing to draw is no failure: the call still returns true and leaves the queue as it
    // was.
    ASSERT_TRUE(pOverlay->DrawOccluderObject(pHelper));
    EXPECT_EQ(0u, pOverlay->Get3DQueryCount());
}

// Each body shape, then its joints, placed by the body's centre offset with
// the object's translation and rotation but never its scale.
TEST_F(EditionQueuedShapesTest, ARigidBodyQueuesItsShapeAndJointsInBodySpace)
{
    Reset(0);
    // The colour of a body that is not idle, with the opacity 0x88 in its last byte. The joints
    // further down use the same green at full opacity.
    const uint32 kMoving = 0x40ff4088u;
    const Vector3 o(0.0f, 0.5f, 0.0f);
    // Body shapes leave the object's scale of 2 out, so the offset of 0.5 puts a shape's centre at
    // (1, 2.5, -8). With the scale it would be at y = 3.
    const auto W = [](const Vector3& v) { return World(v, false); };
    const Quaternion q = HalfTurn();
    struct ShapeCase
    {
        const char* pName;
        std::function<void(DYNController&)> fMake;
        // The queued draws in the order expected, compared as one list, so an extra, missing or
        // swapped draw fails the case.
        std::vector<std::string> aQueued;
    };
    // A box queues twice, its solid and its corners. A capsule queues a cylinder and then a sphere
    // at each end. Its length runs between the centres of those spheres: length 2 puts them 1 to
    // either side and the radius comes on top. The axis byte 7 is expected to act like Z.
    const ShapeCase aCases[] = {
        {"sphere", [](DYNController& c) { c.CreateSphereBody(0.4f); }, {Ball(W(o), 0.4f, kMoving)}},
        {"box",
         [](DYNController& c) { c.CreateBoxBody(Vector3(1, 2, 3)); },
         {Block("box", W(o), q, Vector3(1, 2, 3), kMoving), Block("corners", W(o), q, Vector3(1, 2, 3), kMoving)}},
        {"capsule along X",
         [](DYNController& c) { c.CreateCapsuleBody(0.3f, 2.0f, 0); },
         {Tube(W(o - Vector3(1, 0, 0)), W(o + Vector3(1, 0, 0)), 0.3f, kMoving),
          Ball(W(o - Vector3(1, 0, 0)), 0.3f, kMoving), Ball(W(o + Vector3(1, 0, 0)), 0.3f, kMoving)}},
        {"capsule along Z (axis byte 7)",
         [](DYNController& c) { c.CreateCapsuleBody(0.3f, 2.0f, 7); },
         {Tube(W(o - Vector3(0, 0, 1)), W(o + Vector3(0, 0, 1)), 0.3f, kMoving),
          Ball(W(o - Vector3(0, 0, 1)), 0.3f, kMoving), Ball(W(o + Vector3(0, 0, 1)), 0.3f, kMoving)}},
        {"composite",
         [](DYNController& c)
         {
             // The parts are queued in the order they were added, each moved by the body's offset
             // as well. The capsule of length 1 round y = 1 has its ends at 0.5 and 1.5, which
             // with the offset and the object's position become 3 and 4 in the world.
             c.CreateCompositeBody();
             EXPECT_TRUE(c.AddCompositeBodySphereGeom(Vector3(1, 0, 0), 0.2f));
             EXPECT_TRUE(c.AddCompositeBodyBoxGeom(Vector3(0, 0, 1), Vector3(0.5f, 0.6f, 0.7f)));
             EXPECT_TRUE(c.AddCompositeBodyCapsuleGeom(Vector3(0, 1, 0), 0.1f, 1.0f, 1));
         },
         {Ball(W(o + Vector3(1, 0, 0)), 0.2f, kMoving),
          Block("box", W(o + Vector3(0, 0, 1)), q, Vector3(0.5f, 0.6f, 0.7f), kMoving),
          Block("corners", W(o + Vector3(0, 0, 1)), q, Vector3(0.5f, 0.6f, 0.7f), kMoving),
          Tube(W(o + Vector3(0, 0.5f, 0)), W(o + Vector3(0, 1.5f, 0)), 0.1f, kMoving),
          Ball(W(o + Vector3(0, 0.5f, 0)), 0.1f, kMoving), Ball(W(o + Vector3(0, 1.5f, 0)), 0.1f, kMoving)}},
    };
    for (const ShapeCase& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        Object* p = AddShape(0, Vector3(1, 2, -8), NewBox(Vector3(2, 2, 2)), true);
        ASSERT_NE(nullptr, p);
        ASSERT_TRUE(p->CreateDYNController());
        DYNController& b = *p->GetDYNController();
        c.fMake(b);
        // The offset is set after the body has been made, as it belongs to the body and not to the
        // object.
        ASSERT_TRUE(b.SetBodyOffset(o));
        Place(p);
        Frame();
        ASSERT_EQ(0u, pOverlay->Get3DQueryCount());
        ASSERT_TRUE(pOverlay->DrawObjectRigidBody(p));
        EXPECT_EQ(c.aQueued, TakeQueue());
        // Each case makes its own object, so the next body doesn't meet the one before.
        pScene->RemoveObject(p, true);
    }

    // Joints, after the shape: a ball joint's lines from the object to its
    // anchor and on to the object joined; a hinge-2's sphere at its anchor
    // and its two axes, sized by half the bounding box's diagonal; a joint
    // of another kind nothing.
    Object* p = AddShape(0, Vector3(1, 2, -8), NewBox(Vector3(2, 2, 2)), true);
    Object* pOther = Add(0, Vector3(4, 2, -8));
    ASSERT_TRUE(p && pOther);
    ASSERT_TRUE(p->CreateDYNController());
    DYNController& b = *p->GetDYNController();
    ASSERT_TRUE(b.CreateSphereBody(0.4f));
    // The first argument is the joint's number, by which the setters address it. This body has no
    // offset, so its sphere stands at the object's own position.
    ASSERT_TRUE(b.CreateBallJoint(1, pOther));
    // In the object's space. Half a turn takes it to (1, 2, -9) in the world, from where the
    // second line runs to the other object at (4, 2, -8).
    b.SetBallJointAnchor(1, Vector3(0, 0, 1));
    ASSERT_TRUE(b.CreateHinge2Joint(2, nullptr));
    b.SetHinge2JointAnchor(2, Vector3(1, 0, 0));
    b.SetHinge2JointAxis1(2, Vector3(0, 1, 0));
    // The half turn shows on this axis: it points along -Z in the world, while the first axis,
    // along Y, is unchanged.
    b.SetHinge2JointAxis2(2, Vector3(0, 0, 1));
    // A plain hinge is made and anchored like the others but is missing from the expected list,
    // which shows that this kind queues nothing.
    ASSERT_TRUE(b.CreateHingeJoint(3, nullptr));
    b.SetHingeJointAnchor(3, Vector3(0, 1, 0));
    Place(p);
    Frame();
    // The box of side 2, scaled 2: a diagonal of 4 root 3.
    const float h = 2.0f * std::sqrt(3.0f);
    const Vector3 vHinge = W(Vector3(1, 0, 0));
    // The body's shape comes first, then the joints by their numbers: two lines for the ball
    // joint, then the sphere and the two axes of the hinge-2.
    const std::vector<std::string> aWant = {
        Ball(W(Vector3()), 0.4f, kMoving),
        Line(W(Vector3()), W(Vector3(0, 0, 1)), 0x40ff40ffu),
        Line(W(Vector3(0, 0, 1)), Vector3(4, 2, -8), 0x40ff40ffu),
        Ball(vHinge, h / 20.0f, 0x40ff40ffu),
        Line(vHinge, vHinge + Vector3(0, 1, 0) * (h / 3.0f), 0x40ff40ffu),
        Line(vHinge, vHinge + Vector3(0, 0, -1) * (h / 3.0f), 0x40ff40ffu),
    };
    ASSERT_TRUE(pOverlay->DrawObjectRigidBody(p));
    EXPECT_EQ(aWant, TakeQueue());

    // Without its dynamics controller, nothing.
    Object* pPlain = Add(0, Vector3(0, 0, -5), true);
    ASSERT_TRUE(pOverlay->DrawObjectRigidBody(pPlain));
    EXPECT_EQ(0u, pOverlay->Get3DQueryCount());
}

//------------------------------------------------------------------------------
// Queued displays: navigation paths, tags
//------------------------------------------------------------------------------
TEST_F(EditionHelpersTest, ObjectTagsAreQueuedAtTheProjectedBoxCentres)
{
    Reset(SceneEditionManager::kDisplayObjectTags | SceneEditionManager::kDisplayShapes);
    Object* a = AddShape(0, Vector3(1, 0.5f, -6), NewBox());
    Object* b = AddShape(0, Vector3(-2, 0, -8), NewBox());
    // The camera looks down -Z from the origin, so z = 5 is behind it. The object is tagged all
    // the same, to show that the overlay leaves its name out.
    Object* behind = AddShape(0, Vector3(0, 0, 5), NewBox());
    ASSERT_TRUE(pScene->AddObjectTag(String("first"), a->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("second"), b->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("behind"), behind->GetID()));
    Frame(); // the overlay takes the scene
    ASSERT_EQ(0u, pOverlay->Get2DQueryCount());
    // Called directly after the frame, so the queued texts can be read before the next frame draws
    // and drops them.
    ASSERT_TRUE(pOverlay->DrawObjectTags(pScene));
    ASSERT_EQ(2u, pOverlay->Get2DQueryCount()) << "the object behind the camera has none";
    for (uint32 i = 0; i < 2; i++)
    {
        const RendererEditionManager::DrawQuery& q = pOverlay->Get2DQueryAt(i);
        // The queries are matched by their text, so the test doesn't depend on the order in which
        // the tags are walked.
        const Object* pObject = std::string(q.pText) == "first" ? a : b;
        Vector3 e;
        // Texts are placed in the projection's own range of -1 to 1 and not in pixels, so the
        // result is compared as ProjectPoint() gives it.
        CameraOf(pScene->GetActiveCamera()).ProjectPoint(e, pObject->GetBoundingBox().GetCenter());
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

TEST_F(EditionHelpersTest, ASkeletonJointOutsideTheViewKeepsItsBoneButLosesItsNameAndAxes)
{
    Reset(SceneEditionManager::kDisplaySkeletonBones | SceneEditionManager::kDisplaySkeletonJoints |
          SceneEditionManager::kDisplayShapes);
    GFXSkeleton* pSkeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
    aResources.push_back(pSkeleton);
    ASSERT_TRUE(pSkeleton->AddEmptyJoint(String("Root")));
    ASSERT_TRUE(pSkeleton->AddEmptyJoint(String("Tip")));
    uint32 iRoot = 0, iTip = 0;
    // Joints are found by a key computed from their name, and their index is looked up here and
    // not assumed from the order they were added in.
    ASSERT_TRUE(pSkeleton->SearchJointIndex(GFXSkeleton::ComputeJointKey(String("Root")), iRoot));
    ASSERT_TRUE(pSkeleton->SearchJointIndex(GFXSkeleton::ComputeJointKey(String("Tip")), iTip));
    // The tip lies far to the side of the view.
    pSkeleton->GetJointAt(iTip).iParentKey = GFXSkeleton::ComputeJointKey(String("Root"));
    // At distance 5 the view reaches 2.5 to either side, so a joint at x = 20 is far outside it,
    // while the bone still starts at a root in plain view.
    pSkeleton->GetJointAt(iTip).oBindTranslation = Vector3(20, 0, 0);
    // Needed after the parent and the bind translation were changed, as the absolute values depend
    // on both.
    pSkeleton->ComputeAbsoluteValues();
    GFXMesh* pMesh = NewBox();
    ASSERT_TRUE(pMesh->GetSubsetAt(0)->AddInfluencingJoint(String("Root")));
    pMesh->SetSkeleton(pSkeleton);
    Object* p = AddShape(0, Vector3(0, 0, -5), pMesh, true);
    GFXMeshInstance* pInstance = Part<ObjectShapeAttributes>(p, Object::kTypeShape).GetMeshInstance();
    ASSERT_TRUE(pInstance->SetupSkinningData());
    GFXSkinningData* pPose = pInstance->GetSkinningData();
    ASSERT_TRUE(pPose && pPose->GetJointCount() == 2);
    // The skeleton names a parent by key, the pose by index. This confirms that the link was
    // carried over and that the two share their indices.
    ASSERT_EQ(iRoot, pPose->GetJointAt(iTip).iParent);

    Frame(); // the overlay takes the scene; the queues are emptied
    // Called between two frames, so that the bone, axes and names stay in the queues to be
    // examined.
    ASSERT_TRUE(pOverlay->DrawObjectSkeleton(p));
    EXPECT_EQ(GFXSkinningData::kLockModeNone, pPose->GetLockMode()) << "unlocked after the walk";
    // The tip's bone to the root and the root's three axes; the tip, out of
    // view, has no axes.
    ASSERT_EQ(4u, pOverlay->Get3DQueryCount());
    const Vector3 vRoot(0, 0, -5), vTip(20, 0, -5);
    const uint32 aAxisColors[3] = {0xff0000ffu, 0x00ff00ffu, 0x0000ffffu};
    // A tenth of the view's width at the root's distance.
    const float d = 0.1f * 1.0f * 5.0f;
    uint32 iAxis = 0, iBones = 0;
    for (uint32 i = 0; i < 4; i++)
    {
        const RendererEditionManager::DrawQuery& q = pOverlay->Get3DQueryAt(i);
        EXPECT_EQ((uint32)RendererEditionManager::kQueryLine, q.iKind);
        // The bone is recognized by its colour, so it may be queued before or after the axes. The
        // axes themselves have to come in the order X, Y, Z.
        if (q.cColor.iRGBA == 0xff00ffffu)
        {
            iBones++;
            EXPECT_LT((q.vA - vTip).GetLength(), 1e-4f);
            EXPECT_LT((q.vB - vRoot).GetLength(), 1e-4f);
            continue;
        }
        // Stops before a fourth line that isn't a bone would read past the three colours.
        ASSERT_LT(iAxis, 3u);
        EXPECT_EQ(aAxisColors[iAxis], q.cColor.iRGBA) << iAxis;
        EXPECT_LT((q.vA - vRoot).GetLength(), 1e-4f) << iAxis;
        const Vector3 e(iAxis == 0 ? d : 0.0f, iAxis == 1 ? d : 0.0f, iAxis == 2 ? d : 0.0f);
        EXPECT_LT((q.vB - q.vA - e).GetLength(), 1e-4f) << iAxis;
        iAxis++;
    }
    EXPECT_EQ(1u, iBones);
    EXPECT_EQ(3u, iAxis);
    ASSERT_EQ(1u, pOverlay->Get2DQueryCount()) << "the root's name only";
    EXPECT_STREQ("Root", pOverlay->Get2DQueryAt(0).pText);
    EXPECT_NEAR(0.0f, pOverlay->Get2DQueryAt(0).vPosition.x, 1e-5f);

    // Without the joint filter only the bone stays.
    Frame();
    // The frame before has emptied both queues, so the counts below belong to this call alone. The
    // joint bit covers names and axes together.
    Editor().SetDisplayFilter(SceneEditionManager::kDisplaySkeletonBones | SceneEditionManager::kDisplayShapes);
    ASSERT_TRUE(pOverlay->DrawObjectSkeleton(p));
    EXPECT_EQ(1u, pOverlay->Get3DQueryCount());
    EXPECT_EQ(0u, pOverlay->Get2DQueryCount());
}

class EditionHelpersNavigationTest : public EditionHelpersTest
{
protected:
    // n nodes one apart along +x from (0, 0, -5).
    void LoadLine(int n)
    {
        // Node i stands at x = i, so a node's index can be used as its position. Loading again
        // replaces the nodes, which the test uses to shrink the mesh under a path already found.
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
        // The start is set before the target, and the path is worked out only when the path
        // finding runs. The object itself is not moved to the start node, as just the path's nodes
        // matter here.
        c->SetCurrentNode(iFrom);
        EXPECT_TRUE(c->SetTargetNode(iTo));
        c->RunOneFramePathFinding(0.0f);
        return p;
    }
    uint32 QueuedLines(Object* p)
    {
        // The queue has to be empty on entry for the count to be this path's alone. The frame at
        // the end keeps that true for the next call.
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
    // The path leaves out the node the object stands on: from 0 to 1 it holds a single node, which
    // makes no pair to draw between.
    ASSERT_EQ(1u, pOne->GetNAVController()->GetPath().GetCount());
    EXPECT_EQ(0u, QueuedLines(pOne)) << "one node: nothing";
    pScene->RemoveObject(pOne, true);

    Object* pTwo = Walker(0, 2);
    // A reference into the controller, so it may be used only until the object is removed further
    // down.
    const Array<uint32>& aPath = pTwo->GetNAVController()->GetPath();
    ASSERT_EQ(2u, aPath.GetCount());
    ASSERT_TRUE(pOverlay->DrawObjectNavPath(pTwo, pScene));
    ASSERT_EQ(5u, pOverlay->Get3DQueryCount());
    // Taken from the path and not written out, so the check holds whichever end of the path is
    // stored first.
    const Vector3 p1((float)aPath[0], 0, -5), p2((float)aPath[1], 0, -5);
    for (uint32 i = 0; i < 5; i++)
    {
        const RendererEditionManager::DrawQuery& q = pOverlay->Get3DQueryAt(i);
        EXPECT_EQ(0xff00ffffu, q.cColor.iRGBA);
        // The first segment starts at the first node and each later one where the one before
        // ended, so the five form an unbroken line.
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
    // From node 4 the first step is to node 3, yet it is the last entry: the path is stored with
    // its target first. The last entry is therefore the one that disappears when the mesh shrinks.
    ASSERT_EQ(3u, pFour->GetNAVController()->GetPath()[3]);
    // Three pairs of five segments each.
    EXPECT_EQ(15u, QueuedLines(pFour));
    // Only nodes 0 to 2 are left, while the walker keeps its path 0, 1, 2, 3. The pairs 0-1 and
    // 1-2 still draw ten segments and the pair that needs node 3 is dropped.
    LoadLine(3);
    EXPECT_EQ(10u, QueuedLines(pFour));

    // The filter off hides paths.
    Editor().SetDisplayFilter(0);
    EXPECT_EQ(0u, QueuedLines(pFour));
}

TEST_F(EditionHelpersTest, ASectorShowsOnceHoweverManyOfItsObjectsAreSelected)
{
    Reset(SceneEditionManager::kDisplaySectors);
    pRenderer->SetDisplayMode(Renderer::kDisplayModeNoShapes);
    SceneSectorManager* pSectors = pScene->GetSectorManager();
    ASSERT_NE(nullptr, pSectors);
    Object* a = AddShape(0, Vector3(-1, 0, -10), NewBox());
    Object* b = AddShape(0, Vector3(1, 0, -10), NewBox());
    // Two objects are far below the limit of 100, so the scene isn't divided further.
    pSectors->SetMinLeafObjects(100); // one sector holds both
    ASSERT_TRUE(pSectors->Sectorize());
    ASSERT_EQ(1u, pSectors->GetSectorCount());
    ASSERT_EQ(0u, a->GetSector());
    ASSERT_EQ(0u, b->GetSector());
    // The camera stands inside the sector's box: one face of the flat green
    // box at 0.2 lies over the background (two if the box were drawn twice).
    ASSERT_TRUE(pSectors->GetSectorAt(0)->oBox.IsInside(Vector3(0, 0, 0)));
    // One layer of green at 0.2 gives (204, 255, 204). A second would take red and blue down to
    // about 163, far beyond the tolerance, so drawing the sector twice can't go unnoticed.
    const RGB kOnce = Over(0x008000, 0.2f);
    const Vector2 v = OnScreen(Vector3(0.0f, 0.1f, -9.5f));

    struct Case
    {
        const char* pWhat;
        std::vector<Object*> aSelected;
    };
    // With both selected, their common sector must still be drawn once. With none selected every
    // leaf is shown, and as there is just one leaf the same pixel is expected in all three cases.
    const Case aCases[] = {{"both selected", {a, b}}, {"one selected", {a}}, {"none selected: every leaf", {}}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        Editor().ClearObjectSelection(true);
        for (Object* p : c.aSelected) Select(p);
        Frame();
        // The exact pixel, so that no neighbour with another number of layers can stand in for it.
        EXPECT_TRUE(ShowsNear(v, kOnce, 0));
    }

    // An object outside every sector shows none.
    Editor().ClearObjectSelection(true);
    Object* pOutside = Add(0, Vector3(0, 0, -30), true);
    // The object is selected but belongs to no sector. As the selection isn't empty, the display
    // of every leaf doesn't apply either, and the frame stays blank.
    pOutside->SetSector(Object::kNoSector);
    Frame();
    EXPECT_EQ(0, CountNonWhite());
}

} // namespace
} // namespace QelTest
