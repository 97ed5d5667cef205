// The sensor package called through its slots from a compiled test model, on
// real objects and a real scene: the sensor records the bindings make, their
// geometry in the three spaces, IDs and bits, removal, the failure results,
// and the contact events the scene's sensor pass sends for sensors made
// through the bindings.
#include "EngineCore/HighLevel/AI/API/BindingResultText.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ResultText;
using QelTest::ScriptValue;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// "object handler(own ID, other ID)" per sensor handler call.
std::vector<std::string> aSensorEvents;

class SensorBindingTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
    int OnBegin(int n, const QelX::AIVariable* p, QelX::AIVariable*) { return Record("Begin", n, p); }
    int OnCollision(int n, const QelX::AIVariable* p, QelX::AIVariable*) { return Record("Collision", n, p); }
    int OnEnd(int n, const QelX::AIVariable* p, QelX::AIVariable*) { return Record("End", n, p); }

private:
    static int Record(const char* pHandler, int n, const QelX::AIVariable* p)
    {
        const AIInstance* pRunning = AIInstance::GetRunningInstance();
        const Object* pSelf = pRunning ? pRunning->GetOwnerObject() : nullptr;
        aSensorEvents.push_back(std::to_string(pSelf ? pSelf->GetID() : 0) + " " + pHandler + "(" +
                                (n >= 1 ? std::to_string((int)p[0].GetNumberValue()) : "") + ", " +
                                (n >= 3 ? std::to_string((int)p[2].GetNumberValue()) : "") + ")");
        return 0;
    }
};

#define PROC(m) QELX_NATIVE_PROC(SensorBindingTestAI, m)
const QelX::StateMapEntry SensorBindingTestAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry SensorBindingTestAI::kHandlerMap[] = {{"onSensorCollisionBegin", PROC(OnBegin)},
                                                                  {"onSensorCollision", PROC(OnCollision)},
                                                                  {"onSensorCollisionEnd", PROC(OnEnd)},
                                                                  {"", nullptr}};
const QelX::VariableMapEntry SensorBindingTestAI::kVariableMap[] = {{"", 0}};
#undef PROC

} // namespace

QELX_REGISTER_NATIVE_AI_MODEL(SensorBindingTestAI);

namespace
{

class SensorBindingsTest : public QelTest::SceneSupport::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        pCalls = new QelTest::ScriptCalls(pGame);
    }
    void TearDown() override
    {
        delete pCalls;
        SceneTest::TearDown();
    }

    static ObjectSensorAttributes* Part(Object* p)
    {
        return static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
    }

    // A new object given n sensors through sensor.add, in one AI call.
    Object* ObjectWithSensors(uint32 n)
    {
        Object* p = AddObject(0u, Vector3());
        pCalls->Run(
            [&]
            {
                const ScriptValue oObject = pCalls->HandleTo(p);
                for (uint32 i = 0; i < n; i++)
                    ASSERT_EQ("true", ResultText(pCalls->Slot(Slot::sensor_add, {oObject, 2}, 1)))
                        << "sensor " << i;
            });
        return p;
    }

    // One call inside its own AI call, the object as its first input.
    std::string Call(uint32 iSlot, Object* p, std::vector<ScriptValue> aRest, int iResults)
    {
        std::string s;
        pCalls->Run([&] {
            std::vector<ScriptValue> a{pCalls->HandleTo(p)};
            a.insert(a.end(), aRest.begin(), aRest.end());
            s = ResultText(CallWith(iSlot, a, iResults));
        });
        return s;
    }
    std::vector<ScriptValue> CallWith(uint32 iSlot, const std::vector<ScriptValue>& a, int iResults)
    {
        switch (a.size())
        {
        case 1: return pCalls->Slot(iSlot, {a[0]}, iResults);
        case 2: return pCalls->Slot(iSlot, {a[0], a[1]}, iResults);
        case 3: return pCalls->Slot(iSlot, {a[0], a[1], a[2]}, iResults);
        case 4: return pCalls->Slot(iSlot, {a[0], a[1], a[2], a[3]}, iResults);
        case 5: return pCalls->Slot(iSlot, {a[0], a[1], a[2], a[3], a[4]}, iResults);
        case 6: return pCalls->Slot(iSlot, {a[0], a[1], a[2], a[3], a[4], a[5]}, iResults);
        default: ADD_FAILURE() << "no call with " << a.size() << " inputs"; return {};
        }
    }
    // An object of the scene with one sensor of the shape, made by the bindings.
    Object* WithSensor(uint8 iShape, const Vector3& oAt = Vector3())
    {
        Object* p = AddObject(0u, oAt);
        EXPECT_EQ("true", Call(Slot::sensor_add, p, {(int)iShape}, 1));
        return p;
    }

    QelTest::ScriptCalls* pCalls = nullptr;
};

