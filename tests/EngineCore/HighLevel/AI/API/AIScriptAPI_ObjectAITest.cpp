// The object package's AI bindings through their slots, on two compiled
// test models with handlers and variables of every type: "ProbeAI" and
// "Menus/Bank" (a model with a folder part). Models added and removed,
// states and handlers, variables read and written by type, events queued,
// delayed and delivered at once, immediate events nesting and their
// arguments, and a model that tries to remove the one that called it.
#include "EngineCore/HighLevel/AI/API/ScriptBindingTestSupport.h"
#include "EngineCore/HighLevel/AI/AIEventArguments.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

#include <cmath>
#include <functional>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

//------------------------------------------------------------------------------
// The handlers record their model and arguments, then run the test's hook.
//------------------------------------------------------------------------------
struct Received
{
    // sModel holds the label the handler passes, "Bank" for the model registered as "Menus/Bank".
    // sArguments joins the arguments with single spaces and is empty when there are none.
    std::string sModel, sHandler, sArguments;
};

// One list serves every test in the process, so SetUp empties it. As a local static it is built on
// first use, whatever the order in which the namespace-scope objects are initialised.
std::vector<Received>& Deliveries()
{
    static std::vector<Received> a;
    return a;
}

// Runs inside a handler: its model, handler, and arguments.
using Hook = std::function<void(const std::string&, int, const QelX::AIVariable*)>;
// Tests store lambdas here that capture their locals by reference. A hook must therefore not
// outlive its test body, which is why both SetUp and TearDown reset it.
Hook& TheHook()
{
    static Hook f;
    return f;
}

// An argument as text; an object handle as "o:" and the object's ID, a
// handle of another kind as "h".
std::string ArgumentText(const QelX::AIVariable& v)
{
    // Only handles need the game's AI stack. Other values take the form Show gives them, such as
    // "n:2.5", "s:ride", "b:1" or "nil".
    if (!v.IsHandle()) return Show(v);
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    // Without a current game there is no AI stack to ask, so an empty handle takes the place of
    // the looked-up one and goes through the same checks.
    const AIStack::Handle oHandle = pGame ? pGame->GetAIStack()->GetTemporaryHandle(v.iHandle) : AIStack::Handle();
    if (!oHandle.pPointer) return "h:none";
    // The kind has to be checked before the cast below: the pointer carries no type of its own,
    // and a table or HUD component read as an Object would give a meaningless ID.
    if (oHandle.iKind != AIStack::kHandleObject) return "h";
    char a[16];
    // Eight hex digits and the terminator fit the 16 bytes. Hex() in the fixture uses the same
    // format, so a test can write the expected text as "o:" + Hex(p).
    snprintf(a, sizeof(a), "%08x", (unsigned)static_cast<const Object*>(oHandle.pPointer)->GetID());
    return std::string("o:") + a;
}

// Common end of all recording handlers. The delivery is stored before the hook runs, so when a
// hook sends a nested immediate event the outer one still comes first: "ProbeAI.onEvent() |
// Bank.onEvent()".
int Receive(const char* pModel, const char* pHandler, int n, const QelX::AIVariable* p)
{
    std::string s;
    // The separator goes before each argument but the first, so the number 1 and true become "n:1
    // b:1". The text is made now because the arguments are only at hand during the call.
    for (int i = 0; i < n; i++) s += (i ? " " : "") + ArgumentText(p[i]);
    Deliveries().push_back({pModel, pHandler, s});
    // A copy is run, not the shared hook itself, so a hook that is replaced or cleared while it
    // runs does not destroy the function being executed.
    const Hook f = TheHook();
    if (f) f(pModel, n, p);
    return 0;
}

} // namespace

// The main test model. Both event handlers pass their arguments to Receive, and its three static
// tables name the states, handlers and variables the tests look up as text.
class ProbeAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
    int OnEvent(int n, const QelX::AIVariable* p, QelX::AIVariable*)
    {
        return Receive("ProbeAI", "onEvent", n, p);
    }
    int OnOther(int n, const QelX::AIVariable* p, QelX::AIVariable*)
    {
        return Receive("ProbeAI", "onOther", n, p);
    }
    // Stands in for all three procedures of both states, so a state change adds nothing to the
    // recorded deliveries.
    int Nothing(int, const QelX::AIVariable*, QelX::AIVariable*) { return 0; }
};
// The entry with an empty name ends the table; the handler and variable tables end the same way.
// New entries must go before it.
const QelX::StateMapEntry ProbeAI::kStateMap[] = {
    {"Idle", QELX_NATIVE_PROC(ProbeAI, Nothing), QELX_NATIVE_PROC(ProbeAI, Nothing),
     QELX_NATIVE_PROC(ProbeAI, Nothing)},
    {"Busy", QELX_NATIVE_PROC(ProbeAI, Nothing), QELX_NATIVE_PROC(ProbeAI, Nothing),
     QELX_NATIVE_PROC(ProbeAI, Nothing)},
    {"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry ProbeAI::kHandlerMap[] = {{"onEvent", QELX_NATIVE_PROC(ProbeAI, OnEvent)},
                                                      {"onOther", QELX_NATIVE_PROC(ProbeAI, OnOther)},
                                                      {"", nullptr}};
// One variable for each type. The tests use them, in this order, as number, string, boolean,
// table, object, hash table and XML document.
const QelX::VariableMapEntry ProbeAI::kVariableMap[] = {
    {"nCount", 1}, {"sName", 2}, {"bOn", 3}, {"tList", 4}, {"oTarget", 5}, {"hMap", 6}, {"xDoc", 7}, {"", 0}};
// Registers the model under its class name, the name the tests pass to the bindings.
QELX_REGISTER_NATIVE_AI_MODEL(ProbeAI);

// Registered under a name with a folder part, which a class name cannot
// spell.
class MenusBankAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
    // The only handler of this model. The tests rely on there being no onOther here when they ask
    // for a handler that a present model lacks.
    int OnEvent(int n, const QelX::AIVariable* p, QelX::AIVariable*)
    {
        return Receive("Bank", "onEvent", n, p);
    }
};
// A model without states: the table holds nothing but its end entry.
const QelX::StateMapEntry MenusBankAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry MenusBankAI::kHandlerMap[] = {{"onEvent", QELX_NATIVE_PROC(MenusBankAI, OnEvent)},
                                                          {"", nullptr}};
