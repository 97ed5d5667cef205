/*
 * Checks a table of texts looked up by language number, category and reference text. Language 0
 * holds the descriptions of the languages, and the numbers from 1 up hold the texts themselves. A
 * lookup that finds nothing answers the reference, so the tests choose texts that differ from
 * their references to tell a hit from a miss. Texts come in through SetTranslationFor or from an
 * XML file, and the device language picks the number when a lookup gives none.
 */
#include "EngineCore/Kernel/Localization.h"

#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;

namespace
{

// Two languages described the way the client describes its own.
void DescribeFrenchAndEnglish(Localization& o)
{
    // The digit ending the reference is the number of the language described, so "FR" belongs to
    // language 1 and "US" to language 2. These two pairs are what makes GetLanguageCount answer 2.
    o.SetTranslationFor(0, "_Localization", "Short_Language_Description_1", "FR");
    o.SetTranslationFor(0, "_Localization", "Short_Language_Description_2", "US");
    o.SetTranslationFor(0, "_Localization", "Long_Language_Description_1", "Français");
    o.SetTranslationFor(0, "_Localization", "Long_Language_Description_2", "English");
}

// Puts the device language back after a test changed it.
class DeviceLanguage
{
public:
    // Saves the language at construction, so the object has to be declared before the test's first
    // SetLanguage.
    DeviceLanguage() : eSaved(SystemUtils::eLanguage) {}
    // As a destructor this also runs when a failed ASSERT leaves the test early.
    ~DeviceLanguage() { SystemUtils::SetLanguage(eSaved); }

private:
    SystemUtils::Language eSaved;
};

} // namespace

TEST(Localization, UnknownTextsAnswerTheirReference)
{
    // The inner block destroys the table before Expect compares the counts, so its own storage
    // must be gone by then.
    QelTest::MemoryCheck oCheck;
    {
        Localization o;
        // With no language described yet, each number from 0 to 3 falls back to the reference.
        for (uint32 iLanguage = 0; iLanguage <= 3; iLanguage++)
            EXPECT_STREQ("Never set", o.GetTranslationFor(iLanguage, "Menu", "Never set").GetBuffer());
        DescribeFrenchAndEnglish(o);
        EXPECT_EQ(2u, o.GetLanguageCount());
        o.SetTranslationFor(1, "Menu", "Quit", "Quitter");
        EXPECT_STREQ("Quitter", o.GetTranslationFor(1, "Menu", "Quit").GetBuffer());
        EXPECT_STREQ("Quit", o.GetTranslationFor(2, "Menu", "Quit").GetBuffer()) << "no English row";
        EXPECT_STREQ("Quit", o.GetTranslationFor(1, "Other", "Quit").GetBuffer()) << "other category";
        // Number 5 lies beyond the two described languages: reading it gives the reference, and
        // writing to it below is dropped.
        EXPECT_STREQ("Quit", o.GetTranslationFor(5, "Menu", "Quit").GetBuffer()) << "no such language";
        o.SetTranslationFor(5, "Menu", "Quit", "ignored");
        // Language 0 finds the text although the category differs from the "_Localization" it was
        // set with.
        EXPECT_STREQ("US", o.GetTranslationFor(0, "", "Short_Language_Description_2").GetBuffer());
    }
    oCheck.Expect();
}

