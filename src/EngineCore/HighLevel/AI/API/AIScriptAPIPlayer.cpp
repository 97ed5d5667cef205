//------------------------------------------------------------------------------
// The user operations the application and user bindings share.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIPlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

// Null when no game is current or the game has no default player. The functions below that take a
// user accept that null and answer false, nil or their neutral result, so a caller can pass this
// on unchecked.
GamePlayer* GetCurrentUser()
{
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    return pGame ? pGame->GetDefaultPlayer() : nullptr;
}

//------------------------------------------------------------------------------
// Environment
//------------------------------------------------------------------------------
bool SetEnvironmentVariable(GamePlayer* pUser, const char* pName, const QelX::AIVariable& v,
                            const char* pInvalidTypeWarning)
{
    if (!pUser) return false;
    const String sName(pName);
    AIVariable oValue;
    switch (v.iType)
    {
    case QelX::AIVariable::kTypeNumber:
        oValue.SetNumberValue(v.fNumber);
        break;
    case QelX::AIVariable::kTypeString:
        // A string input may carry a null address, which is stored as the empty string.
        oValue.SetStringValue(String(v.pString ? v.pString : ""));
        break;
    case QelX::AIVariable::kTypeBoolean:
        oValue.SetBooleanValue(v.bBoolean != 0);
        break;
    // Nil and handles end here: setting nil does not remove a variable, and tables or objects
    // cannot be stored in the environment through this function.
    default:
        Log::Warning(Log::kCategoryScripting, pInvalidTypeWarning);
        return false;
    }
    AIVariable* pVariable = pUser->GetEnvironmentVariable(sName);
    if (!pVariable) pVariable = pUser->AddEnvironmentVariable(sName);
    if (!pVariable) return false;
    // The status word belongs to the loads and saves.
    const uint16 iStatus = pVariable->GetStatus();
    *pVariable = oValue;
    // Assignment copies the auxiliary word too, and that of oValue is 0, which means done. Without
    // putting the old status back, a variable still loading (2) would read as done as soon as a
    // script set it.
    pVariable->SetStatus(iStatus);
    return true;
}

// Nil stands both for a variable that does not exist and for one whose type is not number, string
// or boolean; WriteEnvironmentVariableStatus tells a missing one apart.
int WriteEnvironmentVariable(QelX::AIVariable& o, GamePlayer* pUser, const char* pName)
{
    const AIVariable* p = pUser ? pUser->GetEnvironmentVariable(String(pName)) : nullptr;
    if (!p) return WriteNil(o);
    switch (p->GetType())
    {
    case AIVariable::kTypeNumber:
        return WriteNumber(o, p->GetNumberValue());
    case AIVariable::kTypeString:
        return WriteString(o, p->GetStringValue());
    case AIVariable::kTypeBoolean:
        return WriteBoolean(o, p->GetBooleanValue());
    default:
        return WriteNil(o);
    }
}

int WriteEnvironmentVariableStatus(QelX::AIVariable& o, GamePlayer* pUser, const char* pName)
{
    const AIVariable* p = pUser ? pUser->GetEnvironmentVariable(String(pName)) : nullptr;
    // The result is a number even without a user or a variable, so scripts can compare it without
    // testing for nil first.
    return WriteNumber(o, p ? (float)p->GetStatus() : (float)GamePlayer::kVariableNotFound);
}

// The index counts from 0 in table order, and one past the end gives "". Positions hold only until
// the table changes: once b is removed from a, b, c, index 1 names c.
int WriteEnvironmentVariableNameAt(QelX::AIVariable& o, GamePlayer* pUser, uint32 iIndex)
{
    if (!pUser || iIndex >= pUser->GetEnvironmentVariables().GetCount()) return WriteString(o, "");
    return WriteString(o, pUser->GetEnvironmentVariables().GetKeyAt(iIndex).GetBuffer());
}

