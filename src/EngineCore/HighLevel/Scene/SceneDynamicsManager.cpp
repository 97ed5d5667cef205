//------------------------------------------------------------------------------
// Scene dynamics: the library's memory, the scene's world and its frame step.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/DYNControllerODE.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// About 8.33 ms: a frame of 1/60 s pays for two steps.
const float kDefaultFixedTimeStep = 1.0f / 120.0f;
const uint32 kDefaultIterationsPerStep = 10;
const Vector3 kDefaultGravity(0.0f, -9.81f, 0.0f);
const uint32 kMaxIterationsPerStep = 100;
// Both the size of the callback's local contact array and the limit given to dCollide, so the two
// must stay the same.
const int kMaxContactsPerPair = 16;
const uint8 kMemoryCategory = 13;

//------------------------------------------------------------------------------
// The library's memory, through the engine's allocator. Each block starts
// with a header holding its size: 16 bytes, so that the block the library
// gets keeps the allocator's alignment and the size its full width.
//------------------------------------------------------------------------------
const size_t kBlockHeader = 16;

void* ODEAlloc(dsizeint iSize)
{
    // An empty request gets null. The upper limit keeps size plus header within the allocator's
    // 32-bit size: 4294967279 bytes is the largest request accepted, since adding 16 gives exactly
    // 4294967295.
    if (iSize == 0 || iSize > (dsizeint)UINT32_MAX - kBlockHeader) return nullptr;
    uint8* p = static_cast<uint8*>(
        Memory::OptimizedMalloc((uint32)(iSize + kBlockHeader), kMemoryCategory, __FILE__, __LINE__));
    if (!p) return nullptr;
    // For a request of 100 bytes, 116 are allocated, the 100 is stored at the start and the
    // library gets the address 16 bytes further on.
    memcpy(p, &iSize, sizeof(iSize));
    return p + kBlockHeader;
}

// The size the library passes has no name and isn't used. The header tells the size, so the
// allocator gets back the same total it gave: a stored 100 is freed as 116.
void ODEFree(void* pBlock, dsizeint)
{
    if (!pBlock) return;
    uint8* p = static_cast<uint8*>(pBlock) - kBlockHeader;
    dsizeint iSize = 0;
    memcpy(&iSize, p, sizeof(iSize));
    Memory::OptimizedFree(p, (uint32)(iSize + kBlockHeader));
}

void* ODERealloc(void* pBlock, dsizeint iOldSize, dsizeint iNewSize)
{
    // A new size of zero means a plain free. A null block is fine here too, since ODEFree returns
    // at once for it.
    if (iNewSize == 0)
    {
        ODEFree(pBlock, iOldSize);
        return nullptr;
    }
    void* pNew = ODEAlloc(iNewSize);
    // When the new block cannot be had, the old one is left untouched and still belongs to the
    // library.
    if (!pNew) return nullptr;
    if (pBlock)
    {
        dsizeint iStored = 0;
        memcpy(&iStored, static_cast<uint8*>(pBlock) - kBlockHeader, sizeof(iStored));
        // Only the smaller of the two sizes is copied: 100 bytes when growing from 100 to 250, 40
        // when shrinking from 100 to 40. The contents move to a new block even when shrinking.
        memcpy(pNew, pBlock, iStored < iNewSize ? iStored : iNewSize);
        ODEFree(pBlock, iStored);
    }
    return pNew;
}

// Before the library's first allocation: a block it got elsewhere must never
// reach these hooks.
void InstallMemoryHooks()
{
    dSetAllocHandler(&ODEAlloc);
    dSetReallocHandler(&ODERealloc);
    dSetFreeHandler(&ODEFree);
}
// The library keeps a few blocks for as long as it is open: a spare
// placement record once a geom went, and the stepper's working tables once a
// world stepped. They are made with the library, so that a scene gives back
// all it took.
void MakeLastingBlocks()
{
    if (dGeomID g = dCreateSphere(nullptr, 1)) dGeomDestroy(g);
    dWorldID w = dWorldCreate();
    if (!w) return;
    dBodyID b = dBodyCreate(w);
    dWorldQuickStep(w, 0.01);
    // The body goes before its world, because destroying the world would destroy the body too and
    // leave this handle dangling.
    if (b) dBodyDestroy(b);
    dWorldDestroy(w);
}
} // namespace