TEST_F(SensorBindingsTest, AddMakesTheDefaultSensorAndUnresolvedHandlesMakeNothing)
{
    Object* p = AddObject(0u);
    ASSERT_FALSE(p->HasAttributes(Object::kTypeSensor));
    EXPECT_EQ("true", Call(Slot::sensor_add, p, {2}, 1));
    ASSERT_TRUE(p->HasAttributes(Object::kTypeSensor)) << "add makes the part";
    struct Read
    {
        uint32 iSlot;
        std::vector<ScriptValue> aRest;
        int iResults;
        const char* pExpected;
    };
    const Read aReads[] = {
        {Slot::sensor_getCount, {}, 1, "1"},
        {Slot::sensor_getShapeTypeAt, {0}, 1, "2"},
        {Slot::sensor_isActiveAt, {0}, 1, "true"},
        {Slot::sensor_getIDAt, {0}, 1, "0"},
        {Slot::sensor_getCategoryBitAt, {0, 0}, 1, "true"},
        {Slot::sensor_getMaskBitAt, {0, 0}, 1, "true"},
        {Slot::sensor_getCategoryBitAt, {0, 1}, 1, "false"},
        {Slot::sensor_getBoxCenterAt, {0, 2}, 3, "0 0 0"},
        {Slot::sensor_getBoxSizeAt, {0}, 3, "0 0 0"},
        {Slot::sensor_getSphereRadiusAt, {0}, 1, "1"},
    };
    for (const Read& r : aReads) EXPECT_EQ(r.pExpected, Call(r.iSlot, p, r.aRest, r.iResults)) << r.iSlot;
    EXPECT_TRUE(Part(p)->HasActiveSensor());
    EXPECT_EQ(kObjectSensorTypeDefault, Part(p)->GetSensorTypeAt(0)) << "the type the scene tests";

    // The shape is the low 8 bits, taken without a test.
    EXPECT_EQ("true", Call(Slot::sensor_add, p, {258}, 1));
    EXPECT_EQ("2", Call(Slot::sensor_getShapeTypeAt, p, {1}, 1));

    const uint32 iObjects = Objects().GetObjectCount();
    pCalls->Run([&] {
        for (const ScriptValue& v : {ScriptValue(), ScriptValue(1.0f), QelTest::ScriptHandle(0),
                                     QelTest::ScriptHandle(999), QelTest::ScriptText("x")})
            EXPECT_EQ("false", ResultText(pCalls->Slot(Slot::sensor_add, {v, 2}, 1)));
    });
    EXPECT_EQ(iObjects, Objects().GetObjectCount());
    EXPECT_EQ("2", Call(Slot::sensor_getCount, p, {}, 1));
}

