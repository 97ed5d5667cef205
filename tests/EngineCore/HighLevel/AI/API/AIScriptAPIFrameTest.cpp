// The binding frame, through small bindings written with it: how inputs
// read, how results are written, and which handles resolve, the handles made
// inside real AI calls of compiled test models on a real game.
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using Value = QelX::AIVariable;

namespace
{

//------------------------------------------------------------------------------
// Test bindings
//------------------------------------------------------------------------------

// What the last binding read, for values a result cannot carry exactly.
uint32 iReadIndex = 0;
int32 iReadSigned = 0;
// Kept as packed bytes, so a test can compare the colour itself and not just the floats that
// ColorOf writes back.
GFXColor cReadColor;

int NumberOf(int, const Value* pIn, Value* pOut)
{
    // The writer's own count is returned, so a caller checks both the value and that exactly one
    // result was reported.
    return WriteNumber(pOut[0], ReadNumber(pIn[0]));
}

// Reports no result and leaves its output unnamed, so a caller may pass null for it. Both readings
// go to the globals because 4294967295 has no exact float: as a number result it would come back
// as 4294967296.
int IndexOf(int, const Value* pIn, Value*)
{
    iReadIndex = ReadIndex(pIn[0]);
    iReadSigned = ReadSignedInteger(pIn[0]);
    return 0;
}

int BooleanOf(int, const Value* pIn, Value* pOut)
{
    return WriteBoolean(pOut[0], ReadBoolean(pIn[0]));
}

int StringOf(int, const Value* pIn, Value* pOut)
{
    // The address goes from the reader to the writer unchanged, so a null address from ReadString
    // reaches WriteString as null.
    return WriteString(pOut[0], ReadString(pIn[0]));
}

// As a colour setter and getter in one: packs red, green and blue with an
// opaque alpha, and answers the colour results.
int ColorOf(int, const Value* pIn, Value* pOut)
{
    // Reads three inputs from pIn and writes three results to pOut, so both arrays need at least
    // three entries. The results are written from the packed colour, so they show what the
    // rounding to bytes did.
    cReadColor = ReadColor(pIn);
    return WriteColor(pOut, cReadColor);
}

int TypeCodes(int n, const Value* pIn, Value* pOut)
{
    // Positions count from 1, hence i + 1 for the entry at index i. The output needs room for n
    // results, one for each input.
    for (int i = 0; i < n; i++) WriteNumber(pOut[i], (float)__AI_API_ARGUMENT_GET_TYPE_QelX(pIn, i + 1));
    return n;
}

int FullNameOf(int, const Value* pIn, Value* pOut)
{
    // WriteString copies the characters into the string pool, so the result does not depend on the
    // String built for this one expression.
    return WriteString(pOut[0], AIScriptAPIBuildFullResourceName(String(ReadString(pIn[0]))).GetBuffer());
}

// Object handles: one made for an object given by the test, and two readers
// with the failure results of a getter (three neutral numbers) and of a
// boolean query.
Object* pHandedObject = nullptr;

// Takes no input: the object comes from pHandedObject, which a test sets before it makes the call.
// The handle goes into the table of the current game's AI stack, so it is good for the running
// outermost call.
int HandleOfObject(int, const Value*, Value* pOut)
{
    return WriteHandle(pOut[0], AIStack::kHandleObject, pHandedObject);
}

int ObjectPosition(int, const Value* pIn, Value* pOut)
{
    const Object* pObject = ResolveObject(pIn[0]);
    // Failure writes as many results as success, three, so a script that takes three values gets
    // three in both cases.
    if (!pObject) return WriteNeutralResults(pOut, Neutral::Number, Neutral::Number, Neutral::Number);
    // The first two numbers are fixed markers that differ from the neutral 0. The third is the
    // object's ID, so a test can tell which object the handle led to and not merely that one was
    // found.
    return WriteNumbers(pOut, 1.0f, 2.0f, (float)pObject->GetID());
}

int IsLight(int, const Value* pIn, Value* pOut)
{
    // An object without the light part comes back as null, just like a bad handle, so both answer
    // false.
    return WriteBoolean(pOut[0], ResolveObjectWithPart(pIn[0], Object::kTypeLight) != nullptr);
}

//------------------------------------------------------------------------------
// Compiled test models whose handler runs the test's hook
//------------------------------------------------------------------------------

std::function<void()> fHook;

// A model with one handler, onRun, which runs whatever function the test has put into fHook. This
// lets a test body execute inside a real AI call, where temporary handles and the running model's
// name are in force. The state and variable maps hold nothing but their closing entry.
class FrameTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    int OnRun(int, const QelX::AIVariable*, QelX::AIVariable*)
    {
        // A copy runs: a nested call replaces the hook meanwhile.
        const std::function<void()> f = fHook;
        // The hook is empty unless ScriptBindingFrame::Call has set it; the handler then does
        // nothing.
        if (f) f();
        return 0;
    }
};