// These three are set at the start of RunOneFrame and null again at its end. The contact callback
// is static and gets its world and joint group from here. Being shared by all managers, they can
// serve only one manager's frame at a time.
dxWorld* SceneDynamicsManager::pODECurrentWorld = nullptr;
dxSpace* SceneDynamicsManager::pODECurrentSpace = nullptr;
dxJointGroup* SceneDynamicsManager::pODECurrentJointGroup = nullptr;

bool SceneDynamicsManager::Init()
{
    InstallMemoryHooks();
    if (!dInitODE2(0)) return false;
    // This needs the library open, as it creates and steps a real world, so it comes after the
    // initialisation.
    MakeLastingBlocks();
    return true;
}

void SceneDynamicsManager::Shutdown()
{
    dCloseODE();
}

SceneDynamicsManager::SceneDynamicsManager()
    : pScene(nullptr), fAccumulatedTime(0.0f), fFixedTimeStep(kDefaultFixedTimeStep),
      iIterationsPerStep(kDefaultIterationsPerStep), vGravity(kDefaultGravity), pWorld(nullptr),
      pSpace(nullptr), pContactGroup(nullptr), bIndependentControllers(true), pRay(nullptr), pFastRay(nullptr),
      iLastStaticGeomID(0), iObjectGeomCount(0)
{
    InstallMemoryHooks();
    // Paired with the dCloseODE at the end of the destructor, apart from the pair made by Init and
    // Shutdown.
    dInitODE2(0);
    pWorld = dWorldCreate();
    // Without a world the remaining handles stay null. RunOneFrame then returns at once, and the
    // destructor tests each handle before destroying it.
    if (!pWorld) return;
    // Contacts may sink this deep before they are pushed apart, which keeps resting bodies from
    // losing and regaining contact between steps.
    dWorldSetContactSurfaceLayer(pWorld, 0.001);
    dWorldSetGravity(pWorld, vGravity.x, vGravity.y, vGravity.z);
    dWorldSetAutoDisableLinearThreshold(pWorld, 0.01);
    dWorldSetAutoDisableAngularThreshold(pWorld, 0.01);
    dWorldSetAutoDisableTime(pWorld, 0.1);
    // Zero takes the step count out of the test, so the idle time alone decides when a body with
    // automatic disabling falls asleep: 0.1 s, or 12 steps of 1/120 s.
    dWorldSetAutoDisableSteps(pWorld, 0);
    pSpace = dHashSpaceCreate(nullptr);
    pContactGroup = dJointGroupCreate(0);
    // The casts collide their ray with each geom directly: outside the
    // space, the stepping collision never meets it.
    if (pSpace) pRay = dCreateRay(nullptr, 0);
    pFastRay = dCreateRay(nullptr, 0);
}

SceneDynamicsManager::~SceneDynamicsManager()
{
    Clear();
    DestroyLeftoverObjectGeoms();
    // The rays were created outside the space, so destroying the space would not reach them. They
    // are destroyed by hand, while the library is still open.
    if (pFastRay) dGeomDestroy(pFastRay);
    if (pRay) dGeomDestroy(pRay);
    pFastRay = nullptr;
    pRay = nullptr;
    // What hangs on the world goes before it, and the library is closed last, once nothing made
    // with it is left here.
    if (pContactGroup) dJointGroupDestroy(pContactGroup);
    if (pSpace) dSpaceDestroy(pSpace);
    if (pWorld) dWorldDestroy(pWorld);
    pContactGroup = nullptr;
    pSpace = nullptr;
    pWorld = nullptr;
    dCloseODE();
}

//------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------
void SceneDynamicsManager::SetGlobalGravity(const Vector3& v)
{
    if (v == vGravity) return;
    // A refused vector leaves both the stored gravity and the world's gravity as they were.
    if (!ODEValues::AcceptFinite(v, "gravity")) return;
    vGravity = v;
    if (pWorld) dWorldSetGravity(pWorld, v.x, v.y, v.z);
}

