// The scene bindings the ride leans on, called through their slots of the
// engine's native API table as compiled models call them, against the same
// work through the C++ scene calls, in the same run:
//   - a frame of the ride's collectibles: 10 runtime objects made from an
//     object model, placed and destroyed (createRuntimeObject,
//     object.setTranslation, destroyRuntimeObject), then the game's end of
//     frame, which frees them;
//   - the ray ahead of the player against 200 box sensors
//     (getFirstHitSensorWithIDInRange) against the scene's own query;
//   - the end of a game that left 100,000 runtime objects in the scene
//     (DestroyAllRuntimeObjects, goal: under a second; taking them from
//     the front of the sorted tables took seconds).
// Both sides must give the same results, which the bench checks before
// timing. The figures are medians of the repetitions; the ratios printed at
// the end are the bindings' times over the C++ calls' (goal: within 1.2x).
// The engine's memory counters are read before and after.
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPI.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineMemory.h"
#include "HeadlessGame.h"
#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

using namespace Torvane::EngineCore;
using namespace QelX::AIEngineAPISlot;

namespace
{

const int kObjectsPerFrame = 10;
const uint32 kSensors = 200;
const char* const kModel = "diamondBLUE";

Game* pGame = nullptr;
Scene* pScene = nullptr;
AIStack* pStack = nullptr;

//------------------------------------------------------------------------------
// Runtime objects
//------------------------------------------------------------------------------
// Until the object package has its body, its setTranslation slot holds this
// stand-in written with the binding frame, doing what that binding does.
int StandInSetTranslation(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Object* p = ScriptBinding::ResolveObject(pIn[0]))
        p->GetTransform().SetTranslation(ScriptBinding::ReadVector(pIn + 1),
                                         (Transform::Space)ScriptBinding::ReadSpace(pIn[4]));
    return 0;
}

// The row of object.setTranslation: its identifier, and whether it has a body.
bool SetTranslationRow(uint32& iIdentifier)
{
#define QEL_API_FUNCTION(package, function, slot, id, least, most, results, body)                            \
    if (slot == object_setTranslation)                                                                       \
    {                                                                                                        \
        iIdentifier = id;                                                                                    \
        return #body[0] == 'B';                                                                              \
    }
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
    return false;
}

// The end of the game's frame: the objects awaiting destruction are freed.
void EndFrame()
{
    pGame->DestroyAllRuntimeObjects();
}

// One frame through the slots; the handles go when the script call ends.
__attribute__((noinline)) uint32 FrameThroughSlots()
{
    QelX::AIVariable aIn[5], aOut[1];
    QelX::AIVariable hScene, hObject;
    hScene.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleScene, pScene, false));
    uint32 iMade = 0;
    for (int i = 0; i < kObjectsPerFrame; i++)
    {
        aIn[0] = hScene;
        aIn[1].SetStringValue(kModel);
        QelX::CallNativeAPISlot(scene_createRuntimeObject, 2, aIn, aOut);
        hObject = aOut[0];
        iMade += hObject.IsHandle();
        aIn[0] = hObject;
        aIn[1].SetNumberValue((float)i);
        aIn[2].SetNumberValue(0.5f);
        aIn[3].SetNumberValue(-(float)i);
        aIn[4].SetNumberValue(0.0f);
        QelX::CallNativeAPISlot(object_setTranslation, 5, aIn, nullptr);
        aIn[0] = hScene;
        aIn[1] = hObject;
        QelX::CallNativeAPISlot(scene_destroyRuntimeObject, 2, aIn, nullptr);
    }
    pStack->ClearTemporaryHandles();
    EndFrame();
    return iMade;
}

// The same frame through the scene's and the game's C++ calls.
__attribute__((noinline)) uint32 FrameThroughCpp()
{
    ObjectModelFactory* pModels = Kernel::GetInstance()->GetObjectModelFactory();
    uint32 iMade = 0;
    for (int i = 0; i < kObjectsPerFrame; i++)
    {
        ObjectModel* pModel = pModels->GetObjectModel(String(kModel));
        Object* p = pModel ? pGame->CreateRuntimeObject(pModel, Game::kNextRuntimeObjectID) : nullptr;
        if (pModel) pModel->Release();
        if (!p || !pScene->AddObject(p)) continue;
        iMade++;
        p->GetTransform().SetTranslation(Vector3((float)i, 0.5f, -(float)i), Transform::kSpaceGlobal);
        if (const String* pTag = pScene->GetObjectTag(p)) pScene->RemoveObjectTag(String(*pTag));
        pGame->DestroyRuntimeObject(p->GetID(), true, true);
    }
    EndFrame();
    return iMade;
}

