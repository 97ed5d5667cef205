/*
 * Checks the variables a game hands to its players and the requests a player makes to save or load
 * them. The game keeps an initial table, which running the game copies into the default player,
 * and from then on the two tables change independently. Save and load requests go to callbacks
 * registered on the game, and their yes or no answer is recorded on the player as a result code.
 * The address and method of the current environment are kept in the kernel's network information,
 * outside the game.
 */
#include "support/ScriptValues.h"
#include "GameTestSupport.h"

#include <functional>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameTest;
using QelTest::GameSupport::OneGameTest;

using QelTest::Number;

namespace
{

// What the environment callbacks were asked, and what they answer.
struct Host
{
    // Returned by both callbacks. Tests flip it between requests to play a host that accepts or
    // refuses.
    bool bAnswer = true;
    // One list for all the callbacks, so the order across different kinds of request can be
    // checked. A variable request is written as "environment:variable".
    std::vector<std::string> aCalls;
    // Registered for saving and for loading alike, so the list shows the name and the order but
    // not which of the two was asked.
    static bool Environment(GamePlayer*, const String& sName, void* p)
    {
        Host* h = static_cast<Host*>(p);
        h->aCalls.push_back(sName.GetBuffer());
        return h->bAnswer;
    }
    static bool Variable(GamePlayer*, const String& sName, const String& sVariable, void* p)
    {
        Host* h = static_cast<Host*>(p);
        h->aCalls.push_back(std::string(sName.GetBuffer()) + ":" + sVariable.GetBuffer());
        return h->bAnswer;
    }
};

class GamePlayerEnvironmentTest : public OneGameTest
{
protected:
};

TEST_F(GamePlayerEnvironmentTest, InitialVariablesAreSortedAndCopiedToTheDefaultPlayer)
{
    pGame->SetModified(false);
    ASSERT_NE(nullptr, pGame->SetPlayerInitialEnvironmentVariable("lives", Number(3)));
    EXPECT_TRUE(pGame->IsModified());
    pGame->SetPlayerInitialEnvironmentVariable("best", Number(0));
    // Setting "lives" again replaces the 3 with 5 and adds no second entry. With "gone" removed
    // and index 99 ignored, "lives", "best" and "name" are left.
    pGame->SetPlayerInitialEnvironmentVariable("lives", Number(5));
    pGame->AddPlayerInitialEnvironmentVariable("name");
    pGame->SetPlayerInitialEnvironmentVariable("gone", Number(1));
    pGame->RemovePlayerInitialEnvironmentVariable("gone");
    pGame->RemovePlayerInitialEnvironmentVariableAt(99);
    ASSERT_EQ(3u, pGame->GetPlayerInitialEnvironmentVariableCount());
    // Index 3 is one past the end. Reading there gives an empty name and a nil variable, not an
    // error.
    EXPECT_STREQ("", pGame->GetPlayerInitialEnvironmentVariableNameAt(3).GetBuffer());
    EXPECT_EQ(AIVariable::kTypeNil, pGame->GetPlayerInitialEnvironmentVariableAt(3).GetType());
    EXPECT_EQ(5.0f, pGame->GetPlayerInitialEnvironmentVariable("lives")->GetNumberValue());

    ASSERT_TRUE(pGame->Run());
    GamePlayer* p = pGame->GetDefaultPlayer();
    EnvironmentVariableTable& o = p->GetEnvironmentVariables();
    ASSERT_EQ(3u, o.GetCount());
    // Compares the two tables position by position, so the copy must keep the names in the same
    // order as well as the types.
    for (uint32 i = 0; i < 3; i++)
    {
        EXPECT_TRUE(o.GetKeyAt(i) == pGame->GetPlayerInitialEnvironmentVariableNameAt(i));
        EXPECT_EQ(pGame->GetPlayerInitialEnvironmentVariableAt(i).GetType(), o.GetAt(i).GetType());
    }
    EXPECT_EQ(5.0f, p->GetEnvironmentVariable("lives")->GetNumberValue());
    // Changes only the player's copy: the game must still hold 5 and must not learn of "extra".
    p->SetEnvironmentVariable("lives", Number(1));
    p->SetEnvironmentVariable("extra", Number(1));
    EXPECT_EQ(5.0f, pGame->GetPlayerInitialEnvironmentVariable("lives")->GetNumberValue());
    EXPECT_EQ(nullptr, pGame->GetPlayerInitialEnvironmentVariable("extra"));

    pGame->RemoveAllPlayerInitialEnvironmentVariables();
    EXPECT_EQ(0u, pGame->GetPlayerInitialEnvironmentVariableCount());
    // The three copied variables plus "extra" remain, although the game's own table has just been
    // emptied.
    EXPECT_EQ(4u, o.GetCount());
    p->RemoveEnvironmentVariableAt(17);
    p->RemoveEnvironmentVariable("extra");
    EXPECT_EQ(3u, o.GetCount());
}

// Every operation that changes the initial table marks the game modified,
// so that an editor saves it; one that changes nothing does not.
TEST_F(GamePlayerEnvironmentTest, ChangingTheInitialVariablesModifiesTheGame)
{
    pGame->SetPlayerInitialEnvironmentVariable("lives", Number(3));
    // The rows run in order on one table and depend on each other: "remove by name" takes out what
    // the second row added, and the removal at index 0 must leave an entry for "remove all" to
    // delete.
    const struct
    {
        const char* pWhat;
        std::function<void(Game&)> fChange;
        bool bModified;
    } aCases[] = {
        {"set", [](Game& g) { g.SetPlayerInitialEnvironmentVariable("best", Number(1)); }, true},
        {"add an absent name", [](Game& g) { g.AddPlayerInitialEnvironmentVariable("name"); }, true},
        {"add a present name", [](Game& g) { g.AddPlayerInitialEnvironmentVariable("lives"); }, false},
        {"remove by name", [](Game& g) { g.RemovePlayerInitialEnvironmentVariable("name"); }, true},
        {"remove an absent name", [](Game& g) { g.RemovePlayerInitialEnvironmentVariable("none"); }, false},
        {"remove at an index", [](Game& g) { g.RemovePlayerInitialEnvironmentVariableAt(0); }, true},
        {"remove past the end", [](Game& g) { g.RemovePlayerInitialEnvironmentVariableAt(9); }, false},
        {"remove all", [](Game& g) { g.RemoveAllPlayerInitialEnvironmentVariables(); }, true},
    };
    for (const auto& c : aCases)
    {
        // Cleared before each change, otherwise the first modifying row would make the later ones
        // look modified too.
        pGame->SetModified(false);
        c.fChange(*pGame);
        EXPECT_EQ(c.bModified, pGame->IsModified()) << c.pWhat;
    }
}

TEST_F(GamePlayerEnvironmentTest, RequestsRecordTheHostsAnswer)
{
    ASSERT_TRUE(pGame->Run());
    GamePlayer* p = pGame->GetDefaultPlayer();
    EXPECT_STREQ("Default", p->GetEnvironmentName().GetBuffer());

    // Without callbacks: false, and the results stay; a load still takes the
    // name.
    EXPECT_FALSE(p->SaveEnvironment());
    EXPECT_FALSE(p->LoadEnvironment("kpsave"));
    EXPECT_STREQ("kpsave", p->GetEnvironmentName().GetBuffer());
    // 0 means that no request has been answered yet. An answer turns it into 1 when accepted and
    // -1 when refused.
    EXPECT_EQ(0, p->GetEnvironmentSaveResult());
    EXPECT_EQ(0, p->GetEnvironmentLoadResult());
    EXPECT_FALSE(p->SaveEnvironmentVariable("a"));
    EXPECT_FALSE(p->LoadEnvironmentVariable("a"));

    Host oHost;
    pGame->SetPlayerEnvironmentSaveCallback(Host::Environment, &oHost);
    pGame->SetPlayerEnvironmentLoadCallback(Host::Environment, &oHost);
    pGame->SetPlayerEnvironmentVariableSaveCallback(Host::Variable, &oHost);
    pGame->SetPlayerEnvironmentVariableLoadCallback(Host::Variable, &oHost);
    EXPECT_TRUE(p->SaveEnvironment());
    EXPECT_EQ(1, p->GetEnvironmentSaveResult());
    EXPECT_EQ(0u, p->GetEnvironmentStatus());
    oHost.bAnswer = false;
    EXPECT_FALSE(p->SaveEnvironment());
    EXPECT_EQ(-1, p->GetEnvironmentSaveResult()) << "the pool has no code of its own here";
    EXPECT_FALSE(p->LoadEnvironment("other"));
    EXPECT_EQ(-1, p->GetEnvironmentLoadResult());
    // The pattern reaches the callback as written, star included. It is not expanded into matching
    // names first.
    EXPECT_FALSE(p->SaveEnvironmentVariable("score*"));
    oHost.bAnswer = true;
    EXPECT_TRUE(p->LoadEnvironmentVariable("best"));
    // The two saves ran under "kpsave". The refused load still switched the name to "other", so
    // both variable requests carry that name.
    EXPECT_EQ((std::vector<std::string>{"kpsave", "kpsave", "other", "other:score*", "other:best"}),
              oHost.aCalls);

    // Statuses live beside the values and only on variables that exist.
    p->SetEnvironmentVariable("best", Number(1));
    p->SetEnvironmentVariableStatus("best", GamePlayer::kVariableSaving);
    p->SetEnvironmentVariableStatus("none", GamePlayer::kVariableSaving);
    EXPECT_EQ(GamePlayer::kVariableSaving, p->GetEnvironmentVariable("best")->GetStatus());
    EXPECT_EQ(nullptr, p->GetEnvironmentVariable("none"));
    // A trailing star matches by prefix. Without one the whole name must match, so "scor" does not
    // match "score".
    EXPECT_TRUE(GamePlayer::EnvironmentVariableMatches("scoreA", "score*"));
    EXPECT_FALSE(GamePlayer::EnvironmentVariableMatches("score", "scor"));
    EXPECT_TRUE(GamePlayer::EnvironmentVariableMatches("score", "score"));
}

TEST_F(GamePlayerEnvironmentTest, TheCurrentEnvironmentAddressLivesInTheNetworkInformation)
{
    pGame->SetCurrentPlayerEnvironmentURL("http://example.invalid/env");
    pGame->SetCurrentPlayerEnvironmentMethod(1);
    EXPECT_STREQ("http://example.invalid/env",
                 Kernel::GetInstance()->GetNetworkInfos()->sPlayerEnvironmentURL.GetBuffer());
    EXPECT_STREQ("http://example.invalid/env", pGame->GetCurrentPlayerEnvironmentURL().GetBuffer());
    EXPECT_EQ(1, pGame->GetCurrentPlayerEnvironmentMethod());
    // The address and the method live in the kernel and not in the game, so the test puts them
    // back itself.
    pGame->SetCurrentPlayerEnvironmentURL("");
    pGame->SetCurrentPlayerEnvironmentMethod(0);
}

} // namespace
