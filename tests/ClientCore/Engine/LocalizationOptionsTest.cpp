/*
 * Checks the client's translation rows by building them into a real Localization table and asking
 * that table for answers. The fixture attaches its own table to the static LocalizationOptions and
 * builds it before a test, then detaches it and restores the device language, because both outlive
 * the test. The fixture's tests compare picked answers, walk the rows against the table, and check
 * how a language is described and chosen. A last test works without the fixture, covering the
 * lookup before it attaches a table and the memory left behind by a build.
 */
#include "ClientCore/Engine/LocalizationOptions.h"

#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;
using Torvane::ClientCore::LocalizationOptions;

namespace
{

class LocalizationOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device language is static, so a test that changes it would change it for later tests
        // too.
        eSavedLanguage = SystemUtils::eLanguage;
        // The table is attached first because BuildLocalization takes no argument and can reach it
        // only through this static.
        LocalizationOptions::SetLocalization(&oTable, 0);
        LocalizationOptions::BuildLocalization();
    }
    void TearDown() override
    {
        // oTable dies with the fixture, so the static pointer to it has to go before that.
        LocalizationOptions::SetLocalization(nullptr, 0);
        SystemUtils::SetLanguage(eSavedLanguage);
    }

    Localization oTable;
    SystemUtils::Language eSavedLanguage;
};

} // namespace

TEST_F(LocalizationOptionsTest, EachLanguageAnswersItsRows)
{
    // Per language: the French, English and fallback answers; where a language
    // has no row the reference comes back.
    const struct
    {
        const char* pCategory;
        const char* pReference;
        const char* aAnswers[3];
    } aCases[] = {
        {"Menu_Options", "Mute", {"Muet", "Mute", "Mute"}},
        {"About", "Version", {"Version", "ver. 2.1.9.4", "ver. 2.1.9.4"}},
        {"Console",
         "Copy to Clipbloard",
         {"Copier vers le presse-papier", "Copy to Clipbloard", "Copy to Clipbloard"}},
        {"Console", "Copy to Clipboard", {"Copy to Clipboard", "Copy to Clipboard", "Copy to Clipboard"}},
        {"Menu_Options",
         "About Braskholm...",
         {"A propos de Velkor Player...", "About Velkor Player...", "About  Velkor Player..."}},
        {"MorvelLauncher", "Quitter", {"Quitter", "Quit", "Quit"}},
        {"MorvelLauncher", "Demo", {"Applications", "Applications", "Applications"}},
        {"ClientCore_Error",
         "server type missing",
         {"Type du serveur manquant", "Server type missing", "Server type missing"}},
        {"ClientCore_Error",
         "Cannot create Graphics Device",
         {"Votre matériel ne permet pas d'afficher des graphismes 3D en temps réel. Tentez de mettre à jour "
          "vos "
          "pilotes d'affichage.",
          "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D "
          "graphics.",
          "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D "
          "graphics."}},
        {"Menu_Options", "Options", {"Options", "Options", "Velkor Web Player Options"}},
        {"Menu_Options", "Show Log", {"Show Log", "Show Log", "Show Log"}},
        {"Menu_Options", "Mute ", {"Mute ", "Mute ", "Mute "}},
    };
    // Keys match character for character: "Mute" gives "Muet" in language 1, while "Mute " with
    // its trailing blank comes back unchanged.
    for (const auto& oCase : aCases)
    {
        // Languages count from 1 and the answers from 0, so language 3 is compared with
        // aAnswers[2].
        for (uint32 iLanguage = 1; iLanguage <= 3; iLanguage++)
        {
            EXPECT_STREQ(oCase.aAnswers[iLanguage - 1],
                         oTable.GetTranslationFor(iLanguage, oCase.pCategory, oCase.pReference).GetBuffer())
                << oCase.pCategory << " / " << oCase.pReference << " in language " << iLanguage;
        }
    }

    // No row of a later language overwrote an earlier one.
    for (uint32 i = 0; i < LocalizationOptions::GetRowCount(); i++)
    {
        // Two rows with the same language, category and reference but different translations would
        // fail here, since the table can answer with only one of them.
        const LocalizationOptions::Row& oRow = LocalizationOptions::GetRow(i);
        EXPECT_STREQ(oRow.pTranslation,
                     oTable.GetTranslationFor(oRow.iLanguage, oRow.pCategory, oRow.pReference).GetBuffer())
            << oRow.pReference;
    }
}

TEST_F(LocalizationOptionsTest, LanguagesAreDescribedAndChosen)
{
    EXPECT_EQ(3u, oTable.GetLanguageCount());
    EXPECT_EQ(1u, oTable.GetLanguageFromLongDescription("Français"));
    EXPECT_EQ(2u, oTable.GetLanguageFromShortDescription("US"));
    EXPECT_EQ(3u, oTable.GetLanguageFromShortDescription("Unknown"));

    const struct
    {
        SystemUtils::Language eDevice;
        uint32 iLanguage;
    } aCases[] = {
        {SystemUtils::kLanguageFrench, 1},
        {SystemUtils::kLanguageEnglish, 2},
        {SystemUtils::kLanguageGerman, 1}, // "GER" is not described
    };
    for (const auto& oCase : aCases)
    {
        // FindLanguage takes no argument and works from the device language set here. German has
        // no description, so it ends at language 1, as French does.
        SystemUtils::SetLanguage(oCase.eDevice);
        EXPECT_EQ(oCase.iLanguage, oTable.FindLanguage()) << oCase.eDevice;
    }
}

TEST(LocalizationOptions, ClientMessagesStayInEnglishAndNothingIsKept)
{
    QelTest::MemoryCheck oCheck;
    EXPECT_STREQ(
        "Cannot load Application",
        LocalizationOptions::GetTranslationFor("ClientCore_Error", "Cannot load Application").GetBuffer());
    {
        // The inner scope destroys the table before the memory is compared, so only what
        // LocalizationOptions itself kept could show up.
        Localization oTable;
        LocalizationOptions::SetLocalization(&oTable, 2);
        EXPECT_EQ(2u, LocalizationOptions::GetLanguage());
        LocalizationOptions::BuildLocalization();
        // The second build runs with no table attached and has to cope with the null pointer.
        LocalizationOptions::SetLocalization(nullptr, 0);
        LocalizationOptions::BuildLocalization();
    }
    oCheck.Expect();
}
