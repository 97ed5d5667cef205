// The scene's sensor pass and sensor picks with real sensor parts, the
// game's message manager and compiled test models that record each sensor
// handler with its arguments: contacts that begin, last and end, who hears
// them, the overlap rules of spheres and boxes, the contact keys, and ray
// picks against sphere and box sensors.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/HighLevel/Scene/SectorSectionBytes.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::SceneSupport::SceneTest;

namespace
{

// "frame:object handler(own, other object, other)", one per handler call.
std::vector<std::string> aHeard;
uint32 iCurrentFrame = 0;

void Record(const char* pHandler, int n, const QelX::AIVariable* pIn)
{
    AIInstance* pRunning = AIInstance::GetRunningInstance();
    Object* pSelf = pRunning ? pRunning->GetOwnerObject() : nullptr;
    const Object* pOther = nullptr;
    if (n >= 2 && pIn[1].IsHandle())
        pOther = static_cast<const Object*>(Kernel::GetInstance()->GetCurrentGame()->GetAIStack()->GetTemporaryHandlePointer(
            pIn[1].GetHandleValue(), AIStack::kHandleObject));
    aHeard.push_back(std::to_string(iCurrentFrame) + ":" + std::to_string(pSelf ? pSelf->GetID() : 0) + " " + pHandler +
                     "(" + (n >= 1 ? std::to_string((int)pIn[0].GetNumberValue()) : "") + ", " +
                     std::to_string(pOther ? pOther->GetID() : 0) + ", " +
                     (n >= 3 ? std::to_string((int)pIn[2].GetNumberValue()) : "") + ")");
}

class SceneSensorsTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
    int OnBegin(int n, const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        Record("Begin", n, pIn);
        return 0;
    }
    int OnCollision(int n, const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        Record("Collision", n, pIn);
        return 0;
    }
    int OnEnd(int n, const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        Record("End", n, pIn);
        return 0;
    }
};

// The same without a Begin handler.
class SceneSensorsTestAINoBegin : public SceneSensorsTestAI
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
};

#define PROC(m) QELX_NATIVE_PROC(SceneSensorsTestAI, m)
const QelX::StateMapEntry SceneSensorsTestAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry SceneSensorsTestAI::kHandlerMap[] = {{"onSensorCollisionBegin", PROC(OnBegin)},
                                                                 {"onSensorCollision", PROC(OnCollision)},
                                                                 {"onSensorCollisionEnd", PROC(OnEnd)},
                                                                 {"", nullptr}};
const QelX::VariableMapEntry SceneSensorsTestAI::kVariableMap[] = {{"", 0}};
#undef PROC
#define PROC(m) QELX_NATIVE_PROC(SceneSensorsTestAINoBegin, m)
const QelX::StateMapEntry SceneSensorsTestAINoBegin::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry SceneSensorsTestAINoBegin::kHandlerMap[] = {
    {"onSensorCollision", PROC(OnCollision)}, {"onSensorCollisionEnd", PROC(OnEnd)}, {"", nullptr}};
const QelX::VariableMapEntry SceneSensorsTestAINoBegin::kVariableMap[] = {{"", 0}};
#undef PROC

} // namespace

QELX_REGISTER_NATIVE_AI_MODEL(SceneSensorsTestAI);
QELX_REGISTER_NATIVE_AI_MODEL(SceneSensorsTestAINoBegin);

