// HUD action commands 3 and 23 on a real game: events reach a compiled test
// model's handler when the game flushes its AI messages; targets that are
// gone, or no game at all, get the warning and send nothing.
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"

using namespace Torvane::EngineCore;
using QelTest::LogCapture;
using QelTest::Program;

namespace
{

// The arguments of one event, in the order they were sent.
typedef std::vector<std::string> Texts;

// Every event the model heard, its arguments as text.
std::vector<Texts>& Heard()
{
    // One list for the whole process, because the model instance is created by the engine and the
    // tests hold no pointer to it. The fixture clears it before and after each test.
    static std::vector<Texts> a;
    return a;
}

class HUDEventTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    // The prefix keeps types apart: the string "1" becomes "s:1", the number 1 "n:1", true "b:1".
    // Anything that is neither string nor boolean is read as a number and cut to an int, so 13.7
    // would show as "n:13".
    int OnHUD(int n, const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        Texts a;
        for (int i = 0; i < n; i++)
        {
            const QelX::AIVariable& v = pIn[i];
            if (v.IsString())
                a.push_back(std::string("s:") + v.GetStringValue());
            else if (v.IsBoolean())
                a.push_back(v.GetBooleanValue() ? "b:1" : "b:0");
            else
                a.push_back("n:" + std::to_string((int)v.GetNumberValue()));
        }
        Heard().push_back(a);
        return 0;
    }
};

const QelX::StateMapEntry HUDEventTestAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
// The programs below address the handler by the name in this table, onHUD; OnHUD is the method
// that implements it.
const QelX::HandlerMapEntry HUDEventTestAI::kHandlerMap[] = {
    {"onHUD", QELX_NATIVE_PROC(HUDEventTestAI, OnHUD)}, {"", nullptr}};
const QelX::VariableMapEntry HUDEventTestAI::kVariableMap[] = {{"", 0}};

} // namespace

// Stands between the two unnamed namespaces, at file scope. SetUp gives its model the same name
// before it resolves the native side.
QELX_REGISTER_NATIVE_AI_MODEL(HUDEventTestAI);

namespace
{

class HUDActionMessageTest : public QelTest::GameSupport::OneGameTest
{
protected:
    // Builds the chain an event travels: the game made current, a model tied to the class above, a
    // user with an instance of that model, and the user's HUD tree with an empty action. The model
    // must have its name before it is resolved, and be resolved before an instance is made from
    // it.
    void SetUp() override
    {
        OneGameTest::SetUp();
        Heard().clear();
        Kernel::GetInstance()->SetCurrentGame(pGame);
        AIModel::Create(&pModel);
        pModel->SetName(String("HUDEventTestAI"));
        ASSERT_TRUE(pModel->ResolveNativeDependencies());
        pUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
        ASSERT_NE(nullptr, pUser);
        ASSERT_NE(nullptr, pUser->GetAIController());
        ASSERT_NE(nullptr, pUser->GetAIController()->AddAIInstance(pModel));
        pTree = pUser->GetHUDTree();
        ASSERT_NE(nullptr, pTree);
        pAction = pTree->CreateAction("send");
        ASSERT_NE(nullptr, pAction);
    }
    // Undoes SetUp before the base class takes the game down. pModel starts as null, so the check
    // covers a fixture that never got a model.
    void TearDown() override
    {
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        if (pModel) pModel->Release();
        Heard().clear();
        OneGameTest::TearDown();
    }
    // Expects the program to finish within one frame, then delivers what it queued. A failed
    // ASSERT_TRUE leaves this helper but not the test that called it.
    void RunAndFlush()
    {
        ASSERT_TRUE(pTree->CallAction(pAction));
        pTree->RunOneFrame(0.016f);
        EXPECT_FALSE(pAction->IsRunning());
        pGame->GetMessageManager()->FlushAIMessages();
    }

    AIModel* pModel = nullptr;
    GamePlayer* pUser = nullptr;
    HUDTree* pTree = nullptr;
    HUDAction* pAction = nullptr;
};

} // namespace