void UnsetEnvironmentVariables(GamePlayer* pUser, const char* pNameOrPattern)
{
    if (!pUser) return;
    const String sPattern(pNameOrPattern);
    // Without a '*' the text is an exact name, and one removal does the job without rebuilding the
    // table.
    if (sPattern.FindFirst("*") < 0)
    {
        pUser->RemoveEnvironmentVariable(sPattern);
        return;
    }
    // The variables that stay go to a new table in one pass, in their order,
    // so each lands at its end: removing the matches one by one would move
    // all those after each one down.
    EnvironmentVariableTable& oVariables = pUser->GetEnvironmentVariables();
    EnvironmentVariableTable oKept;
    bool bAnyMatch = false;
    for (uint32 i = 0; i < oVariables.GetCount(); i++)
    {
        if (oVariables.GetKeyAt(i).Match(sPattern.GetBuffer(), 0, true))
            bAnyMatch = true;
        else if (!oKept.Add(oVariables.GetKeyAt(i), oVariables.GetAt(i)))
        {
            Log::WarningF(Log::kCategoryScripting,
                          "Out of memory: the environment variables matching '%s' stay",
                          sPattern.GetBuffer());
            // Nothing has been taken out of the user's table yet, so leaving here drops only the
            // partial copy and keeps every variable, the matching ones included.
            return;
        }
    }
    // After the swap oKept holds the old table, and the matches are freed with it on return. The
    // variables that stay are copies, status word included, so a pointer to a variable taken
    // before this call must not be used after it.
    if (bAnyMatch) oVariables.SwapWith(oKept);
}

//------------------------------------------------------------------------------
// AI models
//------------------------------------------------------------------------------
AIInstance* FindUserAIInstance(GamePlayer* pUser, const char* pModel)
{
    const AIController* pController = pUser ? pUser->GetAIController() : nullptr;
    if (!pController) return nullptr;
    const char* p = pModel ? pModel : "";
    return pController->GetAIInstance(ConstString(p));
}

// The instance holds its state as an index into the model's state table, whose keys are the names.
// No instance counts as -1, and a negative index or one past the table gives "": with 3 states,
// only 0 to 2 have a name.
int WriteAIState(QelX::AIVariable& o, GamePlayer* pUser, const char* pModel)
{
    const AIInstance* pInstance = FindUserAIInstance(pUser, pModel);
    AIModel* pAIModel = pInstance ? pInstance->GetModel() : nullptr;
    const int32 iState = pInstance ? pInstance->GetCurrentState() : -1;
    if (!pAIModel || iState < 0 || (uint32)iState >= pAIModel->GetStates().GetCount()) return WriteString(o, "");
    return WriteString(o, pAIModel->GetStates().GetKeyAt((uint32)iState).GetBuffer());
}

namespace
{
// Answers the instance's live variable, not a copy: SetAIVariable writes through this pointer.
// Null when the user, its controller, the model's instance or the variable is not there.
AIVariable* FindUserAIVariable(GamePlayer* pUser, const char* pModel, const char* pVariable)
{
    AIInstance* pInstance = FindUserAIInstance(pUser, pModel);
    if (!pInstance) return nullptr;
    const char* p = pVariable ? pVariable : "";
    return pInstance->GetVariable(ConstString(p));
}
} // namespace

// Numbers, strings and booleans are handed over as copies. A table, hash table or document goes
// out as a handle to the variable's own container, so what a script changes through the handle
// changes the variable.
int WriteAIVariable(QelX::AIVariable& o, GamePlayer* pUser, const char* pModel, const char* pVariable)
{
    const AIVariable* p = FindUserAIVariable(pUser, pModel, pVariable);
    if (!p) return WriteNil(o);
    switch (p->GetType())
    {
    case AIVariable::kTypeNumber:
        return WriteNumber(o, p->GetNumberValue());
    case AIVariable::kTypeString:
        return WriteString(o, p->GetStringValue());
    case AIVariable::kTypeBoolean:
        return WriteBoolean(o, p->GetBooleanValue());
    case AIVariable::kTypeTable:
        // The container can be null when memory ran out making it; the script then gets nil rather
        // than a handle to nothing.
        return p->GetTableValue() ? WriteHandle(o, AIStack::kHandleTable, p->GetTableValue()) : WriteNil(o);
    case AIVariable::kTypeObject:
    {
        // Resolved at this moment, so a variable whose object is gone or marked for destruction
        // reads as nil.
        Object* pObject = p->GetObjectValue();
        return pObject ? WriteHandle(o, AIStack::kHandleObject, pObject) : WriteNil(o);
    }
    case AIVariable::kTypeHashTable:
        return p->GetHashTableValue() ? WriteHandle(o, AIStack::kHandleHashTable, p->GetHashTableValue())
                                      : WriteNil(o);
    case AIVariable::kTypeXML:
        return p->GetXMLObjectValue() ? WriteHandle(o, AIStack::kHandleXMLObject, p->GetXMLObjectValue())
                                      : WriteNil(o);
    default:
        return WriteNil(o);
    }
}