TEST_F(SensorBindingsTest, EveryBindingAnswersItsFailureResultsWithoutASensor)
{
    Object* pNone = AddObject(0u);
    Object* pOne = WithSensor(2);
    struct Case
    {
        uint32 iSlot;
        std::vector<ScriptValue> aRest; // after the object; the index, when any, first
        int iResults;
        const char* pFailure;
    };
    const Case aCases[] = {
        {Slot::sensor_getCount, {}, 1, "0"},
        {Slot::sensor_isActiveAt, {1}, 1, "false"},
        {Slot::sensor_getIDAt, {1}, 1, "nil"},
        {Slot::sensor_getShapeTypeAt, {1}, 1, "nil"},
        {Slot::sensor_getSphereCenterAt, {1, 2}, 3, "nil nil nil"},
        {Slot::sensor_getSphereRadiusAt, {1}, 1, "nil"},
        {Slot::sensor_getBoxCenterAt, {1, 2}, 3, "nil nil nil"},
        {Slot::sensor_getBoxSizeAt, {1}, 3, "nil nil nil"},
        {Slot::sensor_getCategoryBitAt, {1, 0}, 1, "false"},
        {Slot::sensor_getMaskBitAt, {1, 0}, 1, "false"},
        {Slot::sensor_setActiveAt, {1, false}, 0, ""},
        {Slot::sensor_setIDAt, {1, 7}, 0, ""},
        {Slot::sensor_setSphereCenterAt, {1, 1, 2, 3, 2}, 0, ""},
        {Slot::sensor_setSphereRadiusAt, {1, 5}, 0, ""},
        {Slot::sensor_setBoxCenterAt, {1, 1, 2, 3, 2}, 0, ""},
        {Slot::sensor_setBoxSizeAt, {1, 1, 2, 3}, 0, ""},
        {Slot::sensor_setCategoryBitAt, {1, 4, true}, 0, ""},
        {Slot::sensor_setMaskBitAt, {1, 4, true}, 0, ""},
        {Slot::sensor_setAllActive, {false}, 0, ""},
        {Slot::sensor_removeAt, {1}, 0, ""},
        {Slot::sensor_removeAll, {}, 0, ""},
    };
    const ObjectSensorAttributes::Sensor oBefore = Part(pOne)->GetSensorAt(0);
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.iSlot);
        EXPECT_EQ(c.pFailure, Call(c.iSlot, pNone, c.aRest, c.iResults)) << "an object without sensors";
        EXPECT_FALSE(pNone->HasAttributes(Object::kTypeSensor));
        if (c.iSlot == Slot::sensor_getCount || c.iSlot == Slot::sensor_removeAll ||
            c.iSlot == Slot::sensor_setAllActive || c.iSlot == Slot::sensor_removeAt)
            continue;
        // Index 1 is the count: past the one sensor.
        EXPECT_EQ(c.pFailure, Call(c.iSlot, pOne, c.aRest, c.iResults)) << "an index equal to the count";
        pCalls->Run([&] {
            std::vector<ScriptValue> a{ScriptValue()};
            a.insert(a.end(), c.aRest.begin(), c.aRest.end());
            EXPECT_EQ(c.pFailure, ResultText(CallWith(c.iSlot, a, c.iResults))) << "a nil handle";
        });
    }
    const ObjectSensorAttributes::Sensor& oAfter = Part(pOne)->GetSensorAt(0);
    EXPECT_EQ(1u, Part(pOne)->GetSensorCount());
    EXPECT_EQ(0, memcmp(&oBefore, &oAfter, sizeof(oBefore))) << "the sensor is untouched";
}

TEST_F(SensorBindingsTest, BoxesAndSpheresShareTheirFirstCornerAndKeepTheirSizeOrCentre)
{
    Object* p = WithSensor(2);
    const ObjectSensorAttributes& s = *Part(p);
    auto Corners = [&] {
        const Box b = s.GetSensorLocalBoxAt(0);
        char a[128];
        snprintf(a, sizeof(a), "%g %g %g / %g %g %g", b.oMin.x, b.oMin.y, b.oMin.z, b.oMax.x, b.oMax.y, b.oMax.z);
        return std::string(a);
    };
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    struct Step
    {
        const char* pWhat;
        uint32 iSlot;
        std::vector<ScriptValue> aRest;
        const char* pCorners;
    };
    const Step aSteps[] = {
        {"size 2, 4, 6 round the centre", Slot::sensor_setBoxSizeAt, {0, 2, 4, 6}, "-1 -2 -3 / 1 2 3"},
        {"centre moved to 10, 0, 0 (local)", Slot::sensor_setBoxCenterAt, {0, 10, 0, 0, 2}, "9 -2 -3 / 11 2 3"},
        {"a size that is not finite changes nothing", Slot::sensor_setBoxSizeAt, {0, kNaN, 1, 1},
         "9 -2 -3 / 11 2 3"},
        {"a centre that is not finite changes nothing", Slot::sensor_setBoxCenterAt, {0, kInf, 0, 0, 2},
         "9 -2 -3 / 11 2 3"},
        {"a sphere centre moves the minimum corner only", Slot::sensor_setSphereCenterAt, {0, 0, 0, 0, 2},
         "0 0 0 / 11 2 3"},
        {"a negative size leaves the corners the wrong way round", Slot::sensor_setBoxSizeAt, {0, -2, 2, 2},
         "6.5 0 0.5 / 4.5 2 2.5"},
    };
    for (const Step& o : aSteps)
    {
        Call(o.iSlot, p, o.aRest, 0);
        EXPECT_EQ(o.pCorners, Corners()) << o.pWhat;
    }
    EXPECT_EQ("2 2 2", Call(Slot::sensor_getBoxSizeAt, p, {0}, 3)) << "sizes are the corners' distances";
    EXPECT_EQ("5.5 1 1.5", Call(Slot::sensor_getBoxCenterAt, p, {0, 2}, 3));
    EXPECT_EQ("6.5 0 0.5", Call(Slot::sensor_getSphereCenterAt, p, {0, 2}, 3)) << "the first corner";

    Call(Slot::sensor_setSphereRadiusAt, p, {0, -4}, 0);
    EXPECT_EQ("-4", Call(Slot::sensor_getSphereRadiusAt, p, {0}, 1)) << "stored without a clamp";
    Call(Slot::sensor_setSphereRadiusAt, p, {0, kNaN}, 0);
    EXPECT_EQ("-4", Call(Slot::sensor_getSphereRadiusAt, p, {0}, 1));
    EXPECT_EQ("6.5 0 0.5", Call(Slot::sensor_getSphereCenterAt, p, {0, 2}, 3)) << "the radius keeps the centre";
}