const QelX::VariableMapEntry MenusBankAI::kVariableMap[] = {{"nLevel", 1}, {"sTitle", 2}, {"bShown", 3},
                                                            {"tRows", 4},  {"oOwner", 5}, {"hCache", 6},
                                                            {"xPage", 7},  {"", 0}};
namespace
{
// The nothrow form returns null when memory runs out, so no exception leaves this factory
// function.
QelX::AIModel* CreateMenusBank()
{
    return new (std::nothrow) MenusBankAI();
}
// The constructor of this namespace-scope object does the registering, so the model is known
// before a test body runs. The registration receives functions that return the tables, not the
// tables themselves.
const struct MenusBankRegistration
{
    MenusBankRegistration()
    {
        RegisterStaticallyLinkedNativeAIModel(
            &CreateMenusBank, [] { return MenusBankAI::kStateMap; }, [] { return MenusBankAI::kHandlerMap; },
            [] { return MenusBankAI::kVariableMap; }, "Menus/Bank");
    }
} oMenusBankRegistration;

// Each test starts with both models loaded but attached to nothing, and with one runtime object
// that has no AI yet. Tests attach models with Add or through the binding itself.
class ObjectAITest : public ScriptBindingTest
{
protected:
    void SetUp() override
    {
        ScriptBindingTest::SetUp();
        // Deliveries and hook are shared by the whole process; what an earlier test left would
        // otherwise show up in this test's expected text.
        Deliveries().clear();
        TheHook() = nullptr;
        for (const char* pName : {"ProbeAI", "Menus/Bank"})
        {
            // The fixture keeps the returned pointer in aModels, and TearDown gives it back with a
            // Release after taking the resource out of the factory.
            AIModel* p =
                static_cast<AIModel*>(Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
                    Resource::kTypeAIModel, String(pName)));
            // A null model ends SetUp here, before it can reach aModels, so TearDown has no null
            // pointer to release.
            ASSERT_NE(nullptr, p);
            // A failure here is recorded but does not stop SetUp, so the model still enters the
            // list and is released in TearDown.
            EXPECT_TRUE(p->ResolveNativeDependencies()) << pName;
            aModels.push_back(p);
        }
        pObject = NewRuntime();
        // Messages reach it while it is not active.
        pObject->AddFlags(Object::kFlagAIWhileInactive);
    }
    void TearDown() override
    {
        // The test body has already returned, so whatever its hook captured by reference is gone.
        // Clearing it first means that no handler run during the clean-up can touch those locals.
        TheHook() = nullptr;
        // The objects' instances hold the models.
        for (uint32 i : aRuntime) pGame->DestroyRuntimeObject(i, false, true);
        // Emptied so that the clean-up that follows does not go over destroyed IDs a second time.
        // The list of owned objects below is emptied for the same reason.
        aRuntime.clear();
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        for (AIModel* p : aModels)
        {
            // The factory call still takes the pointer, so the fixture's own reference is released
            // only after it.
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        ScriptBindingTest::TearDown();
    }

    // Adds the model through the binding.
    void Add(Object* p, const char* pModel)
    {
        // The bindings are called from inside Run, where the test model is the running caller.
        // That matters here, since a model's folder affects how the names it passes are looked up.
        Calls().Run(
            [&] {
                EXPECT_EQ("b:1", Show(Call(Slot::object_addAIModel, {H(p), ScriptText(pModel)}, 1)));
            });
    }
    AIInstance* InstanceOf(Object* p, const char* pShortName)
    {
        // Takes the short name, "Bank" for "Menus/Bank". Null stands both for an object without a
        // controller and for a model it does not run, so tests can compare with nullptr in either
        // case.
        return p->GetAIController() ? p->GetAIController()->GetAIInstance(ConstString(pShortName)) : nullptr;
    }
    std::string Delivered() const
    {
        std::string s;
        // Two deliveries read "ProbeAI.onEvent() | Bank.onEvent()", in order of arrival. With no
        // delivery the text is empty, which the tests use to show that nothing came.
        for (const Received& r : Deliveries())
            s += (s.empty() ? "" : " | ") + r.sModel + "." + r.sHandler + "(" + r.sArguments + ")";
        return s;
    }
    static std::string Hex(const Object* p)
    {
        char a[16];
        snprintf(a, sizeof(a), "%08x", (unsigned)p->GetID());
        return a;
    }
    MessageManager& Messages() { return *pGame->GetMessageManager(); }

    std::vector<AIModel*> aModels;
    Object* pObject = nullptr;
    // Collects what the engine logs, so that tests can count a message and notice one that is
    // missing or given twice.
    GameSupport::GameLog oLog;
};

} // namespace

