// The scene's physics step (SceneDynamicsManager::RunOneFrame of one fixed
// step) with 500 spheres resting and jostling on a collider floor, against a
// plain loop over the physics library with the same bodies, the same floor
// triangles and the same contact parameters: collide, quick step, empty the
// contacts. The plain loop's bodies copy the scene's from the library
// (position, mass, angular speed limit, damping, auto-disable), so both
// sides solve the same problem. The ratio printed at the end is the scene's
// time over the loop's (goal: at most 1.05).
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kSide = 25;
// 25 * 20 gives 500 bodies. The scene, the start positions and, through the controller list, the
// plain loop all take their size from this.
const uint32 kBodies = kSide * 20;
const float kStep = 1.0f / 120.0f;
const float kHalfFloor = 40.0f;
// At 120 steps a second, 240 steps are two simulated seconds. The count is used twice: once by the
// scene alone, then by both sides together.
const uint32 kWarmUpSteps = 240;

// The floor: two triangles facing up at y = 0.
const float kFloorVertices[] = {-kHalfFloor, 0, -kHalfFloor, -kHalfFloor, 0, kHalfFloor,
                                kHalfFloor,  0, kHalfFloor,  kHalfFloor,  0, -kHalfFloor};
// Both triangles are wound so that the cross product of their edges points to +y. For 0, 1, 2 the
// edges are (0, 0, 80) and (80, 0, 80), whose cross product is (0, 6400, 0).
const int kFloorIndices[] = {0, 1, 2, 0, 2, 3};

// Bodies in a grid, three layers high, close enough to jostle.
Vector3 BodyStart(uint32 i)
{
    // The divisor is 625 / 2 + 1 = 313, so body 313 is the first of layer 1. Its column is 13 and
    // its row 12, which puts it at (0.6, 1.7, -0.3). The row count runs on across the layer change
    // instead of starting again. Neighbours in a row are 1.2 apart, which leaves gaps of 0.2
    // between spheres of radius 0.5.
    const uint32 iLayer = i / (kSide * kSide / 2 + 1);
    return Vector3(-15.0f + 1.2f * (float)(i % kSide), 0.6f + 1.1f * (float)iLayer,
                   -15.0f + 1.2f * (float)((i / kSide) % kSide) + 0.3f * (float)iLayer);
}

// The caller owns the returned mesh and must release it.
GFXMesh* NewFloorMesh()
{
    GFXMesh* pMesh = nullptr;
    GFXMesh::Create(&pMesh);
    GFXMeshSubset* s = pMesh->CreateSubset();
    s->SetPrimitiveType(GFXMeshSubset::kPrimitiveTriangleList);
    GFXVertexBuffer* pVB = nullptr;
    GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0, 4, &pVB);
    pVB->Lock(GFXVertexBuffer::kLockModeWrite);
    // Only the position, three floats or 12 bytes, is written for each vertex. Stride and offset
    // come from the buffer, so the copy follows its layout.
    for (uint32 v = 0; v < 4; v++)
        memcpy(pVB->GetLockedData() + v * pVB->GetStride() +
                   pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
               &kFloorVertices[v * 3], 12);
    pVB->Unlock();
    s->SetVB(pVB);
    pVB->Release();
    GFXIndexBuffer* pIB = nullptr;
    GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, 6, &pIB);
    pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0);
    for (uint32 i = 0; i < 6; i++)
    {
        // The index buffer has two-byte elements, so each int is narrowed before its bytes are
        // copied. The plain loop keeps the same indices as ints.
        const uint16 k = (uint16)kFloorIndices[i];
        memcpy(pIB->GetLockedData() + i * 2, &k, 2);
    }
    pIB->Unlock();
    s->SetIB(pIB);
    pIB->Release();
    pMesh->ComputeBoundingVolumes();
    return pMesh;
}

// The scene: a collider floor and the spheres, stepped until the bodies are
// built and settled.
struct SceneSide
{
    Scene* pScene = nullptr;
    // Borrowed pointers in body order: the objects belong to the scene after the constructor
    // releases its own references, so these must not be used once pScene is released.
    std::vector<DYNController*> aControllers;