void SceneDynamicsManager::SetFixedTimeStep(float f)
{
    // A step so short that taking it from the accumulated time may leave
    // that time unchanged would hold the frame in its loop.
    if (!(f >= kShortestFixedTimeStep) || !std::isfinite(f))
    {
        // The test above is written as a negated comparison so that it also catches NaN, for which
        // every comparison is false. Infinity passes that half and is caught by isfinite. The
        // earlier step stays in force.
        Log::WarningF(Log::kCategoryGame, "Refused dynamics time step %g: a step is finite and at least %g",
                      (double)f, (double)kShortestFixedTimeStep);
        return;
    }
    fFixedTimeStep = f;
}

void SceneDynamicsManager::SetIterationsPerStep(uint32 i)
{
    // Keeps the count between 1 and 100: 0 becomes 1 and 250 becomes 100.
    iIterationsPerStep = i == 0 ? 1 : (i >= kMaxIterationsPerStep ? kMaxIterationsPerStep : i);
}

//------------------------------------------------------------------------------
// The frame
//------------------------------------------------------------------------------
void SceneDynamicsManager::RunOneFrame(float fDt)
{
    // The negated comparison also turns away zero, negative and NaN times. The time of such a
    // frame isn't added to the accumulated time.
    if (!pWorld || !pSpace || !pContactGroup || !(fDt > 1e-5f)) return;
    pODECurrentWorld = pWorld;
    pODECurrentSpace = pSpace;
    pODECurrentJointGroup = pContactGroup;

    // A frame adds at most one second, so after a hitch of 3 s only 1 s is left to catch up on.
    fAccumulatedTime += fDt < 1.0f ? fDt : 1.0f;
    // With no active controller the saved time is dropped, so that one which wakes later doesn't
    // begin with a backlog of steps.
    if (!UpdateObjectCaches())
    {
        fAccumulatedTime = 0.0f;
    }
    else if (fAccumulatedTime < fFixedTimeStep)
    {
        // Too little time for a step: it stays in the accumulated time, and the controllers are
        // told that a frame went by without one.
        UpdateObjectsOnSkipODE();
    }
    else
    {
        // Controllers that cannot reach each other's objects or bodies take
        // a frame's hooks one controller at a time: two passes over them for
        // a frame of one sub-step instead of four.
        const bool bPaired = bIndependentControllers;
        // The changed bodies and joints are built before any hook of this frame runs, so the hooks
        // and the collision pass already work with the new ones.
        BuildBodiesAndJoints();
        if (!bPaired) UpdateObjectsBeforeODE(fDt);
        bool bFirst = true;
        uint32 iSteps = 0;
        // With steps of 1/120 s and 0.018667 s saved, the first pass leaves 0.010333 and goes
        // round again. The second leaves 0.002, less than a step, and the loop ends with a
        // fraction of 0.24.
        for (;;)
        {
            // In the paired case the frame's hook and the first step's hook are taken together
            // here. Later steps need only the step hook.
            if (bPaired && bFirst) UpdateObjectsAndStepBeforeODE(fDt, fFixedTimeStep);
            else UpdateObjectsJustBeforeODE(fFixedTimeStep);
            bFirst = false;
            oMutex.Lock();
            // The collision pass fills the contact group through the callback, so it has to run
            // before the world is stepped.
            dSpaceCollide(pSpace, nullptr, &SceneDynamicsManager::ODENearCollisionCallback);
            oMutex.Unlock();
            dWorldSetQuickStepNumIterations(pWorld, (int)iIterationsPerStep);
            dWorldQuickStep(pWorld, fFixedTimeStep);
            // Contact joints serve a single step. Left in the group, they would go on acting in
            // the next one beside the newly found contacts.
            dJointGroupEmpty(pContactGroup);
            fAccumulatedTime -= fFixedTimeStep;
            // At the limit of steps per frame the whole steps still due are dropped and only the
            // remainder is kept. With a step of 0.01 and 0.537 left, that is 0.007, which is less
            // than a step and so ends the loop below.
            if (++iSteps == kMaxStepsPerFrame && fAccumulatedTime >= fFixedTimeStep)
                fAccumulatedTime = std::fmod(fAccumulatedTime, fFixedTimeStep);
            if (fAccumulatedTime >= fFixedTimeStep)
            {
                // More steps follow, so only the step hook runs here. The hook for the whole frame
                // waits for the last step.
                UpdateObjectsJustAfterODE(fFixedTimeStep);
                continue;
            }
            if (bPaired)
            {
                // The fraction is the share of a step still unpaid, at least 0 and below 1.
                StepAndUpdateObjectsAfterODE(fFixedTimeStep, fAccumulatedTime / fFixedTimeStep);
            }
            else
            {
                UpdateObjectsJustAfterODE(fFixedTimeStep);
                UpdateObjectsAfterODE(fAccumulatedTime / fFixedTimeStep);
            }
            break;
        }
    }

    pODECurrentWorld = nullptr;
    pODECurrentSpace = nullptr;
    pODECurrentJointGroup = nullptr;
}