namespace
{

Quaternion About(const Vector3& oAxis, float fDegrees)
{
    Quaternion q;
    q.SetAxisAngle(oAxis, fDegrees * 3.14159265f / 180.0f);
    return q;
}

// One sensor entry as a test describes it.
struct Entry
{
    uint8 iID;
    bool bBox;
    // A sphere's centre and radius, or a box's corners.
    Vector3 a, b;
    float fRadius = 1.0f;
    uint16 iCategory = 1, iMask = 1;
    uint8 iType = kObjectSensorTypeDefault;
    bool bActive = true;
};

Entry SphereAt(uint8 iID, const Vector3& c, float r = 1.0f)
{
    Entry e{iID, false, c, Vector3(), r};
    return e;
}

Entry BoxOf(uint8 iID, const Vector3& oMin, const Vector3& oMax)
{
    Entry e{iID, true, oMin, oMax};
    return e;
}

// The unit cube round the origin.
Entry UnitBox(uint8 iID)
{
    return BoxOf(iID, Vector3(-1, -1, -1), Vector3(1, 1, 1));
}

class SceneSensorsTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        aHeard.clear();
        iCurrentFrame = 0;
        for (AIModel*& p : aModels) AIModel::Create(&p);
        aModels[0]->SetName(String("SceneSensorsTestAI"));
        aModels[1]->SetName(String("SceneSensorsTestAINoBegin"));
        for (AIModel* p : aModels) ASSERT_TRUE(p->ResolveNativeDependencies());
        Kernel::GetInstance()->SetCurrentGame(pGame);
        // The game delivers messages to the objects of its scenes.
        ASSERT_TRUE(pGame->AddReferencedScene(pScene->GetName(), 0));
        pScene->AddStateFlags(Scene::kStateLoaded);
    }
    void TearDown() override
    {
        if (pScene) pScene->Clear();
        pGame->RemoveReferencedScene(pScene->GetName());
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        for (AIModel*& p : aModels)
        {
            if (p) p->Release();
            p = nullptr;
        }
        SceneTest::TearDown();
    }

    static ObjectSensorAttributes& S(Object* p)
    {
        return *static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
    }

    // A sensor object at the place with the entries, driven by the model
    // (none: no AI controller).
    Object* AddSensors(const Vector3& oAt, std::vector<Entry> aEntries, AIModel* pModel,
                       const Quaternion& q = Quaternion())
    {
        Object* p = AddObject(Object::kTypeSensor, oAt);
        p->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
        for (const Entry& e : aEntries)
        {
            uint32 i = 0;
            EXPECT_TRUE(S(p).CreateSensor(i));
            S(p).SetSensorIDAt(i, e.iID);
            S(p).SetSensorCategoryBitsAt(i, e.iCategory);
            S(p).SetSensorMaskBitsAt(i, e.iMask);
            S(p).SetSensorTypeAt(i, (ObjectSensorType)e.iType);
            if (e.bBox)
            {
                S(p).SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
                S(p).SetSensorLocalBoxAt(i, Box(e.a, e.b));
            }
            else
                S(p).SetSensorLocalSphereAt(i, Sphere(e.a, e.fRadius));
            S(p).SetSensorActiveAt(i, e.bActive);
        }
        if (pModel)
        {
            EXPECT_TRUE(p->CreateAIController());
            EXPECT_NE(nullptr, p->GetAIController()->AddAIInstance(pModel));
        }
        p->Update(true);
        return p;
    }

    // The game's frame: the messages of the last scene frame are delivered,
    // then the scene runs.
    void Frame()
    {
        pGame->GetMessageManager()->FlushAIMessages();
        pScene->RunOneFrame(0.1f, ++iCurrentFrame);
    }
    // Delivers what the last frame queued.
    void Deliver() { pGame->GetMessageManager()->FlushAIMessages(); }

    static std::string Heard(uint32 iFrame, const Object* p, const char* pCall)
    {
        return std::to_string(iFrame) + ":" + std::to_string(p->GetID()) + " " + pCall;
    }

    AIModel* aModels[2] = {nullptr, nullptr};
};

TEST_F(SceneSensorsTest, AContactBeginsLastsAndEndsOnBothSides)
{
    Object* a = AddSensors(Vector3(0, 0, 0), {SphereAt(4, Vector3())}, aModels[0]);
    Object* b = AddSensors(Vector3(1.5f, 0, 0), {SphereAt(9, Vector3())}, aModels[0]);
    const std::string sA = std::to_string(a->GetID()), sB = std::to_string(b->GetID());

    Frame();
    ASSERT_EQ(1u, pScene->GetSensorContactCount());
    EXPECT_EQ(1, pScene->GetSensorContactStateAt(0)) << "carried over into the next pass";
    Frame();
    EXPECT_EQ(1u, pScene->GetSensorContactCount());
    MoveTo(b, Vector3(10, 0, 0));
    Frame();
    EXPECT_EQ(0u, pScene->GetSensorContactCount()) << "an ended contact is forgotten";
    Frame();
    Deliver();

    // Handlers run when the next frame flushes the queue; the object of the
    // higher identifier (the key's low half) is told last.
    EXPECT_EQ((std::vector<std::string>{
                  Heard(1, a, "Begin(4, ") + sB + ", 9)",     Heard(1, a, "Collision(4, ") + sB + ", 9)",
                  Heard(1, b, "Begin(9, ") + sA + ", 4)",     Heard(1, b, "Collision(9, ") + sA + ", 4)",
                  Heard(2, a, "Collision(4, ") + sB + ", 9)", Heard(2, b, "Collision(9, ") + sA + ", 4)",
                  Heard(3, a, "End(4, ") + sB + ", 9)",       Heard(3, b, "End(9, ") + sA + ", 4)",
              }),
              aHeard);
}

