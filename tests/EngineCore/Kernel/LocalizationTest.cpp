#include "EngineCore/Kernel/Localization.h"

#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;

namespace
{

// Two languages described the way the client describes its own.
void DescribeFrenchAndEnglish(Localization& o)
{
    o.SetTranslationFor(0, "_Localization", "Short_Language_Description_1", "FR");
    o.SetTranslationFor(0, "_Localization", "Short_Language_Description_2", "US");
    o.SetTranslationFor(0, "_Localization", "Long_Language_Description_1", "Français");
    o.SetTranslationFor(0, "_Localization", "Long_Language_Description_2", "English");
}

// Puts the device language back after a test changed it.
class DeviceLanguage
{
public:
    DeviceLanguage() : eSaved(SystemUtils::eLanguage) {}
    ~DeviceLanguage() { SystemUtils::SetLanguage(eSaved); }

private:
    SystemUtils::Language eSaved;
};

} // namespace

TEST(Localization, UnknownTextsAnswerTheirReference)
{
    QelTest::MemoryCheck oCheck;
    {
        Localization o;
        for (uint32 iLanguage = 0; iLanguage <= 3; iLanguage++)
            EXPECT_STREQ("Never set", o.GetTranslationFor(iLanguage, "Menu", "Never set").GetBuffer());
        DescribeFrenchAndEnglish(o);
        EXPECT_EQ(2u, o.GetLanguageCount());
        o.SetTranslationFor(1, "Menu", "Quit", "Quitter");
        EXPECT_STREQ("Quitter", o.GetTranslationFor(1, "Menu", "Quit").GetBuffer());
        EXPECT_STREQ("Quit", o.GetTranslationFor(2, "Menu", "Quit").GetBuffer()) << "no English row";
        EXPECT_STREQ("Quit", o.GetTranslationFor(1, "Other", "Quit").GetBuffer()) << "other category";
        EXPECT_STREQ("Quit", o.GetTranslationFor(5, "Menu", "Quit").GetBuffer()) << "no such language";
        o.SetTranslationFor(5, "Menu", "Quit", "ignored");
        EXPECT_STREQ("US", o.GetTranslationFor(0, "", "Short_Language_Description_2").GetBuffer());
    }
    oCheck.Expect();
}

TEST(Localization, DeviceLanguageChoosesByShortDescription)
{
    DeviceLanguage oRestore;
    Localization o;
    SystemUtils::SetLanguage(SystemUtils::kLanguageEnglish);
    EXPECT_EQ(1u, o.FindLanguage()) << "without languages";
    DescribeFrenchAndEnglish(o);
    o.SetTranslationFor(1, "Menu", "Quit", "Quitter");
    o.SetTranslationFor(2, "Menu", "Quit", "Leave");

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
        EXPECT_STREQ(oCase.pQuit, o.GetTranslationFor("Menu", "Quit").GetBuffer()) << oCase.eDevice;
    }
    EXPECT_EQ(1u, o.GetLanguageFromLongDescription("Français"));
    EXPECT_EQ(2u, o.GetLanguageFromLongDescription("English"));
    EXPECT_EQ(1u, o.GetLanguageFromShortDescription("us")) << "case counts";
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

        o.SetTranslationFor(1, "Menu", "Line\\nbreak", "Ligne\\ncoupée\\tici");
        EXPECT_STREQ("Ligne\ncoupée\tici", o.GetTranslationFor(1, "Menu", "Line\\nbreak").GetBuffer());
        EXPECT_STREQ("Ligne\ncoupée\tici", o.GetTranslationFor(1, "Menu", "Line\nbreak").GetBuffer());
        o.SetTranslationFor(1, "Menu", "Plain", "Tab\\there");
        EXPECT_STREQ("Tab\there", o.GetTranslationFor(1, "Menu", "Plain").GetBuffer());
        o.SetTranslationFor(1, "Menu", "Back\\slash", "Other\\x");
        EXPECT_STREQ("Other\\x", o.GetTranslationFor(1, "Menu", "Back\\slash").GetBuffer());

        o.ResetCategory("Menu");
        EXPECT_STREQ("Kept", o.GetTranslationFor(1, "Menu", "Kept").GetBuffer());
        o.SetTranslationFor(2, "Title", "Name", "Named");
        o.ResetAllCategory();
        EXPECT_EQ(2u, o.GetLanguageCount());
        EXPECT_STREQ("Name", o.GetTranslationFor(2, "Title", "Name").GetBuffer());
        o.SetTranslationFor(2, "Title", "Name", "Named");
        EXPECT_STREQ("Name", o.GetTranslationFor(2, "Title", "Name").GetBuffer())
            << "no language tables left";
    }
    oCheck.Expect();
}