// Gathers the frame's lists afresh from the scene's controllers and decides whether they may be
// handled one at a time. False means that nothing is active, or that there is no scene.
bool SceneDynamicsManager::UpdateObjectCaches()
{
    aActive.RemoveAll(false);
    aBodiesToBuild.RemoveAll(false);
    aJointsToBuild.RemoveAll(false);
    bIndependentControllers = true;
    if (!pScene) return false;
    const Scene::ObjectTable& oTable = pScene->GetFastAccessTable(Scene::kKindDYNController);
    bool bIndependent = true;
    for (uint32 i = 0, n = oTable.GetCount(); i < n; i++)
    {
        const Object* pObject = oTable.GetAt(i);
        DYNController* p = pObject ? pObject->GetDYNController() : nullptr;
        if (!p) continue;
        const uint32 iChanges = p->GetChangeFlags();
        // A pending change makes a controller active even with dynamics and collisions off.
        // Whatever is in the two build lists is therefore in the active list too, and an empty
        // active list means there is nothing to build.
        const bool bActive = iChanges != 0 || p->IsDynamicsEnabled() || p->IsCollisionsEnabled();
        if (iChanges & DYNController::kChangeShape) aBodiesToBuild.Add(p);
        if (iChanges & DYNController::kChangeJoints) aJointsToBuild.Add(p);
        if (!bActive) continue;
        aActive.Add(p);
        // A joint reaches another body, a parent's placing moves its
        // children: the order of the hooks between controllers counts.
        bIndependent = bIndependent && p->GetJointCount() == 0 && !pObject->GetTransform().GetParent();
    }
    // One active controller with a joint or a parent is enough to turn this off for the whole
    // frame. Inactive ones don't count, since none of the hooks reach them.
    bIndependentControllers = bIndependent;
    return !aActive.IsEmpty();
}

void SceneDynamicsManager::BuildBodiesAndJoints()
{
    // All bodies are built before the first joint, because a joint may attach to the body of a
    // controller that comes later in the list.
    for (uint32 i = 0, n = aBodiesToBuild.GetCount(); i < n; i++)
        aBodiesToBuild[i]->CreateODEBody(pODECurrentWorld, pODECurrentSpace);
    for (uint32 i = 0, n = aJointsToBuild.GetCount(); i < n; i++)
        aJointsToBuild[i]->CreateODEJoints(pODECurrentWorld, pODECurrentSpace);
}

void SceneDynamicsManager::UpdateObjectsBeforeODE(float fDt)
{
    for (uint32 i = 0, n = aActive.GetCount(); i < n; i++) aActive[i]->UpdateBeforeODE(fDt);
}

void SceneDynamicsManager::UpdateObjectsAndStepBeforeODE(float fDt, float fStep)
{
    // The whole list goes over in one call, so that both hooks can be run for a controller before
    // moving on to the next.
    DYNController::UpdateAndStepBeforeODE(aActive.GetItems(), aActive.GetCount(), fDt, fStep);
}

void SceneDynamicsManager::StepAndUpdateObjectsAfterODE(float fStep, float fFraction)
{
    DYNController::StepAndUpdateAfterODE(aActive.GetItems(), aActive.GetCount(), fStep, fFraction);
}

void SceneDynamicsManager::UpdateObjectsJustBeforeODE(float fStep)
{
    for (uint32 i = 0, n = aActive.GetCount(); i < n; i++) aActive[i]->StepBeforeODE(fStep);
}

