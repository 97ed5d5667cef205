// Native plug-ins on a game's script stack: the list, the walk over each
// plug-in's script packages, and the filling of a plug-in's own table.
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/NativeAPIFixtures.h"
#include "EngineCore/HighLevel/AI/QelXPlugin.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// What every plug-in was asked, in order: "A count", "A package 0", ...
std::vector<std::string> aJournal;

// Stands in for a plug-in's own table. Rows are appended in call order and repeats are kept, so
// comparing two of these vectors checks order and count as well as content, and a second fill
// shows up as extra rows.
class RecordingAPI : public QelX::AIEngineAPI
{
public:
    void RegisterCallback(uint32 iIdentifier, QelX::AIFunctionCallback p) override
    {
        aRows.push_back({iIdentifier, p});
    }
    std::vector<std::pair<uint32, QelX::AIFunctionCallback>> aRows;
};

// A plug-in that answers from fixed values and writes each question about its table or packages to
// aJournal before answering. The API pointer is not owned and may be null, which stands for a
// plug-in without a table.
class JournalPlugin : public QelX::Plugin
{
public:
    JournalPlugin(const char* pName, uint32 iPackages, QelX::AIEngineAPI* pAPI)
        : sName(pName), iPackages(iPackages), pAPI(pAPI)
    {
    }
    uint32 GetSDKVersion() const override { return kSDKVersionCurrent; }
    void SetContentsDirectory(const char*) override {}
    QelX::AIEngineAPI* GetAIEngineAPI() override
    {
        aJournal.push_back(sName + " table");
        return pAPI;
    }
    uint32 GetAIPackageCount() const override
    {
        // The journal is a namespace-level variable, so this const method can still write to it.
        aJournal.push_back(sName + " count");
        return iPackages;
    }
    const void* GetAIPackageAt(uint32 i) const override
    {
        aJournal.push_back(sName + " package " + std::to_string(i));
        // These tests look at which index was asked for, not at the package itself, so the
        // plug-in's own address serves as the answer.
        return this;
    }
    void SetJavaVM(void*) override {}
    void SetDirect3DDevice(void*) override {}
    void SetXAudio2(void*) override {}
    void OnEngineEvent(uint32, uint32, const void*) override {}

private:
    std::string sName;
    uint32 iPackages;
    QelX::AIEngineAPI* pAPI;
};

// Swapping with an empty vector hands over the entries and clears the journal in one step, so each
// call covers just what happened since the previous one.
std::vector<std::string> TakeJournal()
{
    std::vector<std::string> a;
    a.swap(aJournal);
    return a;
}

class NativePlugins : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stack's construction reinitialises it: nothing to walk yet.
        aJournal.clear();
    }
    void TearDown() override { aJournal.clear(); }

    // Built before SetUp runs and anew for each test, so every test starts with a stack that has
    // none of its own plug-ins listed.
    AIStack oStack;
};

} // namespace

TEST_F(NativePlugins, ListedOnceInRegistrationOrderAndWalkedInThatOrder)
{
    JournalPlugin oA("A", 1, nullptr), oB("B", 1, nullptr);
    EXPECT_TRUE(oStack.RegisterAllNativePluginsAPIPackages()) << "with none listed";
    EXPECT_TRUE(oStack.RegisterNativePlugin(&oA));
    EXPECT_TRUE(oStack.RegisterNativePlugin(&oB));
    // Drops what the two registrations asked, so that the checks below see their own calls alone.
    TakeJournal();

    // The same plug-in again: false, nothing asked, the list unchanged.
    EXPECT_FALSE(oStack.RegisterNativePlugin(&oA));
    EXPECT_TRUE(TakeJournal().empty());
    EXPECT_EQ(2u, oStack.GetNativePluginCount());

    EXPECT_TRUE(oStack.RegisterAllNativePluginsAPIPackages());
    // The count is asked again before each index and once more to end the loop, which gives two
    // counts around a single package. There is no "table" entry: this walk leaves the plug-ins'
    // own tables alone.
    EXPECT_EQ(
        (std::vector<std::string>{"A count", "A package 0", "A count", "B count", "B package 0", "B count"}),
        TakeJournal());
}