//------------------------------------------------------------------------------
// Models
//------------------------------------------------------------------------------
TEST_F(ObjectAITest, ModelsAreAddedOnceFoundByShortNameAndRemovedByWholeName)
{
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pObject);
            EXPECT_EQ("n:0", Show(Call(Slot::object_getAIModelCount, {o}, 1))) << "no AI yet";
            // The second pass adds models the object already has. The binding still answers true,
            // but the count below stays at 2.
            for (int i = 0; i < 2; i++)
            {
                EXPECT_EQ("b:1", Show(Call(Slot::object_addAIModel, {o, ScriptText("ProbeAI")}, 1)));
                EXPECT_EQ("b:1", Show(Call(Slot::object_addAIModel, {o, ScriptText("Menus/Bank")}, 1)));
            }
            EXPECT_EQ("n:2", Show(Call(Slot::object_getAIModelCount, {o}, 1))) << "each once";
            EXPECT_EQ("b:0", Show(Call(Slot::object_addAIModel, {o, ScriptText("Missing")}, 1)));
            EXPECT_EQ("s:ProbeAI", Show(Call(Slot::object_getAIModelNameAt, {o, ScriptNumber(0)}, 1)));
            EXPECT_EQ("s:Menus/Bank", Show(Call(Slot::object_getAIModelNameAt, {o, ScriptNumber(1)}, 1)));
            // Index 2 is one past the last model and gives an empty string, not nil.
            EXPECT_EQ("s:", Show(Call(Slot::object_getAIModelNameAt, {o, ScriptNumber(2)}, 1)));

            // The short name finds; the whole name does not.
            const struct
            {
                // "bank" shows that the lookup minds upper and lower case; "Menus/Bank" shows that
                // the folder part is not accepted here.
                const char* pModel;
                bool bHas;
            } aNames[] = {
                {"ProbeAI", true}, {"Bank", true}, {"Menus/Bank", false}, {"bank", false}, {"", false}};
            for (const auto& n : aNames)
                EXPECT_EQ(n.bHas ? "b:1" : "b:0",
                          Show(Call(Slot::object_hasAIModel, {o, ScriptText(n.pModel)}, 1)))
                    << n.pModel;
            EXPECT_EQ("b:1", Show(Call(Slot::object_hasAIEventHandler,
                                       {o, ScriptText("Bank"), ScriptText("onEvent")}, 1)));
            // Here the model is present but lacks the handler, while "Other" below is no model of
            // this object. Both cases answer false.
            EXPECT_EQ("b:0", Show(Call(Slot::object_hasAIEventHandler,
                                       {o, ScriptText("Bank"), ScriptText("onOther")}, 1)));
            EXPECT_EQ("b:1", Show(Call(Slot::object_hasAIEventHandler,
                                       {o, ScriptText("ProbeAI"), ScriptText("onOther")}, 1)));
            EXPECT_EQ("b:0", Show(Call(Slot::object_hasAIEventHandler,
                                       {o, ScriptText("Other"), ScriptText("onEvent")}, 1)));

            // States: none, then the one the instance is in.
            EXPECT_EQ("s:", Show(Call(Slot::object_getAIState, {o, ScriptText("ProbeAI")}, 1)));
            AIInstance* p = InstanceOf(pObject, "ProbeAI");
            uint32 iBusy = 0;
            // The index is looked up by name, so the test does not depend on the order of the
            // state table. A failed search must stop here, or index 0 would be set as if it were
            // "Busy".
            ASSERT_TRUE(p->GetModel()->GetStates().SearchIndex(String("Busy"), iBusy));
            p->SetCurrentState((int32)iBusy);
            EXPECT_EQ("s:Busy", Show(Call(Slot::object_getAIState, {o, ScriptText("ProbeAI")}, 1)));
            EXPECT_EQ("s:", Show(Call(Slot::object_getAIState, {o, ScriptText("Other")}, 1)));

            // Removal takes the whole resource name.
            Call0(Slot::object_removeAIModel, {o, ScriptText("Bank")});
            EXPECT_EQ("n:2", Show(Call(Slot::object_getAIModelCount, {o}, 1)));
            Call0(Slot::object_removeAIModel, {o, ScriptText("Menus/Bank")});
            EXPECT_EQ("n:1", Show(Call(Slot::object_getAIModelCount, {o}, 1)));
            EXPECT_EQ("b:0", Show(Call(Slot::object_hasAIModel, {o, ScriptText("Bank")}, 1)));
        });
    // Exactly one message, from the one failed addAIModel. The lookups of absent names above do
    // not try to load them.
    EXPECT_EQ(1, oLog.CountContaining("Cannot load Resource 'Missing'"))
        << "the factory says what it could not load";
}

TEST_F(ObjectAITest, AModelWithAFolderAddsModelsOfItsFolder)
{
    // Menus/Bank's handler adds "Bank" to another object: the name it gives
    // is looked up under its own folder, so it finds Menus/Bank.
    Object* pOther = NewRuntime();
    Add(pObject, "Menus/Bank");
    // The adding has to happen in a hook, because the folder comes from the model whose handler is
    // running. Called straight from Run, the test model would be the caller.
    TheHook() = [&](const std::string&, int, const QelX::AIVariable*)
    {
        EXPECT_EQ("b:1", Show(Call(Slot::object_addAIModel, {H(pOther), ScriptText("Bank")}, 1)));
        // The loaded "ProbeAI" is not used as a fallback: from this handler the name means
        // "Menus/ProbeAI" only.
        EXPECT_EQ("b:0", Show(Call(Slot::object_addAIModel, {H(pOther), ScriptText("ProbeAI")}, 1)))
            << "Menus/ProbeAI does not exist";
    };
    Calls().Run(
        [&] {
            Call0(Slot::object_sendEventImmediate, {H(pObject), ScriptText("Bank"), ScriptText("onEvent")});
        });
    // Checks the result from outside the hook, so the test also fails if the handler never ran and
    // its expectations were skipped.
    ASSERT_NE(nullptr, InstanceOf(pOther, "Bank"));
    EXPECT_STREQ("Menus/Bank", InstanceOf(pOther, "Bank")->GetModel()->GetName().GetBuffer());
}