void SceneDynamicsManager::UpdateObjectsJustAfterODE(float fStep)
{
    for (uint32 i = 0, n = aActive.GetCount(); i < n; i++) aActive[i]->StepAfterODE(fStep);
}

void SceneDynamicsManager::UpdateObjectsAfterODE(float fFraction)
{
    for (uint32 i = 0, n = aActive.GetCount(); i < n; i++) aActive[i]->UpdateAfterODE(fFraction);
}

void SceneDynamicsManager::UpdateObjectsOnSkipODE()
{
    for (uint32 i = 0, n = aActive.GetCount(); i < n; i++) aActive[i]->AddFrameWithoutStep();
}

//------------------------------------------------------------------------------
// Contacts
//------------------------------------------------------------------------------
void SceneDynamicsManager::ODENearCollisionCallback(void*, dxGeom* pGeom1, dxGeom* pGeom2)
{
    dBodyID b1 = dGeomGetBody(pGeom1);
    dBodyID b2 = dGeomGetBody(pGeom2);
    // This covers two geoms of the same body, and also two geoms without any body, since both
    // handles are then null.
    if (b1 == b2) return;
    // The cast isn't checked: the user data of a body in this space has to be its DYNController or
    // null.
    DYNController* c1 = b1 ? static_cast<DYNController*>(dBodyGetData(b1)) : nullptr;
    DYNController* c2 = b2 ? static_cast<DYNController*>(dBodyGetData(b2)) : nullptr;
    // Joined bodies do not collide. Only controllers build joints, and a
    // joint is listed by the controller that made it: between two bodies
    // without any, the walk over the step's contacts finds nothing.
    if (b1 && b2 && (!c1 || !c2 || c1->GetJointCount() != 0 || c2->GetJointCount() != 0) &&
        dAreConnectedExcluding(b1, b2, dJointTypeContact))
        return;

    dSurfaceParameters oSurface = {};
    // Friction pyramids in both directions, soft constraints, bounce: 0x3014.
    oSurface.mode = dContactBounce | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2;
    if (c1 && c2)
    {
        // Two idle controllers make no contacts, but one that is still moving is enough for the
        // pair to be handled.
        if (c1->IsIdle() && c2->IsIdle()) return;
        // The more slippery surface and the livelier one win: frictions of 0.2 and 0.8 give 0.2,
        // bounces of 0.1 and 0.5 give 0.5.
        oSurface.mu = std::min(c1->GetFriction(), c2->GetFriction());
        oSurface.bounce = std::max(c1->GetBounce(), c2->GetBounce());
        oSurface.bounce_vel = std::min(c1->GetBounceThreshold(), c2->GetBounceThreshold());
        oSurface.soft_cfm = std::max(c1->GetSoftness(), c2->GetSoftness());
    }
    else if (c1 || c2)
    {
        const DYNController* c = c1 ? c1 : c2;
        // With a controller on one side only, its own values are used unmixed, and when it is idle
        // the pair is passed over.
        if (c->IsIdle()) return;
        oSurface.mu = c->GetFriction();
        oSurface.bounce = c->GetBounce();
        oSurface.bounce_vel = c->GetBounceThreshold();
        oSurface.soft_cfm = c->GetSoftness();
    }
    else
    {
        return;
    }
    // The mode doesn't include dContactMu2, so ODE applies mu in both friction directions and
    // doesn't read this value.
    oSurface.mu2 = 0;

    dContact aContacts[kMaxContactsPerPair];
    // dCollide writes only the geom part of a contact, so it is given the size of a whole dContact
    // as the distance from one result to the next.
    const int n = dCollide(pGeom1, pGeom2, kMaxContactsPerPair, &aContacts[0].geom, sizeof(dContact));
    // A side with dynamics off is attached as null, which ODE takes as the fixed world: it pushes
    // the other body but isn't moved itself.
    dBodyID pAttach1 = c1 && c1->IsDynamicsEnabled() ? b1 : nullptr;
    dBodyID pAttach2 = c2 && c2->IsDynamicsEnabled() ? b2 : nullptr;
    // Each controller's records name the other geom's object by identifier.
    const Object* pObject1 = c2 ? static_cast<const Object*>(dGeomGetData(pGeom1)) : nullptr;
    const Object* pObject2 = c1 ? static_cast<const Object*>(dGeomGetData(pGeom2)) : nullptr;
    // A geom without an object attached is recorded as kNoObject instead of being left out.
    const uint32 iObject1 = pObject1 ? pObject1->GetID() : DYNController::kNoObject;
    const uint32 iObject2 = pObject2 ? pObject2->GetID() : DYNController::kNoObject;
    for (int i = 0; i < n; i++)
    {
        dContact& o = aContacts[i];
        o.surface = oSurface;
        // The joint keeps its own copy of the contact, so the local array may go when the callback
        // returns. The joint lives in the group that RunOneFrame empties after the step.
        dJointID j = dJointCreateContact(pODECurrentWorld, pODECurrentJointGroup, &o);
        if (j) dJointAttach(j, pAttach1, pAttach2);
        const Vector3 vPosition = ODEValues::ToVector(o.geom.pos);
        const Vector3 vNormal = ODEValues::ToVector(o.geom.normal);
        // The contact is recorded even when no joint could be made or dynamics are off, so a
        // controller still learns what it touched.
        if (c1)
        {
            c1->AddStepContact(vPosition, vNormal, iObject2);
            c1->ResetTimeSinceLastCollision();
        }
        if (c2)
        {
            c2->AddStepContact(vPosition, vNormal, iObject1);
            c2->ResetTimeSinceLastCollision();
        }
    }
}

