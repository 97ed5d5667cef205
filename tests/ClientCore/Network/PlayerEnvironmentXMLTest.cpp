/*
 * Checks the XML form of a player's environment variables: its exact bytes, the round trip through
 * save and load, the variants the reader accepts, and the exchange with an environment server. The
 * message builder turns the variables into a VE document and applies a parsed one to the player
 * whose id it names. In the exchange tests the game manager sends that document as a form value; a
 * reply first lands in the manager's own XML object, and the next frame applies it and empties the
 * object. The server is a fake one hooked to the HTTP client in one test and a scripted one on
 * loopback in the other.
 */
#include "support/ScriptValues.h"
#include "ClientCore/Engine/GameManagerTestSupport.h"
#include "ClientCore/Network/HTTP/FakeHTTPServer.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "support/HTTPTestServers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Torvane::ClientCore;
using Torvane::EngineCore::AIVariable;
using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::GamePlayer;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::String;
using Torvane::EngineCore::XMLNode;
using Torvane::EngineCore::XMLObject;

using QelTest::Number;
using QelTest::Text;
using QelTest::Boolean;

namespace
{

// Builds a table variable from its items. Calls can be nested to make tables within tables, and an
// empty list gives an empty table, which is still of table type and not nil.
AIVariable Table(std::initializer_list<AIVariable> a)
{
    AIVariable v;
    v.SetType(AIVariable::kTypeTable);
    for (const AIVariable& o : a) v.GetTableValue()->Add(o);
    return v;
}

// Uses the buffer's size and not a terminator, so stray bytes or a zero inside the document would
// show up in a comparison.
std::string Bytes(const Buffer& o)
{
    return std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
}

// Gives the bit pattern of a float, so that comparisons are exact. With == the values -0.0f and
// 0.0f would count as equal, while their patterns 0x80000000 and 0 differ.
uint32_t Bits(float f)
{
    uint32_t i;
    memcpy(&i, &f, 4);
    return i;
}

} // namespace

// Gives each test a game whose default player has id 7 and no variables, with helpers that save
// that player to a string and load a string into the game.
class PlayerEnvironmentXMLTest : public QelTest::GameManagerSupport::GameManagerTest
{
protected:
    void SetUp() override
    {
        GameManagerTest::SetUp();
        // Id 7 is the one the documents in these tests carry in their "i" attribute; a document
        // with another id finds no player here.
        ASSERT_TRUE(pGame->SetPlayerID(pGame->GetDefaultPlayerID(), 7));
        Player()->RemoveAllEnvironmentVariables();
    }

    // The document applied to the game through a parsed tree, as the game
    // manager applies the one it receives.
    bool Load(const std::string& sDocument)
    {
        XMLObject oDocument;
        // A document that fails to parse also gives false, so a false result alone does not tell a
        // syntax error from a player that was not found.
        if (!oDocument.CreateFromString(sDocument.c_str()) || oDocument.HasError()) return false;
        return MessageBuilder::GamePlayerEnvironmentLoad(oDocument.RootElement(), pGame);
    }

    // Without a pattern the whole environment is saved; with one, the builder that filters
    // variables by name is used. A failed build is reported by EXPECT, because the ASSERT macros
    // need a function that returns void.
    std::string Save(const char* pPattern = nullptr)
    {
        Buffer o;
        const bool bBuilt = pPattern ? MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(
                                           Player(), String("kpsave"), String(pPattern), &o)
                                     : MessageBuilder::BuildGamePlayerEnvironmentSave_XML(Player(), String("kpsave"), &o);
        EXPECT_TRUE(bBuilt);
        return Bytes(o);
    }
};