TEST_F(SceneSensorsTest, WhoHearsAContact)
{
    struct Case
    {
        const char* pWhat;
        int iModelA, iModelB; // -1: no AI controller
        std::vector<Entry> aA, aB;
        uint32 iContacts;
        // Handler calls heard by A and by B in the first frame.
        std::vector<std::string> aHeardA, aHeardB;
    };
    const Case aCases[] = {
        {"no AI controller on either side", -1, -1, {SphereAt(1, Vector3())}, {SphereAt(2, Vector3())}, 0, {}, {}},
        {"one side with a controller", 0, -1, {SphereAt(1, Vector3())}, {SphereAt(2, Vector3())}, 1,
         {"Begin", "Collision"}, {}},
        {"a model without the Begin handler", 1, 0, {SphereAt(1, Vector3())}, {SphereAt(2, Vector3())}, 1,
         {"Collision"}, {"Begin", "Collision"}},
        {"two pairs of entries, two contacts", 0, 0,
         {SphereAt(1, Vector3()), SphereAt(3, Vector3(0, 5, 0))}, {SphereAt(2, Vector3()), SphereAt(4, Vector3(0, 5, 0))}, 2,
         {"Begin", "Collision", "Begin", "Collision"}, {"Begin", "Collision", "Begin", "Collision"}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        pScene->Clear();
        pScene->AddStateFlags(Scene::kStateLoaded);
        aHeard.clear();
        Object* a = AddSensors(Vector3(0, 0, 0), c.aA, c.iModelA < 0 ? nullptr : aModels[c.iModelA]);
        Object* b = AddSensors(Vector3(1, 0, 0), c.aB, c.iModelB < 0 ? nullptr : aModels[c.iModelB]);
        Frame();
        EXPECT_EQ(c.iContacts, pScene->GetSensorContactCount());
        Deliver();
        std::vector<std::string> aByA, aByB;
        for (const std::string& s : aHeard)
        {
            const std::string sCall = s.substr(s.find(' ') + 1, s.find('(') - s.find(' ') - 1);
            (s.rfind(std::to_string(iCurrentFrame) + ":" + std::to_string(a->GetID()) + " ", 0) == 0 ? aByA : aByB)
                .push_back(sCall);
        }
        EXPECT_EQ(c.aHeardA, aByA);
        EXPECT_EQ(c.aHeardB, aByB);
        (void)b;
    }
}

TEST_F(SceneSensorsTest, OverlapRulesOfSpheresAndBoxes)
{
    Entry oCat1Mask2 = SphereAt(1, Vector3());
    oCat1Mask2.iCategory = 1;
    oCat1Mask2.iMask = 2;
    Entry oCat2Mask1 = SphereAt(2, Vector3());
    oCat2Mask1.iCategory = 2;
    oCat2Mask1.iMask = 1;
    Entry oCat2Mask2 = oCat2Mask1;
    oCat2Mask2.iMask = 2;
    Entry oType1 = SphereAt(2, Vector3());
    oType1.iType = 1;
    Entry oOff = SphereAt(2, Vector3());
    oOff.bActive = false;

    struct Case
    {
        const char* pWhat;
        Entry oA;
        Vector3 oAtB;
        Entry oB;
        Quaternion qB;
        bool bOverlap;
    };
    const Case aCases[] = {
        {"category and mask both ways", oCat1Mask2, Vector3(1, 0, 0), oCat2Mask1, Quaternion(), true},
        {"one way only", oCat1Mask2, Vector3(1, 0, 0), oCat2Mask2, Quaternion(), false},
        {"spheres exactly touching", SphereAt(1, Vector3()), Vector3(2, 0, 0), SphereAt(2, Vector3()), Quaternion(),
         false},
        {"spheres a little nearer", SphereAt(1, Vector3()), Vector3(1.99f, 0, 0), SphereAt(2, Vector3()), Quaternion(),
         true},
        {"a sphere exactly touching a box", SphereAt(1, Vector3()), Vector3(2, 0, 0), UnitBox(2), Quaternion(), true},
        {"a box exactly touching a sphere", UnitBox(1), Vector3(2, 0, 0), SphereAt(2, Vector3()), Quaternion(), true},
        {"a sphere off a box's edge", SphereAt(1, Vector3()), Vector3(1.8f, 1.8f, 0), UnitBox(2), Quaternion(), false},
        {"a sphere and a turned box", SphereAt(1, Vector3()), Vector3(2.2f, 0, 0), UnitBox(2),
         About(Vector3(0, 0, 1), 45.0f), true},
        {"boxes apart", UnitBox(1), Vector3(2.3f, 0, 0), UnitBox(2), Quaternion(), false},
        {"a turned box reaching in", UnitBox(1), Vector3(2.3f, 0, 0), UnitBox(2), About(Vector3(0, 0, 1), 45.0f),
         true},
        {"a turned box short of it", UnitBox(1), Vector3(2.5f, 0, 0), UnitBox(2), About(Vector3(0, 0, 1), 45.0f),
         false},
        {"an entry of type 1", SphereAt(1, Vector3()), Vector3(1, 0, 0), oType1, Quaternion(), false},
        {"a disabled entry", SphereAt(1, Vector3()), Vector3(1, 0, 0), oOff, Quaternion(), false},
    };
    for (const Case& c : aCases)
    {
        // Each order of the two objects in the pass.
        for (bool bSwap : {false, true})
        {
            SCOPED_TRACE(std::string(c.pWhat) + (bSwap ? ", swapped" : ""));
            // Away from the origin, where the farther object comes second.
            pScene->Clear();
            const Vector3 oBase(5, 5, 5);
            AddSensors(oBase + (bSwap ? c.oAtB : Vector3()), {c.oA}, aModels[0]);
            AddSensors(oBase + (bSwap ? Vector3() : c.oAtB), {c.oB}, nullptr, c.qB);
            Frame();
            EXPECT_EQ(c.bOverlap ? 1u : 0u, pScene->GetSensorContactCount());
        }
    }
}

TEST_F(SceneSensorsTest, ContactKeysHoldWholeIdentifiersAndSensors)
{
    struct Case
    {
        uint32 iA;
        uint8 iSensorA;
        uint32 iB;
        uint8 iSensorB;
        // From the most significant word.
        uint32 aWords[4];
    };
    const Case aCases[] = {
        // The larger identifier goes low, with its own sensor.
        {7, 200, 5, 3, {5, 3, 7, 200}},
        {5, 3, 7, 200, {5, 3, 7, 200}},
        // Every bit of an identifier counts, runtime or not.
        {0x80000005, 3, 7, 200, {7, 200, 0x80000005, 3}},
        {0xFF800005, 3, 0x80000005, 200, {0x80000005, 200, 0xFF800005, 3}},
        {9, 1, 0x00800009, 2, {9, 1, 0x00800009, 2}},
        // Equal identifiers: A goes low.
        {9, 1, 9, 2, {9, 2, 9, 1}},
    };
    for (const Case& c : aCases)
    {
        const uint128 k = Scene::MakeSensorContactKey(c.iA, c.iSensorA, c.iB, c.iSensorB);
        EXPECT_EQ((std::vector<uint32>{c.aWords, c.aWords + 4}), (std::vector<uint32>{k.w[3], k.w[2], k.w[1], k.w[0]}))
            << c.iA << " " << c.iB;
    }

    // Objects whose identifiers differ only above bit 22 (a runtime one, one
    // numbered past 23 bits and one numbered 5), each touching its own other
    // sensor far from the others: each hears its own contact only.
    std::vector<Object*> aSelves, aOthers;
    const uint32 aIDs[] = {0xC0000005, 0x00800005, 5};
    for (uint32 k = 0; k < 3; k++)
    {
        Object* r = NewObject(Object::kTypeSensor, Vector3(100.0f * k, 0, 0), aIDs[k]);
        ASSERT_TRUE(pScene->AddObject(r, false));
        r->Release();
        uint32 i = 0;
        ASSERT_TRUE(S(r).CreateSensor(i));
        S(r).SetSensorIDAt(i, (uint8)(3 + k));
        ASSERT_TRUE(r->CreateAIController());
        ASSERT_NE(nullptr, r->GetAIController()->AddAIInstance(aModels[0]));
        r->Update(true);
        aSelves.push_back(r);
        aOthers.push_back(AddSensors(Vector3(100.0f * k + 1.0f, 0, 0), {SphereAt(200, Vector3())}, nullptr));
    }
    Frame();
    ASSERT_EQ(3u, pScene->GetSensorContactCount());
    Frame();
    std::vector<std::string> aExpected;
    for (uint32 k = 0; k < 3; k++)
    {
        EXPECT_EQ(aIDs[k], aSelves[k]->GetID());
        const std::string sCall = "(" + std::to_string(3 + k) + ", " + std::to_string(aOthers[k]->GetID()) + ", 200)";
        aExpected.push_back(Heard(1, aSelves[k], "Begin") + sCall);
        aExpected.push_back(Heard(1, aSelves[k], "Collision") + sCall);
    }
    std::sort(aExpected.begin(), aExpected.end());
    std::sort(aHeard.begin(), aHeard.end());
    EXPECT_EQ(aExpected, aHeard);
}

TEST_F(SceneSensorsTest, RayPicksTakeTheNearestEntryByTrueDistance)
{
    // Along +x from x = -10: one object with spheres ID 1 at x = 3 (entered
    // at 12) and ID 2 at x = -3 (entered at 6).
    Object* a = AddSensors(Vector3(0, 0, 0), {SphereAt(1, Vector3(3, 0, 0)), SphereAt(2, Vector3(-3, 0, 0))}, nullptr);
    Frame();
    const Ray3 oRay(Vector3(-10, 0, 0), Vector3(1, 0, 0), 30.0f);
    Object* p = nullptr;
    float fDistance = 0.0f;
    uint8 iID = 0;
    ASSERT_TRUE(pScene->GetFirstHitSensorObject(oRay, p, fDistance, iID));
    EXPECT_EQ(a, p);
    EXPECT_EQ(2, iID);
    EXPECT_NEAR(6.0f, fDistance, 1e-4f);
    ASSERT_TRUE(pScene->GetFirstHitSensorObjectWithID(oRay, p, fDistance, 1));
    EXPECT_NEAR(12.0f, fDistance, 1e-4f);
    // A nearer entry outside the range is passed over.
    ASSERT_TRUE(pScene->GetFirstHitSensorObjectWithIDInRange(oRay, p, fDistance, iID, 0, 1));
    EXPECT_EQ(1, iID);
    EXPECT_NEAR(12.0f, fDistance, 1e-4f);
    ASSERT_TRUE(pScene->GetFirstHitSensorObjectWithIDInRange(oRay, p, fDistance, iID, 2, 9));
    EXPECT_EQ(2, iID);

    // Nothing in reach: no object, the largest float, identifier 0.
    iID = 7;
    EXPECT_FALSE(pScene->GetFirstHitSensorObject(Ray3(Vector3(-10, 0, 0), Vector3(1, 0, 0), 5.0f), p, fDistance, iID));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(3.4028235e38f, fDistance);
    EXPECT_EQ(0, iID);
    EXPECT_FALSE(pScene->GetFirstHitSensorObjectWithIDInRange(oRay, p, fDistance, iID, 3, 9));
}

TEST_F(SceneSensorsTest, RayPicksOrderBoxesAndSpheresByTrueDistance)
{
    // Along -z from z = 10: a box entered at distance d_box and a sphere
    // entered at d_sphere, on two objects; the box's object is turned a
    // quarter round Y, so its local x box lies along global z.
    struct Case
    {
        float fBoxFace, fSphereFace;
        bool bBoxWins;
    };
    const Case aCases[] = {{5.0f, 3.0f, true}, {3.0f, 5.0f, false}, {-3.0f, -2.5f, false}, {-2.0f, -2.5f, true}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.fBoxFace);
        pScene->Clear();
        // The box spans local x from 0 to 2; turned a quarter round Y,
        // local +x points along global -z, so the face nearest the ray's
        // start lies at the object's own z.
        Object* pBox = AddSensors(Vector3(0, 0, c.fBoxFace), {BoxOf(10, Vector3(0, -1, -1), Vector3(2, 1, 1))}, nullptr,
                                  About(Vector3(0, 1, 0), -90.0f));
        ASSERT_NEAR(-1.0f, pBox->GetTransform().GetXAxis(Transform::kSpaceGlobal).z, 1e-6f);
        Object* pSphere = AddSensors(Vector3(0, 0, c.fSphereFace - 1.0f), {SphereAt(20, Vector3())}, nullptr);
        Frame();
        Object* p = nullptr;
        float fDistance = 0.0f;
        uint8 iID = 0;
        ASSERT_TRUE(pScene->GetFirstHitSensorObject(Ray3(Vector3(0, 0, 10), Vector3(0, 0, -1), 30.0f), p, fDistance,
                                                    iID));
        EXPECT_EQ(c.bBoxWins ? pBox : pSphere, p);
        EXPECT_EQ(c.bBoxWins ? 10 : 20, iID);
        EXPECT_NEAR(10.0f - std::max(c.fBoxFace, c.fSphereFace), fDistance, 1e-4f);
    }

    // Inactive objects and entries of another type are passed over.
    pScene->Clear();
    Entry oType1 = SphereAt(30, Vector3());
    oType1.iType = 1;
    AddSensors(Vector3(0, 0, 0), {oType1}, nullptr);
    Object* pOff = AddSensors(Vector3(0, 0, -4), {SphereAt(31, Vector3())}, nullptr);
    Frame();
    pOff->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
    Object* p = nullptr;
    float fDistance = 0.0f;
    uint8 iID = 0;
    EXPECT_FALSE(pScene->GetFirstHitSensorObject(Ray3(Vector3(0, 0, 10), Vector3(0, 0, -1), 30.0f), p, fDistance, iID));
}

