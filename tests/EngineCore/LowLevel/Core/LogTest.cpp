/*
 * Drives the static Log through start, output and shutdown, and reads back what it wrote to a
 * temporary file. Callbacks are plain functions without a context argument, so they leave what
 * they saw in arrays shared by the whole file, indexed 0 for messages, 1 for warnings and 2 for
 * errors. The fixture resets these arrays and starts Log before each test, then detaches callbacks
 * and file before closing. A test attaches the file itself, since several of them check what
 * happens while none is attached. Lines() then returns the written lines, and ParseLine splits one
 * into date, marker and text.
 */
#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
// What the latest callback of one level received. The -1 defaults let a callback that did not run
// be told from one that got category 0 or an empty file.
struct Seen
{
    int32 iCategory = -1;
    std::string sText;
    long iFileSizeAtCall = -1;
};

Seen aSeen[3];
FILE* pWatchedFile = nullptr;
// Atomic because the thread test raises these counters from four threads at once.
std::atomic<int> aCallbackCount[3];

// The level is a template parameter, as the callback signature has no room to tell which level is
// calling.
template <int kLevel>
void Record(int32 iCategory, const char* pText)
{
    aSeen[kLevel].iCategory = iCategory;
    aSeen[kLevel].sText = pText;
    // ftell counts bytes still in the stream's buffer too, so this is the length written so far
    // even without a flush.
    aSeen[kLevel].iFileSizeAtCall = pWatchedFile ? ftell(pWatchedFile) : -1;
    aCallbackCount[kLevel]++;
}

// Used with several threads in place of Record, whose unguarded string and fields would race.
template <int kLevel>
void Count(int32, const char*)
{
    aCallbackCount[kLevel]++;
}

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log::Init();
        for (auto& s : aSeen) s = Seen();
        for (auto& c : aCallbackCount) c = 0;
        pFile = tmpfile();
        ASSERT_NE(nullptr, pFile);
    }
    // Log must let go of the file before fclose, or it would keep a closed handle. One test has
    // already called Shutdown by itself, so these setters and the second Shutdown also have to
    // work on a log that is down.
    void TearDown() override
    {
        Log::SetOutputFile(nullptr);
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        pWatchedFile = nullptr;
        fclose(pFile);
        Log::Shutdown();
    }
    // Returns all lines since the file was made, not just new ones. Reading runs to the end of the
    // file, which is what lets the same stream be written again without a seek, so a test may log
    // more afterwards.
    std::vector<std::string> Lines()
    {
        fflush(pFile);
        rewind(pFile);
        std::vector<std::string> a;
        // A line longer than this buffer would come back as two entries and upset the line counts.
        char aLine[16384];
        while (fgets(aLine, sizeof(aLine), pFile)) a.push_back(aLine);
        return a;
    }
    FILE* pFile = nullptr;
};

// A log line: "[MM/DD hh:mm:ss] MMM text\n". std::regex recurses per
// character, so long lines are checked by hand.
struct Line
{
    int iMonth, iDay;
    std::string sMarker, sText;
};

bool ParseLine(const std::string& s, Line& o)
{
    const char* pShape = "[00/00 00:00:00] ";
    // 22 is the length of a line with empty text: 17 for the stamp, 3 for the marker, a space and
    // the line feed.
    if (s.size() < 22 || s.back() != '\n') return false;
    for (int i = 0; i < 17; i++)
    {
        // A '0' in the shape stands for any digit; other characters must match exactly.
        if (pShape[i] == '0' ? !isdigit((unsigned char)s[i]) : s[i] != pShape[i]) return false;
    }
    o.iMonth = std::stoi(s.substr(1, 2));
    o.iDay = std::stoi(s.substr(4, 2));
    o.sMarker = s.substr(17, 3);
    if (o.sMarker != "..." && o.sMarker != "!!!" && o.sMarker != "XXX") return false;
    if (s[20] != ' ') return false;
    // The text starts at 21 and loses the line feed: a 28-byte line leaves 28 - 22 = 6 characters,
    // such as "loaded".
    o.sText = s.substr(21, s.size() - 22);
    return o.sText.find('\n') == std::string::npos;
}
} // namespace

