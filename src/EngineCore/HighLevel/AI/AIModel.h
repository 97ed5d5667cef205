//------------------------------------------------------------------------------
// An AI model: the resource (type 8, "aim") that declares one kind of AI: its
// variables with their initial values, its functions, its states with their
// onEnter, onLoop and onLeave bodies, its event handlers and its initial
// state. The bodies are Script resources found by name; what runs is the
// compiled class bound to the model when it loads.
//
// The four tables are sorted string tables (keys by length, then bytes): an
// index is a position in that order and moves with every insertion. AI
// instances hold such indices, so a model whose instances exist is not
// reloaded.
//
// Index:
//   records                AIVariableTemplate, AIFunction, AIState, AIHandler
//   resource               Create, Release, Load, Reload, Save, Duplicate
//   names                  SetName, ComputeLuaNameAndNamespaces
//   lookups                GetHandler, SearchReferenced...
//   editing                Add..., Remove..., SetVariable..., Optimize
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class AIScriptAPI;

//------------------------------------------------------------------------------
// Records. Each script field holds one counted reference.
//------------------------------------------------------------------------------
// Replaces a held script reference.
inline void SetScriptReference(Script*& pHeld, Script* pNew)
{
    if (pNew) pNew->AddRef();
    if (pHeld) pHeld->Release();
    pHeld = pNew;
}

struct AIVariableTemplate
{
    enum Flag : uint8
    {
        kFlagHiddenFromDesigners = 0x01,
    };

    AIVariable oInitValue;
    String sDescription;
    uint8 iDesignerViewType = 0;
    uint8 iFlags = 0;
    String sDesignerViewParams;

    AIVariableTemplate() { oInitValue.SetNumberValue(0.0f); }
};

struct AIFunction
{
    Script* pScript = nullptr;

    AIFunction() {}
    AIFunction(const AIFunction& o) { SetScript(o.pScript); }
    AIFunction& operator=(const AIFunction& o)
    {
        SetScript(o.pScript);
        return *this;
    }
    ~AIFunction() { SetScript(nullptr); }
    void SetScript(Script* p) { SetScriptReference(pScript, p); }
    Script* GetScript() const { return pScript; }
};

struct AIState
{
    enum Flag : uint8
    {
        kFlagOnEnterEmpty = 0x01,
        kFlagOnLoopEmpty = 0x02,
        kFlagOnLeaveEmpty = 0x04,
    };

    Script* pOnEnterScript = nullptr;
    Script* pOnLoopScript = nullptr;
    Script* pOnLeaveScript = nullptr;
    // Compiled procedures, bound by the compiled model registry.
    void* pOnEnterNative = nullptr;
    void* pOnLoopNative = nullptr;
    void* pOnLeaveNative = nullptr;
    uint8 iFlags = 0;

    AIState() {}
    AIState(const AIState& o) { *this = o; }
    AIState& operator=(const AIState& o)
    {
        SetOnEnterScript(o.pOnEnterScript);
        SetOnLoopScript(o.pOnLoopScript);
        SetOnLeaveScript(o.pOnLeaveScript);
        pOnEnterNative = o.pOnEnterNative;
        pOnLoopNative = o.pOnLoopNative;
        pOnLeaveNative = o.pOnLeaveNative;
        iFlags = o.iFlags;
        return *this;
    }
    ~AIState()
    {
        SetOnEnterScript(nullptr);
        SetOnLoopScript(nullptr);
        SetOnLeaveScript(nullptr);
    }
    void SetOnEnterScript(Script* p) { SetScriptReference(pOnEnterScript, p); }
    void SetOnLoopScript(Script* p) { SetScriptReference(pOnLoopScript, p); }
    void SetOnLeaveScript(Script* p) { SetScriptReference(pOnLeaveScript, p); }
    void SetOnEnterScriptAsEmpty(bool b) { SetFlag(kFlagOnEnterEmpty, b); }
    void SetOnLoopScriptAsEmpty(bool b) { SetFlag(kFlagOnLoopEmpty, b); }
    void SetOnLeaveScriptAsEmpty(bool b) { SetFlag(kFlagOnLeaveEmpty, b); }
    void SetFlag(uint8 iFlag, bool b) { iFlags = b ? (uint8)(iFlags | iFlag) : (uint8)(iFlags & ~iFlag); }
};

