// The dynamics bindings' fixture: the dynamics tests' scene, stepped by its
// dynamics manager in fixed steps, a game whose compiled test model calls the
// bindings through their slots, objects of the scene handed to them, and
// readers of the physics library's bodies and joints.
#pragma once

#include "EngineCore/HighLevel/AI/API/BindingResultText.h"
#include "EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <ode/ode.h>

#include <string>
#include <vector>

namespace QelTest
{

using namespace Torvane::EngineCore;

class DynamicsBindingTest : public DynamicsSupport::DynamicsTest
{
protected:
    void SetUp() override
    {
        DynamicsTest::SetUp();
        pGame = NewGame();
        pCalls = new ScriptCalls(pGame);
    }
    void TearDown() override
    {
        delete pCalls;
        pCalls = nullptr;
        if (pGame) pGame->Release();
        pGame = nullptr;
        DynamicsTest::TearDown();
    }

public:
    // An object of the scene at the place, without controller; the test
    // keeps it.
    Object* Plain(const Vector3& v, const Quaternion& q = Quaternion())
    {
        Object* p = Objects().CreateObject(0u, 0u);
        EXPECT_NE(nullptr, p);
        aOwned.push_back(p);
        p->GetTransform().SetTranslation(v, Transform::kSpaceGlobal);
        p->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
        p->Update(true);
        EXPECT_TRUE(pScene->AddObject(p));
        return p;
    }
    static DYNController* C(const Object* p)
    {
        return p->HasFlags(Object::kFlagHasDYNController) ? p->GetDYNController() : nullptr;
    }
    static Quaternion About(const Vector3& v, float fDegrees)
    {
        Quaternion q;
        q.SetAxisAngle(v, fDegrees * 3.14159265f / 180.0f);
        return q;
    }

    // A binding input: a script value, or an object handed over as a handle
    // of the running call.
    struct In
    {
        In(const ScriptValue& v) : v(v) {}
        In(float f) : v(f) {}
        In(double f) : v((float)f) {}
        In(int i) : v(i) {}
        In(bool b) : v(b) {}
        In(const char* p) : v(p) {}
        In(Object* p) : p(p) {}
        ScriptValue v;
        Object* p = nullptr;
    };
    std::vector<ScriptValue> Values(const std::vector<In>& a)
    {
        std::vector<ScriptValue> o;
        for (const In& i : a) o.push_back(i.p ? pCalls->HandleTo(i.p) : i.v);
        return o;
    }
    // One call in its own AI call; its results as text.
    std::string Call(uint32 iSlot, const std::vector<In>& a, int iResults = 0)
    {
        std::string s;
        pCalls->Run([&] { s = ResultText(SlotWith(*pCalls, iSlot, Values(a), iResults)); });
        return s;
    }
    // A binding exported by name only, called directly inside an AI call.
    typedef int (*Binding)(int, const QelX::AIVariable*, QelX::AIVariable*);
    std::string Direct(Binding f, const std::vector<In>& a, int iResults = 0)
    {
        std::string s;
        pCalls->Run([&] {
            const std::vector<ScriptValue> aIn = Values(a);
            std::vector<ScriptValue> aOut((size_t)iResults + 1);
            for (ScriptValue& v : aOut) v.SetNumberValue(kUnwrittenResult);
            EXPECT_EQ(iResults, f((int)aIn.size(), aIn.data(), aOut.data()));
            EXPECT_TRUE(aOut[(size_t)iResults] == kUnwrittenResult) << "written past its results";
            aOut.resize((size_t)iResults);
            s = ResultText(aOut);
        });
        return s;
    }
    // A sphere body made by the bindings: dynamics and collisions on, no
    // damping, the mass given.
    Object* Sphere(const Vector3& v, float fRadius = 0.5f, float fMass = 1.0f, const Quaternion& q = Quaternion())
    {
        namespace S = QelX::AIEngineAPISlot;
        Object* p = Plain(v, q);
        EXPECT_EQ("true", Call(S::dynamics_createSphereBody, {p, fRadius}, 1));
        Call(S::dynamics_setMass, {p, fMass});
        Call(S::dynamics_enableDynamics, {p, true});
        Call(S::dynamics_enableCollisions, {p, true});
        Call(S::dynamics_setLinearDamping, {p, 0});
        Call(S::dynamics_setAngularDamping, {p, 0});
        return p;
    }

    static dBodyID Body(const Object* p) { return C(p) ? C(p)->GetBody() : nullptr; }
    static Vector3 LinearVelocity(const Object* p) { return ToVector(dBodyGetLinearVel(Body(p))); }
    static Vector3 AngularVelocity(const Object* p) { return ToVector(dBodyGetAngularVel(Body(p))); }
    static Vector3 Where(const Object* p) { return ToVector(dBodyGetPosition(Body(p))); }
    // The library joint of the object's joint of that name.
    static dJointID Joint(const Object* p, const char* pName)
    {
        const DYNController::Joint* j = C(p) ? C(p)->GetJoint(Torvane::EngineCore::Crc32::Compute(pName)) : nullptr;
        return j ? j->pODEJoint : nullptr;
    }

    Game* pGame = nullptr;
    ScriptCalls* pCalls = nullptr;
};

} // namespace QelTest