const QelX::StateMapEntry FrameTestAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
// The name must stay the same as the one ScriptBindingFrame::Call passes to CallHandler, or the
// hook would not run.
const QelX::HandlerMapEntry FrameTestAI::kHandlerMap[] = {{"onRun", QELX_NATIVE_PROC(FrameTestAI, OnRun)},
                                                          {"", nullptr}};
const QelX::VariableMapEntry FrameTestAI::kVariableMap[] = {{"", 0}};

} // namespace

// The macro supplies the FrameTestAI__ functions that MenusRegistration hands on below, so it has
// to come before that struct.
QELX_REGISTER_NATIVE_AI_MODEL(FrameTestAI);

namespace
{

// The same class under a name in the folder "Menus".
struct MenusRegistration
{
    // Runs while the program's static objects are built, so the second name is registered before a
    // test body asks for it.
    MenusRegistration()
    {
        // The four functions are those of FrameTestAI, so an instance under this name runs the
        // same OnRun and the same hook. Only the folder in the name differs, which is what the
        // resource name test needs.
        RegisterStaticallyLinkedNativeAIModel(&FrameTestAI__CreateInstance, &FrameTestAI__GetStateMap,
                                              &FrameTestAI__GetHandlerMap, &FrameTestAI__GetVariableMap,
                                              "Menus/FrameMenuAI");
    }
} oMenusRegistration;

// Makes the test's game the kernel's current one, so that handle results have an AI stack to go
// to, and keeps the models that the tests create until TearDown.
class ScriptBindingFrame : public QelTest::GameSupport::OneGameTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the next line already uses pGame.
        OneGameTest::SetUp();
        Kernel::GetInstance()->SetCurrentGame(pGame);
        fHook = nullptr;
    }
    void TearDown() override
    {
        fHook = nullptr;
        // The pointer is a global and would otherwise still name an object of this test's game
        // when the next test starts.
        pHandedObject = nullptr;
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        // Gives back the reference that each model got from AIModel::Create, before the base class
        // takes down the game.
        for (AIModel* p : aModels) p->Release();
        aModels.clear();
        OneGameTest::TearDown();
    }

    // An instance of the named compiled model on a new runtime object.
    AIInstance* NewInstance(const char* pModelName, Object** ppOwner = nullptr)
    {
        AIModel* pModel = nullptr;
        AIModel::Create(&pModel);
        // The name selects the compiled model, so it must be set before the native dependencies
        // are resolved.
        pModel->SetName(String(pModelName));
        // A failure here is recorded but does not stop the function, so callers still check the
        // returned instance where they need it.
        EXPECT_TRUE(pModel->ResolveNativeDependencies());
        aModels.push_back(pModel);
        Object* pOwner = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        // The controller has to exist before the last line, which calls AddAIInstance through it.
        pOwner->CreateAIController();
        if (ppOwner) *ppOwner = pOwner;
        return pOwner->GetAIController()->AddAIInstance(pModel);
    }
    // One outermost AI call of the instance running the body.
    void Call(AIInstance* p, std::function<void()> fBody)
    {
        // The body is stored globally because OnRun receives nothing from the test. CallHandler
        // runs it before returning, so a body may capture the caller's locals by reference.
        fHook = std::move(fBody);
        EXPECT_TRUE(p->CallHandler("onRun", 0, nullptr));
        // After a nested Call the outer body is gone from the hook as well. That does no harm,
        // because OnRun is already running the outer body from its own copy.
        fHook = nullptr;
    }

    // One entry, and one reference to give back, for each call of NewInstance.
    std::vector<AIModel*> aModels;
};

