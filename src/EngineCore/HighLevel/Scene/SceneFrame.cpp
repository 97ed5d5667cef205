//------------------------------------------------------------------------------
// The scene's frame: physics, activation by distance (with hysteresis) or by
// the camera's frustum, distance fade, activation notices, the objects'
// steps, the camera last, the sensor list; pausing with its AI-message
// backup; and the whole-scene refreshes.
//
// Handlers that run in the object loop (an onEnterFrame, an onActivate) may
// add or destroy objects: the loop goes on from the first identifier above
// the last one it visited, and holds a reference on the object whose handlers
// run, so no object is visited twice or after it was freed.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Objects stepped while a camera is active: effects, or any of the AI,
// animation, navigation and sound controllers.
const uint32 kSteppedControllers = Object::kFlagHasAIController | Object::kFlagHasAnimController |
                                   Object::kFlagHasNAVController | Object::kFlagHasSoundController;
// Flags that make activation depend on the camera.
const uint32 kCameraActivation =
    Object::kFlagActivateByDistance | Object::kFlagActivateInFrustumOnly | Object::kFlagDistanceClipping;
// The kinds whose distance fade a new camera settles.
const uint32 kFadingKinds = Object::kTypeGroup | Object::kTypeLight | Object::kTypeSfx | Object::kTypeShape |
                            Object::kTypeReflector | Object::kTypeProjector;
// A frame long enough to end any fade.
const float kSettleTime = 1000.0f;

// The object has a sensor part that may have an active sensor.
bool HasEnabledSensor(const Object* pObject)
{
    const ObjectSensorAttributes* p =
        static_cast<const ObjectSensorAttributes*>(pObject->GetAttributes(Object::kTypeSensor));
    return p && p->HasActiveSensor();
}

void SetActive(Object* pObject, bool bActive)
{
    if (bActive) pObject->AddRuntimeFlags(Object::kRuntimeFlagActive);
    else pObject->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
}

// The notice for a change of the active bit.
void Notify(Object* pObject, bool bWasActive, bool bActive)
{
    if (bWasActive && !bActive) pObject->OnDeactivate();
    else if (bActive && !bWasActive) pObject->OnActivate();
}
} // namespace

inline uint32 Scene::GetIndexAfter(uint32 iID, uint32 iHint) const
{
    const uint32 n = oObjects.GetCount();
    // Unless the walk changed the table, the identifier is where it was.
    if (iHint < n && oObjects.GetKeyAt(iHint) == iID) return iHint + 1;
    uint32 lo = 0, hi = n;
    while (lo < hi)
    {
        const uint32 mid = lo + (hi - lo) / 2;
        if (oObjects.GetKeyAt(mid) <= iID) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

void Scene::RunOneFrame(float fElapsed, uint32 iFrameID)
{
    if (iFrameID != kForceFrame)
    {
        if (iFrameID == iLastFrameID) return;
        iLastFrameID = iFrameID;
    }
    Kernel* pKernel = Kernel::GetInstance();
    if (pKernel->GetWillShutdown()) return;

    if (iStateFlags & kStatePaused)
    {
        if (iStateFlags & kStateAIMessagesToBackup)
        {
            const Game* pGame = pKernel->GetCurrentGame();
            if (MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr)
                pMessages->BackupObjectAIMessages(oAIMessageBackup);
            iStateFlags &= ~(uint32)kStateAIMessagesToBackup;
        }
    }
    else
    {
        if (pDynamicsManager) pDynamicsManager->RunOneFrame(fElapsed);
        aSensorObjects.RemoveAll(false);
        if (pActiveCamera)
        {
            RunObjectsWithCamera(fElapsed);
            RunActiveCamera(fElapsed);
        }
        else
            RunObjectsWithoutCamera(fElapsed);
        UpdateSensors();
        UpdateOcean(fElapsed);
    }
    if (pSoundManager) pSoundManager->RunOneFrame(fElapsed);
}

void Scene::RunObjectsWithCamera(float fElapsed)
{
    // The camera is held through the loop: a handler may take it out of the
    // scene.
    Object* pCamera = pActiveCamera;
    pCamera->AddRef();
    const Vector3 oEye = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    const ObjectCameraAttributes* pLens =
        static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));

    uint32 i = 0;
    while (i < oObjects.GetCount())
    {
        const uint32 iID = oObjects.GetKeyAt(i);
        Object* p = oObjects.GetAt(i);
        const uint32 iRuntime = p->GetRuntimeFlags();
        if (!(iRuntime & Object::kRuntimeFlagDestructionPending))
        {
            const bool bWasActive = (iRuntime & Object::kRuntimeFlagActive) != 0;
            bool bActive = bWasActive;
            bool bStep = false;
            if (p != pCamera)
            {
                const uint32 iFlags = p->GetFlags();
                if (iFlags & Object::kFlagNeverActive)
                {
                    bActive = false;
                    if (iFlags & Object::kFlagDistanceClipping)
                        p->UpdateDistanceClipping(p->GetBoundingSphere().oCenter.DistTo(oEye), fElapsed);
                }
                else if (iFlags & kCameraActivation)
                {
                    const float fDistance = p->GetBoundingSphere().oCenter.DistTo(oEye);
                    // A camera without its lens sees everything.
                    const bool bInView = !(iFlags & Object::kFlagActivateInFrustumOnly) || !pLens ||
                                         p->IsInFrustum(pLens->GetFrustum());
                    if (iFlags & Object::kFlagActivateByDistance)
                    {
                        const float fLimit =
                            bWasActive ? p->GetDeactivationDistance() : p->GetActivationDistance();
                        bActive = bInView && fDistance < fLimit;
                    }
                    else
                        bActive = bInView;
                    if (iFlags & Object::kFlagDistanceClipping) p->UpdateDistanceClipping(fDistance, fElapsed);
                }
                else
                    bActive = true;
                if (bActive != bWasActive) SetActive(p, bActive);
                bStep = bActive && (p->HasAttributes(Object::kTypeSfx) || (iFlags & kSteppedControllers));
            }
            if (bActive != bWasActive || bStep)
            {
                // Its handlers may destroy it: held until they are done.
                p->AddRef();
                Notify(p, bWasActive, bActive);
                if (bStep) p->RunOneFrame(fElapsed, pCamera);
                if (p->GetScene() == this && p->IsActive() && HasEnabledSensor(p)) aSensorObjects.Add(p);
                p->Release();
            }
            else if (bActive && HasEnabledSensor(p))
                aSensorObjects.Add(p);
        }
        i = GetIndexAfter(iID, i);
    }
    pCamera->Release();
}