TEST_F(PlayerEnvironmentXMLTest, DocumentBytes)
{
    Player()->SetEnvironmentVariable(String("score"), Number(12.0f));
    // The "t" attribute is the type: 0 for nil, 1 for a number, 2 for a string, 3 for a boolean
    // and 4 for a table. The space before the closing bracket of each V element is part of the
    // expected bytes.
    EXPECT_EQ("<VE i=\"7\" n=\"kpsave\"><V t=\"1\" n=\"score\" >12.000000</V></VE>", Save());
    Player()->RemoveAllEnvironmentVariables();
    Player()->SetEnvironmentVariable(String("a<b"), Text("x & \"y\" <z>"));
    Player()->SetEnvironmentVariable(String("on"), Boolean(false));
    Player()->SetEnvironmentVariable(String("none"), AIVariable());
    Player()->SetEnvironmentVariable(String("t"), Table({Number(1), Number(2)}));
    // The variables come out in a different order from the one they were set in. Items of a table
    // carry no name, and a nil is written as an empty element instead of being left out. Markup
    // characters are escaped in names as well as in values.
    EXPECT_EQ("<VE i=\"7\" n=\"kpsave\">"
              "<V t=\"4\" n=\"t\" ><V t=\"1\" >1.000000</V><V t=\"1\" >2.000000</V></V>"
              "<V t=\"3\" n=\"on\" >false</V>"
              "<V t=\"2\" n=\"a&lt;b\" >x &amp; &quot;y&quot; &lt;z&gt;</V>"
              "<V t=\"0\" n=\"none\" ></V>"
              "</VE>",
              Save());
    Buffer o;
    // A missing player or a missing output buffer makes the builder return false.
    EXPECT_FALSE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(nullptr, String("kpsave"), &o));
    EXPECT_FALSE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(Player(), String("kpsave"), nullptr));
}

TEST_F(PlayerEnvironmentXMLTest, SavedEnvironmentLoadsBackEqual)
{
    // Values that are hard to write as text. With six decimals 1e-7f would become 0.000000 and
    // 0.1f would lose its last bits, so the writer has to use more digits where they are needed.
    // The literal 16777217.0f is already rounded to 16777216 when it becomes a float, as a float
    // has 24 bits of precision.
    const float aNumbers[] = {12.0f, 0.1f, 1e-7f, -3.5f, 123456789.0f, 3.4e38f, 16777217.0f, -0.0f, 1.0f / 3.0f};
    for (uint32_t i = 0; i < sizeof(aNumbers) / sizeof(aNumbers[0]); i++)
        Player()->SetEnvironmentVariable(String(("n" + std::to_string(i)).c_str()), Number(aNumbers[i]));
    // The "%41" and "+" would turn into "A" and a space if a URL decoding step slipped into the
    // XML path.
    Player()->SetEnvironmentVariable(String("text"), Text("a < b && c > \"d\" 'e' %41+"));
    // An empty text has to come back as a string; the type is checked below because its content
    // could not tell it from a nil.
    Player()->SetEnvironmentVariable(String("empty"), Text(""));
    // The engine's XML reader takes a backslash as an escape: one ending a
    // name or a text must not swallow the quote or the tag after it.
    Player()->SetEnvironmentVariable(String("back\\"), Text("c:\\dir\\"));
    Player()->SetEnvironmentVariable(String("yes"), Boolean(true));
    Player()->SetEnvironmentVariable(String("no"), Boolean(false));
    Player()->SetEnvironmentVariable(String("list"), Table({Number(1.5f), Number(0.1f)}));
    Player()->SetEnvironmentVariable(String("nested"), Table({Text("<&>"), Table({Boolean(true)}), Table({})}));
    const std::string sDocument = Save();

    // The variables are removed between saving and loading, so the values found afterwards can
    // only come from the document.
    Player()->RemoveAllEnvironmentVariables();
    ASSERT_TRUE(Load(sDocument)) << sDocument;
    EXPECT_EQ("kpsave", std::string(Player()->GetEnvironmentName().GetBuffer()));
    for (uint32_t i = 0; i < sizeof(aNumbers) / sizeof(aNumbers[0]); i++)
    {
        const AIVariable* p = Player()->GetEnvironmentVariable(String(("n" + std::to_string(i)).c_str()));
        ASSERT_NE(nullptr, p) << i;
        EXPECT_EQ(AIVariable::kTypeNumber, p->GetType());
        // Compares bit patterns, so a value that is off by one unit in the last place, or a lost
        // sign on zero, fails the test.
        EXPECT_EQ(Bits(aNumbers[i]), Bits(p->GetNumberValue())) << aNumbers[i];
        EXPECT_EQ(0, p->GetStatus()) << "counts as saved";
    }
    EXPECT_EQ("a < b && c > \"d\" 'e' %41+",
              std::string(Player()->GetEnvironmentVariable(String("text"))->GetStringValue()));
    EXPECT_EQ(AIVariable::kTypeString, Player()->GetEnvironmentVariable(String("empty"))->GetType());
    ASSERT_NE(nullptr, Player()->GetEnvironmentVariable(String("back\\"))) << sDocument;
    EXPECT_EQ("c:\\dir\\", std::string(Player()->GetEnvironmentVariable(String("back\\"))->GetStringValue()));
    EXPECT_TRUE(Player()->GetEnvironmentVariable(String("yes"))->GetBooleanValue());
    EXPECT_EQ(AIVariable::kTypeBoolean, Player()->GetEnvironmentVariable(String("no"))->GetType());
    EXPECT_FALSE(Player()->GetEnvironmentVariable(String("no"))->GetBooleanValue());
    const AIVariable* pList = Player()->GetEnvironmentVariable(String("list"));
    ASSERT_NE(nullptr, pList);
    EXPECT_TRUE(*pList == Table({Number(1.5f), Number(0.1f)}));
    const AIVariable* pNested = Player()->GetEnvironmentVariable(String("nested"));
    ASSERT_NE(nullptr, pNested);
    // Covers markup characters inside an item, a table within a table and an empty table as the
    // last item, which must not be dropped.
    EXPECT_TRUE(*pNested == Table({Text("<&>"), Table({Boolean(true)}), Table({})}));
}