TEST(Localization, DeviceLanguageChoosesByShortDescription)
{
    // Has to precede the first SetLanguage below, or the changed language would be the one
    // restored.
    DeviceLanguage oRestore;
    Localization o;
    SystemUtils::SetLanguage(SystemUtils::kLanguageEnglish);
    // The answer is 1 even when there is nothing to choose from.
    EXPECT_EQ(1u, o.FindLanguage()) << "without languages";
    DescribeFrenchAndEnglish(o);
    o.SetTranslationFor(1, "Menu", "Quit", "Quitter");
    o.SetTranslationFor(2, "Menu", "Quit", "Leave");

    // English answers 2 through the "US" description and French answers 1 through "FR". German has
    // no description here and falls back to 1.
    const struct
    {
        SystemUtils::Language eDevice;
        uint32 iLanguage;
        const char* pQuit;
    } aCases[] = {
        {SystemUtils::kLanguageEnglish, 2, "Leave"},
        {SystemUtils::kLanguageFrench, 1, "Quitter"},
        {SystemUtils::kLanguageGerman, 1, "Quitter"}, // no match: the first language
    };
    for (const auto& oCase : aCases)
    {
        SystemUtils::SetLanguage(oCase.eDevice);
        EXPECT_EQ(oCase.iLanguage, o.FindLanguage()) << oCase.eDevice;
        // This lookup passes no language number and gives the text of the language FindLanguage
        // has just chosen.
        EXPECT_STREQ(oCase.pQuit, o.GetTranslationFor("Menu", "Quit").GetBuffer()) << oCase.eDevice;
    }
    EXPECT_EQ(1u, o.GetLanguageFromLongDescription("Français"));
    EXPECT_EQ(2u, o.GetLanguageFromLongDescription("English"));
    // A match with "US" would answer 2, so 1 shows that "us" was not found and the first language
    // was used.
    EXPECT_EQ(1u, o.GetLanguageFromShortDescription("us")) << "case counts";
    // 34 still has a name, while 35 and -1 fall outside the names and answer "Unknown".
    EXPECT_STREQ("CHI", Localization::GetDeviceLanguageShortName(34));
    EXPECT_STREQ("Unknown", Localization::GetDeviceLanguageShortName(35));
    EXPECT_STREQ("Unknown", Localization::GetDeviceLanguageShortName(-1));
}

TEST(Localization, EmptyTextsAndEscapes)
{
    QelTest::MemoryCheck oCheck;
    {
        Localization o;
        DescribeFrenchAndEnglish(o);
        o.SetTranslationFor(1, "Menu", "Kept", "Gardé");
        o.SetTranslationFor(1, "Menu", "Kept", "");
        EXPECT_STREQ("Gardé", o.GetTranslationFor(1, "Menu", "Kept").GetBuffer())
            << "an empty text never replaces";
        o.SetTranslationFor(1, "Menu", "Blank", "");
        EXPECT_STREQ("", o.GetTranslationFor(1, "Menu", "Blank").GetBuffer()) << "a new entry may be empty";

        // In C++ source "\\n" is a backslash followed by n. Both the reference and the text are
        // given in this escaped form, and the text comes back with a real line break and tab.
        o.SetTranslationFor(1, "Menu", "Line\\nbreak", "Ligne\\ncoupée\\tici");
        EXPECT_STREQ("Ligne\ncoupée\tici", o.GetTranslationFor(1, "Menu", "Line\\nbreak").GetBuffer());
        // The same entry is found by a reference holding a real line break, so the escaped and
        // unescaped spellings are one key.
        EXPECT_STREQ("Ligne\ncoupée\tici", o.GetTranslationFor(1, "Menu", "Line\nbreak").GetBuffer());
        o.SetTranslationFor(1, "Menu", "Plain", "Tab\\there");
        EXPECT_STREQ("Tab\there", o.GetTranslationFor(1, "Menu", "Plain").GetBuffer());
        // \s and \x are not converted: the backslash stays in the text, and the reference still
        // finds it.
        o.SetTranslationFor(1, "Menu", "Back\\slash", "Other\\x");
        EXPECT_STREQ("Other\\x", o.GetTranslationFor(1, "Menu", "Back\\slash").GetBuffer());

        o.ResetCategory("Menu");
        // The entry is gone, so the lookup falls back to the reference.
        EXPECT_STREQ("Kept", o.GetTranslationFor(1, "Menu", "Kept").GetBuffer());
        o.SetTranslationFor(2, "Title", "Name", "Named");
        o.ResetAllCategory();
        // The descriptions survive the reset, so the count stays 2, but the tables of languages 1
        // and 2 do not. A text set afterwards is therefore not kept.
        EXPECT_EQ(2u, o.GetLanguageCount());
        EXPECT_STREQ("Name", o.GetTranslationFor(2, "Title", "Name").GetBuffer());
        o.SetTranslationFor(2, "Title", "Name", "Named");
        EXPECT_STREQ("Name", o.GetTranslationFor(2, "Title", "Name").GetBuffer())
            << "no language tables left";
    }
    oCheck.Expect();
}

