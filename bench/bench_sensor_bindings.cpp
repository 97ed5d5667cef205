// The scene's sensor pass (Scene::UpdateSensors) over the ride's worst case,
// 300 box sensors, made in one scene through the sensor package's bindings
// (sensor.add, setBoxSizeAt, setBoxCenterAt, setIDAt, called through their
// slots of the native API table as compiled models call them) and in another
// scene by the same calls on the sensor part in C++. The bindings keep only
// the records, so both passes must find the same contacts (checked before
// timing) in the same time: the ratio printed at the end is the scripted
// scene's time over the C++ scene's (goal: at most 1.1). Then
// sensor.setAllActive on one object of 200,000 sensors, switching them all
// off and on again (goal: each call within a frame's 100 ms; each sensor
// switched off once looked past every sensor already off).
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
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

#include <cstdio>
#include <cstring>
#include <array>
#include <random>
#include <set>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kSensors = 300;

// One obstacle or collectible of the ride: its place along the tube and its
// box sensor's size, offset and ID.
struct Obstacle
{
    Vector3 oAt, oSize, oCentre;
    uint8 iID;
};

// The same track for both scenes: the obstacles spread over 600 units of
// tube, 6 units across, close enough that neighbours touch.
std::vector<Obstacle> Track()
{
    std::mt19937 oRandom(133);
    std::uniform_real_distribution<float> oAcross(-3.0f, 3.0f), oSide(0.5f, 2.5f), oShift(-0.5f, 0.5f);
    std::vector<Obstacle> a;
    for (uint32 i = 0; i < kSensors; i++)
    {
        Obstacle o;
        o.oAt = Vector3(oAcross(oRandom), oAcross(oRandom), 2.0f * (float)i);
        o.oSize = Vector3(oSide(oRandom), oSide(oRandom), oSide(oRandom));
        o.oCentre = Vector3(oShift(oRandom), oShift(oRandom), oShift(oRandom));
        o.iID = (uint8)(1 + i % 200);
        a.push_back(o);
    }
    return a;
}

// A scene of the track's objects, each with an AI controller (no models, so
// that nothing is queued), its sensor made by the given maker.
struct TrackScene
{
    typedef void (*Maker)(Game*, Object*, const Obstacle&);

    TrackScene(Game* pGame, Maker fMake)
    {
        pScene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
        for (const Obstacle& o : Track())
        {
            Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
            p->GetTransform().SetTranslation(o.oAt, Transform::kSpaceGlobal);
            pScene->AddObject(p, true);
            p->Release();
            p->CreateAIController();
            fMake(pGame, p, o);
            p->Update(true);
        }
        // The frame lists the sensor objects.
        pScene->RunOneFrame(0.0f, 1);
        pScene->UpdateSensors();
    }
    ~TrackScene() { pScene->Release(); }

    // Each contact's words, from the most significant.
    std::set<std::array<uint32, 4>> Contacts() const
    {
        std::set<std::array<uint32, 4>> o;
        for (uint32 i = 0; i < pScene->GetSensorContactCount(); i++)
        {
            const uint128& k = pScene->GetSensorContactKeyAt(i);
            o.insert({k.w[3], k.w[2], k.w[1], k.w[0]});
        }
        return o;
    }

    Scene* pScene = nullptr;
};

// Through the bindings' slots, as a compiled model calls them.
void MakeByScript(Game* pGame, Object* p, const Obstacle& o)
{
    AIStack* pStack = pGame->GetAIStack();
    QelX::AIVariable h;
    h.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleObject, p, false));
    QelX::AIVariable oResult;
    const QelX::AIVariable aAdd[] = {h, 2};
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::sensor_add, 2, aAdd, &oResult);
    const QelX::AIVariable aSize[] = {h, 0, o.oSize.x, o.oSize.y, o.oSize.z};
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::sensor_setBoxSizeAt, 5, aSize, nullptr);
    const QelX::AIVariable aCentre[] = {h, 0, o.oCentre.x, o.oCentre.y, o.oCentre.z, 2};
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::sensor_setBoxCenterAt, 6, aCentre, nullptr);
    const QelX::AIVariable aID[] = {h, 0, (int)o.iID};
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::sensor_setIDAt, 3, aID, nullptr);
    pStack->ClearTemporaryHandles();
}

// The same records made on the sensor part directly.
void MakeInCpp(Game*, Object* p, const Obstacle& o)
{
    p->CreateAttributes(Object::kTypeSensor);
    auto* pSensors = static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
    uint32 i = 0;
    pSensors->CreateSensor(i);
    pSensors->SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
    const Vector3 h = o.oSize * 0.5f;
    pSensors->SetSensorLocalBoxAt(i, Box(o.oCentre - h, o.oCentre + h));
    pSensors->SetSensorIDAt(i, o.iID);
}