// The variable's present type decides what is accepted and never changes here. An input that does
// not fit answers false and leaves the old value in place; a variable of type nil refuses
// everything.
bool SetAIVariable(GamePlayer* pUser, const char* pModel, const char* pVariable, const QelX::AIVariable& v)
{
    AIVariable* p = FindUserAIVariable(pUser, pModel, pVariable);
    if (!p) return false;
    switch (p->GetType())
    {
    case AIVariable::kTypeNumber:
        if (!v.CanConvertToNumber()) return false;
        p->SetNumberValue(v.GetNumberValue());
        return true;
    case AIVariable::kTypeString:
        if (v.iType != QelX::AIVariable::kTypeString && v.iType != QelX::AIVariable::kTypeNumber) return false;
        // A number is stored as its "%g" text: 0.5 becomes "0.5" and 1000000 becomes "1e+06".
        p->SetStringValue(String(ReadString(v)));
        return true;
    case AIVariable::kTypeBoolean:
        // Stricter than ReadBoolean, which takes the number 0 as true: here only a real boolean is
        // accepted.
        if (v.iType != QelX::AIVariable::kTypeBoolean) return false;
        p->SetBooleanValue(v.bBoolean != 0);
        return true;
    case AIVariable::kTypeTable:
        if (const AIVariableArray* pSource = static_cast<AIVariableArray*>(ResolveHandle(v, AIStack::kHandleTable)))
        {
            // A deep copy, so later changes to the source do not reach this variable. The source
            // may be this variable's own table, which a script can hold through the handle
            // WriteAIVariable gives.
            p->SetTableValue(*pSource);
            return true;
        }
        return false;
    case AIVariable::kTypeObject:
        // Only an explicit nil clears the reference. A handle that no longer resolves is refused
        // below, so a stale one does not wipe the object held.
        if (v.iType == QelX::AIVariable::kTypeNil)
        {
            p->SetObjectValue((const Object*)nullptr);
            return true;
        }
        if (const Object* pObject = ResolveObject(v))
        {
            p->SetObjectValue(pObject);
            return true;
        }
        return false;
    case AIVariable::kTypeHashTable:
        if (const AIVariableHashTable* pSource =
                static_cast<AIVariableHashTable*>(ResolveHandle(v, AIStack::kHandleHashTable)))
        {
            p->SetHashTableValue(*pSource);
            return true;
        }
        return false;
    case AIVariable::kTypeXML:
        if (const XMLObject* pSource = static_cast<XMLObject*>(ResolveHandle(v, AIStack::kHandleXMLObject)))
        {
            p->SetXMLObjectValue(*pSource);
            return true;
        }
        return false;
    default:
        return false;
    }
}

//------------------------------------------------------------------------------
// Scenes
//------------------------------------------------------------------------------
namespace
{
// A name with a '/' names a scene the game does not list yet.
Scene* FindScene(Game* pGame, const String& sName)
{
    // The scene has to be listed before the lookup below can find it; a name without '/' finds
    // only scenes the game already lists.
    if (sName.FindFirst("/") >= 0)
        pGame->AddReferencedScene(sName, Game::SceneRef::kFlagExternal | Game::SceneRef::kFlagRuntime);
    return pGame->GetReferencedScene(sName);
}
} // namespace