struct AIHandler
{
    enum Flag : uint32
    {
        // Not an engine event: skipped where engine events are sent.
        kFlagCustom = 0x02,
        kFlagEmpty = 0x04,
    };

    Script* pScript = nullptr;
    // The compiled procedure, bound by the compiled model registry.
    void* pNative = nullptr;
    uint32 iFlags = 0;

    AIHandler() {}
    AIHandler(const AIHandler& o) { *this = o; }
    AIHandler& operator=(const AIHandler& o)
    {
        SetScript(o.pScript);
        pNative = o.pNative;
        iFlags = o.iFlags;
        return *this;
    }
    ~AIHandler() { SetScript(nullptr); }
    void SetScript(Script* p) { SetScriptReference(pScript, p); }
    void SetAsCustom(bool b) { iFlags = b ? (iFlags | kFlagCustom) : (iFlags & ~(uint32)kFlagCustom); }
    void SetAsEmpty(bool b) { iFlags = b ? (iFlags | kFlagEmpty) : (iFlags & ~(uint32)kFlagEmpty); }
    bool IsCustom() const { return (iFlags & kFlagCustom) != 0; }
    bool IsEmpty() const { return (iFlags & kFlagEmpty) != 0; }
    // Engine-raised events skip custom handlers.
    bool IsDisabled() const { return IsCustom(); }
};

//------------------------------------------------------------------------------
// The model
//------------------------------------------------------------------------------
class AIModel : public Resource
{
public:
    typedef AIHandler Handler;
    typedef StringHashTable<AIVariableTemplate, 11> VariableTable;
    typedef StringHashTable<AIFunction, 11> FunctionTable;
    typedef StringHashTable<AIState, 11> StateTable;
    typedef StringHashTable<AIHandler, 11> HandlerTable;

    // A script-API package and the function or constant that a script of
    // the model refers to.
    struct APIFunctionsDependency
    {
        const void* pPackage = nullptr;
        const void* pFunction = nullptr;
    };
    struct APIConstantsDependency
    {
        const void* pPackage = nullptr;
        const void* pConstant = nullptr;
    };

    // The version Save writes and the highest Load reads.
    static const uint8 kFileVersion = 9;
    // The engine's own event names, in their fixed order.
    static const uint32 kEngineEventCount = 29;
    static const char* const aEngineEventNames[kEngineEventCount];

    AIModel() : Resource(kTypeAIModel) { AddFlags(kFlagCanBeSaved); }
    ~AIModel() override;

    // A new empty model with one reference; false, with null and a logged
    // error, when memory runs out.
    static bool Create(AIModel** ppModel);

    void Release() override;
    // Its own flag, or any script it refers to modified.
    bool HasBeenModified() override;
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    // Reads versions 1 to 9; false for a missing file, a refused header or
    // a record count the file cannot hold (logged).
    bool Load() override;
    // Refused, with a logged error, while instances of the model exist: they
    // hold positions in its tables.
    bool Reload() override;
    // Writes version 9.
    bool Save() override;
    void SetName(const String& sNewName) override;
    // Copies the file and the scripts under the new name.
    bool Duplicate(const String& sNewName) override;

    //--------------------------------------------------------------------------
    // Names
    //--------------------------------------------------------------------------
    // The name after its last '/', and what comes before it as the one
    // namespace.
    void ComputeLuaNameAndNamespaces();
    const String& GetLuaName() const { return sLuaName; }
    // The name messages address the model by: the Lua name.
    const String& GetShortName() const { return sLuaName; }
    const Array<String, 11>& GetNamespaces() const { return aNamespaces; }

    //--------------------------------------------------------------------------
    // Tables
    //--------------------------------------------------------------------------
    uint32 GetOptions() const { return iOptions; }
    VariableTable& GetVariables() { return oVariables; }
    FunctionTable& GetFunctions() { return oFunctions; }
    StateTable& GetStates() { return oStates; }
    HandlerTable& GetHandlers() { return oHandlers; }
    const String& GetInitialState() const { return sInitialState; }
    StringHashTable<APIFunctionsDependency, 11>& GetAPIFunctionsDependencies() { return oAPIFunctions; }
    StringHashTable<APIConstantsDependency, 11>& GetAPIConstantsDependencies() { return oAPIConstants; }

