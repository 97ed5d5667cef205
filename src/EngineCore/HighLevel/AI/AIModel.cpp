//------------------------------------------------------------------------------
// AI models: life, names, references, reload, duplication and editing. The
// file format is in AIModelFile.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Keeps the tables that make up an AI model (variables, functions, states, handlers) and ties
// their records to the Script resources that hold the bodies. The adding methods refuse a bad
// name, have CreateBodyScript write and save a script, attach it to a new record, mark the model
// modified and release their own reference. Duplicate takes the function names found in copied
// scripts apart again to find the matching records, so the naming patterns used when adding must
// stay in step with it. Reload empties the tables and fills them again, which is only allowed
// while no instance exists. Optimize refreshes the empty-body flags that SearchReferencedScripts
// then relies on.
const char* const AIModel::aEngineEventNames[AIModel::kEngineEventCount] = {
    "onInit",
    "onEnterFrame",
    "onMouseMove",
    "onMouseWheel",
    "onMouseButtonDown",
    "onMouseButtonUp",
    "onKeyboardKeyDown",
    "onKeyboardKeyUp",
    "onJoypadStickMove",
    "onJoypadButtonDown",
    "onJoypadButtonPressureChange",
    "onJoypadButtonUp",
    "onJoypadMove",
    "onJoypadIRMove",
    "onSensorCollision",
    "onSensorCollisionBegin",
    "onSensorCollisionEnd",
    "onActivate",
    "onDeactivate",
    "onUserEnterSession",
    "onUserLeaveSession",
    "onUserEnterScene",
    "onUserLeaveScene",
    "onTouchSequenceBegin",
    "onTouchSequenceChange",
    "onTouchSequenceEnd",
    "onApplicationWillQuit",
    "onApplicationWillPause",
    "onApplicationHasResumed",
};

//------------------------------------------------------------------------------
// Life
//------------------------------------------------------------------------------
AIModel::~AIModel()
{
    RemoveAllTables();
    oAPIFunctions.RemoveAll(true);
    oAPIConstants.RemoveAll(true);
    aNamespaces.RemoveAll(true);
}

bool AIModel::Create(AIModel** ppModel)
{
    *ppModel = nullptr;
    // The caller's pointer was cleared just before, so a failed allocation does not leave an old
    // address in it.
    if (!QEL_ALLOC(*ppModel, true, 11) || !*ppModel)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate AIModel");
        return false;
    }
    return true;
}

void AIModel::Release()
{
    // From 2 the count drops to 1 and the call returns; from 1 it drops to 0 and the model frees
    // itself. A caller must not touch the model after giving up its reference.
    if (--iRefCount > 0) return;
    AIModel* pThis = this;
    Memory::Free(pThis);
}

// Shared by the destructor and Reload. The initial state's name, the namespaces and the API lists
// are not touched here, which is why Reload empties the initial state itself.
void AIModel::RemoveAllTables()
{
    oVariables.RemoveAll(true);
    oFunctions.RemoveAll(true);
    oStates.RemoveAll(true);
    oHandlers.RemoveAll(true);
}

void AIModel::SetName(const String& sNewName)
{
    Resource::SetName(sNewName);
    // Must follow the base call: the Lua name is derived from what GetName returns, so the other
    // order would derive it from the old name.
    ComputeLuaNameAndNamespaces();
}

void AIModel::ComputeLuaNameAndNamespaces()
{
    // This runs again on every rename, so the namespace of the previous name has to go first.
    aNamespaces.RemoveAll(true);
    String sSpace, sLua;
    // Only the last slash counts. "Enemies/Boss" gives the Lua name "Boss" and one namespace entry
    // for the part before it; "A/B/C" also gives a single entry, with "C" as the Lua name. A name
    // without a slash is its own Lua name and leaves the namespaces empty.
    if (GetName().SplitAfterLastSlash(sSpace, sLua, true))
    {
        aNamespaces.Add(sSpace);
        sLuaName = sLua;
    }
    else
    {
        sLuaName = GetName();
    }
}

String AIModel::BuildFilePath(const String& sName) const
{
    const ResourceFactory* pFactory = GetFactory();
    String sPath = Kernel::GetInstance()->GetWorkPath();
    // No separator is inserted between the pieces, so the work path and both directories have to
    // bring their own. Without a factory the file is looked for directly under the work path.
    if (pFactory) sPath += pFactory->GetResourceDirectory() + pFactory->GetDirectory(kTypeAIModel);
    return sPath + sName + ".aim";
}

