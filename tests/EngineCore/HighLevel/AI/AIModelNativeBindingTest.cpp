// Binding AI model resources to the compiled classes registered under their
// names.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Which compiled procedure ran last.
int iLastRun = 0;

// Each procedure ignores its arguments and returns a number of its own, so the value that comes
// back through a bound pointer tells which procedure the slot holds. A slot filled with the wrong
// procedure shows as a wrong number, not as a crash.
class BindingTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    int Enter(int, const QelX::AIVariable*, QelX::AIVariable*) { return iLastRun = 1; }
    int Loop(int, const QelX::AIVariable*, QelX::AIVariable*) { return iLastRun = 2; }
    int Leave(int, const QelX::AIVariable*, QelX::AIVariable*) { return iLastRun = 3; }
    int OnEnterFrame(int, const QelX::AIVariable*, QelX::AIVariable*) { return iLastRun = 4; }
    int OnShowShip(int, const QelX::AIVariable*, QelX::AIVariable*) { return iLastRun = 5; }
};

#define BINDING_PROC(m) QELX_NATIVE_PROC(BindingTestAI, m)
// Playing stands before Idle on purpose of the order check: the first test expects the keys as
// Idle, Playing, so a table that merely kept the order of these rows would fail. AfterBroken is a
// complete row, so its absence can only come from the walk having ended at Broken.
const QelX::StateMapEntry BindingTestAI::kStateMap[] = {
    {"Playing", BINDING_PROC(Enter), BINDING_PROC(Loop), BINDING_PROC(Leave)},
    {"Idle", BINDING_PROC(Enter), BINDING_PROC(Loop), BINDING_PROC(Leave)},
    // No onLoop: the walk ends here, and the row after it is not bound.
    {"Broken", BINDING_PROC(Enter), nullptr, BINDING_PROC(Leave)},
    {"AfterBroken", BINDING_PROC(Enter), BINDING_PROC(Loop), BINDING_PROC(Leave)},
    {"", nullptr, nullptr, nullptr}};
// One name is an engine event and one is not, which gives both outcomes of the custom flag that
// binding sets.
const QelX::HandlerMapEntry BindingTestAI::kHandlerMap[] = {
    {"onEnterFrame", BINDING_PROC(OnEnterFrame)}, {"onShowShip", BINDING_PROC(OnShowShip)}, {"", nullptr}};
// Codes 1 to 7 are types the binder knows and 9 is not. nAfterEnd is a valid row behind the end
// row, so finding it in a model would mean that the walk ran past the end.
const QelX::VariableMapEntry BindingTestAI::kVariableMap[] = {
    {"nSpeed", 1}, {"sTitle", 2}, {"bOn", 3}, {"tItems", 4}, {"hObject", 5}, {"htByName", 6}, {"xDoc", 7},
    {"vOdd", 9}, {"", 0}, {"nAfterEnd", 1}};

// Two registrations under one name: the first is the one bound.
class FirstTwinAI : public QelX::AIModel
{
public:
    int OnInit(int, const QelX::AIVariable*, QelX::AIVariable*) { return iLastRun = 10; }
};
class SecondTwinAI : public QelX::AIModel
{
public:
    int OnInit(int, const QelX::AIVariable*, QelX::AIVariable*) { return iLastRun = 20; }
};
// Even a class without states needs the end row, since the tables carry no length. The same goes
// for the variable table below.
const QelX::StateMapEntry kNoStates[] = {{"", nullptr, nullptr, nullptr}};
const QelX::VariableMapEntry kNoVariables[] = {{"", 0}};
const QelX::HandlerMapEntry kFirstTwinHandlers[] = {{"onInit", QELX_NATIVE_PROC(FirstTwinAI, OnInit)}, {"", nullptr}};
const QelX::HandlerMapEntry kSecondTwinHandlers[] = {{"onInit", QELX_NATIVE_PROC(SecondTwinAI, OnInit)},
                                                     {"", nullptr}};
