// The game's texts counted and cut by characters (the player's name, the
// keyboard's delete): whole UTF-8 sequences of every length, and bytes that
// start no character, which must never leave a text that cannot shrink.
#include "../../game/MainAI/GameCalls.h"

#include <gtest/gtest.h>

#include <string>

TEST(GameTextCharacters, CountCutAndDeleteKeepWholeCharacters)
{
    struct Case
    {
        const char* pText;
        size_t iCount;
        size_t iCut;
        const char* pFirst;       // the first iCut characters
        const char* pWithoutLast; // the last character gone
    };
    const Case aCases[] = {
        {"", 0, 3, "", ""},
        {"abc", 3, 2, "ab", "ab"},
        {"Zo\xC3\xA9", 3, 3, "Zo\xC3\xA9", "Zo"},                             // é, two bytes
        {"\xE2\x82\xAC\xE2\x82\xAC", 2, 1, "\xE2\x82\xAC", "\xE2\x82\xAC"},   // €, three bytes
        {"a\xF0\x9F\x8E\xB5z", 3, 2, "a\xF0\x9F\x8E\xB5", "a\xF0\x9F\x8E\xB5"}, // a note, four bytes
        {"ab\xC3", 3, 2, "ab", "ab"},                                         // a sequence cut short
        {"\x80\x80", 0, 1, "\x80\x80", ""},                                   // no character at all
        {"\x80" "a", 1, 1, "\x80" "a", ""},                                   // a stray byte goes with the next
        {"abc", 3, 0, "", "ab"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(std::string("'") + c.pText + "'");
        EXPECT_EQ(c.iCount, GameCalls::CharacterCount(c.pText));
        EXPECT_EQ(c.pFirst, GameCalls::FirstCharacters(c.pText, c.iCut));
        EXPECT_EQ(c.pWithoutLast, GameCalls::WithoutLastCharacter(c.pText));
    }
    EXPECT_EQ(0u, GameCalls::CharacterCount(nullptr));
    EXPECT_EQ("", GameCalls::FirstCharacters(nullptr, 4));

    // Deleting again and again always ends with an empty text.
    std::string s = "\x80\xC3\xA9\xE2\x82";
    for (int i = 0; i < 8 && !s.empty(); i++) s = GameCalls::WithoutLastCharacter(s.c_str());
    EXPECT_EQ("", s);
}
