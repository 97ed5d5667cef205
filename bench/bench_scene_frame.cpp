// Scene::RunOneFrame over 10,000 objects that activate by distance (with
// hysteresis) and fade with distance, under a camera that sweeps across them
// so that objects switch on and off and fade in and out every frame; against
// a hand-written loop over the same objects, in the same order, making the
// same tests, the same flag changes and notices and the same fade steps. Both
// run on objects of their own from the same layout, under the same camera
// path. The ratio printed at the end is the scene's time over the loop's
// (goal: at most 1.2).
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kSide = 100;
const uint32 kObjects = kSide * kSide;
const float kSpacing = 4.0f;
const uint32 kFrames = 240;
const float kFrameTime = 1.0f / 60.0f;

// The camera's place in each frame: a sweep over the grid and back.
Vector3 CameraAt(uint32 iFrame)
{
    const uint32 i = iFrame % kFrames;
    const float t = (float)(i < kFrames / 2 ? i : kFrames - i) / (float)(kFrames / 2);
    const float fExtent = kSpacing * (float)kSide;
    return Vector3(t * fExtent, 2.0f, 0.5f * fExtent);
}

Object* NewGridObject(uint32 i)
{
    Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
    p->AddFlags(Object::kFlagActivateByDistance | Object::kFlagDistanceClipping);
    p->SetActivationDistance(50.0f);
    p->SetDeactivationDistance(60.0f);
    p->SetClipStart(40.0f);
    p->SetClipEnd(55.0f);
    p->SetFadeTime(0.25f);
    p->GetTransform().SetTranslation(Vector3(kSpacing * (float)(i % kSide), 0.0f, kSpacing * (float)(i / kSide)),
                                     Transform::kSpaceGlobal);
    p->Update(true);
    return p;
}

Object* NewCamera()
{
    Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
    static_cast<ObjectCameraAttributes*>(p->GetAttributes(Object::kTypeCamera))->ComputeMatrices(1.0f, 0.0f);
    return p;
}

void MoveCamera(Object* pCamera, uint32 iFrame)
{
    pCamera->GetTransform().SetTranslation(CameraAt(iFrame), Transform::kSpaceGlobal);
}

// Warm the objects and caches up: one sweep before timing.
template <typename Step>
void WarmUp(Step fStep)
{
    for (uint32 i = 0; i < kFrames; i++) fStep(i);
}

//------------------------------------------------------------------------------
// The scene.
//------------------------------------------------------------------------------
void BM_SceneFrame(benchmark::State& oState)
{
    Scene* pScene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
    for (uint32 i = 0; i < kObjects; i++)
    {
        Object* p = NewGridObject(i);
        pScene->AddObject(p, true);
        p->Release();
    }
    Object* pCamera = NewCamera();
    pScene->AddObject(pCamera, true);
    pCamera->Release();
    pScene->SetActiveCamera(pCamera);

    uint32 iFrame = 0;
    const auto Step = [&](uint32 i) {
        MoveCamera(pCamera, i);
        pScene->RunOneFrame(kFrameTime, i + 1);
    };
    WarmUp(Step);
    for (auto _ : oState) Step(iFrame++);
    benchmark::DoNotOptimize(pScene->GetObjectAt(0)->GetFadeFactor());
    pScene->Release();
}

//------------------------------------------------------------------------------
// The hand-written loop over objects of its own, in the same order; the
// camera is stepped and updated as the scene does it.
//------------------------------------------------------------------------------
void BM_HandLoop(benchmark::State& oState)
{
    std::vector<Object*> aObjects;
    for (uint32 i = 0; i < kObjects; i++) aObjects.push_back(NewGridObject(i));
    Object* pCamera = NewCamera();

    const auto Step = [&](uint32 iFrame) {
        MoveCamera(pCamera, iFrame);
        const Vector3 oEye = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        for (Object* p : aObjects)
        {
            const uint32 iRuntime = p->GetRuntimeFlags();
            if (iRuntime & Object::kRuntimeFlagDestructionPending) continue;
            const uint32 iFlags = p->GetFlags();
            const bool bWasActive = (iRuntime & Object::kRuntimeFlagActive) != 0;
            bool bActive = bWasActive;
            if (iFlags & Object::kFlagNeverActive)
                bActive = false;
            else if (iFlags & (Object::kFlagActivateByDistance | Object::kFlagDistanceClipping))
            {
                const float fDistance = p->GetBoundingSphere().oCenter.DistTo(oEye);
                const float fLimit = bWasActive ? p->GetDeactivationDistance() : p->GetActivationDistance();
                bActive = fDistance < fLimit;
                p->UpdateDistanceClipping(fDistance, kFrameTime);
            }
            if (bActive == bWasActive) continue;
            if (bActive)
            {
                p->AddRuntimeFlags(Object::kRuntimeFlagActive);
                p->OnActivate();
            }
            else
            {
                p->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
                p->OnDeactivate();
            }
        }
        pCamera->RunOneFrame(kFrameTime, nullptr);
        pCamera->Update(true);
    };
    WarmUp(Step);
    uint32 iFrame = 0;
    for (auto _ : oState) Step(iFrame++);
    benchmark::DoNotOptimize(aObjects[0]->GetFadeFactor());
    for (Object* p : aObjects) p->Release();
    pCamera->Release();
}

} // namespace

int main(int argc, char** argv)
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    benchmark::RegisterBenchmark("BM_SceneFrame", BM_SceneFrame)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_HandLoop", BM_HandLoop)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double f = oReporter.Ratio("BM_SceneFrame", "BM_HandLoop");
    if (f >= 0) printf("\nScene::RunOneFrame time / hand loop time (goal at most 1.2): %.2fx\n", f);
    Kernel::GetInstance()->Shutdown();
    return 0;
}