// Null is a valid argument: the cases use it for a text value that reads as the number 0 and as an
// empty text.
Value Text(const char* p)
{
    Value v;
    v.SetStringValue(p);
    return v;
}

Value Number(float f)
{
    return Value(f);
}

// Takes a raw number that no AI stack has given out, so cases can offer handle values that were
// not made by WriteHandle.
Value Handle(uint32 i)
{
    Value v;
    v.SetHandleValue(i);
    return v;
}

} // namespace

//------------------------------------------------------------------------------
// Inputs
//------------------------------------------------------------------------------
TEST(ScriptBindingInputs, NumbersFromNumbersAndWholeTexts)
{
    // A text counts only if all of it is a number: "12abc" gives 0 and not 12, while surrounding
    // spaces, hexadecimal and exponents are accepted, so "0x10" is 16 and "3e2" is 300. Booleans,
    // nil and handles are not converted: true gives 0, not 1.
    const struct
    {
        Value oIn;
        float fExpected;
    } aCases[] = {
        {Text("12abc"), 0.0f}, {Text(" 12 "), 12.0f}, {Text(""), 0.0f},       {Text("0x10"), 16.0f},
        {Text("3e2"), 300.0f}, {Text(nullptr), 0.0f}, {Number(-2.5f), -2.5f}, {Value(true), 0.0f},
        {Value(), 0.0f},       {Handle(1), 0.0f},
    };
    for (const auto& c : aCases)
    {
        Value oOut;
        EXPECT_EQ(1, NumberOf(1, &c.oIn, &oOut));
        // The result is a number even where the input was not one, so a script can calculate with
        // it directly.
        EXPECT_EQ(Value::kTypeNumber, oOut.iType);
        EXPECT_EQ(c.fExpected, oOut.fNumber)
            << (c.oIn.iType == Value::kTypeString && c.oIn.pString ? c.oIn.pString : "(not a text)");
    }
}

TEST(ScriptBindingInputs, IndexesTruncateAndSaturate)
{
    // Fractions are cut towards zero: -3.7 gives -3 as a signed integer, and 0 as an index because
    // an index stops at 0. 5e9 is beyond both ranges and gives their largest values. NaN gives 0.
    // The smallest int32 is written as a difference because 2147483648 itself does not fit an int.
    const struct
    {
        Value oIn;
        uint32 iIndex;
        int32 iSigned;
    } aCases[] = {
        {Number(-3.7f), 0, -3},
        {Number(2.9f), 2, 2},
        {Number(0.5f), 0, 0},
        {Number(5e9f), 4294967295u, 2147483647},
        {Number(-5e9f), 0, -2147483647 - 1},
        {Number(std::nanf("")), 0, 0},
        {Text("7.9"), 7, 7},
        {Value(), 0, 0},
    };
    for (const auto& c : aCases)
    {
        // Null is fine for the output here, since IndexOf writes no result.
        EXPECT_EQ(0, IndexOf(1, &c.oIn, nullptr));
        EXPECT_EQ(c.iIndex, iReadIndex) << c.oIn.GetNumberValue();
        EXPECT_EQ(c.iSigned, iReadSigned) << c.oIn.GetNumberValue();
    }
}