Game* pBenchGame = nullptr;

void BM_SensorPassScripted(benchmark::State& oState)
{
    TrackScene o(pBenchGame, MakeByScript);
    for (int i = 0; i < 20; i++) o.pScene->UpdateSensors();
    for (auto _ : oState) o.pScene->UpdateSensors();
    oState.counters["contacts"] = (double)o.pScene->GetSensorContactCount();
}

void BM_SensorPassCpp(benchmark::State& oState)
{
    TrackScene o(pBenchGame, MakeInCpp);
    for (int i = 0; i < 20; i++) o.pScene->UpdateSensors();
    for (auto _ : oState) o.pScene->UpdateSensors();
    oState.counters["contacts"] = (double)o.pScene->GetSensorContactCount();
}

// One object of 200,000 sensors, all switched off and on again through the
// binding's slot.
const uint32 kHugeList = 200000;

void BM_SetAllActiveOnAHugeList(benchmark::State& oState)
{
    Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeSensor, 0);
    auto* pSensors = static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
    for (uint32 i = 0, k = 0; i < kHugeList; i++) pSensors->CreateSensor(k);
    AIStack* pStack = pBenchGame->GetAIStack();
    QelX::AIVariable h;
    h.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleObject, p, false));
    for (auto _ : oState)
    {
        for (bool bActive : {false, true})
        {
            const QelX::AIVariable aIn[] = {h, QelX::AIVariable(bActive)};
            QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::sensor_setAllActive, 2, aIn, nullptr);
        }
    }
    oState.counters["active"] = pSensors->HasActiveSensor() ? 1.0 : 0.0;
    pStack->ClearTemporaryHandles();
    p->Release();
}

// Both scenes hold the same sensors and find the same contacts; false, with
// the counts, when not.
bool SameContacts()
{
    std::set<std::array<uint32, 4>> aScripted, aCpp;
    bool bSameRecords = true;
    {
        TrackScene a(pBenchGame, MakeByScript), b(pBenchGame, MakeInCpp);
        aScripted = a.Contacts();
        aCpp = b.Contacts();
        for (uint32 i = 1; i <= kSensors && bSameRecords; i++)
        {
            const Object* pA = a.pScene->GetObjectWithID(i);
            const Object* pB = b.pScene->GetObjectWithID(i);
            const auto* sA = pA ? static_cast<const ObjectSensorAttributes*>(pA->GetAttributes(Object::kTypeSensor))
                                : nullptr;
            const auto* sB = pB ? static_cast<const ObjectSensorAttributes*>(pB->GetAttributes(Object::kTypeSensor))
                                : nullptr;
            bSameRecords = sA && sB && sA->GetSensorCount() == 1 && sB->GetSensorCount() == 1 &&
                           memcmp(&sA->GetSensorAt(0), &sB->GetSensorAt(0), sizeof(ObjectSensorAttributes::Sensor)) == 0;
        }
    }
    printf("Sensor contacts: scripted %zu, C++ %zu; records %s\n", aScripted.size(), aCpp.size(),
           bSameRecords ? "the same" : "differ");
    return bSameRecords && aScripted == aCpp && !aScripted.empty();
}

} // namespace

int main(int argc, char** argv)
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    QEL_ALLOC(pBenchGame, true, 0);
    Kernel::GetInstance()->SetCurrentGame(pBenchGame);
    int iResult = 0;
    if (!SameContacts())
    {
        printf("The scripted and the C++ sensors differ\n");
        iResult = 1;
    }
    else
    {
        benchmark::RegisterBenchmark("BM_SensorPassScripted", BM_SensorPassScripted)
            ->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark("BM_SensorPassCpp", BM_SensorPassCpp)->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark("BM_SetAllActiveOnAHugeList", BM_SetAllActiveOnAHugeList)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        if (!InitializeRepeated(argc, argv)) iResult = 1;
        else
        {
            FigureReporter oReporter;
            benchmark::RunSpecifiedBenchmarks(&oReporter);
            const double f = oReporter.Ratio("BM_SensorPassScripted", "BM_SensorPassCpp");
            if (f >= 0) printf("\nSensor pass time, scripted sensors / C++ sensors (goal at most 1.1): %.3fx\n", f);
            const double fSwitch = oReporter.Median("BM_SetAllActiveOnAHugeList");
            if (fSwitch >= 0)
                printf(
                    "sensor.setAllActive on %u sensors, off then on (median): %.1f ms a call (goal: within a "
                    "frame's 100 ms)\n",
                    kHugeList, fSwitch / 2.0);
        }
    }
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    pBenchGame->Release();
    Kernel::GetInstance()->Shutdown();
    return iResult;
}