void BM_RuntimeObjectsThroughSlots(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(FrameThroughSlots());
}

void BM_RuntimeObjectsThroughCpp(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(FrameThroughCpp());
}

// The end of a game with 100,000 runtime objects in the scene; making them
// is not timed.
const int kLeftAtTheEnd = 100000;

void BM_GameEndWithManyRuntimeObjects(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < kLeftAtTheEnd; i++)
            pScene->AddObject(pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID));
        state.ResumeTiming();
        pGame->DestroyAllRuntimeObjects();
    }
}

//------------------------------------------------------------------------------
// Sensor ray
//------------------------------------------------------------------------------
// The ray ahead: from the player's place down the track, the IDs of the
// collectibles.
const Vector3 kOrigin(0.0f, 0.0f, 5.0f), kDirection(0.0f, 0.0f, -1.0f);
const float kLength = 80.0f;
const uint8 kLow = 5, kHigh = 10;
QelX::AIVariable aRayIn[10], aRayOut[3];

// One script call: the scene's handle, the ray, and the call's end, which
// lets the handles go (the hit object's among them).
__attribute__((noinline)) float RayThroughSlot()
{
    aRayIn[0].SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleScene, pScene, false));
    QelX::CallNativeAPISlot(scene_getFirstHitSensorWithIDInRange, 10, aRayIn, aRayOut);
    const float f = aRayOut[0].IsHandle() ? aRayOut[1].fNumber : -1.0f;
    pStack->ClearTemporaryHandles();
    return f;
}

__attribute__((noinline)) float RayThroughCpp()
{
    Object* pObject = nullptr;
    float fDistance = 0.0f;
    uint8 iID = 0;
    const Ray3 oRay(kOrigin, kDirection, kLength);
    if (!pScene->GetFirstHitSensorObjectWithIDInRange(oRay, pObject, fDistance, iID, kLow, kHigh) ||
        !(fDistance <= kLength))
        return 0.0f;
    return fDistance;
}

void BM_SensorRayThroughSlot(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(RayThroughSlot());
}

void BM_SensorRayThroughCpp(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(RayThroughCpp());
}