void Scene::RunActiveCamera(float fElapsed)
{
    Object* pCamera = pActiveCamera;
    if (!pCamera) return;
    pCamera->AddRef();
    pCamera->RunOneFrame(fElapsed, nullptr);
    Object* pRoot = pCamera;
    while (Object* pParent = pRoot->GetParent()) pRoot = pParent;
    pRoot->Update(true);
    if (pSectorManager) pSectorManager->UpdateObject(pCamera, nullptr);
    pCamera->Release();
}

void Scene::RunObjectsWithoutCamera(float fElapsed)
{
    uint32 i = 0;
    while (i < oObjects.GetCount())
    {
        const uint32 iID = oObjects.GetKeyAt(i);
        Object* p = oObjects.GetAt(i);
        if (!p->IsBeingDestroyed())
        {
            const bool bWasActive = p->IsActive();
            const bool bActive = !(p->GetFlags() & Object::kFlagNeverActive);
            if (bActive != bWasActive) SetActive(p, bActive);
            p->AddRef();
            Notify(p, bWasActive, bActive);
            if (bActive) p->RunOneFrame(fElapsed, nullptr);
            if (p->GetScene() == this && p->IsActive() && HasEnabledSensor(p)) aSensorObjects.Add(p);
            p->Release();
        }
        i = GetIndexAfter(iID, i);
    }
}

void Scene::SetPaused(bool bPaused)
{
    if (bPaused == IsPaused()) return;
    if (bPaused)
    {
        iStateFlags |= kStatePaused | kStateAIMessagesToBackup;
        return;
    }
    iStateFlags &= ~(uint32)(kStatePaused | kStateAIMessagesToBackup);
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    if (MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr)
        pMessages->RestoreObjectAIMessages(oAIMessageBackup);
}

//------------------------------------------------------------------------------
// Whole-scene refreshes
//------------------------------------------------------------------------------
void Scene::Reinit()
{
    Log::MessageF(Log::kCategoryLoadSave, "Reinitializing scene '%s'", sName.GetBuffer());
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        Object* p = oObjects.GetAt(i);
        p->Reinit();
        if (pSectorManager) pSectorManager->UpdateObject(p, nullptr);
    }
    if (pDynamicsManager) pDynamicsManager->Reinit();
    if (pSoundManager) pSoundManager->Reinit();
    Log::MessageF(Log::kCategoryLoadSave, "Scene '%s' reinitialized", sName.GetBuffer());
}

void Scene::DeactivateAllObjects()
{
    // The notices run handlers: walked as the frame walks.
    uint32 i = 0;
    while (i < oObjects.GetCount())
    {
        const uint32 iID = oObjects.GetKeyAt(i);
        Object* p = oObjects.GetAt(i);
        if (p->IsActive())
        {
            p->AddRef();
            p->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
            p->OnDeactivate();
            p->Release();
        }
        i = GetIndexAfter(iID, i);
    }
}

void Scene::UpdateAllObjects()
{
    aScratchObjects.RemoveAll(false);
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        Object* p = oObjects.GetAt(i);
        if (!p->GetParent()) p->Update(false);
    }
}

void Scene::ForceDistanceClippingHardUpdate()
{
    if (!pActiveCamera) return;
    const Vector3 oEye = pActiveCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        Object* p = oObjects.GetAt(i);
        if (p->HasAttributes(kFadingKinds) && (p->GetFlags() & Object::kFlagDistanceClipping))
            p->UpdateDistanceClipping(p->GetBoundingSphere().oCenter.DistTo(oEye), kSettleTime);
    }
}

void Scene::ForceUpdateAllObjectsSectors()
{
    if (!pSectorManager) return;
    for (uint32 i = 0; i < oObjects.GetCount(); i++) pSectorManager->UpdateObject(oObjects.GetAt(i), nullptr);
}

} // namespace EngineCore
} // namespace Torvane