Script* AIModel::FetchScript(const String& sName)
{
    ResourceFactory* pFactory = GetFactory();
    // The cast relies on the factory returning only Script objects for kTypeScript. Null without a
    // factory.
    return pFactory ? static_cast<Script*>(pFactory->GetResource(kTypeScript, sName)) : nullptr;
}

//------------------------------------------------------------------------------
// References
//------------------------------------------------------------------------------
bool AIModel::HasBeenModified()
{
    if (Resource::HasBeenModified()) return true;
    Array<ResourceRef> aModified;
    // A model also counts as modified when a script it refers to is, even if its own record is
    // untouched. The list is a by-product: it starts empty, so the first modified script found
    // already makes the result true.
    return SearchReferencedResources(kTypeScript, aModified, true, false);
}

// The result tells whether this call added something to the list, not whether the model has
// references: scripts already listed by an earlier search give false. Scripts are the only type
// reported, so any other filter ends at once.
bool AIModel::SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                        bool /*bPassOn*/)
{
    if (eFilter != kTypeAll && eFilter != kTypeScript) return false;
    bool bAdded = false;
    auto Add = [&](Script* p)
    {
        if (!p || (bModifiedOnly && !p->HasBeenModified())) return;
        ResourceRef oRef;
        oRef.eType = kTypeScript;
        oRef.sName = p->GetName();
        // AddIfNotPresent has to stay on the left of the ||. The other way round, the first
        // successful add would short-circuit the later ones and their scripts would be missing
        // from the list.
        bAdded = aReferences.AddIfNotPresent(oRef) || bAdded;
    };
    for (uint32 i = 0; i < oStates.GetCount(); i++)
    {
        const AIState& o = oStates.GetAt(i);
        Add(o.pOnEnterScript);
        Add(o.pOnLoopScript);
        Add(o.pOnLeaveScript);
    }
    for (uint32 i = 0; i < oFunctions.GetCount(); i++) Add(oFunctions.GetAt(i).pScript);
    for (uint32 i = 0; i < oHandlers.GetCount(); i++) Add(oHandlers.GetAt(i).pScript);
    return bAdded;
}

// Lists the scripts whose bodies matter when run: state bodies and handlers flagged empty are left
// out, while functions are listed whenever they have a script. A script used by two records
// appears twice, and no reference is taken, so the pointers hold only as long as something else
// keeps the scripts.
bool AIModel::SearchReferencedScripts(Array<Script*>& aScripts)
{
    aScripts.RemoveAll(true);
    auto Add = [&](Script* p)
    {
        if (p) aScripts.Add(p);
    };
    for (uint32 i = 0; i < oStates.GetCount(); i++)
    {
        const AIState& o = oStates.GetAt(i);
        if (!(o.iFlags & AIState::kFlagOnEnterEmpty)) Add(o.pOnEnterScript);
        if (!(o.iFlags & AIState::kFlagOnLoopEmpty)) Add(o.pOnLoopScript);
        if (!(o.iFlags & AIState::kFlagOnLeaveEmpty)) Add(o.pOnLeaveScript);
    }
    for (uint32 i = 0; i < oFunctions.GetCount(); i++) Add(oFunctions.GetAt(i).pScript);
    for (uint32 i = 0; i < oHandlers.GetCount(); i++)
        if (!oHandlers.GetAt(i).IsEmpty()) Add(oHandlers.GetAt(i).pScript);
    return aScripts.GetCount() != 0;
}

// Finds or creates: an existing handler is returned as it is. A new record has no script yet and
// the model is not marked modified here, unlike in the overload that also writes the body.
AIModel::Handler* AIModel::AddHandler(const String& sName)
{
    if (Handler* p = oHandlers.Get(sName)) return p;
    if (!oHandlers.AddEmpty(sName)) return nullptr;
    return oHandlers.Get(sName);
}

// Refuses exactly the engine's event names: "onInit" gives false, "onDoorOpened" gives true.
// Nothing else about the name is checked, so an empty one passes here and is refused by
// AddHandler.
bool AIModel::IsValidCustomHandlerName(const String& sName)
{
    for (const char* p : aEngineEventNames)
        if (sName == p) return false;
    return true;
}