TEST_F(SensorBindingsTest, PointsTravelBetweenGlobalParentAndLocalSpace)
{
    // A parent at height 10; the object 5 along its x, turned a quarter
    // about y and scaled 2.
    Object* pParent = AddObject(0u, Vector3(0, 10, 0));
    Object* p = WithSensor(2);
    p->SetParent(pParent, false);
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 1, 0), 3.14159265f * 0.5f);
    p->GetTransform().SetTranslation(Vector3(5, 0, 0), Transform::kSpaceParent);
    p->GetTransform().SetRotation(q, Transform::kSpaceParent);
    p->GetTransform().oScale = Vector3(2, 2, 2);
    p->GetTransform().Invalidate();
    p->Update(true);
    // Local (1, 0, 0) is 2 along the object's turned x axis.
    const Vector3 x = p->GetTransform().GetXAxis(Transform::kSpaceGlobal) * 2.0f;
    const Vector3 oGlobal = Vector3(5, 10, 0) + x, oParent = Vector3(5, 0, 0) + x;
    ASSERT_NEAR(1.0f, std::fabs(x.z) / 2.0f, 1e-5f) << "the quarter turn takes x to z";

    auto Near = [](const std::string& s, const Vector3& v) {
        float a[3] = {0, 0, 0};
        sscanf(s.c_str(), "%f %f %f", &a[0], &a[1], &a[2]);
        return std::fabs(a[0] - v.x) < 1e-4f && std::fabs(a[1] - v.y) < 1e-4f && std::fabs(a[2] - v.z) < 1e-4f;
    };
    struct Case
    {
        uint32 iSetSlot, iGetSlot;
        int iSpace;
        Vector3 oGiven;
    };
    const Case aCases[] = {
        {Slot::sensor_setBoxCenterAt, Slot::sensor_getBoxCenterAt, 0, oGlobal},
        {Slot::sensor_setBoxCenterAt, Slot::sensor_getBoxCenterAt, 1, oParent},
        {Slot::sensor_setSphereCenterAt, Slot::sensor_getSphereCenterAt, 0, oGlobal},
        {Slot::sensor_setSphereCenterAt, Slot::sensor_getSphereCenterAt, 1, oParent},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(std::to_string(c.iSetSlot) + " space " + std::to_string(c.iSpace));
        Call(Slot::sensor_setBoxSizeAt, p, {0, 0, 0, 0}, 0);
        Call(c.iSetSlot, p, {0, c.oGiven.x, c.oGiven.y, c.oGiven.z, c.iSpace}, 0);
        EXPECT_TRUE(Near(Call(c.iGetSlot, p, {0, 2}, 3), Vector3(1, 0, 0))) << Call(c.iGetSlot, p, {0, 2}, 3);
        EXPECT_TRUE(Near(Call(c.iGetSlot, p, {0, c.iSpace}, 3), c.oGiven)) << "and back";
        EXPECT_TRUE(Near(Call(c.iGetSlot, p, {0, 7}, 3), Vector3(1, 0, 0))) << "any other space is local";
    }
    p->SetParent(nullptr, true);
}

