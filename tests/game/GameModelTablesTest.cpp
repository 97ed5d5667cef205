// The game's compiled models against the game's content: every model is
// registered, and the AI model resources of the shipped pack name exactly
// the states, handlers and variables that the game's tables give (read from
// tests/data/game/model_tables.txt), each bound to compiled code, with the
// variables' types and the initial values the game relies on.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// One variable row of the tables, kept as the file's own words; TypeName and ValueText turn the
// engine's values into the same words for comparing.
struct VariableRow
{
    std::string sType;
    std::string sInitial; // empty: any initial value
};

// What the tables give for one model. The tests compare the sizes of these lists with the engine's
// counts, so a state or handler listed twice in the file would make the counts differ.
struct ModelTables
{
    std::string sInitialState;
    std::vector<std::string> aStates;
    std::set<std::string> oEmptyStates;
    std::vector<std::string> aHandlers;
    std::map<std::string, VariableRow> oVariables;
};

// Reads the file line by line into one entry per model. A "model" row opens an entry and the rows
// after it go into that entry until the next one. If the file can't be opened, the failure is
// noted and the map comes back empty.
std::map<std::string, ModelTables> ReadModelTables()
{
    std::map<std::string, ModelTables> o;
    std::ifstream f(std::string(QEL_TEST_DATA_DIR) + "/game/model_tables.txt");
    EXPECT_TRUE(f.good());
    std::string sLine;
    ModelTables* pModel = nullptr;
    while (std::getline(f, sLine))
    {
        if (sLine.empty() || sLine[0] == '#') continue;
        std::istringstream s(sLine);
        std::string sKind, sName;
        s >> sKind >> sName;
        if (sKind == "model")
        {
            // The pointer stays good while later models are added, because a std::map doesn't move
            // its entries. A name met again goes on filling the same entry.
            pModel = &o[sName];
            std::string sWord;
            // The initial state is optional: "model X initial Y" sets Y, and a bare "model X"
            // leaves it empty.
            if (s >> sWord && sWord == "initial") s >> pModel->sInitialState;
        }
        else if (!pModel)
            ADD_FAILURE() << "a row before any model: " << sLine;
        else if (sKind == "state")
        {
            pModel->aStates.push_back(sName);
            std::string sWord;
            // A third word "empty" marks a state whose bodies may be flagged empty in the pack;
            // the name is in aStates either way.
            if (s >> sWord && sWord == "empty") pModel->oEmptyStates.insert(sName);
        }
        else if (sKind == "handler")
            pModel->aHandlers.push_back(sName);
        else if (sKind == "variable")
        {
            VariableRow r;
            // A row without a third value leaves sInitial empty, which turns the value check off.
            // Reading stops at white space, so an initial value is a single word.
            s >> r.sType >> r.sInitial;
            pModel->oVariables[sName] = r;
        }
    }
    return o;
}

// Gives the type words used in the variable rows. A type without a case of its own comes out as
// "nil".
std::string TypeName(uint8 iType)
{
    switch (iType)
    {
    case AIVariable::kTypeNumber:
        return "number";
    case AIVariable::kTypeString:
        return "string";
    case AIVariable::kTypeBoolean:
        return "boolean";
    case AIVariable::kTypeTable:
        return "table";
    case AIVariable::kTypeObject:
        return "object";
    case AIVariable::kTypeHashTable:
        return "hashtable";
    case AIVariable::kTypeXML:
        return "xml";
    default:
        return "nil";
    }
}

// Writes a value the way the tables spell it. Types other than number, boolean and string give
// empty text, so their rows can't name an initial value and still match.
std::string ValueText(const AIVariable& v)
{
    char a[32];
    switch (v.GetType())
    {
    case AIVariable::kTypeNumber:
        // "%g" drops trailing zeros and keeps six significant digits: 3.0 becomes "3" and 0.5
        // stays "0.5", so the tables must write numbers in that form.
        snprintf(a, sizeof(a), "%g", v.GetNumberValue());
        return a;
    case AIVariable::kTypeBoolean:
        return v.GetBooleanValue() ? "true" : "false";
    case AIVariable::kTypeString:
        return v.GetStringValue();
    default:
        return "";
    }
}

// Adds nothing to its base. The tests on it use the kernel without calling Init themselves, unlike
// the hand-made resource's test below.
class GameModelTables : public QelTest::SuitePackTest
{
};

} // namespace

TEST(GameModelRegistry, HoldsEveryModelOfTheGameOnce)
{
    // A multiset keeps repeats, so a model registered twice counts 2 and fails; a plain set would
    // hide it.
    std::multiset<std::string> oNames;
    for (uint32 i = 0; i < GetStaticallyLinkedNativeAIModelCount(); i++)
        oNames.insert(GetStaticallyLinkedNativeAIModelNameAt(i));
    for (const char* p : {"MainAI", "LoadAI", "HighScoresAI", "Qel_VirtualKeyboardAndroid", "CamAI"})
        EXPECT_EQ(1u, oNames.count(p)) << p;
}