//------------------------------------------------------------------------------
// Reload and duplication
//------------------------------------------------------------------------------
bool AIModel::Reload()
{
    // Instances hold positions in the state table and rely on the variable
    // table's order: rebuilding the tables under them would leave them
    // pointing at other records.
    if (iInstanceCount)
    {
        Log::ErrorF(Log::kCategoryScripting, "Cannot reload AI model '%s' while %u instances of it exist",
                    GetName().GetBuffer(), iInstanceCount);
        return false;
    }
    // The first game's AI stack registered the model with what it held
    // before: it lets go (releasing its reference) and registers the
    // reloaded model when it next runs. A reference of our own keeps the
    // model through the reload should the stack's have been the last.
    AddRef();
    // Any link of this chain may be missing, for instance when no game has been created, and then
    // there is no registration to undo.
    if (GameFactory* pGames = Kernel::GetInstance()->GetGameFactory())
        if (Game* pGame = pGames->GetGameAt(0))
            if (AIStack* pStack = pGame->GetAIStack()) pStack->UnregisterAIModel(this);
    RemoveAllTables();
    // RemoveAllTables leaves this name alone, and it would otherwise go on naming a state of the
    // discarded table.
    sInitialState.Empty();
    const bool bLoaded = Load();
    // This may free the model if no one else holds it, so the result sits in a local and no member
    // is read afterwards.
    Release();
    return bLoaded;
}

// Works in three steps: copy the model file, copy the scripts named after the model, then load the
// new model and point its records at the script copies.
bool AIModel::Duplicate(const String& sNewName)
{
    ResourceFactory* pFactory = GetFactory();
    if (!pFactory || sNewName.IsEmpty() || sNewName == GetName()) return false;
    // The file has to exist under the new name before the factory is asked for that model further
    // down.
    if (!FileUtils::CopyFile(BuildFilePath(GetName()), BuildFilePath(sNewName), false)) return false;

    // Each script under the new model-name prefix.
    Array<ResourceRef> aScripts;
    // The list holds each script once, so a script shared by several records is copied a single
    // time.
    SearchReferencedResources(kTypeScript, aScripts, false, false);
    Array<Script*> aCopies;
    const uint32 iPrefix = GetName().GetCharCount();
    for (uint32 i = 0; i < aScripts.GetCount(); i++)
    {
        const String& sOld = aScripts[i].sName;
        // Scripts that do not carry the model's name at the front are not copied; the new model
        // goes on sharing them with the old one.
        if (!sOld.BeginsBy(GetName())) continue;
        // With "Door" duplicated as "Gate", the prefix is 4 long and "Door_Handler_onOpen" becomes
        // "Gate_Handler_onOpen".
        const String sNew = sNewName + String(sOld.GetBuffer() + iPrefix);
        Resource* p = pFactory->DuplicatePersistantResource(kTypeScript, sOld, sNew);
        if (p) aCopies.Add(static_cast<Script*>(p));
    }

    // The file was copied unchanged, so the records of the loaded model still refer to the old
    // scripts until the loop below rebinds them.
    AIModel* pCopy = static_cast<AIModel*>(pFactory->GetResource(kTypeAIModel, sNewName));
    if (pCopy)
    {
        for (uint32 i = 0; i < aCopies.GetCount(); i++)
        {
            Script* p = aCopies[i];
            // The function line in the text names its model, as in "function Door.onOpen", so the
            // copy has to be rewritten for the new name before it is saved.
            p->ReplaceFunctionMetatable(sNewName);
            p->Save();
            String sFunction;
            if (!p->FindFunctionName(sFunction)) continue;
            // The function's name decides where the script belongs: functions are tried first,
            // then handlers, and only then is it read as a state body.
            if (AIFunction* pFunction = pCopy->oFunctions.Get(sFunction))
                pFunction->SetScript(p);
            else if (AIHandler* pHandler = pCopy->oHandlers.Get(sFunction))
                pHandler->SetScript(p);
            else
            {
                static const char* const aSuffixes[3] = {"_onEnter", "_onLoop", "_onLeave"};
                for (uint32 k = 0; k < 3; k++)
                {
                    if (!sFunction.EndsBy(String(aSuffixes[k]))) continue;
                    // Undoes the naming of AddState: "Idle_onLoop" has 11 characters, less 7 for
                    // the suffix leaves 4, so the state is "Idle". A name that is nothing but the
                    // suffix leaves an empty state name.
                    const uint32 iKeep = sFunction.GetCharCount() - (uint32)strlen(aSuffixes[k]);
                    String sState;
                    if (iKeep) sState.AddData(iKeep, sFunction.GetBuffer());
                    if (AIState* pState = pCopy->oStates.Get(sState))
                    {
                        if (k == 0) pState->SetOnEnterScript(p);
                        else if (k == 1) pState->SetOnLoopScript(p);
                        else pState->SetOnLeaveScript(p);
                    }
                    // A name can end with only one of the three suffixes, so the search stops
                    // whether or not the state was found.
                    break;
                }
            }
        }
        pCopy->Release();
    }
    // Gives back the references that came with the copies, also when the new model could not be
    // loaded.
    for (uint32 i = 0; i < aCopies.GetCount(); i++) aCopies[i]->Release();
    return pCopy != nullptr;
}