TEST_F(PlayerEnvironmentXMLTest, TablesFromDocumentsAreBoundedInDepth)
{
    // Builds a table "deep" whose first item starts a chain of 200 nested tables with a number at
    // the bottom. After the chain come an item of unknown type 9 and an element of unknown name,
    // so "deep" should end up with three items.
    std::string sDocument = "<VE i=\"7\" n=\"kpsave\"><V t=\"4\" n=\"deep\" >";
    for (int i = 0; i < 200; i++) sDocument += "<V t=\"4\" >";
    sDocument += "<V t=\"1\" >1</V>";
    for (int i = 0; i < 200; i++) sDocument += "</V>";
    sDocument += "<V t=\"9\" >1</V><X/></V></VE>";
    ASSERT_TRUE(Load(sDocument));
    const AIVariable* p = Player()->GetEnvironmentVariable(String("deep"));
    ASSERT_NE(nullptr, p);
    // Items of unknown type or element name stay as nil items; the nesting
    // stops at the bound.
    ASSERT_EQ(3u, p->GetTableValue()->GetCount());
    EXPECT_EQ(AIVariable::kTypeNil, (*p->GetTableValue())[1].GetType());
    EXPECT_EQ(AIVariable::kTypeNil, (*p->GetTableValue())[2].GetType());
    // Follows the first item downwards and counts the tables that have items. Without a bound this
    // would give 201, that is "deep" and the 200 tables in it; with one, the walk ends at a table
    // without items or at an item that is no table.
    uint32_t iLevels = 0;
    for (; p && p->GetType() == AIVariable::kTypeTable && p->GetTableValue()->GetCount(); iLevels++)
        p = &(*p->GetTableValue())[0];
    EXPECT_EQ(MessageBuilder::kMaxTableDepth, iLevels);
}