TEST_F(SensorBindingsTest, IDsKeepTheirLowEightBitsAndBitsPastFifteenAreNone)
{
    Object* p = WithSensor(1);
    const struct
    {
        float fGiven;
        const char* pStored;
    } aIDs[] = {{7, "7"}, {300, "44"}, {255.9f, "255"}, {-3, "0"}, {256, "0"}};
    for (const auto& c : aIDs)
    {
        Call(Slot::sensor_setIDAt, p, {0, c.fGiven}, 0);
        EXPECT_EQ(c.pStored, Call(Slot::sensor_getIDAt, p, {0}, 1)) << c.fGiven;
    }

    struct Bits
    {
        uint32 iSet, iGet;
        uint16 (ObjectSensorAttributes::*pRead)(uint32) const;
    };
    const Bits aSets[] = {
        {Slot::sensor_setCategoryBitAt, Slot::sensor_getCategoryBitAt, &ObjectSensorAttributes::GetSensorCategoryBitsAt},
        {Slot::sensor_setMaskBitAt, Slot::sensor_getMaskBitAt, &ObjectSensorAttributes::GetSensorMaskBitsAt},
    };
    for (const Bits& b : aSets)
    {
        SCOPED_TRACE(b.iSet);
        const struct
        {
            int iBit;
            bool bOn;
            uint16 iBits;
            const char* pRead;
        } aSteps[] = {
            {3, true, 9, "true"},       {18, true, 9, "false"},   {259, false, 1, "false"},
            {15, true, 0x8001, "true"}, {0, false, 0x8000, "false"}, {16, true, 0x8000, "false"},
        };
        for (const auto& s : aSteps)
        {
            Call(b.iSet, p, {0, s.iBit, s.bOn}, 0);
            EXPECT_EQ(s.iBits, (Part(p)->*b.pRead)(0)) << "bit " << s.iBit;
            EXPECT_EQ(s.pRead, Call(b.iGet, p, {0, s.iBit}, 1)) << "bit " << s.iBit;
        }
    }
}

TEST_F(SensorBindingsTest, RemovingAndSwitchingSensors)
{
    Object* p = WithSensor(2);
    EXPECT_EQ("true", Call(Slot::sensor_add, p, {1}, 1));
    Call(Slot::sensor_setIDAt, p, {1, 5}, 0);

    Call(Slot::sensor_setActiveAt, p, {0, false}, 0);
    EXPECT_TRUE(Part(p)->HasActiveSensor()) << "the second is still on";
    Call(Slot::sensor_setAllActive, p, {false}, 0);
    EXPECT_FALSE(Part(p)->HasActiveSensor());
    EXPECT_EQ("false", Call(Slot::sensor_isActiveAt, p, {1}, 1));
    Call(Slot::sensor_setActiveAt, p, {1, 1}, 0);
    EXPECT_TRUE(Part(p)->HasActiveSensor()) << "the number 1 reads as true";

    Call(Slot::sensor_removeAt, p, {2}, 0);
    EXPECT_EQ("2", Call(Slot::sensor_getCount, p, {}, 1)) << "an index past the end removes nothing";
    Call(Slot::sensor_removeAt, p, {0}, 0);
    EXPECT_EQ("1", Call(Slot::sensor_getCount, p, {}, 1));
    EXPECT_EQ("5", Call(Slot::sensor_getIDAt, p, {0}, 1)) << "later sensors move down";
    Call(Slot::sensor_removeAt, p, {0}, 0);
    EXPECT_FALSE(p->HasAttributes(Object::kTypeSensor)) << "the last one takes the part with it";
    EXPECT_EQ("0", Call(Slot::sensor_getCount, p, {}, 1));

    EXPECT_EQ("true", Call(Slot::sensor_add, p, {2}, 1)) << "and add makes it again";
    EXPECT_EQ("1", Call(Slot::sensor_getCount, p, {}, 1));
    Call(Slot::sensor_removeAll, p, {}, 0);
    EXPECT_FALSE(p->HasAttributes(Object::kTypeSensor));
}

