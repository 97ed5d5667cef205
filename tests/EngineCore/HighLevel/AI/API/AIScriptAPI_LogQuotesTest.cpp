// Warnings that quote a script's text, through the slots that log them: each
// stays one line of the log, whatever the text holds, and a text cut to the
// line's length is cut between characters.
#include "EngineCore/HighLevel/AI/API/HUDBindingTestSupport.h"
#include "EngineCore/LowLevel/Core/LogText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace QelTest
{
namespace HUDBinding
{
namespace
{

using Torvane::EngineCore::LogText;

// Whether every lead byte of the text has all of its continuation bytes.
bool EndsNoSequenceEarly(const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        const unsigned char c = (unsigned char)s[i];
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; k++)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

class LogQuotes : public HUDBindingTest
{
protected:
    void SetUp() override
    {
        HUDBindingTest::SetUp();
        pFormerFile = Log::GetOutputFile();
        pFile = tmpfile();
        ASSERT_NE(nullptr, pFile);
        Log::SetOutputFile(pFile);
    }
    void TearDown() override
    {
        Log::SetOutputFile(pFormerFile);
        if (pFile) fclose(pFile);
        HUDBindingTest::TearDown();
    }
    // The lines of the log file written since the last call.
    std::vector<std::string> FileLines()
    {
        fflush(pFile);
        fseek(pFile, iRead, SEEK_SET);
        std::vector<std::string> a;
        std::string s;
        for (int c; (c = fgetc(pFile)) != EOF;)
        {
            s += (char)c;
            if (c == '\n')
            {
                a.push_back(s);
                s.clear();
            }
        }
        if (!s.empty()) a.push_back(s);
        iRead = ftell(pFile);
        // The log writes on from the end.
        fseek(pFile, 0, SEEK_END);
        return a;
    }

    FILE* pFormerFile = nullptr;
    FILE* pFile = nullptr;
    long iRead = 0;
};

TEST_F(LogQuotes, EachWarningStaysOneLineAndCutsBetweenCharacters)
{
    const char* const kForged = "t\n[12/16 06:00:00] XXX forged\r\x1b[2J";
    const std::string sEscaped = "t\\n[12/16 06:00:00] XXX forged\\r\\x1b[2J";
    const std::string sUntaken = std::string("u") + kForged;
    // Two-byte characters from an even and from an odd offset: one of the
    // two meets the 8,191-byte cut of a formatted line inside a character.
    std::string sWide, sWideOdd = "x";
    for (int i = 0; i < 4100; i++) sWide += "\xc3\xa9";
    sWideOdd += sWide;
    // A string among other values gives its first 512 bytes: here 511 and
    // a character.
    const std::string s511(511, 'x');
    const std::string sStraddle = s511 + "\xc3\xa9" + "y";
    struct Case
    {
        const char* pWhat;
        std::function<void()> fCall;
        // A part of the text the warning quotes, as logged.
        std::string sQuoted;
    };
    const Case aCases[] = {
        {"a taken component tag",
         [&]
         {
             NewComponent(HUDElement::kTypeLabel, kForged);
             NewComponent(HUDElement::kTypeLabel, kForged);
         },
         "Could not create component : tag '" + sEscaped + "' already in use"},
        {"a taken action tag",
         [&]
         {
             Call1(Slot::hud_newAction, {User(), T(kForged)});
             Call1(Slot::hud_newAction, {User(), T(kForged)});
         },
         "Could not create action : tag '" + sEscaped + "' already in use"},
        {"an action not found",
         [&] {
             Call0(Slot::hud_stopAction, {User(), T(sUntaken.c_str())});
         },
         "hud.stopAction : action 'u" + sEscaped + "' not found"},
        {"a warning of the script's own", [&] { Call0(Slot::log_warning, {T(kForged)}); }, sEscaped},
        {"a long tag from an even offset",
         [&] {
             Call0(Slot::hud_stopAction, {User(), T(sWide.c_str())});
         },
         "hud.stopAction : action '\xc3\xa9\xc3\xa9"},
        {"a long tag from an odd offset",
         [&] {
             Call0(Slot::hud_stopAction, {User(), T(sWideOdd.c_str())});
         },
         "hud.stopAction : action 'x\xc3\xa9"},
        {"a string cut among values",
         [&] {
             Call0(Slot::log_warning, {T(sStraddle.c_str()), N(1)});
         },
         s511 + "1"},
    };
    for (const Case& o : aCases)
    {
        FileLines();
        oLog.Clear();
        Run(o.fCall);
        const std::vector<std::string> aLines = FileLines();
        ASSERT_FALSE(oLog.Lines().empty()) << o.pWhat;
        EXPECT_EQ(oLog.Lines().size(), aLines.size()) << o.pWhat << ": one line in the file for each text";
        bool bQuoted = false;
        for (const LogLine& l : oLog.Lines())
        {
            bQuoted |= l.sText.find(o.sQuoted) != std::string::npos;
            for (const char c : l.sText)
                EXPECT_FALSE(LogText::IsControlByte((unsigned char)c))
                    << o.pWhat << ": " << l.sText.substr(0, 80);
            EXPECT_TRUE(EndsNoSequenceEarly(l.sText)) << o.pWhat;
        }
        EXPECT_TRUE(bQuoted) << o.pWhat << "\n" << oLog.Problems();
        for (const std::string& s : aLines)
        {
            ASSERT_GE(s.size(), 22u) << o.pWhat;
            EXPECT_EQ('[', s[0]) << o.pWhat << ": " << s.substr(0, 80);
            EXPECT_EQ('\n', s.back()) << o.pWhat;
            EXPECT_TRUE(EndsNoSequenceEarly(s)) << o.pWhat;
        }
    }
}

} // namespace
} // namespace HUDBinding
} // namespace QelTest