TEST_F(SceneSensorsTest, ThePairSearchFindsEveryPairAmongEqualReaches)
{
    // The six corners of an octahedron, 3 from the origin, all with the same
    // radial reach: each sphere (radius 2.2) meets its four neighbours
    // (4.24 apart) and not the opposite one (6 apart): twelve contacts.
    const Vector3 aCorners[] = {Vector3(3, 0, 0),  Vector3(-3, 0, 0), Vector3(0, 3, 0),
                                Vector3(0, -3, 0), Vector3(0, 0, 3),  Vector3(0, 0, -3)};
    for (const Vector3& v : aCorners) AddSensors(v, {SphereAt(1, Vector3(), 2.2f)}, aModels[0]);
    Frame();
    EXPECT_EQ(12u, pScene->GetSensorContactCount());
}

TEST_F(SceneSensorsTest, OnlyObjectsOfNestedSectorsArePaired)
{
    // The cube -10..10 cut across x at 0, its upper part across z at 5:
    // sectors 3 (z above 5) and 4 (below) are sibling leaves of sector 1.
    QelTest::Sectors::SectionBytes oTree;
    oTree.aSectors = QelTest::Sectors::SmallTree();
    QelTest::Sectors::SectionFiles oFiles;
    ASSERT_TRUE(oFiles.Load(*pScene->GetSectorManager(), oTree.Bytes(), oTree.v));

    // A box sensor above z = 5 and a sphere sensor below it, touching the
    // plane: without sectors they would meet.
    Object* a = AddSensors(Vector3(2, 0, 6), {UnitBox(1)}, aModels[0]);
    Object* b = AddSensors(Vector3(2, 0, 4), {SphereAt(2, Vector3())}, aModels[0]);
    for (int i = 0; i < 2; i++)
    {
        Frame();
        ASSERT_EQ(3u, a->GetSector());
        ASSERT_EQ(4u, b->GetSector());
        EXPECT_EQ(0u, pScene->GetSensorContactCount()) << "frame " << i;
    }
    // Across the plane b is filed in the leaves' parent, and the two meet.
    MoveTo(b, Vector3(2, 0, 5));
    Frame();
    ASSERT_EQ(1u, b->GetSector());
    EXPECT_EQ(1u, pScene->GetSensorContactCount());
    MoveTo(b, Vector3(2, 0, 4));
    Frame();
    EXPECT_EQ(0u, pScene->GetSensorContactCount());
    // An object outside every sector meets everyone.
    MoveTo(a, Vector3(2, 0, 8.9f));
    MoveTo(b, Vector3(2, 0, 10.5f));
    Frame();
    ASSERT_EQ(3u, a->GetSector());
    ASSERT_EQ(SceneSectorManager::kNoSector, b->GetSector());
    EXPECT_EQ(1u, pScene->GetSensorContactCount());
}

} // namespace