// A trailing star matches any ending, including none, so "best*" also takes "best". Without a star
// the whole name must match, which is why "bes" finds nothing.
TEST_F(PlayerEnvironmentXMLTest, PatternSavesOnlyMatchingVariables)
{
    Player()->SetEnvironmentVariable(String("best1"), Number(1));
    Player()->SetEnvironmentVariable(String("best2"), Number(2));
    Player()->SetEnvironmentVariable(String("best"), Number(3));
    Player()->SetEnvironmentVariable(String("other"), Number(4));
    const struct
    {
        const char* pPattern;
        const char* pNames;
    } aCases[] = {
        {"best*", "best best1 best2 "},
        {"best", "best "},
        {"bes", ""},
        {"*", "best best1 best2 other "},
    };
    for (const auto& c : aCases)
    {
        // The saved text is parsed again and the names are read from the children of the root, so
        // the check covers both which variables were written and their order, whatever the format
        // of their values.
        XMLObject oDocument;
        ASSERT_TRUE(oDocument.CreateFromString(Save(c.pPattern).c_str()));
        std::string sNames;
        const XMLNode* pRoot = oDocument.RootElement();
        ASSERT_NE(nullptr, pRoot) << "the element is written even when nothing matches";
        for (uint32_t i = 0; i < pRoot->GetChildCount(); i++)
            sNames += std::string(pRoot->GetChild(i)->Attribute("n")) + " ";
        EXPECT_EQ(std::string(c.pNames), sNames) << c.pPattern;
    }
}

// Loads documents that the writer would not produce: long attribute and element names, types given
// as words, odd entities and entries the reader has to skip.
TEST_F(PlayerEnvironmentXMLTest, ReaderForms)
{
    // Set before the load to show that a variable of the same name is overwritten, here from 5 to
    // 6.
    Player()->SetEnvironmentVariable(String("keep"), Number(5));
    ASSERT_TRUE(Load("<VE userId=\"7\" name=\"other\">"
                     "<Var type=\"BOOLEAN\" name=\"b1\">1</Var>"
                     "<V t=\"3\" n=\"b2\">yes</V>"
                     "<V t=\"NUMBER\" n=\"f\">2.5</V>"
                     "<V t=\"STRING\" n=\"s\">a&amp;b&#92;&#x41;&#0;&bogus;</V>"
                     "<V t=\"0\" n=\"nil\"></V>"
                     "<V t=\"9\" n=\"odd\">1</V>"
                     "<V t=\"1\">4</V>"
                     "<X t=\"1\" n=\"x\">1</X>"
                     "<V t=\"1\" n=\"keep\">6</V>"
                     "</VE>"));
    EXPECT_EQ("other", std::string(Player()->GetEnvironmentName().GetBuffer()));
    EXPECT_TRUE(Player()->GetEnvironmentVariable(String("b1"))->GetBooleanValue());
    // For a boolean "true" and "1" count as true; other text such as "yes" gives false and is not
    // an error.
    EXPECT_FALSE(Player()->GetEnvironmentVariable(String("b2"))->GetBooleanValue());
    EXPECT_EQ(2.5f, Player()->GetEnvironmentVariable(String("f"))->GetNumberValue());
    // The decimal reference 92 becomes a backslash and the hexadecimal 41 becomes "A". A reference
    // to character zero, which would end the string early, and an unknown entity are both kept as
    // literal text.
    EXPECT_EQ("a&b\\A&#0;&bogus;", std::string(Player()->GetEnvironmentVariable(String("s"))->GetStringValue()));
    EXPECT_EQ(nullptr, Player()->GetEnvironmentVariable(String("nil"))) << "a nil leaves nothing";
    EXPECT_EQ(nullptr, Player()->GetEnvironmentVariable(String("odd")));
    // An element that is neither V nor Var is skipped, even though its attributes are valid.
    EXPECT_EQ(nullptr, Player()->GetEnvironmentVariable(String("x")));
    EXPECT_EQ(6.0f, Player()->GetEnvironmentVariable(String("keep"))->GetNumberValue());

    // An environment without variables still counts as loaded.
    ASSERT_TRUE(Load("<VE i=\"7\" n=\"kpsave\"/>"));
    // Loading an empty environment leaves a nil variable of this name, so the player's variables
    // are not empty afterwards. Code that lists the variables of a player has to expect it.
    const AIVariable* pDummy = Player()->GetEnvironmentVariable(String("__Dummy__"));
    ASSERT_NE(nullptr, pDummy);
    EXPECT_EQ(AIVariable::kTypeNil, pDummy->GetType());

    // No player of that id, or no id: nothing changes.
    EXPECT_FALSE(Load("<VE i=\"8\"><V t=\"1\" n=\"z\">1</V></VE>"));
    EXPECT_FALSE(Load("<VE i=\"\" n=\"x\"><V t=\"1\" n=\"z\">1</V></VE>"));
    // The id has twenty digits and does not fit in 64 bits. It has to be refused and not cut down
    // to a number that might match a player.
    EXPECT_FALSE(Load("<VE i=\"99999999999999999999\"><V t=\"1\" n=\"z\">1</V></VE>"));
    EXPECT_EQ(nullptr, Player()->GetEnvironmentVariable(String("z")));
    EXPECT_FALSE(MessageBuilder::GamePlayerEnvironmentLoad(nullptr, pGame));

    // With no element to read, the call returns an empty string and the variable keeps the value
    // it had.
    AIVariable v = Number(3);
    EXPECT_EQ("", std::string(MessageBuilder::XMLToAiVariableValue(&v, nullptr).GetBuffer()));
    EXPECT_EQ(3.0f, v.GetNumberValue());
}

