//------------------------------------------------------------------------------
// The scene package: the scene's name, objects, tags, runtime objects and
// pause switch. The ride leans on these most: it creates its track pieces and
// collectibles as runtime objects, tags them, finds them again by tag and
// destroys them, so the create, place and destroy path stays free of
// searches and logging.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
// Turns a null object into nil, so the callers can pass on the result of a lookup without testing
// it themselves.
int WriteObject(ScriptValue& o, Object* p)
{
    return p ? WriteHandle(o, AIStack::kHandleObject, p) : WriteNil(o);
}

// Answers in place of a name or tag that cannot be given, so that the script gets a string result
// there and not nil.
int WriteEmptyString(ScriptValue& o)
{
    return WriteNeutralResults(&o, Neutral::String);
}
} // namespace

extern "C" {

int QelX_AIScriptAPI_scene_getName(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    return p ? WriteString(pOut[0], p->GetName().GetBuffer()) : WriteEmptyString(pOut[0]);
}

//------------------------------------------------------------------------------
// Tags
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_getTaggedObjectCount(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetObjectTagCount() : 0.0f);
}

int QelX_AIScriptAPI_scene_getTaggedObjectAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    // The scene is tested before its count is read, and the index before the lookup. With 3 tagged
    // objects, indices 0 to 2 reach the table and 3 answers nil.
    return WriteObject(pOut[0], p && i < p->GetObjectTagCount() ? p->GetTaggedObjectAt(i) : nullptr);
}

int QelX_AIScriptAPI_scene_getTaggedObjectTagAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    // The limit is the same count as in getTaggedObjectAt, so a script can walk objects and tags
    // with one index.
    if (!p || i >= p->GetObjectTagCount()) return WriteEmptyString(pOut[0]);
    return WriteString(pOut[0], p->GetObjectTagAt(i).GetBuffer());
}

int QelX_AIScriptAPI_scene_getTaggedObject(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    return WriteObject(pOut[0], p ? p->GetTaggedObject(String(ReadString(pIn[1]))) : nullptr);
}

int QelX_AIScriptAPI_scene_getObjectTag(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* pScene = ResolveScene(pIn[0]);
    const Object* pObject = ResolveObject(pIn[1]);
    // The tests run left to right, so a null object is never asked for its scene. An object of
    // another scene answers as an untagged one does.
    const String* pTag = pScene && pObject && pObject->GetScene() == pScene ? pScene->GetObjectTag(pObject) : nullptr;
    return pTag ? WriteString(pOut[0], pTag->GetBuffer()) : WriteEmptyString(pOut[0]);
}

// One binding both sets and clears a tag: a non-empty tag is added for the object, an empty one
// removes the tag it has. Only runtime objects that belong to this very scene are accepted;
// anything else answers false and changes nothing.
int QelX_AIScriptAPI_scene_setRuntimeObjectTag(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    Scene* pScene = ResolveScene(pIn[0]);
    const Object* pObject = ResolveObject(pIn[1]);
    // An object already queued for destruction lost its tag then: it is not
    // tagged again.
    if (!pScene || !pObject || !pObject->IsRuntime() || pObject->GetScene() != pScene ||
        pObject->IsBeingDestroyed())
        return WriteBoolean(pOut[0], false);
    const String sTag(ReadString(pIn[2]));
    // The table is given the object's ID, not its pointer. The answer is the scene's own, so a
    // script learns when the tag was not added.
    if (!sTag.IsEmpty()) return WriteBoolean(pOut[0], pScene->AddObjectTag(sTag, pObject->GetID()));
    if (const String* pOld = pScene->GetObjectTag(pObject))
    {
        // The table's own string goes with the entry.
        const String sOld(*pOld);
        pScene->RemoveObjectTag(sOld);
    }
    // Clearing the tag of an object that has none also answers true, since the object ends up
    // untagged either way.
    return WriteBoolean(pOut[0], true);
}