bool ChangeUserScene(GamePlayer* pUser, const char* pName, const char* pTerrainURL, const char* pMessage)
{
    Game* pGame = pUser ? pUser->GetGame() : nullptr;
    if (!pGame) return false;
    const String sName(pName);
    Scene* pScene = FindScene(pGame, sName);
    // Staying in the same scene is a success that unloads nothing, logs nothing and does not apply
    // the terrain URL.
    if (pScene == pUser->GetScene()) return true;
    // A name that matches nothing must not take the user out of a working
    // scene.
    if (!pScene) return false;

    // The caller's message is the format string. One with "%d" gets the user's ID first and the
    // scene name second, so its "%d" must come before its "%s"; any other gets the name alone.
    if (strstr(pMessage, "%d"))
        Log::MessageF(Log::kCategoryScripting, pMessage, (int)pUser->GetID(), sName.GetBuffer());
    else
        Log::MessageF(Log::kCategoryScripting, pMessage, sName.GetBuffer());
    if (const Scene* pOld = pUser->GetScene()) pGame->UnloadReferencedScene(Game::ComputeSceneKey(pOld->GetName()));
    if (!pScene->IsLoaded() && !pScene->Load())
    {
        // The old scene has already been given up for unloading, so the user is left with no scene
        // instead of still pointing at that one.
        pUser->SetScene(nullptr);
        return false;
    }
    pUser->SetScene(pScene);
    // A null URL leaves the terrain's setting as it is, and a scene without terrain ignores the
    // URL; neither makes the change fail.
    if (pTerrainURL)
        if (Terrain* pTerrain = pScene->GetTerrain()) pTerrain->SetDatasURL(String(pTerrainURL));
    return true;
}

bool StartUserScenePreloading(GamePlayer* pUser, const char* pName, const QelX::AIVariable* pTable,
                              const QelX::AIVariable* pCount, const char* pMessage)
{
    Game* pGame = pUser ? pUser->GetGame() : nullptr;
    if (!pGame) return false;
    const String sName(pName);
    Scene* pScene = FindScene(pGame, sName);
    if (!pScene) return false;
    if (pScene == pUser->GetScene()) return true;

    Array<String> aNames;
    // The table is optional: a missing one, or a handle that does not resolve, leaves the name
    // list empty and the preloading still starts.
    if (const AIVariableArray* pItems =
            pTable ? static_cast<AIVariableArray*>(ResolveHandle(*pTable, AIStack::kHandleTable)) : nullptr)
    {
        for (uint32 i = 0; i < pItems->GetCount(); i++)
        {
            const AIVariable& v = (*pItems)[i];
            // Items that are not strings are skipped and repeats dropped: "a", 3, "b", "a" gives a
            // and b.
            if (v.GetType() == AIVariable::kTypeString) aNames.AddIfNotPresent(String(v.GetStringValue()));
        }
    }
    uint8 iSteps = 1;
    if (pCount)
    {
        const float f = ReadNumber(*pCount);
        // Keeps the steps within 1 to 255: 0, negative numbers and NaN fail the first test and
        // leave 1, 2.9 gives 2, 300 gives 255. The upper bound is tested before the cast because
        // converting a float too large for a uint8 is undefined.
        if (f > 1.0f) iSteps = f >= 255.0f ? 255 : (uint8)f;
    }
    if (!pUser->StartScenePreloading(pScene, aNames, iSteps)) return false;
    Log::MessageF(Log::kCategoryScripting, pMessage, sName.GetBuffer());
    return true;
}

// Falls back on the user's main camera when none is active; nil only when there is neither, or no
// user.
int WriteActiveCamera(QelX::AIVariable& o, GamePlayer* pUser)
{
    Object* pCamera = pUser ? pUser->GetActiveCamera() : nullptr;
    if (!pCamera && pUser) pCamera = pUser->GetMainCamera();
    return pCamera ? WriteHandle(o, AIStack::kHandleObject, pCamera) : WriteNil(o);
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