TEST_F(ObjectAITest, NoRunningInstanceIsRemovedFromUnderItsCall)
{
    // The model whose code runs cannot remove itself; nor can a model that
    // it called through an immediate event remove it. Once nothing of it
    // runs, the removal goes through.
    Object* pOther = NewRuntime();
    Add(pObject, "ProbeAI");
    Add(pOther, "Menus/Bank");
    int iReturned = 0;
    TheHook() = [&](const std::string& sModel, int, const QelX::AIVariable*)
    {
        // Both models share the one hook, so it branches on the label. The chain is test model,
        // ProbeAI, Bank, and the innermost handler then tries to remove ProbeAI, which is still
        // waiting for its call to return.
        if (sModel == "ProbeAI")
        {
            Call0(Slot::object_removeAIModel, {H(pObject), ScriptText("ProbeAI")});
            EXPECT_NE(nullptr, InstanceOf(pObject, "ProbeAI")) << "itself";
            Call0(Slot::object_sendEventImmediate, {H(pOther), ScriptText("Bank"), ScriptText("onEvent")});
            EXPECT_NE(nullptr, InstanceOf(pObject, "ProbeAI")) << "by the model it called";
            // Reached only when the nested call has come back into this handler; the count is
            // checked after the run.
            iReturned++;
        }
        else
        {
            Call0(Slot::object_removeAIModel, {H(pObject), ScriptText("ProbeAI")});
        }
    };
    Calls().Run(
        [&]
        {
            Call0(Slot::object_sendEventImmediate,
                  {H(pObject), ScriptText("ProbeAI"), ScriptText("onEvent")});
            // The test model running this call is refused too.
            Call0(Slot::object_removeAIModel, {H(Calls().GetOwner()), ScriptText("ScriptCallsAI")});
            // The count is the evidence here, as removeAIModel is called without results and
            // reports no refusal to its caller.
            EXPECT_EQ(1u, Calls().GetOwner()->GetAIController()->GetAIInstanceCount());
        });
    EXPECT_EQ(1, iReturned);
    EXPECT_EQ("ProbeAI.onEvent() | Bank.onEvent()", Delivered());
    TheHook() = nullptr;
    // The same removal as inside the handler, but now no ProbeAI code is on the call chain, so the
    // instance goes.
    Calls().Run([&] { Call0(Slot::object_removeAIModel, {H(pObject), ScriptText("ProbeAI")}); });
    EXPECT_EQ(nullptr, InstanceOf(pObject, "ProbeAI"));
}

//------------------------------------------------------------------------------
// Variables
//------------------------------------------------------------------------------
TEST_F(ObjectAITest, VariablesReadByTypeAndContainersAreTheVariablesOwn)
{
    Add(pObject, "ProbeAI");
    AIInstance* p = InstanceOf(pObject, "ProbeAI");
    ASSERT_NE(nullptr, p);
    // Reaches the variables directly in the instance, past the bindings, so each side can be
    // checked against the other.
    auto V = [&](const char* pName) { return p->GetVariable(ConstString(pName)); };
    V("nCount")->SetNumberValue(2.5f);
    // The size counts the terminator: four letters and the closing zero make 5.
    V("sName")->SetStringValue("ride", 5);
    V("bOn")->SetBooleanValue(true);
    V("oTarget")->SetObjectValue(pObject);
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pObject), m = ScriptText("ProbeAI");
            auto Get = [&](const char* pName) {
                return Call(Slot::object_getAIVariable, {o, m, ScriptText(pName)}, 1)[0];
            };
            EXPECT_EQ("n:2.5", Show(Get("nCount")));
            EXPECT_EQ("s:ride", Show(Get("sName")));
            EXPECT_EQ("b:1", Show(Get("bOn")));
            // ArgumentText is used because it shows the object's ID, which proves that the handle
            // leads to this very object.
            EXPECT_EQ("o:" + Hex(pObject), ArgumentText(Get("oTarget")));
            // An unknown variable and, below, an unknown model both read as nil, so a caller
            // cannot tell the two apart.
            EXPECT_EQ("nil", Show(Get("nothing")));
            EXPECT_EQ("nil", Show(Call(Slot::object_getAIVariable,
                                       {o, ScriptText("Other"), ScriptText("nCount")}, 1)[0]));

            // Containers: handles of their kinds onto the variable's own, so a
            // write through one shows in the variable, and the reverse.
            AIStack* pStack = pGame->GetAIStack();
            const ScriptValue t = Get("tList"), h = Get("hMap"), x = Get("xDoc");
            auto* pList =
                static_cast<AIVariableArray*>(pStack->GetTemporaryHandlePointer(t, AIStack::kHandleTable));
            auto* pMap = static_cast<AIVariableHashTable*>(
                pStack->GetTemporaryHandlePointer(h, AIStack::kHandleHashTable));
            auto* pDoc =
                static_cast<XMLObject*>(pStack->GetTemporaryHandlePointer(x, AIStack::kHandleXMLObject));
            // Equal addresses prove that the handle leads to the variable's own container. A copy
            // with equal contents would fail here.
            EXPECT_EQ(V("tList")->GetTableValue(), pList);
            EXPECT_EQ(V("hMap")->GetHashTableValue(), pMap);
            EXPECT_EQ(V("xDoc")->GetXMLObjectValue(), pDoc);
            // The writes below go through these pointers, so a null one must end the check before
            // that.
            ASSERT_TRUE(pList && pMap && pDoc);
            AIVariable oItem;
            oItem.SetNumberValue(7.0f);
            pList->Add(oItem);
            pMap->Add(String("key"), oItem);
            EXPECT_EQ(1u, V("tList")->GetTableValue()->GetCount());
            EXPECT_NE(nullptr, V("hMap")->GetHashTableValue()->Get(String("key")));
            V("tList")->GetTableValue()->Add(oItem);
            EXPECT_EQ(2u, pList->GetCount()) << "a later write to the variable shows through the handle";

            // An object variable whose object has gone reads nil.
            V("oTarget")->SetObjectValue(0, 0x7FFFFFF0u);
            EXPECT_EQ("nil", Show(Get("oTarget")));
        });
}