//------------------------------------------------------------------------------
// Runtime objects
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_createRuntimeObject(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    Scene* pScene = ResolveScene(pIn[0]);
    Game* pGame = CurrentGame();
    // Both are checked before anything is created, so this exit has nothing to undo.
    if (!pScene || !pGame) return WriteNil(pOut[0]);
    const char* pName = ReadString(pIn[1]);
    Object* pObject = nullptr;
    if (pName && pName[0])
    {
        ObjectModel* pModel = GetScriptObjectModel(pName);
        // A name that finds no model answers nil. It does not fall back to the empty object made
        // when no name is given.
        if (!pModel) return WriteNil(pOut[0]);
        pObject = pGame->CreateRuntimeObject(pModel, Game::kNextRuntimeObjectID);
        // Gives back the reference GetScriptObjectModel handed over. It is released whether or not
        // the creation succeeded, so the null test on the object has to come after it.
        pModel->Release();
    }
    else
    {
        // An object made without a model is visible, as one made from a
        // model usually is.
        pObject = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        if (pObject) pObject->AddFlags(Object::kFlagVisible);
    }
    if (!pObject) return WriteNil(pOut[0]);
    if (!pScene->AddObject(pObject))
    {
        // A refused object is not left behind in the game's table.
        pGame->DestroyRuntimeObject(pObject->GetID(), false, true);
        return WriteNil(pOut[0]);
    }
    return WriteObject(pOut[0], pObject);
}

// Undoes the object's ties before queuing it: first its tag, then its place in a parent group,
// then the destruction itself. A script therefore no longer finds it by tag once this returns,
// even though the object may still exist for a while.
int QelX_AIScriptAPI_scene_destroyRuntimeObject(int, const ScriptValue* pIn, ScriptValue*)
{
    Scene* pScene = ResolveScene(pIn[0]);
    Object* pObject = ResolveObject(pIn[1]);
    Game* pGame = CurrentGame();
    // An object already queued for destruction (reached again through the
    // object list, say) is not queued twice.
    if (!pScene || !pObject || !pGame || !pObject->IsRuntime() || pObject->IsBeingDestroyed()) return 0;
    // Taken before the object is detached, so the last call depends on the ID alone and not on the
    // pointer.
    const uint32 iID = pObject->GetID();
    if (const String* pTag = pScene->GetObjectTag(pObject))
    {
        // Copied because pTag points at the table's own string, which goes with the entry being
        // removed.
        const String sTag(*pTag);
        pScene->RemoveObjectTag(sTag);
    }
    if (Object* pParent = pObject->GetParent())
    {
        // Keeps the parent valid until the Release below, whatever the removal and the loss of its
        // group attributes let go of.
        pParent->AddRef();
        if (ObjectGroupAttributes* pGroup = pParent->GetGroupAttributes())
        {
            pGroup->RemoveSubObject(pObject, true);
            // A parent whose last child leaves stops being a group. With two children, destroying
            // the first leaves a count of 1 and keeps the attributes; destroying the second brings
            // it to 0 and drops them. pGroup must not be used after this.
            if (pGroup->GetSubObjectCount() == 0) pParent->DestroyAttributes(Object::kTypeGroup);
        }
        pParent->Release();
    }
    pGame->DestroyRuntimeObject(iID, true, true);
    return 0;
}

// Combines a group into a newly created runtime object and answers that object. The target starts
// without a model, as its content comes from the group.
int QelX_AIScriptAPI_scene_combineRuntimeObjectsGroup(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    Scene* pScene = ResolveScene(pIn[0]);
    Object* pGroup = ResolveObject(pIn[1]);
    Game* pGame = CurrentGame();
    if (!pScene || !pGroup || !pGame) return WriteNil(pOut[0]);
    Object* pTarget = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    if (!pTarget) return WriteNil(pOut[0]);
    // The target joins the scene only after the combination has succeeded, because the second test
    // is skipped when the first fails. Either failure leads to the same clean-up, so no half-made
    // target stays in the game's table.
    if (!Object::CombineObjectsGroup(pGroup, pTarget, String(""), true) || !pScene->AddObject(pTarget))
    {
        pGame->DestroyRuntimeObject(pTarget->GetID(), false, true);
        return WriteNil(pOut[0]);
    }
    return WriteObject(pOut[0], pTarget);
}

//------------------------------------------------------------------------------
// Objects and pause
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_getObjectCount(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetObjectCount() : 0.0f);
}

int QelX_AIScriptAPI_scene_getObjectAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    // Same guard as for tagged objects: an index equal to the count already answers nil.
    return WriteObject(pOut[0], p && i < p->GetObjectCount() ? p->GetObjectAt(i) : nullptr);
}

int QelX_AIScriptAPI_scene_setPaused(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Scene* p = ResolveScene(pIn[0])) p->SetPaused(ReadBoolean(pIn[1]));
    return 0;
}

} // extern "C"
