// Reads arbitrary bytes as the dynamics section of an object record (the
// newest version), then builds what it describes in a scene's physics world
// and steps it: the object falls onto a ground plane next to a sphere, joined
// to that sphere by one joint of each kind.
//
// The section reaches its reader through the cache's open callback, so the
// buffer holds exactly the input and AddressSanitizer sees any read past it.
// Checks: what loads saves, and the saved bytes load and save to the same
// bytes again; the physics library aborts the process on values it refuses,
// which the fuzzer reports as a crash.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <ode/ode.h>

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

// Kept for the whole run, and reachable, so the leak check at exit is quiet.
Scene* pScene = nullptr;

const std::string& WorkPath()
{
    return WorkFolder("dyn", {});
}

bool Start()
{
    if (!Kernel::GetInstance()->Init(Kernel::kModePlayer)) return false;
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    Log::SetWarningCallback([](int32, const char*) {});
    Log::SetErrorCallback([](int32, const char*) {});
    pScene = Kernel::GetInstance()->GetSceneFactory()->GetScene(String("Fuzz"));
    return pScene != nullptr;
}

bool Load(DYNController& o, const uint8_t* pData, uint32 iSize)
{
    Input oInput = {pData, iSize};
    File::SetOpenCacheFileCallback(ServeInput, &oInput);
    File oFile;
    const bool b = oFile.OpenForLoad("section", true) && o.Load(oFile, Object::kRecordVersion);
    oFile.Close();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    return b;
}

std::string Saved(DYNController& o)
{
    File oFile;
    Check(oFile.OpenForSave((WorkPath() + "out").c_str(), true));
    Check(o.Save(oFile));
    const Buffer& r = oFile.GetStream();
    const std::string s(reinterpret_cast<const char*>(r.GetData()), r.GetSize());
    oFile.Discard();
    return s;
}

Object* NewObject(const Vector3& v)
{
    Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0u);
    Check(p != nullptr && p->CreateDYNController());
    p->GetTransform().SetTranslation(v, Transform::kSpaceGlobal);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Start();
    Check(bStarted);

    Object* pBody = NewObject(Vector3(0, 1, 0));
    DYNController* c = pBody->GetDYNController();
    if (Load(*c, pData, (uint32)iSize))
    {
        const std::string sFirst = Saved(*c);
        Object* pCopy = NewObject(Vector3());
        Check(Load(*pCopy->GetDYNController(), Data(sFirst), (uint32)sFirst.size()));
        Check(Saved(*pCopy->GetDYNController()) == sFirst);
        pCopy->Release();

        Object* pSphere = NewObject(Vector3(0.4f, 1.2f, 0.3f));
        pSphere->GetDYNController()->CreateSphereBody(0.5f);
        pSphere->GetDYNController()->EnableDynamics(true);
        pSphere->GetDYNController()->EnableCollisions(true);
        // A world of its own for each input: nothing carries over.
        SceneDynamicsManager* pManager = nullptr;
        Check(QEL_ALLOC(pManager, true, 13) && pManager);
        pManager->SetScene(pScene);
        dGeomID pGround = dCreatePlane(pManager->GetSpace(), 0, 1, 0, 0);
        Check(pScene->AddObject(pBody) && pScene->AddObject(pSphere));
        c->CreateBallJoint(1, pSphere);
        c->CreateHingeJoint(2, pSphere);
        c->CreateHinge2Joint(3, pSphere);
        c->CreateSliderJoint(4, pSphere);
        c->CreateUniversalJoint(5, pSphere);
        c->SetHingeJointAxisAngleLimitMax(2, 0.5f);
        c->AddTorque(Vector3(0, 1, 0));
        for (int i = 0; i < 3; i++) pManager->RunOneFrame(1.0f / 60.0f);
        pScene->RemoveObject(pSphere, true);
        pScene->RemoveObject(pBody, true);
        pSphere->Release();
        dGeomDestroy(pGround);
        Memory::Free(pManager);
    }
    pBody->Release();
    return 0;
}
