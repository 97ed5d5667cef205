// The ride's stages from the pack the build ships, set up the way the game
// does it with the engine's C++ calls: the camera rig of the level loading
// (the runtime "dummy" under "cam_helper", the stage's camera under it, 0.6
// below the path, turned to look along it), the helpers moved to a key
// frame of their path, and pieces placed at the object path by the
// placement rule of the track generators. Angles follow the script
// conventions (Euler angles negated, yaw-pitch-roll as given), so a piece
// lies where the game puts it.
#pragma once

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <string>

namespace QelTest
{
namespace Ride
{

using namespace Torvane::EngineCore;

// The script's degrees-to-radians constant.
const float kDegrees = 0.017453292f;
// The object path leads the camera's path by this many key frames.
const float kObjectPathLead = 45.0f;

// A rotation from Euler angles as a script gives them.
inline Quaternion ScriptEuler(float x, float y, float z)
{
    Quaternion q;
    q.SetAngles(-x * kDegrees, -y * kDegrees, -z * kDegrees);
    return q;
}

// Euler angles of a rotation as a script reads them.
inline Vector3 ScriptAngles(const Quaternion& q)
{
    Vector3 v;
    q.GetAngles(v);
    return v * -57.29578f;
}

// Stores a scale, as a script's setScale does.
inline void SetScale(Object& o, const Vector3& v)
{
    Transform& t = o.GetTransform();
    t.oScale = v;
    t.iFlags |= Transform::kFlagHasScale;
    t.Invalidate();
}

// A child appended to the parent's group, as a script's setParent does.
inline bool SetParent(Object& oChild, Object& oParent, bool bKeepGlobal)
{
    if (!oParent.GetGroupAttributes()) oParent.CreateAttributes(Object::kTypeGroup);
    ObjectGroupAttributes* p = oParent.GetGroupAttributes();
    return p && p->AddSubObject(&oChild, bKeepGlobal, ObjectGroupAttributes::kAppend);
}

// A stage of the pack and its track objects, with the camera rig built.
class Stage
{
public:
    // Loads the scene from the game and builds the rig with the view
    // distance the level loading gives (the main menu's is 1000); check
    // IsReady.
    Stage(Game& oGame, const std::string& sName, float fViewDistance = 350.0f) : oGame(oGame)
    {
        pScene = oGame.GetReferencedScene(String(sName.c_str()));
        if (!pScene || (!pScene->IsLoaded() && !pScene->Load())) return;
        pCamHelp = pScene->GetTaggedObject(String("cam_helper"));
        pObjHelp = pScene->GetTaggedObject(String("obj_helper"));
        pTube = pScene->GetTaggedObject(String("putki"));
        pCamera = pScene->GetActiveCamera();
        if (!pCamHelp || !pObjHelp || !pTube || !pCamera || !pCamHelp->GetAnimController() ||
            !pObjHelp->GetAnimController())
            return;
        for (Object* p : {pCamHelp, pObjHelp})
        {
            AnimController* a = p->GetAnimController();
            a->ChangePlaybackKeyFrameBegin(0, 2);
            a->ChangePlaybackSpeed(0, 0.0f);
        }
        MoveTo(2.0f);
        BuildRig(fViewDistance);
    }

    bool IsReady() const { return pMover != nullptr; }
    Scene* GetScene() const { return pScene; }
    Object* GetCamera() const { return pCamera; }
    Object* GetMover() const { return pMover; }
    Object* GetTube() const { return pTube; }
    Object* GetCamHelp() const { return pCamHelp; }
    Object* GetObjHelp() const { return pObjHelp; }

    // Both paths at a key frame: the camera's at f, the object path ahead.
    void MoveTo(float f)
    {
        Pose(*pCamHelp, f);
        Pose(*pObjHelp, f + kObjectPathLead);
        pScene->UpdateAllObjects();
    }

    // The camera's path alone at a key frame: the camera rides on past
    // what was placed.
    void MoveCamera(float f)
    {
        Pose(*pCamHelp, f);
        pScene->UpdateAllObjects();
    }