    // Null when the model has no handler of that name.
    Handler* GetHandler(const String& sName) { return oHandlers.Get(sName); }
    // The handler of that name, added with no flags and no script when
    // absent; null when the table cannot grow.
    Handler* AddHandler(const String& sName);
    // The scripts of the bodies not flagged empty: states, functions, then
    // handlers. True when there is one.
    bool SearchReferencedScripts(Array<Script*>& aScripts);

    // Binds the model to the compiled class of its name; false while none is.
    bool ResolveNativeDependencies();
    void* GetCreateInstanceProcedure() const { return pCreateInstance; }
    void SetCreateInstanceProcedure(void* p) { pCreateInstance = p; }
    // False for the engine's own event names (exact, case-sensitive).
    static bool IsValidCustomHandlerName(const String& sName);
    bool ResolveAPIDependencies(AIScriptAPI*) { return false; }

    //--------------------------------------------------------------------------
    // Instances. AI instances count themselves while they use the model.
    //--------------------------------------------------------------------------
    void AddInstance() { iInstanceCount++; }
    void RemoveInstance()
    {
        if (iInstanceCount) iInstanceCount--;
    }
    uint32 GetInstanceCount() const { return iInstanceCount; }

    //--------------------------------------------------------------------------
    // Editing (the editor's; each marks the model modified). Indices are
    // positions in the sorted tables; one out of range changes nothing.
    //--------------------------------------------------------------------------
    bool AddHandler(const String& sName, const String& sParameters, bool bCustom, const String& sAuthor,
                    const String& sBody);
    bool AddState(const String& sName, const String& sAuthor, const String& sOnEnterBody,
                  const String& sOnLoopBody, const String& sOnLeaveBody);
    bool AddFunction(const String& sName, const String& sAuthor, const String& sBody);
    bool RemoveHandler(const String& sName);
    bool RemoveHandlerAt(uint32 i);
    void RemoveAllHandlers();
    bool RemoveState(const String& sName);
    bool RemoveStateAt(uint32 i);
    void RemoveAllStates();
    bool RemoveFunction(const String& sName);
    bool RemoveFunctionAt(uint32 i);
    void RemoveAllFunctions();
    bool RemoveVariable(const String& sName);
    void RemoveAllVariables();
    void SetStateAsInitial(uint32 i);
    void SetVariableType(uint32 i, uint8 iType);
    void SetVariableNumberInitValue(uint32 i, float f);
    void SetVariableBooleanInitValue(uint32 i, bool b);
    void SetVariableStringInitValue(uint32 i, const String& s);
    void SetVariableTableInitValue(uint32 i, const AIVariableArray& a);
    void SetVariableHashTableInitValue(uint32 i, const AIVariableHashTable& o);
    void SetVariableXMLObjectInitValue(uint32 i, const XMLObject& o);
    void SetVariableDescription(uint32 i, const String& s);
    void SetVariableDesignerViewType(uint32 i, uint8 iType);
    void SetVariableDesignerViewParams(uint32 i, const String& s);
    void SetVariableExposedToDesigners(uint32 i, bool bExposed);
    // Body-empty flags from the scripts; clears bit 0 of the option word.
    void Optimize();
    // The API functions and constants that the scripts' byte code names.
    bool RebuildAPIDependencies(AIScriptAPI* pAPI);

private:
    AIModel(const AIModel&) = delete;
    AIModel& operator=(const AIModel&) = delete;

    class Reader;
    class Writer;

    // The script of that name, with one reference for the caller; null when
    // it cannot be had.
    Script* FetchScript(const String& sName);
    // The model's file: <work path>Resources/AIModels/<name>.aim
    String BuildFilePath(const String& sName) const;
    void RemoveAllTables();
    AIVariableTemplate* VariableAt(uint32 i);
    // A new persistent script holding the template around the body, saved;
    // null when it cannot be made.
    Script* CreateBodyScript(const String& sScriptName, const char* pLabel, const String& sRecordName,
                             const String& sAuthor, const String& sFunctionLine, const String& sBody);

    uint32 iOptions = 0;
    String sLuaName;
    Array<String, 11> aNamespaces;
    VariableTable oVariables;
    FunctionTable oFunctions;
    StateTable oStates;
    HandlerTable oHandlers;
    String sInitialState;
    StringHashTable<APIFunctionsDependency, 11> oAPIFunctions;
    StringHashTable<APIConstantsDependency, 11> oAPIConstants;
    void* pCreateInstance = nullptr;
    uint32 iInstanceCount = 0;
};

} // namespace EngineCore
} // namespace Torvane