    SceneSide()
    {
        ObjectFactory* pObjects = Kernel::GetInstance()->GetObjectFactory();
        pScene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
        Object* pFloor = pObjects->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
        GFXMesh* pMesh = NewFloorMesh();
        static_cast<ObjectShapeAttributes*>(pFloor->GetAttributes(Object::kTypeShape))
            ->CreateMeshInstance(pMesh);
        pMesh->Release();
        pFloor->Update(true);
        pScene->AddObject(pFloor, true);
        pFloor->Release();
        for (uint32 i = 0; i < kBodies; i++)
        {
            Object* p = pObjects->CreateObject(0u, 0);
            p->CreateDYNController();
            p->GetTransform().SetTranslation(BodyStart(i), Transform::kSpaceGlobal);
            p->Update(true);
            DYNController* c = p->GetDYNController();
            c->EnableDynamics(true);
            c->EnableCollisions(true);
            c->EnableAutoIdle(false);
            c->SetLinearDamping(0, 0, 0);
            c->SetAngularDamping(0, 0, 0);
            c->CreateSphereBody(0.5f);
            c->SetMass(1.0f);
            pScene->AddObject(p, true);
            p->Release();
            aControllers.push_back(c);
        }
        // PlainSide reads each controller's library body, so these steps must have run before a
        // PlainSide is made from this object.
        for (uint32 i = 0; i < kWarmUpSteps; i++) Step();
    }
    ~SceneSide() { pScene->Release(); }
    void Step() { pScene->GetDynamicsManager()->RunOneFrame(kStep); }
};

// The plain loop over the library with bodies copied from the scene's.
struct PlainSide
{
    dWorldID pWorld;
    dSpaceID pSpace;
    dJointGroupID pContacts;
    dTriMeshDataID pFloorData;
    dGeomID pFloor;
    // The library's triangle mesh data refers to these arrays and does not copy them, so they must
    // stay unchanged and in place until pFloorData is destroyed.
    std::vector<float> aVertices;
    std::vector<int> aIndices;
    dSurfaceParameters oSurface;

    explicit PlainSide(const SceneSide& oScene)
    {
        pWorld = dWorldCreate();
        dWorldSetContactSurfaceLayer(pWorld, 0.001);
        dWorldSetGravity(pWorld, 0, -9.81, 0);
        // New bodies take the world's auto-disable settings when they are created, so these lines
        // must come before the body loop. With zero steps required, idle time alone decides. The
        // flag itself is then set for each body from the scene's.
        dWorldSetAutoDisableLinearThreshold(pWorld, 0.01);
        dWorldSetAutoDisableAngularThreshold(pWorld, 0.01);
        dWorldSetAutoDisableTime(pWorld, 0.1);
        dWorldSetAutoDisableSteps(pWorld, 0);
        // The solver's cost grows with its iteration count, so changing this number shifts the
        // measured ratio directly.
        dWorldSetQuickStepNumIterations(pWorld, 10);
        pSpace = dHashSpaceCreate(nullptr);
        pContacts = dJointGroupCreate(0);
        aVertices.assign(kFloorVertices, kFloorVertices + 12);
        aIndices.assign(kFloorIndices, kFloorIndices + 6);
        pFloorData = dGeomTriMeshDataCreate();
        // The vertex stride is 12 bytes (three floats) for 4 vertices, and the triangle stride is
        // 12 bytes (three ints) for 6 indices.
        dGeomTriMeshDataBuildSingle(pFloorData, aVertices.data(), 12, 4, aIndices.data(), 6, 12);
        pFloor = dCreateTriMesh(pSpace, pFloorData, nullptr, nullptr, nullptr);

        // One controller can stand for all of them because SceneSide sets each one up with the
        // same calls.
        const DYNController* c0 = oScene.aControllers[0];
        oSurface = dSurfaceParameters();
        // The mode bits tell the library which surface fields to read. The two approximation bits
        // make mu a friction coefficient scaled by the normal force in both directions, where
        // otherwise it would be a force limit.
        oSurface.mode = dContactBounce | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2;
        oSurface.mu = c0->GetFriction();
        oSurface.bounce = c0->GetBounce();
        oSurface.bounce_vel = c0->GetBounceThreshold();
        oSurface.soft_cfm = c0->GetSoftness();

        for (const DYNController* c : oScene.aControllers)
        {
            // Velocities are copied along with the pose, so the plain loop carries on from the
            // scene's motion and does not start at rest.
            dBodyID s = c->GetBody();
            dBodyID b = dBodyCreate(pWorld);
            const dReal* p = dBodyGetPosition(s);
            dBodySetPosition(b, p[0], p[1], p[2]);
            dBodySetQuaternion(b, dBodyGetQuaternion(s));
            const dReal* v = dBodyGetLinearVel(s);
            dBodySetLinearVel(b, v[0], v[1], v[2]);
            const dReal* w = dBodyGetAngularVel(s);
            dBodySetAngularVel(b, w[0], w[1], w[2]);
            dMass m;
            dBodyGetMass(s, &m);
            dBodySetMass(b, &m);
            dBodySetMaxAngularSpeed(b, dBodyGetMaxAngularSpeed(s));
            dBodySetLinearDamping(b, dBodyGetLinearDamping(s));
            dBodySetAngularDamping(b, dBodyGetAngularDamping(s));
            dBodySetAutoDisableFlag(b, dBodyGetAutoDisableFlag(s));
            // The radius must match the one given to CreateSphereBody. The geom is not stored,
            // since the space owns it and destroys it.
            dGeomID g = dCreateSphere(pSpace, 0.5);
            dGeomSetBody(g, b);
        }
    }
    ~PlainSide()
    {
        // Contact joints go first, while their world still exists. The space then destroys the
        // floor geom before the mesh data it refers to, and the world takes the bodies with it.
        dJointGroupDestroy(pContacts);
        dSpaceDestroy(pSpace);
        dGeomTriMeshDataDestroy(pFloorData);
        dWorldDestroy(pWorld);
    }