    // The camera turned about the path's line by that many degrees from
    // where the rig put it: the mover's pitch, which the steering turns, as
    // a whole (at 0 the camera hangs below the line; a piece placed on the
    // wall at roll a lies under it at pitch a).
    void Steer(float fPitch)
    {
        Quaternion q;
        q.SetYawPitchRoll(0.0f, fPitch * kDegrees, 0.0f);
        pMover->GetTransform().SetRotation(q, Transform::kSpaceParent);
        pScene->UpdateAllObjects();
    }

    // A piece of the model at the object path, scaled, rolled by a degrees
    // and, on the wall, moved 4 units off the line; null when the model
    // cannot be made.
    Object* Place(const char* pModel, const Vector3& vScale, float a, bool bOnWall)
    {
        ObjectModel* pModelResource = Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel(String(pModel));
        if (!pModelResource) return nullptr;
        Object* p = pScene->CreateObject(pModelResource);
        pModelResource->Release();
        if (!p) return nullptr;
        SetScale(*p, vScale);
        const Vector3 r = ScriptAngles(pObjHelp->GetTransform().GetRotation(Transform::kSpaceGlobal));
        p->GetTransform().SetRotation(ScriptEuler(r.x, r.y - 90.0f, r.z), Transform::kSpaceGlobal);
        p->GetTransform().Rotate(ScriptEuler(0.0f, 0.0f, a), Transform::kSpaceLocal);
        p->GetTransform().SetTranslation(pObjHelp->GetTransform().GetTranslation(Transform::kSpaceGlobal),
                                         Transform::kSpaceGlobal);
        if (bOnWall) p->GetTransform().Translate(Vector3(0.0f, -4.0f, 0.0f), Transform::kSpaceLocal);
        p->Update(true);
        return p;
    }

private:
    static void Pose(Object& o, float f)
    {
        AnimController* a = o.GetAnimController();
        a->ChangePlaybackCursor(0, f);
        a->RunOneFrame(0.0f, nullptr, true);
        o.Update(true);
    }

    // The camera rig of the level loading and of the main menu.
    void BuildRig(float fViewDistance)
    {
        ObjectModel* pDummy = Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel(String("dummy"));
        if (!pDummy) return;
        Object* p = pScene->CreateObject(pDummy);
        pDummy->Release();
        if (!p) return;
        Transform& t = p->GetTransform();
        t.SetRotation(pCamHelp->GetTransform().GetRotation(Transform::kSpaceGlobal), Transform::kSpaceGlobal);
        t.SetTranslation(pCamHelp->GetTransform().GetTranslation(Transform::kSpaceGlobal), Transform::kSpaceGlobal);
        if (!SetParent(*p, *pCamHelp, true)) return;
        SetScale(*p, Vector3(1, 1, 1));
        Transform& c = pCamera->GetTransform();
        if (ObjectSensorAttributes* s =
                static_cast<ObjectSensorAttributes*>(pCamera->GetAttributes(Object::kTypeSensor)))
            for (uint32 i = 0; i < s->GetSensorCount(); i++) s->SetSensorActiveAt(i, true);
        c.SetRotation(t.GetRotation(Transform::kSpaceGlobal), Transform::kSpaceGlobal);
        c.SetTranslation(t.GetTranslation(Transform::kSpaceGlobal), Transform::kSpaceGlobal);
        if (!SetParent(*pCamera, *p, true)) return;
        c.SetTranslation(Vector3(0.0f, -0.6f, 0.0f), Transform::kSpaceParent);
        SetScale(*pCamera, Vector3(1, 1, 1));
        c.SetRotation(ScriptEuler(0.0f, -90.0f, 0.0f), Transform::kSpaceParent);
        ObjectCameraAttributes* pLens =
            static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        if (!pLens) return;
        pLens->fFar = fViewDistance;
        pLens->fFieldOfView = 55.0f * kDegrees;
        pMover = p;
        pScene->UpdateAllObjects();
    }

    Game& oGame;
    Scene* pScene = nullptr;
    Object* pCamHelp = nullptr;
    Object* pObjHelp = nullptr;
    Object* pTube = nullptr;
    Object* pCamera = nullptr;
    Object* pMover = nullptr;
};

} // namespace Ride
} // namespace QelTest