TEST_F(HUDActionMessageTest, AnEventToTheUserReachesTheHandlerAtTheFlush)
{
    // Command 23 takes the target, the model name and the handler name; the four values after them
    // are the handler's arguments.
    Program(pAction)
        .Command(23)
        .Runtime(HUDAction::kRuntimeUser)
        .Text("HUDEventTestAI")
        .Text("onHUD")
        .Number(13)
        .Text("x")
        .Boolean(true)
        .Runtime(HUDAction::kRuntimeUser)
        .End();
    // Does the steps of RunAndFlush by hand, to look at Heard between the frame and the flush.
    ASSERT_TRUE(pTree->CallAction(pAction));
    pTree->RunOneFrame(0.016f);
    EXPECT_TRUE(Heard().empty()) << "delivered at the flush, not before";
    pGame->GetMessageManager()->FlushAIMessages();
    ASSERT_EQ(1u, Heard().size());
    EXPECT_EQ((Texts{"n:13", "s:x", "b:1", "b:1"}), Heard()[0]) << "a pointer arrives as whether it is set";
}

TEST_F(HUDActionMessageTest, TargetsThatAreGoneOrWrongGetTheWarningAndNothingIsSent)
{
    Object* pObject = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_NE(nullptr, pObject);
    ASSERT_TRUE(pObject->CreateAIController());
    ASSERT_NE(nullptr, pObject->GetAIController()->AddAIInstance(pModel));
    // Read now, because the object cannot be asked once it is destroyed.
    const uint32 iObjectID = pObject->GetID();

    // A live object hears its event.
    Program(pAction).Command(3).Pointer(pObject).Text("HUDEventTestAI").Text("onHUD").Number(1).End();
    RunAndFlush();
    ASSERT_EQ(1u, Heard().size());
    EXPECT_EQ((Texts{"n:1"}), Heard()[0]);

    // Once destroyed, its address is never followed.
    ASSERT_TRUE(pGame->DestroyRuntimeObject(iObjectID, false, true));
    LogCapture oLog;
    // The program is unchanged and still holds the old address of the object.
    RunAndFlush();
    // The one entry is from the live object's run above; Heard is not cleared inside this test, so
    // the count stays at 1 to the end.
    EXPECT_EQ(1u, Heard().size());
    EXPECT_TRUE(oLog.Has('W', "Could not send message to ai : \"HUDEventTestAI\""));

    // A user address given to the object command, a null target, and a
    // user of no game.
    const struct
    {
        uint8_t iCommand;
        const void* pTarget;
        const char* pModelName;
        bool bGame;
        const char* pWarning;
    } aCases[] = {
        {3, pUser, "HUDEventTestAI", true, "Could not send message to ai : \"HUDEventTestAI\""},
        {23, nullptr, nullptr, true, "Could not send message to ai : \"nil\""},
        {23, pUser, "HUDEventTestAI", false, "Could not send message to ai : \"HUDEventTestAI\""},
    };
    for (const auto& c : aCases)
    {
        // A Program appends to what the action already has; without this, the commands of the
        // previous case would run again.
        pAction->GetProgram().Empty();
        Program o(pAction);
        o.Command(c.iCommand).Pointer(c.pTarget);
        if (c.pModelName)
            o.Text(c.pModelName);
        else
            o.Text(nullptr);
        o.Text("onHUD").Number(2).Text("y").End();
        // The third case runs with no current game although its user is valid, so the missing game
        // alone must bring the warning.
        Kernel::GetInstance()->SetCurrentGame(c.bGame ? pGame : nullptr);
        LogCapture oCaseLog;
        RunAndFlush();
        Kernel::GetInstance()->SetCurrentGame(pGame);
        // With the game current again, a second flush would deliver a message that had merely been
        // left in the queue, so the count below rules that out too.
        pGame->GetMessageManager()->FlushAIMessages();
        EXPECT_TRUE(oCaseLog.Has('W', c.pWarning)) << (int)c.iCommand;
        EXPECT_EQ(1u, Heard().size()) << (int)c.iCommand;
    }
}
