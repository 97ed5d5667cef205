// Reads arbitrary bytes as the scene editor's persistent section into a new
// manager linked to a small scene (objects 1 to 4, one of them a group with a
// member), in the editor's mode; what loads is saved and loaded again.
//
// Checks: every layer's members are objects of the scene that carry the
// layer's index, before and after the second load; the second load takes
// the whole save and gives the same layers, names, flags and members.
#include "FuzzSupport.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const uint32 kObjectCount = 4;
Scene* pScene = nullptr;

bool Start()
{
    if (!Kernel::GetInstance()->Init(Kernel::kModeEditor)) return false;
    Log::SetMessageCallback([](int32, const char*) {});
    Log::SetWarningCallback([](int32, const char*) {});
    Log::SetErrorCallback([](int32, const char*) {});
    pScene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String("fuzz"));
    if (!pScene) return false;
    Object* aObjects[kObjectCount] = {};
    for (uint32 i = 0; i < kObjectCount; i++)
    {
        aObjects[i] =
            Kernel::GetInstance()->GetObjectFactory()->CreateObject(i == 3 ? Object::kTypeGroup : 0u, 0);
        if (!aObjects[i] || !aObjects[i]->GetEditionData()) return false;
        aObjects[i]->SetID(i + 1);
        if (!pScene->AddObject(aObjects[i], false)) return false;
        aObjects[i]->Release();
    }
    return aObjects[3]->GetGroupAttributes()->AddSubObject(aObjects[2], true, 0);
}

// Each member is an object of the scene whose index names its layer.
void CheckInStep(const SceneEditionManager& o)
{
    Check(o.GetLayerCount() >= 1);
    for (uint16 i = 0; i < o.GetLayerCount(); i++)
    {
        for (uint32 j = 0; j < o.GetLayerObjectCount(i); j++)
        {
            const Object* p = o.GetLayerObjectAt(i, j);
            Check(p && pScene->GetObjectWithID(p->GetID()) == p);
            Check(p->GetEditionData()->GetLayer() == i);
        }
    }
}

// The objects back to no layer, as the next input expects.
void ResetObjects()
{
    for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
        pScene->GetObjectAt(i)->GetEditionData()->SetLayer(ObjectEditionData::kNoLayer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    static const bool bStarted = Start();
    Check(bStarted);
    if (iSize > 0xFFFFFFFFu) return 0;

    std::string sSaved;
    {
        SceneEditionManager oLoaded;
        oLoaded.SetScene(pScene);
        File oFile;
        Check(OpenRecord(oFile, pData, (uint32)iSize));
        const bool bLoaded = oLoaded.Load(oFile);
        oFile.Close();
        CheckInStep(oLoaded);
        if (!bLoaded)
        {
            ResetObjects();
            return 0;
        }
        sSaved = SavedRecord(oLoaded, WorkFolder("sceneedition", {}));
        ResetObjects();
        SceneEditionManager oBack;
        oBack.SetScene(pScene);
        File oAgain;
        Check(OpenRecord(oAgain, Data(sSaved), (uint32)sSaved.size()));
        Check(oBack.Load(oAgain));
        Check(oAgain.GetCursor() == sSaved.size());
        oAgain.Close();
        CheckInStep(oBack);
        Check(oBack.GetLayerCount() == oLoaded.GetLayerCount());
        Check(oBack.GetDefaultLayer() == oLoaded.GetDefaultLayer());
        for (uint16 i = 0; i < oLoaded.GetLayerCount(); i++)
        {
            Check(oBack.GetLayerName(i) == oLoaded.GetLayerName(i));
            Check(oBack.GetLayerHide(i) == oLoaded.GetLayerHide(i));
            Check(oBack.GetLayerFreeze(i) == oLoaded.GetLayerFreeze(i));
            Check(oBack.GetLayerObjectCount(i) == oLoaded.GetLayerObjectCount(i));
            for (uint32 j = 0; j < oLoaded.GetLayerObjectCount(i); j++)
                Check(oBack.GetLayerObjectAt(i, j) == oLoaded.GetLayerObjectAt(i, j));
        }
    }
    ResetObjects();
    return 0;
}