// A script may give one object as many sensors as it likes; removeAll takes
// them in one pass. Taken from the front one at a time, the rest of the list
// moves down for each, some three terabytes for this list, and the call holds
// the frame for minutes.
TEST_F(SensorBindingsTest, RemoveAllTakesAHugeListInOnePass)
{
    const uint32 kSensors = 400000;
    Object* p = ObjectWithSensors(kSensors);
    ASSERT_EQ(std::to_string(kSensors), Call(Slot::sensor_getCount, p, {}, 1));
    Call(Slot::sensor_removeAll, p, {}, 0);
    EXPECT_FALSE(p->HasAttributes(Object::kTypeSensor));
    EXPECT_EQ("0", Call(Slot::sensor_getCount, p, {}, 1));
}

// setAllActive switches each of 200,000 sensors off, on and off again, and
// the part knows whether any is on. (Each sensor switched off looks for one
// still on; bench_sensor_bindings times the call on this list.)
TEST_F(SensorBindingsTest, SetAllActiveSwitchesEverySensorOfAHugeList)
{
    const uint32 kSensors = 200000;
    Object* p = ObjectWithSensors(kSensors);
    for (bool bActive : {false, true, false})
    {
        Call(Slot::sensor_setAllActive, p, {bActive}, 0);
        const ObjectSensorAttributes* pPart = Part(p);
        EXPECT_EQ(bActive, pPart->HasActiveSensor());
        for (uint32 i : {0u, kSensors / 2, kSensors - 1}) EXPECT_EQ(bActive, pPart->IsSensorActiveAt(i)) << i;
    }
}

// The ride's obstacles: box sensors made through the bindings on objects of
// a running scene reach the models' handlers as contacts that begin, last
// and end.
TEST_F(SensorBindingsTest, BoxSensorsMadeByScriptsDeliverTheirContactEventsInOrder)
{
    AIModel* pModel = nullptr;
    AIModel::Create(&pModel);
    pModel->SetName(String("SensorBindingTestAI"));
    ASSERT_TRUE(pModel->ResolveNativeDependencies());
    ASSERT_TRUE(pGame->AddReferencedScene(pScene->GetName(), 0));
    pScene->AddStateFlags(Scene::kStateLoaded);
    aSensorEvents.clear();

    Object* a = WithSensor(2, Vector3(0, 0, 0));
    Object* b = WithSensor(2, Vector3(3, 0, 0));
    for (Object* p : {a, b})
    {
        ASSERT_TRUE(p->CreateAIController());
        ASSERT_NE(nullptr, p->GetAIController()->AddAIInstance(pModel));
    }
    Call(Slot::sensor_setBoxSizeAt, a, {0, 4, 2, 2}, 0);
    Call(Slot::sensor_setIDAt, a, {0, 1}, 0);
    Call(Slot::sensor_setBoxSizeAt, b, {0, 2, 2, 2}, 0);
    Call(Slot::sensor_setBoxCenterAt, b, {0, 0.5f, 0, 0, 2}, 0);
    Call(Slot::sensor_setIDAt, b, {0, 300}, 0);

    // The game's frame: the queued messages, the scene, then the renderer's
    // refresh of the objects' placements and bounds.
    uint32 iFrame = 0;
    auto Frame = [&] {
        pGame->GetMessageManager()->FlushAIMessages();
        pScene->RunOneFrame(0.1f, ++iFrame);
        pScene->UpdateAllObjects();
    };
    std::vector<std::string> aExpected;
    const std::string sA = std::to_string(a->GetID()), sB = std::to_string(b->GetID());
    auto Both = [&](const char* pHandler) {
        aExpected.push_back(sA + " " + pHandler + "(1, 44)");
        aExpected.push_back(sB + " " + pHandler + "(44, 1)");
    };
    // a spans x -2..2, b's box 2.5..4.5: apart.
    Frame();
    Frame();
    EXPECT_TRUE(aSensorEvents.empty());
    // Moved by a script to 1..3. The pass pairs objects by the bounds the
    // renderer refreshed, so the first pass after the move still keeps them
    // apart; three passes find them overlapping.
    Call(Slot::sensor_setBoxCenterAt, b, {0, 2, 0, 0, 0}, 0);
    Frame();
    Frame();
    Frame();
    Frame();
    // Switched off: the contact ends.
    Call(Slot::sensor_setActiveAt, b, {0, false}, 0);
    Frame();
    Frame();
    Frame();
    // Begin and the first Collision come from the same pass, each object
    // told in turn.
    aExpected = {sA + " Begin(1, 44)", sA + " Collision(1, 44)", sB + " Begin(44, 1)", sB + " Collision(44, 1)"};
    Both("Collision");
    Both("Collision");
    Both("End");
    EXPECT_EQ(aExpected, aSensorEvents);

    pGame->RemoveReferencedScene(pScene->GetName());
    pScene->Clear();
    pModel->Release();
}