//------------------------------------------------------------------------------
// Editing
//------------------------------------------------------------------------------
namespace
{

// Starts with two dashes, so Lua reads the whole line as a comment and it can stand anywhere
// between statements.
const char* const kRule = "--------------------------------------------------------------------------------\n";

} // namespace

// Lays out a script as a comment header, the function line, the body and the closing "end", then
// saves it. The caller receives a reference and must release it once the script is attached to a
// record; null means that nothing was created.
Script* AIModel::CreateBodyScript(const String& sScriptName, const char* pLabel, const String& sRecordName,
                                  const String& sAuthor, const String& sFunctionLine, const String& sBody)
{
    ResourceFactory* pFactory = GetFactory();
    Resource* pResource = pFactory ? pFactory->CreatePersistantResource(kTypeScript, sScriptName) : nullptr;
    if (!pResource) return nullptr;
    Script* p = static_cast<Script*>(pResource);
    String sText(kRule);
    sText += String(pLabel) + sRecordName + "\n";
    sText += String("--  Author........... : ") + sAuthor + "\n";
    sText += "--  Description...... : \n";
    sText += kRule;
    sText += "\n";
    sText += kRule;
    sText += sFunctionLine + "\n";
    sText += kRule;
    sText += "\t\n";
    // The body is inserted unchecked, so it has to be complete Lua statements. The line break
    // added after it ends its last line even when the body has none, which keeps a trailing
    // comment from swallowing what follows.
    sText += sBody;
    sText += "\t\n";
    sText += kRule;
    sText += "end\n";
    sText += kRule;
    p->SetText(sText);
    p->Save();
    return p;
}

bool AIModel::AddHandler(const String& sName, const String& sParameters, bool bCustom, const String& sAuthor,
                         const String& sBody)
{
    // Checked first, so that a refused name leaves no script behind.
    if (sName.IsEmpty() || oHandlers.Contains(sName)) return false;
    String sScript;
    // For model "Door", handler "onOpen" and parameters "nAngle" the script is
    // "Door_Handler_onOpen" and its function line "function Door.onOpen ( nAngle )". Starting with
    // the model's name is what lets Duplicate recognise the script as the model's own.
    sScript.Format("%s_Handler_%s", GetName().GetBuffer(), sName.GetBuffer());
    const String sLine = String("function ") + GetName() + "." + sName + " ( " + sParameters + " )";
    Script* p = CreateBodyScript(sScript, "--  Handler.......... : ", sName, sAuthor, sLine, sBody);
    if (!p) return false;
    AIHandler* pHandler = oHandlers.AddEmpty(sName) ? oHandlers.Get(sName) : nullptr;
    if (pHandler)
    {
        pHandler->SetScript(p);
        pHandler->SetAsCustom(bCustom);
        SetModified(true);
    }
    // Drops the reference received from CreateBodyScript, whether or not the record could be
    // added.
    p->Release();
    return pHandler != nullptr;
}

bool AIModel::AddState(const String& sName, const String& sAuthor, const String& sOnEnterBody,
                       const String& sOnLoopBody, const String& sOnLeaveBody)
{
    if (sName.IsEmpty() || oStates.Contains(sName)) return false;
    // The position in this array links suffix, body and script: 0 is enter, 1 is loop, 2 is leave.
    // The setters below rely on the same order.
    static const char* const aSuffixes[3] = {"_onEnter", "_onLoop", "_onLeave"};
    const String* aBodies[3] = {&sOnEnterBody, &sOnLoopBody, &sOnLeaveBody};
    Script* aScripts[3] = {nullptr, nullptr, nullptr};
    bool bMade = true;
    // Stops at the first script that cannot be made, leaving the remaining entries null for the
    // release loop to skip.
    for (uint32 k = 0; k < 3 && bMade; k++)
    {
        String sScript;
        sScript.Format("%s_State_%s%s", GetName().GetBuffer(), sName.GetBuffer(), aSuffixes[k]);
        // State "Idle" of model "Door" gives "function Door.Idle_onLoop ( )" for its loop body, in
        // the script "Door_State_Idle_onLoop".
        const String sLine = String("function ") + GetName() + "." + sName + aSuffixes[k] + " ( )";
        aScripts[k] = CreateBodyScript(sScript, "--  State............ : ", sName, sAuthor, sLine, *aBodies[k]);
        bMade = aScripts[k] != nullptr;
    }
    // The state is added only once all three scripts exist, so a state made here has all of its
    // bodies attached.
    AIState* pState = bMade && oStates.AddEmpty(sName) ? oStates.Get(sName) : nullptr;
    if (pState)
    {
        pState->SetOnEnterScript(aScripts[0]);
        pState->SetOnLoopScript(aScripts[1]);
        pState->SetOnLeaveScript(aScripts[2]);
        SetModified(true);
    }
    for (Script* p : aScripts)
        if (p) p->Release();
    return pState != nullptr;
}