TEST_F(LogTest, WithNoFileAndNoCallbackNothingHappens)
{
    Log::Message(0, "lost");
    Log::ErrorF(0, "lost %d", 1);
    // A null text has to be accepted.
    Log::Warning(0, nullptr);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(LogTest, CallbackSeesTheBareTextBeforeTheFileGetsTheLine)
{
    Log::SetMessageCallback(&Record<0>);
    Log::SetWarningCallback(&Record<1>);
    Log::SetErrorCallback(&Record<2>);
    Log::SetOutputFile(pFile);
    pWatchedFile = pFile;

    // The time is taken on both sides of the calls, so a run across midnight still matches one of
    // the two dates.
    const time_t iBefore = time(nullptr);
    Log::Message(3, "loaded");
    Log::WarningF(5, "slow %s", "frame");
    Log::DebugError(116, "socket");
    const time_t iAfter = time(nullptr);

    const char* aText[3] = {"loaded", "slow frame", "socket"};
    const char* aMarker[3] = {"...", "!!!", "XXX"};
    const int32 aCategory[3] = {3, 5, 116};
    const std::vector<std::string> aLines = Lines();
    ASSERT_EQ(3u, aLines.size());
    // Sum of the lengths of the earlier lines. Callback i must have seen exactly this file
    // position, which proves its own line was not out yet.
    long iWritten = 0;
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(aText[i]);
        EXPECT_EQ(aText[i], aSeen[i].sText);
        EXPECT_EQ(aCategory[i], aSeen[i].iCategory);
        EXPECT_EQ(iWritten, aSeen[i].iFileSizeAtCall) << "the callback runs before the line is written";
        iWritten += (long)aLines[i].size();

        Line m;
        ASSERT_TRUE(ParseLine(aLines[i], m)) << aLines[i];
        EXPECT_EQ(aMarker[i], m.sMarker);
        EXPECT_EQ(aText[i], m.sText);
        struct tm oTm;
        bool bMatchesAClock = false;
        for (time_t t : {iBefore, iAfter})
        {
            localtime_r(&t, &oTm);
            bMatchesAClock |= m.iMonth == oTm.tm_mon + 1 && m.iDay == oTm.tm_mday;
        }
        EXPECT_TRUE(bMatchesAClock) << "month then day";
    }
}

TEST_F(LogTest, LongFormattedTextIsTruncatedNotOverflowed)
{
    Log::SetOutputFile(pFile);
    const std::string sLong(20000, 'x');
    Log::ErrorF(0, "%s%s", sLong.c_str(), "tail");
    const std::vector<std::string> aLines = Lines();
    ASSERT_EQ(1u, aLines.size());
    Line m;
    ASSERT_TRUE(ParseLine(aLines[0], m));
    // One byte of the buffer goes to the terminator, and "tail" is lost with the excess.
    EXPECT_EQ(Log::kFormatBufferSize - 1, m.sText.size());
}