TEST_F(GameModelTables, PackModelsNameExactlyTheTablesAndBindEveryFunction)
{
    const std::map<std::string, ModelTables> oExpected = ReadModelTables();
    // Stops here on a short or unread file, since the loop below would otherwise pass having
    // checked little or nothing.
    ASSERT_EQ(5u, oExpected.size());
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    for (const auto& [sName, o] : oExpected)
    {
        SCOPED_TRACE(sName);
        Resource* pResource = pFactory->GetResource(Resource::kTypeAIModel, String(sName.c_str()));
        ASSERT_NE(nullptr, pResource);
        AIModel* pModel = static_cast<AIModel*>(pResource);
        EXPECT_NE(nullptr, pModel->GetCreateInstanceProcedure()) << "bound to its compiled class";
        EXPECT_STREQ(o.sInitialState.c_str(), pModel->GetInitialState().GetBuffer());

        // The equal count together with finding each listed name rules out extra states: with
        // three names listed and found, a fourth in the pack would break the count. Handlers and
        // variables are checked the same way.
        EXPECT_EQ(o.aStates.size(), pModel->GetStates().GetCount());
        for (const std::string& s : o.aStates)
        {
            const AIState* p = pModel->GetStates().Get(String(s.c_str()));
            ASSERT_NE(nullptr, p) << "state " << s;
            // All three functions must be bound, even for a state marked empty in the tables.
            EXPECT_TRUE(p->pOnEnterNative && p->pOnLoopNative && p->pOnLeaveNative) << "state " << s;
            // The engine skips a body marked empty, compiled code or not.
            if (!o.oEmptyStates.count(s))
            {
                // A single flag of the three is enough to fail, so the state's enter, loop and
                // leave bodies must all be unflagged.
                EXPECT_EQ(0, p->iFlags & (AIState::kFlagOnEnterEmpty | AIState::kFlagOnLoopEmpty |
                                          AIState::kFlagOnLeaveEmpty))
                    << "state " << s << " has code to run";
            }
        }
        EXPECT_EQ(o.aHandlers.size(), pModel->GetHandlers().GetCount());
        for (const std::string& s : o.aHandlers)
        {
            const AIModel::Handler* p = pModel->GetHandler(String(s.c_str()));
            ASSERT_NE(nullptr, p) << "handler " << s;
            EXPECT_NE(nullptr, p->pNative) << "handler " << s;
            // Checked both ways: a valid custom name must carry the flag, and any other name must
            // not.
            EXPECT_EQ(AIModel::IsValidCustomHandlerName(String(s.c_str())),
                      (p->iFlags & AIModel::Handler::kFlagCustom) != 0)
                << "handler " << s << ": custom unless the engine raises it";
        }
        EXPECT_EQ(o.oVariables.size(), pModel->GetVariables().GetCount());
        for (const auto& [sVariable, r] : o.oVariables)
        {
            const AIVariableTemplate* p = pModel->GetVariables().Get(String(sVariable.c_str()));
            ASSERT_NE(nullptr, p) << "variable " << sVariable;
            EXPECT_EQ(r.sType, TypeName(p->oInitValue.GetType())) << "variable " << sVariable;
            if (!r.sInitial.empty())
            {
                EXPECT_EQ(r.sInitial, ValueText(p->oInitValue)) << "variable " << sVariable;
            }
        }
        // Gives back the reference that GetResource handed out for this model.
        pResource->Release();
    }
}

// CamAI is among the registered models but not in this set, so it must not be a default model of
// the user.
TEST_F(GameModelTables, TheGameRunsItsFourModelsForTheUser)
{
    Game* pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
    ASSERT_NE(nullptr, pGame);
    std::set<std::string> oNames;
    for (uint32 i = 0; i < pGame->GetDefaultPlayerAIModelCount(); i++)
        oNames.insert(pGame->GetDefaultPlayerAIModelAt(i)->GetName().GetBuffer());
    EXPECT_EQ((std::set<std::string>{"MainAI", "LoadAI", "HighScoresAI", "Qel_VirtualKeyboardAndroid"}), oNames);
    pGame->Release();
}