bool AIModel::AddFunction(const String& sName, const String& sAuthor, const String& sBody)
{
    if (sName.IsEmpty() || oFunctions.Contains(sName)) return false;
    String sScript;
    sScript.Format("%s_Function_%s", GetName().GetBuffer(), sName.GetBuffer());
    // The parameter list is written empty: unlike a handler, a function takes no parameter text
    // here.
    const String sLine = String("function ") + GetName() + "." + sName + " ( )";
    Script* p = CreateBodyScript(sScript, "--  Function......... : ", sName, sAuthor, sLine, sBody);
    if (!p) return false;
    AIFunction* pFunction = oFunctions.AddEmpty(sName) ? oFunctions.Get(sName) : nullptr;
    if (pFunction)
    {
        pFunction->SetScript(p);
        SetModified(true);
    }
    p->Release();
    return pFunction != nullptr;
}

bool AIModel::RemoveHandler(const String& sName)
{
    // An unknown name changes nothing, so the model is not marked modified; the other removals by
    // name follow the same rule.
    if (!oHandlers.Remove(sName)) return false;
    SetModified(true);
    return true;
}

bool AIModel::RemoveHandlerAt(uint32 i)
{
    if (i >= oHandlers.GetCount()) return false;
    oHandlers.RemoveAt(i);
    SetModified(true);
    return true;
}

void AIModel::RemoveAllHandlers()
{
    oHandlers.RemoveAll(true);
    // Marked even when the table was already empty, as in the other methods that clear a whole
    // table.
    SetModified(true);
}

bool AIModel::RemoveState(const String& sName)
{
    if (!oStates.Remove(sName)) return false;
    SetModified(true);
    return true;
}

bool AIModel::RemoveStateAt(uint32 i)
{
    if (i >= oStates.GetCount()) return false;
    oStates.RemoveAt(i);
    SetModified(true);
    return true;
}

void AIModel::RemoveAllStates()
{
    oStates.RemoveAll(true);
    SetModified(true);
}

bool AIModel::RemoveFunction(const String& sName)
{
    if (!oFunctions.Remove(sName)) return false;
    SetModified(true);
    return true;
}

bool AIModel::RemoveFunctionAt(uint32 i)
{
    if (i >= oFunctions.GetCount()) return false;
    oFunctions.RemoveAt(i);
    SetModified(true);
    return true;
}

void AIModel::RemoveAllFunctions()
{
    oFunctions.RemoveAll(true);
    SetModified(true);
}

bool AIModel::RemoveVariable(const String& sName)
{
    if (!oVariables.Remove(sName)) return false;
    SetModified(true);
    return true;
}

void AIModel::RemoveAllVariables()
{
    oVariables.RemoveAll(true);
    SetModified(true);
}

void AIModel::SetStateAsInitial(uint32 i)
{
    if (i >= oStates.GetCount()) return;
    // The state is remembered by name, not by position, so adding or removing other states does
    // not make it point at a different one. A position out of range keeps the previous choice.
    sInitialState = oStates.GetKeyAt(i);
    SetModified(true);
}

// The way in for all the variable setters below: it checks the position once and gives null when
// it is out of range, which turns the setter into a no-op. It marks the model modified before
// anything is written, so it must not be used just to read a variable.
AIVariableTemplate* AIModel::VariableAt(uint32 i)
{
    if (i >= oVariables.GetCount()) return nullptr;
    SetModified(true);
    return &oVariables.GetAt(i);
}