TEST(ScriptBindingInputs, MaskBitNumbersKeepTheLowEightBitsAndStopAtSixteen)
{
    // The number becomes an index first, then keeps its low eight bits, and anything from 16 up
    // answers -1. So 259 = 256 + 3 gives 3, and 300 = 256 + 44 gives 44 and then -1. The order
    // shows at -1: it saturates to 0 before the masking, where wrapping would have made it 255 and
    // the answer -1.
    const struct
    {
        Value oIn;
        int iBit;
    } aCases[] = {
        {Number(3.0f), 3},  {Number(15.9f), 15}, {Number(16.0f), -1}, {Number(255.0f), -1},
        {Number(259.0f), 3}, {Number(300.0f), -1}, {Number(-1.0f), 0},  {Value(), 0},
    };
    for (const auto& c : aCases) EXPECT_EQ(c.iBit, ReadMaskBitNumber(c.oIn)) << c.oIn.GetNumberValue();
}

TEST(ScriptBindingInputs, BooleansAreFalseOnlyForNilAndFalse)
{
    // Zero, an empty text and handle 0 all count as true; the value's type decides, not its
    // content, except for a boolean itself.
    const struct
    {
        Value oIn;
        bool bExpected;
    } aCases[] = {
        {Number(0.0f), true},  {Value(), false},    {Text(""), true},
        {Value(false), false}, {Value(true), true}, {Handle(0), true},
    };
    for (const auto& c : aCases)
    {
        Value oOut;
        // Leaves old bytes in the value on purpose: 5.0f is 0x40A00000, so its upper bytes would
        // survive if the writer set just the boolean's byte.
        oOut.SetNumberValue(5.0f);
        EXPECT_EQ(1, BooleanOf(1, &c.oIn, &oOut));
        // The whole value word is cleared before the byte is set.
        Value oExpected;
        oExpected.SetBooleanValue(c.bExpected);
        // Compares the raw bytes, because a comparison through the boolean accessor would not
        // notice leftovers beside it.
        EXPECT_EQ(0, memcmp(&oExpected, &oOut, sizeof(oOut))) << (int)c.oIn.iType;
    }
}

TEST(ScriptBindingInputs, StringsFromTextsAndNumbersCopiedIntoThePool)
{
    const char* pText = "level one";
    // Numbers are formatted with few digits and an exponent when large, so 100000000 reads as
    // "1e+08". A text with a null address becomes a real empty text, but nil and booleans, which
    // have no text form here, give a null address.
    const struct
    {
        Value oIn;
        const char* pExpected; // null: a null address
    } aCases[] = {
        {Number(1.5f), "1.5"},      {Number(100000000.0f), "1e+08"},
        {Text(pText), "level one"}, {Text(nullptr), ""},
        {Value(), nullptr},         {Value(true), nullptr},
    };
    for (const auto& c : aCases)
    {
        Value oOut;
        EXPECT_EQ(1, StringOf(1, &c.oIn, &oOut));
        // Stops the test on a wrong type, because the lines below read pString, which has a
        // meaning only for a text.
        ASSERT_EQ(Value::kTypeString, oOut.iType);
        if (!c.pExpected)
        {
            EXPECT_EQ(nullptr, oOut.pString);
            EXPECT_STREQ("", oOut.GetStringValue()) << "readers take a null address as empty";
            continue;
        }
        ASSERT_NE(nullptr, oOut.pString);
        EXPECT_STREQ(c.pExpected, oOut.pString);
        // Checks the address as well as the characters: an equal text alone would not show whether
        // it was copied.
        EXPECT_TRUE(oOut.pString >= Value::pStringPool &&
                    oOut.pString < Value::pStringPool + Value::iStringPoolSize)
            << "a copy in the string pool";
    }
}