TEST_F(PlayerEnvironmentXMLTest, GameManagerAppliesAndExchangesEnvironmentsWithTheServer)
{
    // A document in the game manager's object is applied by its frame.
    ASSERT_TRUE(pManager->CreateFromString("<Env><N/><VE i=\"7\" n=\"kpsave\"><V t=\"1\" n=\"got\">9</V></VE></Env>"));
    pManager->RunOneFrame();
    EXPECT_TRUE(pManager->IsEmpty());
    ASSERT_NE(nullptr, Player()->GetEnvironmentVariable(String("got")));
    EXPECT_EQ(9.0f, Player()->GetEnvironmentVariable(String("got"))->GetNumberValue());

    // The manager comes from the engine's allocator and belongs to the test, which gives it back
    // through Memory::Free at the end.
    NetworkManager* pNetwork = NetworkManager::GetNewNetworkManager();
    ASSERT_NE(nullptr, pNetwork);
    // The two managers are tied in both directions: the network manager gets the game manager
    // here, and the game manager gets the network manager below. The environment calls need this
    // link to send their requests and to receive the replies.
    pNetwork->Init(Kernel::GetInstance(), pManager.get());
    pNetwork->SetClientType(1);
    pManager->Init(pNetwork);
    HTTPConnectionManager* pHTTP = pNetwork->GetHTTPConnectionManager();
    QelTest::FakeHTTPServer oServer(*pHTTP);
    // The message sets the address of the environment server and the session text "sid=1", which
    // later requests carry as a cookie. RunXML returns false here although the message takes
    // effect.
    EXPECT_FALSE(MessageBuilder::RunXML(String("<E><N><ES u=\"http://env.test/e\" s=\"sid=1\"/></N></E>"), pNetwork));
    // If the message left something in the game manager's object, one frame has to clear it.
    // Otherwise the later checks on whether a reply is waiting would see this leftover.
    ASSERT_TRUE(pManager->IsEmpty() || (pManager->RunOneFrame(), pManager->IsEmpty()));

    // Saved as a document in the form value "stm", encoded for the form.
    Player()->RemoveAllEnvironmentVariables();
    Player()->SetEnvironmentVariable(String("s"), Text("a&b=c"));
    ASSERT_TRUE(pManager->SendGamePlayerEnvironment(Player(), String("kpsave")));
    ASSERT_EQ(1u, pHTTP->GetRequestCount());
    EXPECT_TRUE(pHTTP->GetQueuedRequest(0)->sHeaderLines.Contains(String("Cookie: sid=1\r\n")));
    oServer.Serve("http://env.test/e", QelTest::FakeHTTPServer::Reply());
    ASSERT_TRUE(oServer.RunUntilIdle(100));
    String sForm(oServer.GetSeen()[0].sBody.c_str());
    ASSERT_EQ(0, sForm.FindFirst("stm="));
    // Skips the four characters of "stm=". The value is URL encoded on top of the XML escapes, so
    // decoding it once gives back the document, in which the ampersand is still written as an
    // entity.
    String sValue = sForm.Mid(4, sForm.GetCharCount() - 4);
    sValue.URLDecode();
    EXPECT_EQ("<VE i=\"7\" n=\"kpsave\"><V t=\"2\" n=\"s\" >a&amp;b=c</V></VE>", std::string(sValue.GetBuffer()));

    // With the method POST: one form value per variable.
    pManager->SetEnvironmentMethod(1);
    Player()->SetEnvironmentVariable(String("n"), Number(2));
    ASSERT_TRUE(pManager->SendGamePlayerEnvironmentVariable(Player(), String("kp&save"), String("*")));
    ASSERT_TRUE(oServer.RunUntilIdle(100));
    // The form encoding also covers the dot, so 2.000000 is sent as 2%2E000000. The separators
    // between the form values stay plain, while an ampersand inside the environment name or a
    // value is encoded and cannot split the form.
    EXPECT_EQ("SAVE_ENVNAME=kp%26save&SAVE_PLAYER=7&n=2%2E000000&s=a%26b%3Dc", oServer.GetSeen()[1].sBody);
    // Goes back to the document method, so that the load below does not run with the setting of
    // the previous step.
    pManager->SetEnvironmentMethod(0);

    // Loading asks the server; its reply lands in the game manager's object
    // and the next frame applies it.
    Player()->RemoveAllEnvironmentVariables();
    QelTest::FakeHTTPServer::Reply oReply;
    oReply.sBody = "<E><VE i=\"7\" n=\"kpsave\"><V t=\"3\" n=\"won\">true</V></VE></E>";
    oServer.Serve("http://env.test/e", oReply);
    ASSERT_TRUE(pManager->GetGamePlayerEnvironment(Player(), String("kpsave")));
    ASSERT_TRUE(oServer.RunUntilIdle(100));
    // The third request the server saw. It asks by environment name and player id, and sends no
    // variables.
    EXPECT_EQ("ENVNAME=kpsave&PLAYER=7", oServer.GetSeen()[2].sBody);
    // The reply has arrived but has not been applied; that takes a frame of the game manager.
    EXPECT_FALSE(pManager->IsEmpty());
    pManager->RunOneFrame();
    ASSERT_NE(nullptr, Player()->GetEnvironmentVariable(String("won")));
    EXPECT_TRUE(Player()->GetEnvironmentVariable(String("won"))->GetBooleanValue());

    pNetwork->Reset(true);
    // The address lives in the kernel's network information and not in the manager freed below, so
    // it has to be cleared separately or it would outlast this test.
    Kernel::GetInstance()->GetNetworkInfos()->sPlayerEnvironmentURL.Empty();
    Torvane::EngineCore::Memory::Free(pNetwork);
    pManager->Init(nullptr);
}