void AIModel::SetVariableType(uint32 i, uint8 iType)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->oInitValue.SetType(iType);
}

void AIModel::SetVariableNumberInitValue(uint32 i, float f)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->oInitValue.SetNumberValue(f);
}

void AIModel::SetVariableBooleanInitValue(uint32 i, bool b)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->oInitValue.SetBooleanValue(b);
}

void AIModel::SetVariableStringInitValue(uint32 i, const String& s)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->oInitValue.SetStringValue(s);
}

void AIModel::SetVariableTableInitValue(uint32 i, const AIVariableArray& a)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->oInitValue.SetTableValue(a);
}

void AIModel::SetVariableHashTableInitValue(uint32 i, const AIVariableHashTable& o)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->oInitValue.SetHashTableValue(o);
}

void AIModel::SetVariableXMLObjectInitValue(uint32 i, const XMLObject& o)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->oInitValue.SetXMLObjectValue(o);
}

void AIModel::SetVariableDescription(uint32 i, const String& s)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->sDescription = s;
}

void AIModel::SetVariableDesignerViewType(uint32 i, uint8 iType)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->iDesignerViewType = iType;
}

void AIModel::SetVariableDesignerViewParams(uint32 i, const String& s)
{
    if (AIVariableTemplate* p = VariableAt(i)) p->sDesignerViewParams = s;
}

void AIModel::SetVariableExposedToDesigners(uint32 i, bool bExposed)
{
    AIVariableTemplate* p = VariableAt(i);
    if (!p) return;
    // The stored flag is the opposite of the argument: exposing clears the hidden bit, so a
    // variable without any flag is visible. The cast brings the complement, which C++ computes as
    // an int, back to the width of the flags.
    if (bExposed)
        p->iFlags &= (uint8)~AIVariableTemplate::kFlagHiddenFromDesigners;
    else
        p->iFlags |= AIVariableTemplate::kFlagHiddenFromDesigners;
}

void AIModel::Optimize()
{
    // The flag a body should have: set without a script, else what the
    // script's text says, cleared when it cannot tell.
    auto EmptyFlag = [](const Script* p)
    {
        if (!p) return true;
        bool bEmpty = false;
        // Both parts are needed: a body counts as empty only when the script could be judged and
        // was found empty. In doubt the flag stays off, so that a body with code in it is not
        // skipped.
        return p->FindIfBodyIsEmpty(bEmpty) && bEmpty;
    };
    bool bChanged = false;
    for (uint32 i = 0; i < oStates.GetCount(); i++)
    {
        AIState& o = oStates.GetAt(i);
        const uint8 iBefore = o.iFlags;
        o.SetOnEnterScriptAsEmpty(EmptyFlag(o.pOnEnterScript));
        o.SetOnLoopScriptAsEmpty(EmptyFlag(o.pOnLoopScript));
        o.SetOnLeaveScriptAsEmpty(EmptyFlag(o.pOnLeaveScript));
        // The flags are compared before and after, so a model whose flags were already right is
        // not marked modified and does not look as if it needed saving.
        bChanged = bChanged || o.iFlags != iBefore;
    }
    for (uint32 i = 0; i < oHandlers.GetCount(); i++)
    {
        AIHandler& o = oHandlers.GetAt(i);
        const uint32 iBefore = o.iFlags;
        o.SetAsEmpty(EmptyFlag(o.pScript));
        bChanged = bChanged || o.iFlags != iBefore;
    }
    if (bChanged) SetModified(true);
    // Clears only the lowest option bit and leaves the others. This happens even when no flag
    // changed, and does not mark the model modified by itself.
    iOptions &= ~(uint32)1;
}

bool AIModel::RebuildAPIDependencies(AIScriptAPI* pAPI)
{
    // Both lists are emptied before anything is tested, so a call without an API, or for a model
    // with no script to look at, leaves no entries from an earlier run. Those cases count as
    // success too.
    oAPIFunctions.RemoveAll(true);
    oAPIConstants.RemoveAll(true);
    Array<Script*> aScripts;
    if (!pAPI || !SearchReferencedScripts(aScripts)) return true;
    StringHashTable<uint32> oStrings;
    for (uint32 i = 0; i < aScripts.GetCount(); i++)
        if (aScripts[i]->GetByteCode().GetSize()) aScripts[i]->FindStringsInByteCode(oStrings);
    // The script API registers no package in this program: no name found in
    // the byte code can be one of a package's functions or constants.
    return true;
}

} // namespace EngineCore
} // namespace Torvane