// 200 active objects with one box sensor each, along the track and beside
// it, their IDs 0 to 11.
void AddSensors()
{
    std::mt19937 oRandom(126);
    std::uniform_real_distribution<float> oSide(-6.0f, 6.0f), oAlong(-200.0f, 0.0f);
    for (uint32 i = 0; i < kSensors; i++)
    {
        Object* p = pScene->CreateObject(Object::kTypeSensor);
        p->AddRuntimeFlags(Object::kRuntimeFlagActive);
        p->GetTransform().SetTranslation(Vector3(oSide(oRandom), oSide(oRandom) * 0.5f, oAlong(oRandom)),
                                         Transform::kSpaceGlobal);
        ObjectSensorAttributes& o = *static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
        uint32 k = 0;
        o.CreateSensor(k);
        o.SetSensorIDAt(k, (uint8)(i % 12));
        o.SetSensorShapeTypeAt(k, kObjectSensorShapeTypeBox);
        o.SetSensorLocalBoxAt(k, Box(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)));
        o.SetSensorActiveAt(k, true);
        p->Update(true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    pGame = QelBench::StartHeadlessGame();
    Kernel* pKernel = Kernel::GetInstance();
    pStack = pGame->GetAIStack();
    pScene = pKernel->GetSceneFactory()->GetScene(String("BenchStage"));

    // The collectible's model: a shape and a box sensor, as the pack's.
    ObjectModel* pModel = pKernel->GetObjectModelFactory()->CreateObjectModel(Object::kTypeShape | Object::kTypeSensor);
    pModel->SetName(String(kModel));

    uint32 iSetTranslation = 0;
    const bool bRealSetTranslation = SetTranslationRow(iSetTranslation);
    if (!bRealSetTranslation) pKernel->GetAINativeAPI()->RegisterCallback(iSetTranslation, &StandInSetTranslation);

    AddSensors();
    QelX::AIVariable* p = aRayIn;
    for (float f : {kOrigin.x, kOrigin.y, kOrigin.z, kDirection.x, kDirection.y, kDirection.z, kLength,
                    (float)kLow, (float)kHigh})
        (++p)->SetNumberValue(f);

    // Same answers on both sides; both paths warmed before timing.
    const uint32 iObjects = pScene->GetObjectCount();
    const bool bSameObjects = FrameThroughSlots() == (uint32)kObjectsPerFrame &&
                              FrameThroughCpp() == (uint32)kObjectsPerFrame && pScene->GetObjectCount() == iObjects;
    const float fSlot = RayThroughSlot(), fCpp = RayThroughCpp();
    const bool bSameRay = fSlot == fCpp && fSlot > 0.0f;
    for (int i = 0; i < 2000; i++)
    {
        RayThroughSlot();
        RayThroughCpp();
    }
    for (int i = 0; i < 2000; i++)
    {
        FrameThroughSlots();
        FrameThroughCpp();
    }

    const QelBench::EngineMemory oBefore = QelBench::ReadEngineMemory();
    benchmark::RegisterBenchmark("BM_RuntimeObjectsThroughSlots", BM_RuntimeObjectsThroughSlots);
    benchmark::RegisterBenchmark("BM_RuntimeObjectsThroughCpp", BM_RuntimeObjectsThroughCpp);
    benchmark::RegisterBenchmark("BM_SensorRayThroughSlot", BM_SensorRayThroughSlot);
    benchmark::RegisterBenchmark("BM_SensorRayThroughCpp", BM_SensorRayThroughCpp);
    benchmark::RegisterBenchmark("BM_GameEndWithManyRuntimeObjects", BM_GameEndWithManyRuntimeObjects)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    if (!InitializeRepeated(argc, argv)) return 1;
    // Each benchmark's CPU time per iteration: the machine is shared.
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedCPUTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const QelBench::EngineMemory oAfter = QelBench::ReadEngineMemory();

    printf("\nobject.setTranslation: %s\n",
           bRealSetTranslation ? "the package's binding" : "a stand-in written with the frame (no body yet)");
    printf("Same results through the slots and the C++ calls: objects %s, ray %s (hit at %.3f and %.3f)\n",
           bSameObjects ? "yes" : "NO", bSameRay ? "yes" : "NO", (double)fSlot, (double)fCpp);
    const double fObjects = oReporter.Ratio("BM_RuntimeObjectsThroughSlots", "BM_RuntimeObjectsThroughCpp");
    const double fRay = oReporter.Ratio("BM_SensorRayThroughSlot", "BM_SensorRayThroughCpp");
    if (fObjects > 0)
        printf("Runtime objects, a frame of %d, through the slots against the C++ calls (median CPU time): %.0f ns against "
               "%.0f ns, %.2fx (goal: within 1.2x)\n",
               kObjectsPerFrame, oReporter.Figure("BM_RuntimeObjectsThroughSlots"),
               oReporter.Figure("BM_RuntimeObjectsThroughCpp"), fObjects);
    if (fRay > 0)
        printf("Sensor ray over %u box sensors through the slot against the scene's query (median CPU time): %.0f ns against "
               "%.0f ns, %.2fx (goal: within 1.2x)\n",
               kSensors, oReporter.Figure("BM_SensorRayThroughSlot"), oReporter.Figure("BM_SensorRayThroughCpp"),
               fRay);
    const double fEnd = oReporter.Figure("BM_GameEndWithManyRuntimeObjects");
    if (fEnd > 0)
        printf(
            "The end of a game with %d runtime objects in the scene (median CPU time): %.1f ms (goal: under "
            "1,000 ms)\n",
            kLeftAtTheEnd, fEnd);
    QelBench::PrintEngineMemory(oBefore, oAfter);

    pModel->Release();
    pScene->Release();
    QelBench::ReleaseHeadlessGame(pGame);
    QelBench::StopHeadlessEngine();
    benchmark::Shutdown();
    return 0;
}