// Control bytes go as escapes, to the callback and the file alike; a text
// too long for a line is cut between characters and the line still ends.
TEST_F(LogTest, EveryTextIsOneLineCutBetweenCharacters)
{
    Log::SetWarningCallback(&Record<1>);
    Log::SetOutputFile(pFile);
    std::string sWide;
    for (int i = 0; i < 6000; i++) sWide += "\xc3\xa9";
    // The last two cases differ by one leading byte, so the two-byte characters start at even
    // offsets in one and at odd offsets in the other. Wherever the limit falls, a plain cut would
    // split a character in one of them.
    const struct
    {
        std::string sText, sLogged;
    } aCases[] = {
        {"a\nb\r\x01\x7f\tc", "a\\nb\\r\\x01\\x7f\tc"},
        {"plain \xc3\xa9", "plain \xc3\xa9"},
        {sWide, sWide},
        {"x" + sWide, "x" + sWide},
    };
    size_t iLines = 0;
    for (const auto& o : aCases)
    {
        Log::Warning(0, o.sText.c_str());
        // The callback gets the whole text, even when the line in the file is cut.
        EXPECT_EQ(o.sLogged, aSeen[1].sText);
        const std::vector<std::string> aLines = Lines();
        ASSERT_EQ(++iLines, aLines.size());
        Line m;
        ASSERT_TRUE(ParseLine(aLines.back(), m)) << aLines.back().substr(0, 40);
        // Whole characters only: the text is a prefix that ends before a
        // lead byte of the logged text.
        ASSERT_LE(m.sText.size(), o.sLogged.size());
        EXPECT_EQ(o.sLogged.substr(0, m.sText.size()), m.sText);
        EXPECT_TRUE(m.sText.size() == o.sLogged.size() ||
                    ((unsigned char)o.sLogged[m.sText.size()] & 0xC0) != 0x80);
    }
    // A line feed that ends the text ends it, as some of the engine's do.
    Log::Warning(0, "x\ny\n");
    EXPECT_EQ("x\\ny\n", aSeen[1].sText);
    // A formatted text cut at the format buffer.
    Log::WarningF(0, "%s", sWide.c_str());
    // The buffer has room for one byte less than its size, an odd number here, so the half
    // character at the end is dropped as well.
    EXPECT_EQ(Log::kFormatBufferSize - 2, aSeen[1].sText.size());
}

TEST_F(LogTest, CategoriesKeepTheirFirstName)
{
    // Category 0 has its name straight after Init and loses it at Shutdown, as the last check
    // shows.
    EXPECT_STREQ("None", Log::GetCategoryName(0));
    EXPECT_FALSE(Log::IsCategoryRegistered(3));
    Log::RegisterCategory(3, "Load/Save");
    // A second registration is ignored until the category has been unregistered.
    Log::RegisterCategory(3, "Other");
    EXPECT_STREQ("Load/Save", Log::GetCategoryName(3));
    Log::UnregisterCategory(3);
    EXPECT_FALSE(Log::IsCategoryRegistered(3));
    Log::RegisterCategory(3, "Other");
    EXPECT_STREQ("Other", Log::GetCategoryName(3));
    EXPECT_EQ(nullptr, Log::GetCategoryName(256));
    Log::Shutdown();
    EXPECT_EQ(nullptr, Log::GetCategoryName(0));
}

TEST_F(LogTest, FourThreadsWriteWholeLines)
{
    Log::SetMessageCallback(&Count<0>);
    Log::SetWarningCallback(&Count<1>);
    Log::SetErrorCallback(&Count<2>);
    Log::SetOutputFile(pFile);
    // 3000 divides by 3, so each level gets exactly 4 * 1000 calls.
    const int kThreads = 4, kLines = 3000;
    std::vector<std::thread> aThreads;
    for (int t = 0; t < kThreads; t++)
    {
        aThreads.emplace_back([t] {
            for (int i = 0; i < kLines; i++)
            {
                switch (i % 3)
                {
                case 0: Log::MessageF(0, "thread %d line %d message", t, i); break;
                case 1: Log::WarningF(0, "thread %d line %d warning", t, i); break;
                default: Log::ErrorF(0, "thread %d line %d error", t, i); break;
                }
            }
        });
    }
    for (auto& o : aThreads) o.join();

    const std::vector<std::string> aLines = Lines();
    ASSERT_EQ((size_t)(kThreads * kLines), aLines.size());
    // The next line number expected from each thread. Lines of different threads may mix freely,
    // but within one thread no number may be missing or out of turn.
    std::vector<int> aNext(kThreads, 0);
    const std::regex oBody(R"(thread (\d) line (\d+) (message|warning|error))");
    for (const std::string& sLine : aLines)
    {
        Line m;
        ASSERT_TRUE(ParseLine(sLine, m)) << sLine;
        const std::string sBody = m.sText;
        std::smatch b;
        ASSERT_TRUE(std::regex_match(sBody, b, oBody)) << sBody;
        const int t = std::stoi(b[1]), i = std::stoi(b[2]);
        EXPECT_EQ(aNext[t], i) << "each thread's lines arrive in order";
        aNext[t] = i + 1;
        const char* aMarker[3] = {"...", "!!!", "XXX"};
        const char* aWord[3] = {"message", "warning", "error"};
        EXPECT_EQ(aMarker[i % 3], m.sMarker);
        EXPECT_EQ(aWord[i % 3], b[3].str());
    }
    EXPECT_EQ(kThreads * kLines / 3, aCallbackCount[0].load());
    EXPECT_EQ(kThreads * kLines / 3, aCallbackCount[1].load());
    EXPECT_EQ(kThreads * kLines / 3, aCallbackCount[2].load());
}