//------------------------------------------------------------------------------
// Life
//------------------------------------------------------------------------------
void SceneDynamicsManager::Clear()
{
    // The lists hold plain pointers to controllers, so they are emptied before those can go away.
    // The settings and accumulated time stay as they are; Reinit is what resets them.
    aActive.RemoveAll();
    aBodiesToBuild.RemoveAll();
    aJointsToBuild.RemoveAll();
    ODEClearSceneStaticGeom();
}

void SceneDynamicsManager::Reinit()
{
    aActive.RemoveAll();
    aBodiesToBuild.RemoveAll();
    aJointsToBuild.RemoveAll();
    // Unlike Clear, this builds the static geometry again, so the manager can go on being used
    // with the same scene.
    ODERebuildSceneStaticGeom();
    fAccumulatedTime = 0.0f;
    fFixedTimeStep = kDefaultFixedTimeStep;
    iIterationsPerStep = kDefaultIterationsPerStep;
    vGravity = kDefaultGravity;
    // The world keeps no other gravity than the one stored here.
    if (pWorld) dWorldSetGravity(pWorld, vGravity.x, vGravity.y, vGravity.z);
}

bool SceneDynamicsManager::SearchReferencedResources(Resource::Type, Array<ResourceRef>&, bool)
{
    // No resource is added to the list, whatever type is asked for.
    return false;
}

void SceneDynamicsManager::PrintODEConfiguration()
{
    Log::Message(Log::kCategoryDebug, "ODE Configuration :");
    // One message per word: each space ends the word before it, an empty
    // one included.
    const char* p = dGetConfiguration();
    // The word grows until a space sends it off. For "A  B" with two spaces, the messages are "A",
    // an empty one and "B".
    String sWord;
    for (; p && *p; p++)
    {
        if (*p != ' ')
        {
            sWord += *p;
            continue;
        }
        Log::Message(Log::kCategoryDebug, sWord.IsEmpty() ? "" : sWord.GetBuffer());
        sWord.Empty();
    }
    // The last word has no space after it to send it off. Text that ends in a space leaves nothing
    // here.
    if (!sWord.IsEmpty()) Log::Message(Log::kCategoryDebug, sWord.GetBuffer());
}

bool SceneDynamicsManager::Save(File& oFile)
{
    // This single byte is all that is stored. Gravity, time step and iteration count aren't
    // written, so they don't come back through Load.
    oFile << (uint8)1;
    return true;
}

bool SceneDynamicsManager::Load(File& oFile)
{
    uint8 iIgnored = 0;
    // The value is dropped, but the byte must still be read, so that whatever follows in the file
    // is read from the right place. Save and Load have to change together.
    oFile >> iIgnored;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