TEST_F(ObjectAITest, SetAIVariableStoresOnlyWhatFitsTheVariablesType)
{
    Add(pObject, "ProbeAI");
    AIInstance* pInstance = InstanceOf(pObject, "ProbeAI");
    Object* pOther = NewRuntime();
    // These containers live until the end of the test, so their addresses can be compared with
    // those of the stored ones after the run.
    AIVariableArray aList;
    AIVariable oOne;
    oOne.SetNumberValue(1.0f);
    aList.Add(oOne);
    AIVariableHashTable oMap;
    oMap.Add(String("k"), oOne);
    XMLObject oDoc;
    // Stands behind the HUD handle, where only the handle's kind counts. A binding has to refuse
    // it by kind, as the pointer leads to a plain int.
    int iNotAContainer = 0;
    Calls().Run(
        [&]
        {
            const ScriptValue oTable = Calls().HandleTo(AIStack::kHandleTable, &aList),
                              oHash = Calls().HandleTo(AIStack::kHandleHashTable, &oMap),
                              oXML = Calls().HandleTo(AIStack::kHandleXMLObject, &oDoc),
                              oHUD = Calls().HandleTo(AIStack::kHandleHUDComponent, &iNotAContainer),
                              oThing = H(pOther);
            struct Case
            {
                const char* pVariable;
                ScriptValue oValue;
                bool bStored;
                std::string sAfter; // the variable read back, when stored
            };
            // Number variables take text only if all of it is a number, blanks around it allowed:
            // " 3.5 " is stored, "12abc" is not. String variables take numbers, booleans take
            // booleans alone, and containers need a handle of their own kind. Nil empties an
            // object variable but is refused by number and string; ScriptHandle(0) does not count
            // as nil.
            const Case aCases[] = {
                {"nCount", ScriptNumber(4), true, "n:4"},
                {"nCount", ScriptText(" 3.5 "), true, "n:3.5"},
                {"nCount", ScriptText("3e2"), true, "n:300"},
                {"nCount", ScriptText("12abc"), false, ""},
                {"nCount", ScriptBoolean(true), false, ""},
                {"nCount", ScriptNil(), false, ""},
                {"nCount", oTable, false, ""},
                {"sName", ScriptText("menu"), true, "s:menu"},
                {"sName", ScriptNumber(2), true, "s:2"},
                {"sName", ScriptBoolean(false), false, ""},
                {"sName", ScriptNil(), false, ""},
                {"bOn", ScriptBoolean(true), true, "b:1"},
                {"bOn", ScriptNumber(1), false, ""},
                {"bOn", ScriptText("true"), false, ""},
                {"tList", oTable, true, "h"},
                {"tList", oHash, false, ""},
                {"tList", oThing, false, ""},
                {"oTarget", oThing, true, "o:" + Hex(pOther)},
                {"oTarget", oHUD, false, ""},
                {"oTarget", ScriptNil(), true, "nil"},
                {"oTarget", ScriptHandle(0), false, ""},
                {"hMap", oHash, true, "h"},
                {"hMap", oTable, false, ""},
                {"xDoc", oXML, true, "h"},
                {"xDoc", oHUD, false, ""},
                {"missing", ScriptNumber(1), false, ""},
            };
            for (const Case& c : aCases)
            {
                const ScriptValue o = H(pObject), m = ScriptText("ProbeAI"), n = ScriptText(c.pVariable);
                // Read before each attempt because a refused write must leave the old value. After
                // "3e2" nCount is 300, and the refused "12abc" that follows must still read
                // "n:300". Each case thus starts from what the earlier ones stored.
                const std::string sBefore = ArgumentText(Call(Slot::object_getAIVariable, {o, m, n}, 1)[0]);
                EXPECT_EQ(c.bStored ? "b:1" : "b:0",
                          Show(Call(Slot::object_setAIVariable, {o, m, n, c.oValue}, 1)))
                    << c.pVariable << " with " << Show(c.oValue);
                const std::string sAfter = ArgumentText(Call(Slot::object_getAIVariable, {o, m, n}, 1)[0]);
                EXPECT_EQ(c.bStored ? c.sAfter : sBefore, sAfter)
                    << c.pVariable << " with " << Show(c.oValue);
            }
            EXPECT_EQ(
                "b:0",
                Show(Call(Slot::object_setAIVariable,
                          {H(pObject), ScriptText("Other"), ScriptText("nCount"), ScriptNumber(1)}, 1)));
        });
    // Containers are stored as copies of their own.
    auto V = [&](const char* pName) { return pInstance->GetVariable(ConstString(pName)); };
    ASSERT_NE(nullptr, V("tList")->GetTableValue());
    // The addresses must differ, since the variable may outlive the container it was given; the
    // count below shows that the contents came along.
    EXPECT_NE(&aList, V("tList")->GetTableValue());
    EXPECT_EQ(1u, V("tList")->GetTableValue()->GetCount());
    EXPECT_NE(&oMap, V("hMap")->GetHashTableValue());
    EXPECT_NE(nullptr, V("hMap")->GetHashTableValue()->Get(String("k")));
    EXPECT_NE(&oDoc, V("xDoc")->GetXMLObjectValue());
}

