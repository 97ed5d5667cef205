// The ride's per-frame material work on its tube pieces, through the shape
// package's slots as the compiled models call them, against the same engine
// calls written in C++, in one run: on 200 objects, EffectMap0 overridden by
// a texture's name, EffectMap0's and EffectMap1's extra UV offsets scrolled,
// and the opacity set. Prints the ratio of their CPU times per frame (goal:
// within 1.3x) and the engine's memory counters before and after.
//
// With --once, runs 1,000 frames of each side after a warm-up, without the
// timing harness, for an instruction count of each under
//   valgrind --tool=callgrind --toggle-collect='*CountedFramesThroughSlots*' bench_shape_bindings --once
//   valgrind --tool=callgrind --toggle-collect='*CountedFramesInCpp*' bench_shape_bindings --once
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPI.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineMemory.h"
#include "HeadlessGame.h"
#include "FigureReporter.h"
#include "SlotsAgainstCpp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

const int kObjects = 200;
const char* const kTextureName = "Scroll";

std::vector<Object*> aObjects;
std::vector<GFXMeshInstance*> aInstances;
std::vector<QelX::AIVariable> aHandles;
float fTime = 0.0f;

QelX::AIVariable Number(float f)
{
    QelX::AIVariable v;
    v.SetNumberValue(f);
    return v;
}

// One frame through the slots: four calls per object.
__attribute__((noinline)) void FrameThroughSlots()
{
    fTime += 0.016f;
    QelX::AIVariable aIn[4];
    QelX::AIVariable oName;
    oName.SetStringValue(kTextureName);
    for (int i = 0; i < kObjects; i++)
    {
        const QelX::AIVariable& h = aHandles[(size_t)i];
        aIn[0] = h;
        aIn[1] = oName;
        aIn[2] = Number(1.0f);
        QelX::CallNativeAPISlot(Slot::shape_overrideMeshMaterialEffectMap0, 3, aIn, nullptr);
        aIn[1] = Number(0.0f);
        aIn[2] = Number(fTime);
        aIn[3] = Number(0.0f);
        QelX::CallNativeAPISlot(Slot::shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset, 4, aIn, nullptr);
        aIn[2] = Number(0.0f);
        aIn[3] = Number(-fTime);
        QelX::CallNativeAPISlot(Slot::shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset, 4, aIn, nullptr);
        aIn[1] = Number(0.5f);
        QelX::CallNativeAPISlot(Slot::shape_setMeshOpacity, 2, aIn, nullptr);
    }
}

// The same engine calls in C++, from the objects as C++ game code holds
// them: each object's mesh instance reached through its shape part.
__attribute__((noinline)) void FrameInCpp()
{
    fTime += 0.016f;
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    for (int i = 0; i < kObjects; i++)
    {
        GFXMeshInstance* p =
            static_cast<ObjectShapeAttributes*>(aObjects[(size_t)i]->GetAttributes(Object::kTypeShape))->GetMeshInstance();
        GFXTexture* pTexture = static_cast<GFXTexture*>(pFactory->GetResource(Resource::kTypeTexture, String(kTextureName)));
        for (uint32 s = 0; s < p->GetMesh()->GetSubsetCount(); s++) p->SetOverriddenBaseMap(s, pTexture);
        pTexture->Release();
        p->SetAdditionalBaseMapUVOffset(0, Vector2(fTime, 0.0f));
        p->SetAdditionalEffectMapUVOffset(0, Vector2(0.0f, -fTime));
        p->iOpacity = (uint8)(Math::Clamp(0.5f, 0.0f, 1.0f) * 255.0f);
    }
}

void BM_FrameThroughSlots(benchmark::State& state)
{
    for (auto _ : state)
    {
        FrameThroughSlots();
        benchmark::ClobberMemory();
    }
}

void BM_FrameInCpp(benchmark::State& state)
{
    for (auto _ : state)
    {
        FrameInCpp();
        benchmark::ClobberMemory();
    }
}