TEST(Localization, StringTableFile)
{
    QelTest::TempTree oTree;
    // An S directly under the root goes to language 0, each L is the next language from 1 up, and
    // a C names the category of the S elements inside it. The X element is skipped along with its
    // content. The file itself contains a backslash and n, not a line break.
    oTree.Write("texts.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Localization>\n"
                             "  <S Ref=\"Short_Language_Description_1\">FR</S>\n"
                             "  <S Ref=\"Long_Language_Description_1\">Français</S>\n"
                             "  <L>\n"
                             "    <C Cat=\"Menu\">\n"
                             "      <S Ref=\"Quit\">Quitter</S>\n"
                             "      <S Ref=\"Same\"/>\n"
                             "      <S Ref=\"Two\\nlines\">Deux\\nlignes</S>\n"
                             "    </C>\n"
                             "    <X Cat=\"Menu\"><S Ref=\"Hidden\">ignored</S></X>\n"
                             "  </L>\n"
                             "  <L><C Cat=\"Menu\"><S Ref=\"Quit\">Leave</S></C></L>\n"
                             "</Localization>\n");
    // The elements are left unclosed, and "Sortir" differs from "Quitter", so a partly applied
    // load would show in the lookup below.
    oTree.Write("broken.xml", "<Localization><L><C Cat=\"Menu\"><S Ref=\"Quit\">Sortir</S></C>");
    QelTest::MemoryCheck oCheck;
    {
        Localization o;
        o.Load(String(oTree.Path("texts.xml").c_str()));
        EXPECT_STREQ(oTree.Path("texts.xml").c_str(), o.GetFileName().GetBuffer());
        // The count follows the description pairs and not the L elements: the file has one pair
        // but two L elements.
        EXPECT_EQ(1u, o.GetLanguageCount()) << "one description pair";
        EXPECT_STREQ("FR", o.GetTranslationFor(0, "", "Short_Language_Description_1").GetBuffer());
        EXPECT_STREQ("Quitter", o.GetTranslationFor(1, "Menu", "Quit").GetBuffer());
        EXPECT_STREQ("Same", o.GetTranslationFor(1, "Menu", "Same").GetBuffer());
        EXPECT_STREQ("Deux\nlignes", o.GetTranslationFor(1, "Menu", "Two\\nlines").GetBuffer());
        EXPECT_STREQ("Deux\nlignes", o.GetTranslationFor(1, "Menu", "Two\nlines").GetBuffer());
        EXPECT_STREQ("Hidden", o.GetTranslationFor(1, "Menu", "Hidden").GetBuffer());
        EXPECT_STREQ("Leave", o.GetTranslationFor(2, "Menu", "Quit").GetBuffer())
            << "the second language exists";

        // A missing or unreadable file changes nothing.
        o.Load(String(oTree.Path("missing.xml").c_str()));
        o.Load(String(oTree.Path("broken.xml").c_str()));
        EXPECT_STREQ("Quitter", o.GetTranslationFor(1, "Menu", "Quit").GetBuffer());
        // Loading with an empty name clears the stored file name but leaves the loaded texts in
        // place.
        o.Load(String());
        EXPECT_TRUE(o.GetFileName().IsEmpty());
        EXPECT_STREQ("Leave", o.GetTranslationFor(2, "Menu", "Quit").GetBuffer());
    }
    oCheck.Expect();
}
