// A started kernel with one scene whose dynamics manager the tests step
// (alone, or through the scene's frame),
// objects with dynamics controllers placed in it, a static ground plane, and
// readers of what the physics library holds.
#pragma once

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <ode/ode.h>

#include <cmath>
#include <string>
#include <vector>

namespace QelTest
{
namespace DynamicsSupport
{

using namespace Torvane::EngineCore;

// Tests derive from this and use its members directly. The scene exists from SetUp to TearDown,
// and Manager, Frame, AddGround and NewObject by default go through it, so none of them may be
// called outside that span.
class DynamicsTest : public GameSupport::GameTest
{
protected:
    // A frame of this length makes the manager step; tests pass something shorter, such as 0.001,
    // for a frame without a step.
    static constexpr float kStep = 1.0f / 120.0f;

    void SetUp() override
    {
        GameTest::SetUp();
        pScene = Scenes().GetScene(String("DynamicsTest"));
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown, which
        // therefore checks its pointers for null.
        ASSERT_NE(nullptr, pScene);
        ASSERT_NE(nullptr, Manager());
    }

    void TearDown() override
    {
        // The plane lies in the scene's space and goes first: an ODE space by default destroys the
        // geometries left in it, and pPlane would then dangle.
        if (pPlane) dGeomDestroy(pPlane);
        pPlane = nullptr;
        if (pScene) pScene->Release();
        pScene = nullptr;
        // One reference per created object is given back, after the scene's release and before the
        // base class takes down what the objects came from.
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        GameTest::TearDown();
    }

    SceneDynamicsManager* Manager() const { return pScene->GetDynamicsManager(); }
    void Frame(float fDt) { Manager()->RunOneFrame(fDt); }
    void Frames(int n, float fDt)
    {
        for (int i = 0; i < n; i++) Frame(fDt);
    }

    // An object at the position with a dynamics controller (dynamics and
    // collisions on, no damping), in the scene; released at the end.
    Object* NewObject(const Vector3& vPosition, bool bInScene = true)
    {
        Object* p = Objects().CreateObject(0u, 0u);
        EXPECT_NE(nullptr, p);
        // The reference from CreateObject belongs to this list. A test that releases an object
        // itself must also erase it here.
        aOwned.push_back(p);
        EXPECT_TRUE(p->CreateDYNController());
        p->GetTransform().SetTranslation(vPosition, Transform::kSpaceGlobal);
        DYNController* c = p->GetDYNController();
        c->EnableDynamics(true);
        c->EnableCollisions(true);
        c->SetLinearDamping(0, 0, 0);
        c->SetAngularDamping(0, 0, 0);
        if (bInScene)
        {
            EXPECT_TRUE(pScene->AddObject(p));
        }
        return p;
    }
    // The controller belongs to its object and needs no release of its own; it stays valid while
    // aOwned or another holder keeps that object.
    DYNController* NewSphere(const Vector3& vPosition, float fRadius = 0.5f, float fMass = 1.0f)
    {
        DYNController* c = NewObject(vPosition)->GetDYNController();
        c->CreateSphereBody(fRadius);
        c->SetMass(fMass);
        return c;
    }
    DYNController* NewBox(const Vector3& vPosition, const Vector3& vSizes, float fMass = 1.0f)
    {
        DYNController* c = NewObject(vPosition)->GetDYNController();
        c->CreateBoxBody(vSizes);
        c->SetMass(fMass);
        return c;
    }

    // The ground: the plane y = 0, static.
    void AddGround() { pPlane = dCreatePlane(Manager()->GetSpace(), 0, 1, 0, 0); }
    void NoGravity() { Manager()->SetGlobalGravity(Vector3(0, 0, 0)); }

    // Hands GetBody straight to the library, so the body must have been built, which the tests
    // ensure by running a stepping frame first.
    static Vector3 BodyPosition(const DYNController* c) { return ToVector(dBodyGetPosition(c->GetBody())); }
    static Vector3 BodyVelocity(const DYNController* c) { return ToVector(dBodyGetLinearVel(c->GetBody())); }
    static Vector3 ToVector(const dReal* p) { return Vector3((float)p[0], (float)p[1], (float)p[2]); }
    static Vector3 Position(const DYNController* c)
    {
        return c->GetOwner()->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    }

    // A binary file whose bytes are these, read from the start.
    static bool OpenBytes(File& oFile, const std::string& s)
    {
        static const std::string* pServed = nullptr;
        // The lambda captures nothing, so it finds the string through this static pointer. The
        // string needs to live just until OpenForLoad returns, as the callback is removed right
        // after.
        pServed = &s;
        File::SetOpenCacheFileCallback(
            [](String&, Buffer& oBuffer, float& fProgress, uint32&, uint32& iTotalSize, void*) {
                if (!pServed->empty() && !oBuffer.AddData((uint32)pServed->size(), pServed->data())) return false;
                fProgress = 1.0f;
                iTotalSize = (uint32)pServed->size();
                return true;
            },
            nullptr);
        const bool bOpen = oFile.OpenForLoad("dynamics-section", true);
        File::SetOpenCacheFileCallback(nullptr, nullptr);
        // Comparing sizes catches a file that opened with fewer or more bytes than were served.
        return bOpen && oFile.GetSize() == s.size();
    }

    static void ExpectNear(const Vector3& a, const Vector3& b, float fTolerance, const char* pWhat = "")
    {
        // A tolerance of 0 demands equal components, and NaN on either side fails.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], fTolerance) << pWhat << " axis " << i;
    }

    Scene* pScene = nullptr;
    dGeomID pPlane = nullptr;
    std::vector<Object*> aOwned;
};

} // namespace DynamicsSupport
} // namespace QelTest