TEST(ScriptBindingInputs, ColoursSaturateEachComponentAndReadBackAsBytes)
{
    // Components are clamped to 0..1, scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so
    // 127, 0.999 gives 254.745 and so 254. Values above 1 give 255; negative values and NaN give
    // 0.
    const struct
    {
        float a[3];
        uint8 aBytes[3];
    } aCases[] = {
        {{1.0f, 0.5f, 2.0f}, {255, 127, 255}},
        {{200.0f, 0.0f, 0.0f}, {255, 0, 0}},
        {{-1.0f, std::nanf(""), 0.999f}, {0, 0, 254}},
    };
    for (const auto& c : aCases)
    {
        const Value aIn[3] = {Number(c.a[0]), Number(c.a[1]), Number(c.a[2])};
        Value aOut[3];
        EXPECT_EQ(3, ColorOf(3, aIn, aOut));
        EXPECT_EQ(GFXColor::FromBytes(c.aBytes[0], c.aBytes[1], c.aBytes[2], 255), cReadColor) << c.a[0];
        // The factor is about 1/255, so a colour read back is the stored byte and not the number
        // given: 0.5 goes in, is kept as 127 and comes back as about 0.498.
        for (int i = 0; i < 3; i++) EXPECT_EQ((float)c.aBytes[i] * 0.003921569f, aOut[i].fNumber) << c.a[0];
    }
}

TEST(ScriptBindingInputs, TypeCodesOfEveryKindOfValue)
{
    // Five values are given and the last two start as nil; the lines below then give them types
    // outside the five known kinds, which must answer -1.
    Value aIn[7] = {Value(), Value(true), Number(1.0f), Text("x"), Handle(3)};
    aIn[5].SetType(0x81);
    aIn[6].SetType(7);
    Value aOut[7];
    EXPECT_EQ(7, TypeCodes(7, aIn, aOut));
    const float aExpected[7] = {0, 1, 2, 3, 4, -1, -1};
    for (int i = 0; i < 7; i++) EXPECT_EQ(aExpected[i], aOut[i].fNumber) << "position " << i + 1;
    // Positions start at 1, so 0 names no argument and answers -1 instead of reading in front of
    // the array.
    EXPECT_EQ(-1, __AI_API_ARGUMENT_GET_TYPE_QelX(aIn, 0));
}

//------------------------------------------------------------------------------
// Results
//------------------------------------------------------------------------------
TEST(ScriptBindingResults, NeutralAndNilResultsOfAFailure)
{
    Value aOut[5];
    // Marks all five entries, so that the last one shows whether a write went past the four
    // results.
    for (Value& v : aOut) v.SetNumberValue(9.0f);
    EXPECT_EQ(4,
              WriteNeutralResults(aOut, Neutral::Number, Neutral::String, Neutral::Boolean, Neutral::Handle));
    EXPECT_TRUE(aOut[0] == 0.0f);
    EXPECT_EQ(Value::kTypeString, aOut[1].iType);
    EXPECT_STREQ("", aOut[1].GetStringValue());
    EXPECT_TRUE(aOut[2] == false);
    // The neutral form of a handle is nil, not a handle with the value 0.
    EXPECT_TRUE(aOut[3].IsNil());
    EXPECT_TRUE(aOut[4] == 9.0f) << "nothing past the results";

    EXPECT_EQ(3, WriteNilResults(aOut, 3));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(aOut[i].IsNil());
    EXPECT_EQ(0, WriteNilResults(nullptr, 0)) << "no results: the array is not touched";
}