// Hands over a new object that the caller must delete; the last test does so through a unique_ptr.
QelX::AIModel* CreateFirstTwin()
{
    return new FirstTwinAI();
}
QelX::AIModel* CreateSecondTwin()
{
    return new SecondTwinAI();
}
const QelX::StateMapEntry* GetNoStates()
{
    return kNoStates;
}
const QelX::VariableMapEntry* GetNoVariables()
{
    return kNoVariables;
}
const QelX::HandlerMapEntry* GetFirstTwinHandlers()
{
    return kFirstTwinHandlers;
}
const QelX::HandlerMapEntry* GetSecondTwinHandlers()
{
    return kSecondTwinHandlers;
}
// The constructor runs during static initialization, before any test starts. The order of its two
// calls is what the last test relies on: swapping them would make SecondTwinAI the first
// registration, and the bound onInit would return 20 where 10 is expected.
struct TwinRegistration
{
    TwinRegistration()
    {
        RegisterStaticallyLinkedNativeAIModel(&CreateFirstTwin, &GetNoStates, &GetFirstTwinHandlers, &GetNoVariables,
                                              "TwinAI");
        RegisterStaticallyLinkedNativeAIModel(&CreateSecondTwin, &GetNoStates, &GetSecondTwinHandlers,
                                              &GetNoVariables, "TwinAI");
    }
} oTwinRegistration;

// A model is reference counted, so the smart pointer gives its reference back with Release and
// does not delete the object.
struct ModelReleaser
{
    void operator()(AIModel* p) const { p->Release(); }
};
typedef std::unique_ptr<AIModel, ModelReleaser> ModelPtr;

// The reference from Create passes to the returned pointer. The check is an EXPECT because the
// ASSERT macros return without a value, which does not compile in a function that returns one. The
// name must be set before ResolveNativeDependencies, which looks the class up by it.
ModelPtr NewModel(const char* pName)
{
    AIModel* p = nullptr;
    EXPECT_TRUE(AIModel::Create(&p));
    p->SetName(String(pName));
    return ModelPtr(p);
}

// The untyped pointer is the address of a stored pointer to member, not of the function itself: a
// pointer to member cannot be converted to void*, so it is read through one more step. The
// instance must be of the class the procedure belongs to, or the call is undefined. Null arguments
// will do, as the procedures here read none.
int RunProc(QelX::AIModel* pInstance, void* pProc)
{
    const QelX::AINativeProc& rProc = *static_cast<const QelX::AINativeProc*>(pProc);
    return (pInstance->*rProc)(0, nullptr, nullptr);
}

// Lists the keys by index, so a comparison checks the order of the table as well as its contents.
std::vector<std::string> Keys(const StringHashTable<AIState, 11>& o)
{
    std::vector<std::string> a;
    for (uint32 i = 0; i < o.GetCount(); i++) a.push_back(o.GetKeyAt(i).GetBuffer());
    return a;
}

} // namespace

QELX_REGISTER_NATIVE_AI_MODEL(BindingTestAI);

TEST(AIModelNativeBinding, AnEmptyModelGetsEveryStateHandlerAndVariableOfItsClass)
{
    ModelPtr pModel = NewModel("BindingTestAI");
    ASSERT_TRUE(pModel->ResolveNativeDependencies());
    ASSERT_NE(nullptr, pModel->GetCreateInstanceProcedure());
    // The model keeps the create procedure as an untyped pointer, so it has to be cast back to its
    // exact type before the call. The instance belongs to the test, not to the model, and is
    // deleted when the test ends.
    std::unique_ptr<QelX::AIModel> pInstance(
        reinterpret_cast<QelX::AICreateInstanceProc>(pModel->GetCreateInstanceProcedure())());
    ASSERT_NE(nullptr, pInstance);

    // States up to the row that lacks a procedure; the table stays sorted.
    EXPECT_EQ((std::vector<std::string>{"Idle", "Playing"}), Keys(pModel->GetStates()));
    AIState* pPlaying = pModel->GetStates().Get(String("Playing"));
    ASSERT_NE(nullptr, pPlaying);
    // All three slots are run because the map row fills them side by side; 1, 2, 3 shows that none
    // were swapped.
    EXPECT_EQ(1, RunProc(pInstance.get(), pPlaying->pOnEnterNative));
    EXPECT_EQ(2, RunProc(pInstance.get(), pPlaying->pOnLoopNative));
    EXPECT_EQ(3, RunProc(pInstance.get(), pPlaying->pOnLeaveNative));
    EXPECT_EQ(0, pPlaying->iFlags);

    // Handlers: an engine event is not custom, any other name is.
    AIHandler* pFrame = pModel->GetHandler(String("onEnterFrame"));
    AIHandler* pShip = pModel->GetHandler(String("onShowShip"));
    ASSERT_TRUE(pFrame && pShip);
    EXPECT_FALSE(pFrame->IsCustom());
    EXPECT_TRUE(pShip->IsCustom());
    EXPECT_EQ(5, RunProc(pInstance.get(), pShip->pNative));

    // Variables with the declared types; an unknown type code keeps the new
    // template's number, and the end row stops the walk.
    struct Case
    {
        const char* pName;
        uint8 iType;
    };
    const Case aVariables[] = {{"nSpeed", 1}, {"sTitle", 2}, {"bOn", 3},  {"tItems", 4},
                               {"hObject", 5}, {"htByName", 6}, {"xDoc", 7}, {"vOdd", 1}};
    // The map has ten rows; the end row and nAfterEnd do not count, which leaves eight.
    EXPECT_EQ(8u, pModel->GetVariables().GetCount());
    for (const Case& c : aVariables)
    {
        const AIVariableTemplate* p = pModel->GetVariables().Get(String(c.pName));
        ASSERT_NE(nullptr, p) << c.pName;
        EXPECT_EQ(c.iType, p->oInitValue.GetType()) << c.pName;
    }
    // The type code alone is not enough for a table variable: binding must also have created the
    // table behind it.
    EXPECT_NE(nullptr, pModel->GetVariables().Get(String("tItems"))->oInitValue.GetTableValue());
    EXPECT_EQ(nullptr, pModel->GetVariables().Get(String("nAfterEnd")));
}