    static void NearCallback(void* pData, dGeomID g1, dGeomID g2)
    {
        PlainSide& o = *static_cast<PlainSide*>(pData);
        dBodyID b1 = dGeomGetBody(g1), b2 = dGeomGetBody(g2);
        // Geoms without a body return null, so this also skips a pair of static geoms. The floor
        // has no body but a sphere does, so that pair goes on.
        if (b1 == b2) return;
        dContact aContacts[16];
        // The stride of a whole dContact makes the library fill the geom member of each array
        // element. At most 16 contacts come back, and none when the candidates do not touch.
        const int n = dCollide(g1, g2, 16, &aContacts[0].geom, sizeof(dContact));
        for (int i = 0; i < n; i++)
        {
            aContacts[i].surface = o.oSurface;
            // The joint keeps its own copy of the contact, so the local array may go out of scope.
            // A null body attaches that side to the static world.
            dJointAttach(dJointCreateContact(o.pWorld, o.pContacts, &aContacts[i]), b1, b2);
        }
    }
    void Step()
    {
        // Collision has to run first, as it creates the joints the solver uses. Emptying the group
        // afterwards stops old contacts from piling up and acting in the next step.
        dSpaceCollide(pSpace, this, &NearCallback);
        dWorldQuickStep(pWorld, kStep);
        dJointGroupEmpty(pContacts);
    }
};

// The benchmark functions receive only the state, so they reach both sides through these globals.
// Repetitions go on from wherever the last one left the bodies.
SceneSide* pSceneSide = nullptr;
PlainSide* pPlainSide = nullptr;

void BM_SceneDynamicsStep(benchmark::State& oState)
{
    for (auto _ : oState) pSceneSide->Step();
    benchmark::DoNotOptimize(dBodyGetPosition(pSceneSide->aControllers[0]->GetBody())[1]);
}

void BM_PlainODEStep(benchmark::State& oState)
{
    for (auto _ : oState) pPlainSide->Step();
    benchmark::DoNotOptimize(pPlainSide->pWorld);
}

} // namespace

int main(int argc, char** argv)
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    pSceneSide = new SceneSide();
    // The copy is taken after the scene's own 240 steps. The loop below then advances both by the
    // same number again, so the scene has run 480 steps when timing starts.
    pPlainSide = new PlainSide(*pSceneSide);
    // The plain side settles from the scene's state as the scene did.
    for (uint32 i = 0; i < kWarmUpSteps; i++)
    {
        pSceneSide->Step();
        pPlainSide->Step();
    }
    benchmark::RegisterBenchmark("BM_SceneDynamicsStep", BM_SceneDynamicsStep)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_PlainODEStep", BM_PlainODEStep)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double f = oReporter.Ratio("BM_SceneDynamicsStep", "BM_PlainODEStep");
    // A negative ratio prints nothing.
    if (f >= 0) printf("\nScene dynamics step time / plain ODE step time (goal at most 1.05): %.3fx\n", f);
    // Both sides are deleted before the shutdown, so that the scene is released while the kernel
    // is still up.
    delete pPlainSide;
    delete pSceneSide;
    Kernel::GetInstance()->Shutdown();
    return 0;
}