//------------------------------------------------------------------------------
// Events
//------------------------------------------------------------------------------
TEST_F(ObjectAITest, QueuedEventsArriveAtTheFlushWithTheirArgumentsConverted)
{
    Add(pObject, "ProbeAI");
    int iNotAnObject = 0;
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pObject);
            ScriptValue oPointer;
            // A native pointer is neither a plain value nor a handle, so it reaches the branch for
            // unsupported arguments.
            QelX::SetNativePointerValue(oPointer, &iNotAnObject);
            // The object, model and handler take the first three places, and the nine values after
            // them are the event's arguments. The two unsupported ones stand before the final 2,
            // so that number shows whether later arguments move up.
            const ScriptValue aIn[] = {o,
                                       ScriptText("ProbeAI"),
                                       ScriptText("onEvent"),
                                       ScriptNumber(1),
                                       ScriptBoolean(true),
                                       ScriptText("a"),
                                       ScriptNil(),
                                       o,
                                       Calls().HandleTo(AIStack::kHandleHUDComponent, &iNotAnObject),
                                       ScriptHandle(0),
                                       oPointer,
                                       ScriptNumber(2)};
            // The count is that of the whole array, 3 leading values and 9 arguments. The call
            // gives no results, so the result pointer may be null.
            EXPECT_EQ(0, QelX::CallNativeAPISlot(Slot::object_sendEvent, 12, aIn, nullptr));
            // Queued only: nothing arrives before the flush.
            EXPECT_EQ("", Delivered());
            // Without a resolving object nothing is queued.
            EXPECT_EQ(0, QelX::CallNativeAPISlot(Slot::object_sendEvent, 3,
                                                 std::vector<ScriptValue>{ScriptNil(), aIn[1], aIn[2]}.data(),
                                                 nullptr));
        });
    // One warning for the HUD handle and one, with another text, for the native pointer.
    // ScriptHandle(0) causes neither, as it goes through as nil.
    EXPECT_EQ(1, oLog.Count(
                     "E5 object.sendEvent ( ) : Unsupported handle argument type : only use object handles"));
    EXPECT_EQ(
        1, oLog.Count("E5 object.sendEvent ( ) : Unsupported argument : please contact support (because it "
                      "should be)"));
    Messages().FlushAIMessages();
    // The HUD handle and the native pointer are dropped, the others shift
    // left; nil and the handle that does not resolve arrive as no object.
    EXPECT_EQ("ProbeAI.onEvent(n:1 b:1 s:a nil o:" + Hex(pObject) + " nil n:2)", Delivered());

    // Lost when the object neither is active nor takes AI while inactive.
    Deliveries().clear();
    pObject->RemoveFlags(Object::kFlagAIWhileInactive);
    pObject->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
    Calls().Run(
        [&] {
            Call0(Slot::object_sendEvent, {H(pObject), ScriptText("ProbeAI"), ScriptText("onEvent")});
        });
    // The sending itself raises no complaint; only after this flush is it certain that the event
    // was not delivered.
    Messages().FlushAIMessages();
    EXPECT_EQ("", Delivered());
}

TEST_F(ObjectAITest, PostedEventsArriveOnceTheirDelayHasRunOut)
{
    Add(pObject, "ProbeAI");
    int iTimer = 0;
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pObject);
            // The delay comes right after the object, before the model name, so each later
            // argument sits one place further on than in sendEvent.
            Call0(Slot::object_postEvent,
                  {o, ScriptNumber(0.5f), ScriptText("ProbeAI"), ScriptText("onEvent"), ScriptText("late")});
            Call0(Slot::object_postEvent, {o, ScriptNumber(0), ScriptText("ProbeAI"), ScriptText("onOther")});
            // The timer handle is dropped with a warning but the event is kept, so it arrives
            // looking just like the one posted above without arguments.
            Call0(Slot::object_postEvent, {o, ScriptNumber(0), ScriptText("ProbeAI"), ScriptText("onOther"),
                                           Calls().HandleTo(AIStack::kHandleHUDTimer, &iTimer)});
        });
    EXPECT_EQ(1, oLog.Count("E5 Unsupported handle argument type : only use object handles")) << "no prefix";
    Messages().FlushAIMessages();
    EXPECT_EQ("", Delivered()) << "delayed messages wait for time to pass";
    // 0.3 is past the two delays of 0 but short of 0.5, so only the onOther events are delivered.
    Messages().UpdateAIPendingMessages(0.3f);
    Messages().FlushAIMessages();
    EXPECT_EQ("ProbeAI.onOther() | ProbeAI.onOther()", Delivered());
    Deliveries().clear();
    // The steps add up to 0.6, which is past the delay of 0.5, and the late event arrives with its
    // argument intact.
    Messages().UpdateAIPendingMessages(0.3f);
    Messages().FlushAIMessages();
    EXPECT_EQ("ProbeAI.onEvent(s:late)", Delivered());
}