TEST_F(NativePlugins, PackagesAreAskedAtRegistrationAndAtEveryReinit)
{
    JournalPlugin oThree("P", 3, nullptr);
    // Three packages give four counts: one before each of the indices 0, 1 and 2, and the one that
    // stops the walk.
    const std::vector<std::string> aWalk = {"P count", "P package 0", "P count", "P package 1",
                                            "P count", "P package 2", "P count"};
    EXPECT_TRUE(oStack.RegisterNativePlugin(&oThree));
    std::vector<std::string> aExpected = aWalk;
    aExpected.push_back("P table");
    EXPECT_EQ(aExpected, TakeJournal()) << "the walk, then the plug-in's table";

    for (int i = 0; i < 2; i++)
    {
        EXPECT_TRUE(oStack.Reinit());
        EXPECT_EQ(aWalk, TakeJournal()) << "Reinit " << i;
        EXPECT_EQ(1u, oStack.GetNativePluginCount());
        EXPECT_EQ(0u, oStack.GetNativePluginFunctions().GetCount()) << "the walk keeps nothing";
    }
}

TEST_F(NativePlugins, APluginTableGetsTheSameRowsAsADirectFillAndAgainAfterUnregistering)
{
    const QelTest::NativeAPI::Fixtures& f = QelTest::NativeAPI::Load();
    RecordingAPI oDirect;
    // The reference rows come from the static fill, which needs no stack or plug-in. It is fatal
    // on failure, since every later comparison rests on these rows.
    ASSERT_TRUE(AIStack::RegisterNativeAPICallbacks(&oDirect));
    ASSERT_EQ((size_t)f.oTotal.iRows, oDirect.aRows.size());

    std::string sLine = f.sMessage;
    // The expected log line is built from the fixture's message by putting the row total where its
    // "%d" stands.
    sLine.replace(sLine.find("%d"), 2, std::to_string(f.oTotal.iRows));
    RecordingAPI oOwn;
    JournalPlugin oPlugin("P", 0, &oOwn);
    QelTest::LogCapture oLog;
    EXPECT_TRUE(oStack.RegisterNativePlugin(&oPlugin));
    EXPECT_EQ(oDirect.aRows, oOwn.aRows) << "every row, the ones the engine's table ignores included";
    // The whole list of 'M' lines is compared, so the registration must log this line once and no
    // other of that kind.
    EXPECT_EQ((std::vector<std::string>{sLine}), oLog.Texts('M'));

    // Reinit walks the packages but does not fill the table again.
    EXPECT_TRUE(oStack.Reinit());
    // The recorder appends, so a second fill during Reinit would double this size.
    EXPECT_EQ(oDirect.aRows.size(), oOwn.aRows.size());

    // Unregistered, the same plug-in registers again and is filled again.
    oStack.UnregisterAllNativePlugins();
    EXPECT_EQ(0u, oStack.GetNativePluginCount());
    // Emptied by hand because the recorder never drops rows; otherwise the second fill would
    // follow the first and the comparison would fail.
    oOwn.aRows.clear();
    EXPECT_TRUE(oStack.RegisterNativePlugin(&oPlugin));
    EXPECT_EQ(1u, oStack.GetNativePluginCount());
    EXPECT_EQ(oDirect.aRows, oOwn.aRows);
}

TEST_F(NativePlugins, APluginWithoutATableIsRegisteredAndHandedNothing)
{
    JournalPlugin oBare("P", 1, nullptr);
    QelTest::LogCapture oLog;
    EXPECT_TRUE(oStack.RegisterNativePlugin(&oBare));
    // The table is still asked for, after the walk; the null answer is what ends the matter.
    EXPECT_EQ((std::vector<std::string>{"P count", "P package 0", "P count", "P table"}), TakeJournal());
    EXPECT_EQ(1u, oStack.GetNativePluginCount());
    const std::vector<std::string> aLines = oLog.Texts('M');
    // Searches for a fragment of the fill message, so other 'M' lines may appear without failing
    // the test.
    EXPECT_EQ(0, std::count_if(aLines.begin(), aLines.end(),
                               [](const std::string& s)
                               { return s.find("native API functions") != std::string::npos; }));
}