TEST(AIModelNativeBinding, WhatTheFileDeclaresIsKeptWhereTheClassAgrees)
{
    ModelPtr pModel = NewModel("BindingTestAI");
    // As loaded: onEnterFrame marked custom, onShowShip not, a number 5 kept
    // as a number, a number declared a string, a state of the file only.
    pModel->AddHandler(String("onEnterFrame"))->SetAsCustom(true);
    pModel->AddHandler(String("onShowShip"))->SetAsEmpty(true);
    AIVariableTemplate oFive;
    // One template serves both variables. The class declares nSpeed as type 1, a number, so the 5
    // stays; it declares sTitle as type 2, so that variable has to change to a string.
    oFive.oInitValue.SetNumberValue(5.0f);
    pModel->GetVariables().Add(String("nSpeed"), oFive);
    pModel->GetVariables().Add(String("sTitle"), oFive);
    pModel->GetStates().Add(String("FileOnly"), AIState());

    ASSERT_TRUE(pModel->ResolveNativeDependencies());
    EXPECT_FALSE(pModel->GetHandler(String("onEnterFrame"))->IsCustom());
    EXPECT_TRUE(pModel->GetHandler(String("onShowShip"))->IsCustom());
    // Correcting the custom flag must not disturb the other flags of the handler, here the empty
    // mark set above.
    EXPECT_TRUE(pModel->GetHandler(String("onShowShip"))->IsEmpty());
    EXPECT_EQ(5.0f, pModel->GetVariables().Get(String("nSpeed"))->oInitValue.GetNumberValue());
    const AIVariable& oTitle = pModel->GetVariables().Get(String("sTitle"))->oInitValue;
    EXPECT_EQ(AIVariable::kTypeString, oTitle.GetType());
    EXPECT_STREQ("", oTitle.GetStringValue());
    const AIState* pFileOnly = pModel->GetStates().Get(String("FileOnly"));
    ASSERT_NE(nullptr, pFileOnly);
    // The class has no such state, so the entry stays in the table with no procedure bound.
    EXPECT_EQ(nullptr, pFileOnly->pOnLoopNative);
}

TEST(AIModelNativeBinding, AnUnknownNameBindsNothingAndTheFirstOfTwoRegistrationsWins)
{
    ModelPtr pUnknown = NewModel("NoCompiledClassAI");
    // The handler gives a failed lookup something to damage: afterwards it must still be the only
    // one and still have no procedure.
    pUnknown->AddHandler(String("onInit"));
    EXPECT_FALSE(pUnknown->ResolveNativeDependencies());
    EXPECT_EQ(nullptr, pUnknown->GetCreateInstanceProcedure());
    EXPECT_EQ(1u, pUnknown->GetHandlers().GetCount());
    EXPECT_EQ(nullptr, pUnknown->GetHandler(String("onInit"))->pNative);

    // The name compares exactly.
    EXPECT_FALSE(NewModel("bindingTestAI")->ResolveNativeDependencies());
    // One character more than a registered name must also fail, so a match on the beginning is not
    // enough.
    EXPECT_FALSE(NewModel("BindingTestAI2")->ResolveNativeDependencies());

    ModelPtr pTwin = NewModel("TwinAI");
    ASSERT_TRUE(pTwin->ResolveNativeDependencies());
    std::unique_ptr<QelX::AIModel> pInstance(
        reinterpret_cast<QelX::AICreateInstanceProc>(pTwin->GetCreateInstanceProcedure())());
    EXPECT_EQ(10, RunProc(pInstance.get(), pTwin->GetHandler(String("onInit"))->pNative));
}