// Queued events follow the immediate rule: of 70 arguments the first 64
// arrive, with one warning each. A delay that is no number, or below 0, is
// a delay of 0: the event arrives at the next update and leaves the queue.
TEST_F(ObjectAITest, QueuedEventsPassTheFirst64AndADelayThatIsNoNumberIsNone)
{
    Add(pObject, "ProbeAI");
    std::string sExpected;
    // Gives "n:0 n:1" and so on up to "n:63", the text of the first 64 arguments.
    for (int i = 0; i < 64; i++) sExpected += (i ? " n:" : "n:") + std::to_string(i);
    Calls().Run(
        [&]
        {
            // Sends the same 70 arguments through both bindings. The posted form differs only in
            // the delay of 0 placed after the object.
            for (bool bPosted : {false, true})
            {
                std::vector<ScriptValue> aIn = {H(pObject)};
                if (bPosted) aIn.push_back(ScriptNumber(0));
                aIn.push_back(ScriptText("ProbeAI"));
                aIn.push_back(ScriptText("onEvent"));
                for (int i = 0; i < 70; i++) aIn.push_back(ScriptNumber((float)i));
                QelX::CallNativeAPISlot(bPosted ? Slot::object_postEvent : Slot::object_sendEvent, (int)aIn.size(),
                                        aIn.data(), nullptr);
            }
        });
    // The posted event needs time to pass even with a delay of 0; the sent one needs only the
    // flush. After both calls there are two deliveries.
    Messages().UpdateAIPendingMessages(0.1f);
    Messages().FlushAIMessages();
    ASSERT_EQ(2u, Deliveries().size());
    for (const auto& d : Deliveries()) EXPECT_EQ(sExpected, d.sArguments);
    EXPECT_EQ(2, oLog.CountContaining("Too many arguments"));

    Deliveries().clear();
    Calls().Run(
        [&]
        {
            // NaN compares false with every number, so a delay kept as NaN might never count as
            // run out. Minus five and minus infinity cover the values below 0.
            for (float fDelay : {std::nanf(""), -5.0f, -INFINITY})
                Call0(Slot::object_postEvent, {H(pObject), ScriptNumber(fDelay), ScriptText("ProbeAI"),
                                               ScriptText("onOther")});
        });
    Messages().UpdateAIPendingMessages(0.01f);
    Messages().FlushAIMessages();
    EXPECT_EQ("ProbeAI.onOther() | ProbeAI.onOther() | ProbeAI.onOther()", Delivered());
    // Three deliveries alone would not prove that the entries were taken out; an event left in the
    // queue could arrive again later.
    EXPECT_EQ(0u, Messages().GetDelayedQueue().GetSize());
}

TEST_F(ObjectAITest, AnImmediateEventRunsBeforeTheBindingReturns)
{
    // The handler sets a variable that the caller reads right after; the
    // object need not be active nor the instance enabled.
    Add(pObject, "ProbeAI");
    pObject->RemoveFlags(Object::kFlagAIWhileInactive);
    pObject->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
    // Stores the number of arguments received. The event below carries five (1, false, "b", nil
    // and the object), so the caller reads "n:5" straight after the call.
    TheHook() = [&](const std::string&, int n, const QelX::AIVariable*)
    {
        Call(Slot::object_setAIVariable,
             {H(pObject), ScriptText("ProbeAI"), ScriptText("nCount"), ScriptNumber((float)n)}, 1);
    };
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pObject);
            Call0(Slot::object_sendEventImmediate,
                  {o, ScriptText("ProbeAI"), ScriptText("onEvent"), ScriptNumber(1), ScriptBoolean(false),
                   ScriptText("b"), ScriptNil(), o});
            EXPECT_EQ("n:5", Show(Call(Slot::object_getAIVariable,
                                       {o, ScriptText("ProbeAI"), ScriptText("nCount")}, 1)));
            // A model the object does not run: nothing is called.
            Call0(Slot::object_sendEventImmediate, {o, ScriptText("Bank"), ScriptText("onEvent")});
            // A queued event to the same inactive object is lost.
            Call0(Slot::object_sendEvent, {o, ScriptText("ProbeAI"), ScriptText("onOther")});
        });
    // Gives the queued onOther its chance to arrive. The text below holds the immediate event
    // alone, so neither the queued one nor the one for the absent Bank was delivered.
    Messages().FlushAIMessages();
    EXPECT_EQ("ProbeAI.onEvent(n:1 b:0 s:b nil o:" + Hex(pObject) + ")", Delivered());

    // Nor does it wait for the instance to be enabled.
    Deliveries().clear();
    InstanceOf(pObject, "ProbeAI")->Enable(false);
    Calls().Run(
        [&] {
            Call0(Slot::object_sendEventImmediate,
                  {H(pObject), ScriptText("ProbeAI"), ScriptText("onOther")});
        });
    // No flush comes before this check: the handler has already run when the binding returns.
    EXPECT_EQ("ProbeAI.onOther()", Delivered());
}