// A "MainAI" resource made by hand, as a content author could get it wrong:
// a state and a handler the compiled class has no code for, a variable the
// class types otherwise (and lists twice), and most of the class's names
// missing. Loaded from disk, it binds as the compiled tables say.
TEST(GameModelBinding, AHandMadeResourceTakesTheClassesNamesAndKeepsItsOwnWithoutCode)
{
    QelTest::TempTree oWork;
    // This test brings the kernel up itself and shuts it down at the end. The work path has to be
    // set before the model is saved, as the files go below it.
    Kernel* pKernel = Kernel::GetInstance();
    ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
    pKernel->SetWorkPath(String((oWork.Path() + "/").c_str()));
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    // The folder for AI models must exist before Save writes into it: the work path, then the
    // resource directory, then the directory of this type.
    std::filesystem::create_directories(oWork.Path() + "/" + pFactory->GetResourceDirectory().GetBuffer() + "/" +
                                        pFactory->GetDirectory(Resource::kTypeAIModel).GetBuffer());
    {
        // The made model is saved and released inside this block, before the same name is asked of
        // the factory below.
        AIModel* pModel = nullptr;
        ASSERT_TRUE(AIModel::Create(&pModel) && pModel);
        pModel->SetName(String("MainAI"));
        ASSERT_TRUE(pModel->GetStates().AddEmpty(String("Idle")));
        ASSERT_TRUE(pModel->GetStates().AddEmpty(String("Dancing")));
        // Index 1 is "Dancing", the second state added; "Idle" is 0. Choosing the state without
        // code shows that binding leaves the resource's choice alone.
        pModel->SetStateAsInitial(1);
        ASSERT_NE(nullptr, pModel->AddHandler(String("onSetup")));
        ASSERT_NE(nullptr, pModel->AddHandler(String("onSomethingElse")));
        AIVariableTemplate oText;
        // Text on purpose, where the class has a number, so the type found after loading tells
        // which side won.
        oText.oInitValue.SetStringValue(String("twice"));
        ASSERT_TRUE(pModel->GetVariables().Add(String("nClickTime"), oText));
        AIVariableTemplate oFlag;
        oFlag.oInitValue.SetBooleanValue(true);
        ASSERT_TRUE(pModel->GetVariables().Add(String("bAuthorsOwn"), oFlag));
        ASSERT_TRUE(pModel->Save());
        pModel->Release();
    }

    const std::map<std::string, ModelTables> oTables = ReadModelTables();
    // A reference into oTables, which therefore has to live to the end of the test. A missing
    // "MainAI" entry makes at() throw instead of giving empty tables.
    const ModelTables& oMain = oTables.at("MainAI");
    Resource* pResource = pFactory->GetResource(Resource::kTypeAIModel, String("MainAI"));
    ASSERT_NE(nullptr, pResource);
    AIModel* pModel = static_cast<AIModel*>(pResource);
    EXPECT_NE(nullptr, pModel->GetCreateInstanceProcedure());
    EXPECT_STREQ("Dancing", pModel->GetInitialState().GetBuffer()) << "the resource's own initial state";

    // Every state of the class with its code, and the resource's own state
    // without any.
    EXPECT_EQ(oMain.aStates.size() + 1, pModel->GetStates().GetCount());
    // These names include ones the resource never listed, so finding them with code shows that
    // binding adds the class's missing states.
    for (const std::string& s : oMain.aStates)
    {
        const AIState* p = pModel->GetStates().Get(String(s.c_str()));
        ASSERT_NE(nullptr, p) << s;
        EXPECT_TRUE(p->pOnEnterNative && p->pOnLoopNative && p->pOnLeaveNative) << s;
    }
    const AIState* pDancing = pModel->GetStates().Get(String("Dancing"));
    ASSERT_NE(nullptr, pDancing);
    // None of the three may be bound; the state is kept by name only.
    EXPECT_TRUE(!pDancing->pOnEnterNative && !pDancing->pOnLoopNative && !pDancing->pOnLeaveNative);

    // The one extra is "onSomethingElse"; "onSetup" is the class's own and must not be counted
    // twice.
    EXPECT_EQ(oMain.aHandlers.size() + 1, pModel->GetHandlers().GetCount());
    for (const std::string& s : oMain.aHandlers)
    {
        const AIModel::Handler* p = pModel->GetHandler(String(s.c_str()));
        ASSERT_NE(nullptr, p) << s;
        EXPECT_NE(nullptr, p->pNative) << s;
    }
    const AIModel::Handler* pElse = pModel->GetHandler(String("onSomethingElse"));
    ASSERT_NE(nullptr, pElse);
    EXPECT_EQ(nullptr, pElse->pNative);

    // The class's two rows of nClickTime leave one number; the resource's
    // own variable stays as it was made.
    EXPECT_EQ(oMain.oVariables.size() + 1, pModel->GetVariables().GetCount());
    const AIVariableTemplate* pClick = pModel->GetVariables().Get(String("nClickTime"));
    ASSERT_NE(nullptr, pClick);
    // The class's type replaces the text "twice" that was saved.
    EXPECT_EQ("number", TypeName(pClick->oInitValue.GetType()));
    const AIVariableTemplate* pOwn = pModel->GetVariables().Get(String("bAuthorsOwn"));
    ASSERT_NE(nullptr, pOwn);
    EXPECT_EQ("true", ValueText(pOwn->oInitValue));
    // The model is released while the kernel that loaded it is still up; Shutdown comes last.
    pResource->Release();
    pKernel->Shutdown();
}