// Scripts give objects many sensors, and each pair of overlapping sensor
// IDs of two objects is a contact of its own: six objects with 256 IDs each,
// all in one place, hold nearly a million. The pass takes in the contacts it
// finds and drops those that ended in time linear in their number; keeping
// the table in order one insertion and one removal at a time moves it whole
// for each, terabytes in all, and holds the frame for hours.
TEST_F(SensorBindingsTest, NearlyAMillionContactsBeginAndEndInOnePassEach)
{
    ASSERT_TRUE(pGame->AddReferencedScene(pScene->GetName(), 0));
    pScene->AddStateFlags(Scene::kStateLoaded);
    const uint32 kObjects = 6, kIDs = 256;
    std::vector<Object*> aObjects;
    for (uint32 i = 0; i < kObjects; i++)
    {
        Object* p = AddObject(0u, Vector3(0.01f * (float)i, 0, 0));
        // Told of contacts, though no model listens.
        ASSERT_TRUE(p->CreateAIController());
        aObjects.push_back(p);
    }
    pCalls->Run(
        [&]
        {
            for (Object* p : aObjects)
            {
                const ScriptValue o = pCalls->HandleTo(p);
                for (uint32 i = 0; i < kIDs; i++)
                {
                    ASSERT_EQ("true", ResultText(pCalls->Slot(Slot::sensor_add, {o, 1}, 1)));
                    pCalls->Slot0(Slot::sensor_setIDAt, {o, (float)i, (float)i});
                }
            }
        });
    uint32 iFrame = 0;
    auto Frame = [&]
    {
        pGame->GetMessageManager()->FlushAIMessages();
        pScene->RunOneFrame(0.1f, ++iFrame);
        pScene->UpdateAllObjects();
    };
    const uint32 kContacts = kObjects * (kObjects - 1) / 2 * kIDs * kIDs;
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(kContacts, pScene->GetSensorContactCount());
    for (uint32 i = 1; i < pScene->GetSensorContactCount(); i++)
    {
        const uint128& a = pScene->GetSensorContactKeyAt(i - 1);
        const uint128& b = pScene->GetSensorContactKeyAt(i);
        ASSERT_TRUE(
            std::lexicographical_compare(std::rbegin(a.w), std::rend(a.w), std::rbegin(b.w), std::rend(b.w)))
            << "the contacts stay in key order, at " << i;
    }
    // Half the objects switched off: their contacts end, the others last.
    for (uint32 i = 0; i < kObjects / 2; i++) Call(Slot::sensor_setAllActive, aObjects[i], {false}, 0);
    Frame();
    Frame();
    const uint32 kLeft = (kObjects / 2) * (kObjects / 2 - 1) / 2 * kIDs * kIDs;
    EXPECT_EQ(kLeft, pScene->GetSensorContactCount());
    const uint128 iKey =
        Scene::MakeSensorContactKey(aObjects[kObjects - 1]->GetID(), 7, aObjects[kObjects - 2]->GetID(), 200);
    bool bFound = false;
    for (uint32 i = 0; i < pScene->GetSensorContactCount() && !bFound; i++)
        bFound = pScene->GetSensorContactKeyAt(i) == iKey;
    EXPECT_TRUE(bFound) << "a contact of two objects still on stays";
    pGame->RemoveReferencedScene(pScene->GetName());
    pScene->Clear();
}

} // namespace