//------------------------------------------------------------------------------
// Handles, inside real AI calls
//------------------------------------------------------------------------------
TEST_F(ScriptBindingFrame, OnlyAHandleOfTheRunningCallAndOfTheRightKindResolves)
{
    Object* pOwner = nullptr;
    AIInstance* pInstance = NewInstance("FrameTestAI", &pOwner);
    ASSERT_NE(nullptr, pInstance);
    GamePlayer* pUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    ASSERT_NE(nullptr, pUser);
    HUDAction* pAction = pUser->GetHUDTree()->CreateAction("FrameTest.act");
    ASSERT_NE(nullptr, pAction);
    pHandedObject = pOwner;

    // Lives outside the first call, so that its handle can be tried again in the second call and
    // after it.
    Value oKept;
    Call(pInstance,
         [&]
         {
             AIStack* pStack = pGame->GetAIStack();
             Value oObject;
             // A failed ASSERT in this lambda leaves the lambda alone; the test goes on after
             // Call.
             ASSERT_EQ(1, HandleOfObject(0, nullptr, &oObject));
             ASSERT_TRUE(oObject.IsHandle());
             oKept = oObject;
             Value oUser, oAction;
             WriteHandle(oUser, AIStack::kHandleUser, pUser);
             WriteHandle(oAction, AIStack::kHandleHUDAction, pAction);
             // The action's handle was written last, so the next number is the first one without
             // an entry in the table.
             const uint32 iPastEnd = oAction.iHandle + 1;

             // Both the type of the value and the kind of the entry have to match: the right
             // number held as a plain number fails, and so do valid handles of a user or a HUD
             // action.
             const struct
             {
                 const char* pWhat;
                 Value oIn;
                 bool bResolves;
             } aCases[] = {
                 {"the object's handle", oObject, true},
                 {"the value 0", Handle(0), false},
                 {"one past the end", Handle(iPastEnd), false},
                 {"a number in place of a handle", Number((float)oObject.iHandle), false},
                 {"nil", Value(), false},
                 {"a user handle", oUser, false},
                 {"a HUD action handle", oAction, false},
                 {"the failure value", Handle(AIStack::kInvalidHandle), false},
             };
             for (const auto& c : aCases)
             {
                 Value aOut[4];
                 // A marker behind the three results, checked below on the failing paths as well
                 // as on the good one.
                 aOut[3].SetNumberValue(9.0f);
                 EXPECT_EQ(3, ObjectPosition(1, &c.oIn, aOut)) << c.pWhat << ": the same count on every path";
                 const float fZ = c.bResolves ? (float)pOwner->GetID() : 0.0f;
                 EXPECT_TRUE(aOut[0] == (c.bResolves ? 1.0f : 0.0f) &&
                             aOut[1] == (c.bResolves ? 2.0f : 0.0f) && aOut[2] == fZ)
                     << c.pWhat;
                 EXPECT_TRUE(aOut[3] == 9.0f) << c.pWhat;
             }
             // The object has no light part: a light binding takes it as
             // unresolved.
             Value oLight;
             IsLight(1, &oObject, &oLight);
             EXPECT_TRUE(oLight == false);

             // An immediate event runs a nested call: the outer call's
             // handle stays valid in it and after it.
             const uint32 iCount = pStack->GetTemporaryHandleCount();
             Call(pInstance,
                  [&]
                  {
                      Value aOut[3];
                      ObjectPosition(1, &oObject, aOut);
                      EXPECT_TRUE(aOut[0] == 1.0f) << "inside the nested call";
                  });
             EXPECT_EQ(iCount, pStack->GetTemporaryHandleCount()) << "the nested call cleared nothing";
             Value aOut[3];
             ObjectPosition(1, &oObject, aOut);
             EXPECT_TRUE(aOut[0] == 1.0f) << "after the nested call";
         });

    // The next outermost call: the kept value no longer resolves, although
    // the table has entries again.
    Call(pInstance,
         [&]
         {
             Value oFresh;
             // Puts an entry into the new call's table first, so that oKept is refused for its age
             // and not because the table is empty.
             HandleOfObject(0, nullptr, &oFresh);
             Value aOut[3];
             ObjectPosition(1, &oKept, aOut);
             EXPECT_TRUE(aOut[0] == 0.0f && aOut[2] == 0.0f) << "a value from an earlier call";
             ObjectPosition(1, &oFresh, aOut);
             // The fresh handle still leads to the same object, so the refusal above was about the
             // handle and not about the object.
             EXPECT_TRUE(aOut[2] == (float)pOwner->GetID());
         });

    // Outside any AI call the table is empty.
    Value aOut[3];
    ObjectPosition(1, &oKept, aOut);
    EXPECT_TRUE(aOut[0] == 0.0f);
}