TEST_F(LogTest, LinesBeforeTheFileOpensAreWrittenFirstInOrder)
{
    Log::Message(0, "kernel up");
    Log::WarningF(2, "device %d", 2);
    Log::SetOutputFile(pFile);
    Log::Error(0, "after");
    // Lines are kept only until the first file opens. After that, a message logged with no file
    // attached is lost, so the second file stays empty.
    Log::SetOutputFile(nullptr);
    Log::Message(0, "after the file closed");
    FILE* pSecond = tmpfile();
    ASSERT_NE(nullptr, pSecond);
    Log::SetOutputFile(pSecond);
    Log::SetOutputFile(nullptr);

    const std::vector<std::string> aLines = Lines();
    ASSERT_EQ(3u, aLines.size());
    const char* aText[3] = {"kernel up", "device 2", "after"};
    const char* aMarker[3] = {"...", "!!!", "XXX"};
    for (int i = 0; i < 3; i++)
    {
        Line m;
        ASSERT_TRUE(ParseLine(aLines[i], m)) << aLines[i];
        EXPECT_EQ(aText[i], m.sText);
        EXPECT_EQ(aMarker[i], m.sMarker);
    }
    fseek(pSecond, 0, SEEK_END);
    EXPECT_EQ(0, ftell(pSecond)) << "nothing is kept once a file has opened";
    fclose(pSecond);
}

TEST_F(LogTest, KeptLinesAreBoundedAndDroppedAtShutdown)
{
    // Far more than is kept: the earliest lines stay, whole.
    const std::string sText(1000, 'k');
    // The number has a fixed width of three digits, so the first three characters of a text give
    // its index.
    for (int i = 0; i < 200; i++) Log::MessageF(0, "%03d %s", i, sText.c_str());
    Log::SetOutputFile(pFile);
    std::vector<std::string> aLines = Lines();
    ASSERT_GT(aLines.size(), 10u);
    ASSERT_LT(aLines.size(), 200u);
    for (size_t i = 0; i < aLines.size(); i++)
    {
        Line m;
        ASSERT_TRUE(ParseLine(aLines[i], m)) << i;
        // Entry i must be message i: the kept lines run from the start without a gap, and the
        // overflow is dropped at the end.
        EXPECT_EQ(i, (size_t)std::stoi(m.sText.substr(0, 3)));
    }

    Log::SetOutputFile(nullptr);
    // A fresh start is needed first, since a log that has had a file keeps nothing and the check
    // below would prove little.
    Log::Shutdown();
    Log::Init();
    Log::Message(0, "dropped");
    Log::Shutdown();
    Log::Init();
    FILE* pSecond = tmpfile();
    ASSERT_NE(nullptr, pSecond);
    Log::SetOutputFile(pSecond);
    Log::SetOutputFile(nullptr);
    fseek(pSecond, 0, SEEK_END);
    EXPECT_EQ(0, ftell(pSecond));
    fclose(pSecond);
}
