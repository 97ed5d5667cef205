// Scene::UpdateSensors over 2,000 sphere sensors scattered in a 200-unit
// cube, against ODE's hash space (dSpaceCollide, then dCollide on each
// candidate pair) over spheres at the same places with the same radii. Both
// must find the same overlapping pairs, which the bench checks before timing.
// The ratio printed at the end is the scene's time over ODE's (goal: at most
// 1.5).
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kSensors = 2000;
const float kCube = 200.0f;
const float kRadius = 1.5f;

typedef std::set<std::pair<uint32, uint32>> PairSet;

// The same scatter for both sides.
std::vector<Vector3> Places()
{
    std::mt19937 oRandom(70);
    std::uniform_real_distribution<float> oCoordinate(-kCube / 2.0f, kCube / 2.0f);
    std::vector<Vector3> a;
    for (uint32 i = 0; i < kSensors; i++)
    {
        const float x = oCoordinate(oRandom), y = oCoordinate(oRandom), z = oCoordinate(oRandom);
        a.push_back(Vector3(x, y, z));
    }
    return a;
}

//------------------------------------------------------------------------------
// The scene: one sphere sensor per object, each object with an AI controller
// (without models, so that nothing is queued), under a current game.
//------------------------------------------------------------------------------
struct SensorScene
{
    SensorScene()
    {
        QEL_ALLOC(pGame, true, 0);
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pScene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
        const std::vector<Vector3> aPlaces = Places();
        for (uint32 i = 0; i < kSensors; i++)
        {
            Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeSensor, 0);
            p->GetTransform().SetTranslation(aPlaces[i], Transform::kSpaceGlobal);
            auto* pSensors = static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
            uint32 iIndex = 0;
            pSensors->CreateSensor(iIndex);
            pSensors->SetSensorLocalSphereAt(iIndex, Sphere(Vector3(0, 0, 0), kRadius));
            p->CreateAIController();
            p->Update(true);
            pScene->AddObject(p, true);
            p->Release();
        }
        // The frame lists the sensor objects.
        pScene->RunOneFrame(0.0f, 1);
    }
    ~SensorScene()
    {
        pScene->Release();
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        pGame->Release();
    }
    // The pairs of object indices (identifier - 1) in contact.
    PairSet Pairs() const
    {
        PairSet o;
        for (uint32 i = 0; i < pScene->GetSensorContactCount(); i++)
        {
            const uint128& k = pScene->GetSensorContactKeyAt(i);
            const uint32 a = k.w[3] - 1, b = k.w[1] - 1;
            o.insert(std::make_pair(std::min(a, b), std::max(a, b)));
        }
        return o;
    }

    Game* pGame = nullptr;
    Scene* pScene = nullptr;
};

//------------------------------------------------------------------------------
// ODE: a hash space of spheres.
//------------------------------------------------------------------------------
struct OdeSpheres
{
    OdeSpheres()
    {
        oSpace = dHashSpaceCreate(nullptr);
        // Cells from 2^1 to 2^3 units: the spheres' diameter is 3.
        dHashSpaceSetLevels(oSpace, 1, 3);
        const std::vector<Vector3> aPlaces = Places();
        for (uint32 i = 0; i < kSensors; i++)
        {
            dGeomID g = dCreateSphere(oSpace, kRadius);
            dGeomSetPosition(g, aPlaces[i].x, aPlaces[i].y, aPlaces[i].z);
            dGeomSetData(g, (void*)(uintptr_t)i);
        }
    }
    ~OdeSpheres() { dSpaceDestroy(oSpace); }

    static void Near(void* pData, dGeomID a, dGeomID b)
    {
        dContactGeom oContact;
        if (dCollide(a, b, 1, &oContact, sizeof(oContact)) == 0) return;
        PairSet* pPairs = static_cast<PairSet*>(pData);
        if (!pPairs) return;
        const uint32 i = (uint32)(uintptr_t)dGeomGetData(a), j = (uint32)(uintptr_t)dGeomGetData(b);
        pPairs->insert(std::make_pair(std::min(i, j), std::max(i, j)));
    }
    void Collide(PairSet* pPairs) { dSpaceCollide(oSpace, pPairs, &Near); }

    dSpaceID oSpace;
};

void BM_SceneSensors(benchmark::State& oState)
{
    SensorScene o;
    for (int i = 0; i < 20; i++) o.pScene->UpdateSensors();
    for (auto _ : oState) o.pScene->UpdateSensors();
    oState.counters["pairs"] = (double)o.pScene->GetSensorContactCount();
}

void BM_OdeHashSpace(benchmark::State& oState)
{
    OdeSpheres o;
    for (int i = 0; i < 20; i++) o.Collide(nullptr);
    for (auto _ : oState) o.Collide(nullptr);
}

// Both find the same pairs; false, with the counts, when not.
bool SamePairs()
{
    SensorScene oScene;
    oScene.pScene->UpdateSensors();
    const PairSet aScene = oScene.Pairs();
    OdeSpheres oOde;
    PairSet aOde;
    oOde.Collide(&aOde);
    printf("Overlapping pairs: scene %zu, ODE %zu\n", aScene.size(), aOde.size());
    return aScene == aOde && !aScene.empty();
}

} // namespace

int main(int argc, char** argv)
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    if (!SamePairs())
    {
        printf("The scene and ODE found different pairs\n");
        Kernel::GetInstance()->Shutdown();
        return 1;
    }
    benchmark::RegisterBenchmark("BM_SceneSensors", BM_SceneSensors)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_OdeHashSpace", BM_OdeHashSpace)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double f = oReporter.Ratio("BM_SceneSensors", "BM_OdeHashSpace");
    if (f >= 0) printf("\nScene::UpdateSensors time / ODE hash space time (goal at most 1.5): %.2fx\n", f);
    Kernel::GetInstance()->Shutdown();
    return 0;
}