TEST_F(ScriptBindingFrame, ResourceNamesTakeTheRunningModelsFolders)
{
    AIInstance* pInFolder = NewInstance("Menus/FrameMenuAI");
    AIInstance* pWithout = NewInstance("FrameTestAI");
    ASSERT_TRUE(pInFolder && pWithout);
    const Value oBank = Text("Bank");
    // Each name is copied into a std::string, since the result's own text lives in the shared
    // string pool.
    std::string sInFolder, sWithout, sNested;
    Call(pInFolder,
         [&]
         {
             Value oOut;
             FullNameOf(1, &oBank, &oOut);
             sInFolder = oOut.GetStringValue();
             // A model called from inside it runs with its own folders.
             Call(pWithout,
                  [&]
                  {
                      Value oInner;
                      FullNameOf(1, &oBank, &oInner);
                      sNested = oInner.GetStringValue();
                  });
         });
    Call(pWithout,
         [&]
         {
             Value oOut;
             FullNameOf(1, &oBank, &oOut);
             sWithout = oOut.GetStringValue();
         });
    // The folder part of "Menus/FrameMenuAI" is put in front of the name. The nested model has no
    // folder, so its result is plain "Bank" even though the outer model does have one.
    EXPECT_EQ("Menus/Bank", sInFolder);
    EXPECT_EQ("Bank", sNested);
    EXPECT_EQ("Bank", sWithout);

    Value oOut;
    FullNameOf(1, &oBank, &oOut);
    EXPECT_STREQ("Bank", oOut.GetStringValue()) << "no model running";
}

// The factory's search walks the unnamed resources of every type: a name
// reaches a resource only of the type asked for, and a refused one keeps no
// reference.
TEST_F(ScriptBindingFrame, ANamedResourceIsOnlyOfTheTypeAskedFor)
{
    Resource* pMesh = Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMesh);
    ASSERT_NE(nullptr, pMesh);
    pMesh->SetName(String("OnlyMesh"));
    // The count to return to: a search that finds the mesh but refuses it for its type must leave
    // the count at this value.
    const int32 iHeld = pMesh->GetRefCount();
    for (Resource::Type eType : {Resource::kTypeFont, Resource::kTypeTexture, Resource::kTypeAIModel,
                                 Resource::kTypeMusic, Resource::kTypePixelMap})
    {
        EXPECT_EQ(nullptr, GetScriptNamedResource(eType, "OnlyMesh")) << eType;
        // Both ways in are checked, the script one and the general one, since each could keep a
        // reference by itself.
        EXPECT_EQ(nullptr, GetResourceOfType(eType, String("OnlyMesh"))) << eType;
        EXPECT_EQ(iHeld, pMesh->GetRefCount()) << eType;
    }
    Resource* pFound = GetScriptNamedResource(Resource::kTypeMesh, "OnlyMesh");
    EXPECT_EQ(pMesh, pFound);
    // A successful search adds a reference, which is given back here; the next line gives back the
    // one from the creation. The check is needed because a failed EXPECT above does not stop the
    // test.
    if (pFound) pFound->Release();
    pMesh->Release();
}

TEST_F(ScriptBindingFrame, AHandleResultWithoutAGameIsNil)
{
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    Value oOut;
    // Starts as a number, so the nil checked below must have been written and cannot be a
    // leftover.
    oOut.SetNumberValue(1.0f);
    pHandedObject = nullptr;
    EXPECT_EQ(1, HandleOfObject(0, nullptr, &oOut));
    EXPECT_TRUE(oOut.IsNil());
}