// Whether both sides leave every instance in the same state.
bool SameState()
{
    fTime = 1.0f;
    FrameThroughSlots();
    std::vector<GFXMeshInstance::OverriddenParams> aSlots;
    for (GFXMeshInstance* p : aInstances) aSlots.push_back(*p->GetOverriddenParams(0));
    fTime = 1.0f;
    FrameInCpp();
    for (size_t i = 0; i < aInstances.size(); i++)
    {
        const GFXMeshInstance::OverriddenParams& a = aSlots[i];
        const GFXMeshInstance::OverriddenParams& b = *aInstances[i]->GetOverriddenParams(0);
        if (a.aSources[0] != b.aSources[0] || a.iFlags != b.iFlags || a.oBaseMapUVOffset.x != b.oBaseMapUVOffset.x ||
            a.oEffectMapUVOffset.y != b.oEffectMapUVOffset.y || aInstances[i]->iOpacity != 127)
            return false;
    }
    return true;
}

// The frames an instruction count covers, after the warm-up.
__attribute__((noinline)) void CountedFramesThroughSlots()
{
    for (int i = 0; i < 1000; i++) FrameThroughSlots();
}

__attribute__((noinline)) void CountedFramesInCpp()
{
    for (int i = 0; i < 1000; i++) FrameInCpp();
}

} // namespace

int main(int argc, char** argv)
{
    Game* pGame = QelBench::StartHeadlessGame();
    Kernel* pKernel = Kernel::GetInstance();

    // The tube pieces: one mesh of two subsets, one material, a texture
    // the models name.
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    GFXTexture* pTexture = static_cast<GFXTexture*>(
        pFactory->CreatePersistantResource(Resource::kTypeTexture, String(kTextureName)));
    GFXMaterial* pMaterial = nullptr;
    GFXMaterial::Create(&pMaterial);
    GFXMesh* pMesh = nullptr;
    GFXMesh::Create(&pMesh);
    pMesh->CreateSubset();
    pMesh->CreateSubset();
    AIStack* pStack = pGame->GetAIStack();
    for (int i = 0; i < kObjects; i++)
    {
        Object* p = pKernel->GetObjectFactory()->CreateObject(Object::kTypeShape, 0);
        auto* pShape = static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
        pShape->CreateMeshInstance(pMesh);
        pShape->GetMeshInstance()->SetMaterial(0, pMaterial);
        pShape->GetMeshInstance()->SetMaterial(1, pMaterial);
        aObjects.push_back(p);
        aInstances.push_back(pShape->GetMeshInstance());
        QelX::AIVariable h;
        h.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleObject, p, false));
        aHandles.push_back(h);
    }

    const bool bSame = SameState();
    const QelBench::SlotsAgainstCpp oRun = {
        FrameThroughSlots, FrameInCpp, CountedFramesThroughSlots, CountedFramesInCpp, BM_FrameThroughSlots,
        BM_FrameInCpp,     2000};
    if (QelBench::IsOnce(argc, argv))
    {
        QelBench::RunOnce(oRun);
        printf("Same instance state through the slots and in C++: %s\n", bSame ? "yes" : "NO");
    }
    else
    {
        QelBench::SlotsAgainstCppFigures o;
        if (!QelBench::RunTimed(oRun, argc, argv, o)) return 1;
        printf("\nSame instance state through the slots and in C++: %s\n", bSame ? "yes" : "NO");
        printf("A frame of %d objects through the slots against the same calls in C++ (fastest repetition, CPU "
               "time): %.1f us against %.1f us, %.2fx (goal: within 1.3x)\n",
               kObjects, o.fSlots / 1000.0, o.fCpp / 1000.0, o.fCpp > 0 ? o.fSlots / o.fCpp : -1.0);
        QelBench::PrintEngineMemory(o.oBefore, o.oAfter);
    }

    for (Object* p : aObjects) p->Release();
    pMesh->Release();
    pMaterial->Release();
    pFactory->RemovePersistantResource(pTexture);
    pTexture->Release();
    QelBench::ReleaseHeadlessGame(pGame);
    QelBench::StopHeadlessEngine();
    benchmark::Shutdown();
    return 0;
}