// The same exchange with an environment server over HTTP on loopback: the
// saved document comes back on the next load.
TEST_F(PlayerEnvironmentXMLTest, EnvironmentSavesToAndLoadsFromAnHTTPServer)
{
    // Guards the stored document and the list of forms, which are shared between the server's
    // handler and the test body.
    std::mutex oMutex;
    std::string sStored;
    std::vector<std::string> aForms;
    QelTest::ScriptedServer oServer;
    ASSERT_TRUE(oServer.Start(
        [&](QelTest::ScriptedServer::Connection& c)
        {
            const std::string sRequest = c.ReadRequest();
            const size_t iBody = sRequest.find("\r\n\r\n");
            // The body starts after the blank line. If there is none, an empty body is used: npos
            // + 4 would wrap around to 3 and take part of the request line as the form.
            String sForm(sRequest.substr(iBody == std::string::npos ? sRequest.size() : iBody + 4).c_str());
            std::string sReply;
            {
                std::lock_guard<std::mutex> o(oMutex);
                aForms.push_back(sForm.GetBuffer());
                // A form that begins with "stm=" is a save: its document is decoded and stored,
                // and the reply stays empty. Other forms count as a load and get the stored
                // document back inside an E element.
                if (sForm.BeginsBy(String("stm=")))
                {
                    String sValue = sForm.Mid(4, sForm.GetCharCount() - 4);
                    sValue.URLDecode();
                    sStored = sValue.GetBuffer();
                }
                else
                    sReply = "<E>" + sStored + "</E>";
            }
            c.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(sReply.size()) + "\r\n\r\n" + sReply);
        }));

    NetworkManager* pNetwork = NetworkManager::GetNewNetworkManager();
    ASSERT_NE(nullptr, pNetwork);
    pNetwork->Init(Kernel::GetInstance(), pManager.get());
    pNetwork->SetClientType(1);
    pManager->Init(pNetwork);
    HTTPConnectionManager* pHTTP = pNetwork->GetHTTPConnectionManager();
    const std::string sAddress = oServer.URL("env");
    EXPECT_FALSE(MessageBuilder::RunXML(String(("<E><N><ES u=\"" + sAddress + "\" s=\"sid=1\"/></N></E>").c_str()),
                                        pNetwork));
    ASSERT_TRUE(pManager->IsEmpty() || (pManager->RunOneFrame(), pManager->IsEmpty()));
    // Runs network frames until no request is left, and gives up after 20000 rounds with a pause
    // of 200 microseconds, which is at least four seconds. The result tells whether the queue was
    // emptied.
    auto Settle = [&]
    {
        for (int i = 0; i < 20000 && pHTTP->GetRequestCount(); i++)
        {
            pNetwork->RunOneFrame();
            usleep(200);
        }
        return pHTTP->GetRequestCount() == 0;
    };

    Player()->RemoveAllEnvironmentVariables();
    Player()->SetEnvironmentVariable(String("score"), Number(42));
    Player()->SetEnvironmentVariable(String("name"), Text("a&b"));
    ASSERT_TRUE(pManager->SendGamePlayerEnvironment(Player(), String("kpsave")));
    ASSERT_TRUE(Settle());

    // Cleared before the load, so that the score and the name can only come back from the server.
    Player()->RemoveAllEnvironmentVariables();
    ASSERT_TRUE(pManager->GetGamePlayerEnvironment(Player(), String("kpsave")));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(pManager->IsEmpty()) << "the reply waits in the game manager's object";
    pManager->RunOneFrame();
    ASSERT_NE(nullptr, Player()->GetEnvironmentVariable(String("score")));
    EXPECT_EQ(42.0f, Player()->GetEnvironmentVariable(String("score"))->GetNumberValue());
    ASSERT_NE(nullptr, Player()->GetEnvironmentVariable(String("name")));
    EXPECT_STREQ("a&b", Player()->GetEnvironmentVariable(String("name"))->GetStringValue());
    {
        std::lock_guard<std::mutex> o(oMutex);
        // Exactly one save and one load reached the server, so no request was repeated.
        ASSERT_EQ(2u, aForms.size());
        EXPECT_EQ("ENVNAME=kpsave&PLAYER=7", aForms[1]);
    }

    pNetwork->Reset(true);
    Kernel::GetInstance()->GetNetworkInfos()->sPlayerEnvironmentURL.Empty();
    Torvane::EngineCore::Memory::Free(pNetwork);
    pManager->Init(nullptr);
}