TEST_F(ObjectAITest, ImmediateEventsKeepTheirOwnArgumentsAndPassAtMost64)
{
    // ProbeAI gets 70 numbers: the first 64 go, with one warning. On its
    // way it sends Bank an event of its own; its arguments are the same
    // afterwards.
    Object* pOther = NewRuntime();
    Add(pObject, "ProbeAI");
    Add(pOther, "Menus/Bank");
    std::string sBefore, sAfter;
    TheHook() = [&](const std::string& sModel, int n, const QelX::AIVariable* p)
    {
        // Bank's delivery runs the same hook; returning here keeps it from sending yet another
        // event.
        if (sModel != "ProbeAI") return;
        // Reads the arguments anew on each call. If the nested event used the same storage, the
        // second text would show its "other", -1 and true.
        auto Text = [&]
        {
            std::string s;
            for (int i = 0; i < n; i++) s += ArgumentText(p[i]) + " ";
            return s;
        };
        sBefore = Text();
        Call0(Slot::object_sendEventImmediate, {H(pOther), ScriptText("Bank"), ScriptText("onEvent"),
                                                ScriptText("other"), ScriptNumber(-1), ScriptBoolean(true)});
        sAfter = Text();
    };
    // The first place is filled inside Run, where the object's handle is made; nil only holds it
    // until then.
    std::vector<ScriptValue> aIn = {ScriptNil(), ScriptText("ProbeAI"), ScriptText("onEvent")};
    for (int i = 0; i < 70; i++) aIn.push_back(ScriptNumber((float)i));
    Calls().Run(
        [&]
        {
            aIn[0] = H(pObject);
            EXPECT_EQ(0, QelX::CallNativeAPISlot(Slot::object_sendEventImmediate, (int)aIn.size(), aIn.data(),
                                                 nullptr));
        });
    ASSERT_EQ(2u, Deliveries().size());
    // Bank comes second because Receive records ProbeAI's delivery before running the hook that
    // sends this event.
    EXPECT_EQ("Bank.onEvent(s:other n:-1 b:1)", Deliveries()[1].sModel + "." + Deliveries()[1].sHandler +
                                                    "(" + Deliveries()[1].sArguments + ")");
    std::string sExpected;
    // A space follows every number, the last included, to match the text built in the hook.
    for (int i = 0; i < 64; i++) sExpected += "n:" + std::to_string(i) + " ";
    EXPECT_EQ(sExpected, sBefore);
    EXPECT_EQ(sBefore, sAfter) << "the nested event left its caller's arguments alone";
    EXPECT_EQ(1, oLog.CountContaining("object.sendEventImmediate : more than 64 event arguments"));
}

TEST_F(ObjectAITest, ImmediateEventsNestedTooDeepAreRefusedAndEveryCallerReturns)
{
    // A handler that sends itself an immediate event without end: the chain
    // stops at the limit with an error, and every level returns.
    Add(pObject, "ProbeAI");
    // iDepth counts the handlers now open, iDeepest the most that were open at once, and iReturned
    // those that finished. Equal values of the last two show that no level was abandoned.
    int iDepth = 0, iDeepest = 0, iReturned = 0;
    TheHook() = [&](const std::string&, int, const QelX::AIVariable*)
    {
        iDepth++;
        iDeepest = std::max(iDeepest, iDepth);
        // At the limit this call returns without running the handler again, which ends the chain
        // and lets each level count itself back down.
        Call0(Slot::object_sendEventImmediate, {H(pObject), ScriptText("ProbeAI"), ScriptText("onEvent")});
        iDepth--;
        iReturned++;
    };
    Calls().Run(
        [&] {
            Call0(Slot::object_sendEventImmediate,
                  {H(pObject), ScriptText("ProbeAI"), ScriptText("onEvent")});
        });
    EXPECT_EQ((int)AIEventArguments::kMaxImmediateDepth, iDeepest);
    EXPECT_EQ(iDeepest, iReturned);
    // The count must be back at zero, or later immediate events would start part of the way to the
    // limit and be refused too early.
    EXPECT_EQ(0u, AIEventArguments::GetImmediateDepth());
    // Only the innermost call is refused, so there is one message and not one for each level.
    EXPECT_EQ(1, oLog.Count("E5 object.sendEventImmediate : immediate events nested more than " +
                            std::to_string(AIEventArguments::kMaxImmediateDepth) +
                            " deep, 'onEvent' not called"));
}

//------------------------------------------------------------------------------
// Failure results
//------------------------------------------------------------------------------
TEST_F(ObjectAITest, WithoutAIOrAnObjectTheBindingsGiveTheirDefaults)
{
    Object* pPlain = NewRuntime();
    Calls().Run(
        [&]
        {
            // Four ways to have no AI to work on: an object without a controller, nil, a handle
            // that resolves to nothing, and text where a handle belongs. Each must give the same
            // defaults.
            for (const ScriptValue& o : {H(pPlain), ScriptNil(), ScriptHandle(0), ScriptText("ProbeAI")})
            {
                const ScriptValue m = ScriptText("ProbeAI"), n = ScriptText("nCount");
                EXPECT_EQ("n:0", Show(Call(Slot::object_getAIModelCount, {o}, 1)));
                EXPECT_EQ("s:", Show(Call(Slot::object_getAIModelNameAt, {o, ScriptNumber(0)}, 1)));
                EXPECT_EQ("b:0", Show(Call(Slot::object_hasAIModel, {o, m}, 1)));
                EXPECT_EQ("s:", Show(Call(Slot::object_getAIState, {o, m}, 1)));
                EXPECT_EQ("b:0",
                          Show(Call(Slot::object_hasAIEventHandler, {o, m, ScriptText("onEvent")}, 1)));
                EXPECT_EQ("nil", Show(Call(Slot::object_getAIVariable, {o, m, n}, 1)));
                EXPECT_EQ("b:0", Show(Call(Slot::object_setAIVariable, {o, m, n, ScriptNumber(1)}, 1)));
                // These two give no result to check. That they did nothing shows after the run,
                // where no delivery and no error may have been recorded.
                Call0(Slot::object_removeAIModel, {o, m});
                Call0(Slot::object_sendEventImmediate, {o, m, ScriptText("onEvent")});
            }
            // addAIModel gives an object without AI its controller; a handle
            // that does not resolve gives false.
            EXPECT_EQ("b:0", Show(Call(Slot::object_addAIModel, {ScriptNil(), ScriptText("ProbeAI")}, 1)));
            // Comes after the loop because it gives pPlain a controller, and the loop needs the
            // object without one.
            EXPECT_EQ("b:1", Show(Call(Slot::object_addAIModel, {H(pPlain), ScriptText("ProbeAI")}, 1)));
        });
    EXPECT_TRUE(pPlain->HasFlags(Object::kFlagHasAIController));
    EXPECT_EQ("", Delivered());
    EXPECT_EQ(0, oLog.CountContaining("E5")) << "nothing logged on the failure paths";
}
