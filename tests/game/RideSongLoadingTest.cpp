// The level documents of the ride, in the whole program (the game harness):
// what a Classic stage's and a song's analysis put into the level tables and
// the random generator, the song mode's patterns read a step at a time, the
// top list's rows, the Classic step added without a document; the loading
// state fetching each mode's document from its folder, and each way a
// document can fail bringing the menu back once; and the shipped stages
// read as the game reads them.
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "RideSituation.h"
#include "support/EngineAllocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using QelTest::GameHarness;
using QelTest::Ride::InMain;
using QelTest::Ride::StartInTheMainMenu;
using QelX::AIVariable;

namespace
{

const int kFramesPerSecond = 30;

// An entry as text: numbers in "%g", texts as they are, "nil".
std::string Text(const AIVariable& v)
{
    if (v.IsNumber())
    {
        char a[32];
        snprintf(a, sizeof(a), "%g", (double)v.GetNumberValue());
        return a;
    }
    if (v.IsString()) return v.GetStringValue();
    if (v.IsBoolean()) return v.GetBooleanValue() ? "true" : "false";
    return "nil";
}

// A table variable of MainAI, its entries joined by blanks.
std::string Entries(MainAI& ai, const char* pTable)
{
    const AIVariable h = ai.__getVariable(pTable);
    std::string s;
    const int n = (int)QelX::table.getSize(h).GetNumberValue();
    for (int i = 0; i < n; i++) s += (i ? " " : "") + Text(QelX::table.getAt(h, i));
    return s;
}

std::string Entries(GameHarness& oGame, const char* pTable)
{
    std::string s;
    InMain(oGame, [&](MainAI& ai) { s = Entries(ai, pTable); });
    return s;
}

// The first value the engine's generator gives after a reseed, computed
// here on its own: the minimal standard generator (multiplier 16807,
// modulus 2^31 - 1) from the seed truncated to a 32-bit integer and brought
// into 1 .. 2^31 - 2.
float FirstDrawAfterSeed(double fSeed)
{
    const int64_t m = 2147483647;
    int64_t s = (int64_t)fSeed % m;
    if (s < 0) s += m;
    if (s == 0) s = 1;
    const int64_t iNext = s * 16807 % m;
    return (float)((double)iNext / 2147483648.0);
}

// The document parsed into hAudioXML, the mode set, and ParseAudioXml run.
bool Parse(MainAI& ai, const char* pMode, const char* pDocument)
{
    ai.sGameMode(pMode);
    EXPECT_TRUE((bool)QelX::xml.createFromString(ai.hAudioXML(), pDocument)) << pDocument;
    return ai.ParseAudioXml();
}

void WriteFile(const std::string& sPath, const std::string& sText)
{
    std::ofstream(sPath, std::ios::binary) << sText;
}

size_t Count(const GameHarness& oGame, char cLevel, const std::string& sPart)
{
    size_t n = 0;
    for (const auto& l : oGame.Log().Lines())
        n += l.cLevel == cLevel && l.sText.find(sPart) != std::string::npos;
    return n;
}

// A Classic stage: three steps, a bass hit, an element the reader skips.
const char* const kClassicStage = R"(<STAGE><STEPS>
    <STEP time="12.37" model="6" roll="90" spread="30"/>
    <BASS time="3.05"/>
    <MARK time="4"/>
    <STEP time="14.01" model="10" roll="180" spread="0"/>
    <STEP time="20.99" model="5" roll="-45" spread="15"/>
</STEPS><SONG><INFO title="Stage Three" artist="A B C" reference="ref-3" seed="555" tempo="124"/></SONG></STAGE>)";

// A song: two steps without a speed, one with; a twelve-digit seed.
const char* const kSong = R"(<SONG><STEPS>
    <STEP time="12.37" speed="nil" colour="BLUE"/>
    <STEP time="13.5" speed="0.8" colour="RED"/>
    <BASS time="1.26"/>
    <STEP time="15.02" speed="nil" colour="YELLOW"/>
</STEPS><RECORD><INFO title="Night Run" artist=" MIRA  VALE " reference="song-ref" seed="123456789012" tempo="128"/></RECORD></SONG>)";

} // namespace

//------------------------------------------------------------------------------
// The reader
//------------------------------------------------------------------------------

// Each mode fills its own tables from the same kind of document, cut to
// tenths, with the song's title, artist and tempo; what an earlier document
// left is gone.
TEST(RideSongLoadingReader, EachModeFillsItsTablesFromTheDocument)
{
    struct Case
    {
        const char* pMode;
        const char* pDocument;
        std::vector<std::pair<const char*, const char*>> aTables;
        const char* pLast;
        const char* pTitle;
        const char* pArtist;
        float fTempo;
        const char* pReference;
    };
    const Case aCases[] = {
        {"classic",
         kClassicStage,
         {{"tAudioTimeTable", "12.3 14 20.9"},
          {"aClassicModel", "6 10 5"},
          {"aClassicRotation", "90 180 -45"},
          {"aClassicRandom", "30 0 15"},
          {"tBassSnareFX", "3"},
          {"songModeSpeed", ""},
          {"tGeneratorTime", ""},
          {"tFlareTimeTable", ""}},
         "20.9",
         "Stage Three",
         "ABC",
         124,
         "ref-3"},
        {"songmode",
         kSong,
         {{"tAudioTimeTable", "12.3 13.5 15"},
          {"tFlareTimeTable", "15.3 16.5 18"},
          {"songModeSpeed", "0.8"},
          {"tGeneratorTime", "0.8"},
          {"aClassicModel", "BLUE RED YELLOW"},
          {"aClassicRotation", ""},
          {"aClassicRandom", ""},
          {"tBassSnareFX", "1.2"}},
         "15",
         "Night Run",
         "MIRAVALE",
         128,
         "song-ref"},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pMode);
        oGame.ClearEvents();
        InMain(oGame,
               [&](MainAI& ai)
               {
                   // What another level left behind, in every table.
                   for (const auto& t : c.aTables) QelX::table.add(ai.__getVariable(t.first), 99);
                   ai.bXMLread(false);
                   EXPECT_TRUE(Parse(ai, c.pMode, c.pDocument));
                   for (const auto& t : c.aTables) EXPECT_EQ(t.second, Entries(ai, t.first)) << t.first;
                   EXPECT_EQ(c.pLast, Text(ai.nAudioResetTime()));
                   EXPECT_TRUE(ai.bXMLread() == true);
                   EXPECT_EQ(c.pTitle, Text(ai.sSongTitle()));
                   EXPECT_EQ(c.pArtist, Text(ai.sSongArtist()));
                   EXPECT_EQ(c.fTempo, ai.songModeBMP().GetNumberValue());
               });
        oGame.RunFrames(2);
        const auto aPosted = oGame.EventsOf("iPodLoadSong");
        ASSERT_EQ(1u, aPosted.size());
        EXPECT_EQ(std::vector<std::string>{"'" + std::string(c.pReference) + "'"}, aPosted[0].aArguments);
        EXPECT_TRUE(oGame.Log().Has('M', std::string("TITLETValue ") + c.pReference));
    }
}

// A song reseeds the generator with the number its seed text's first nine
// characters write, so that its level comes out the same on every play; a
// Classic stage reseeds from the running generator.
TEST(RideSongLoadingReader, ASongSeedsTheGeneratorWithItsFirstNineCharacters)
{
    struct Case
    {
        const char* pSeed;
        double fSeed; // as a 32-bit float holds the number written
    };
    const Case aCases[] = {
        {"123456789012", (double)(float)123456789.0}, // twelve digits: the first nine, rounded to a float
        {"123456789", (double)(float)123456789.0},
        {"777", 777}, // shorter: the whole text
        {"-42", -42}, // a sign: a negative seed, as the generator takes one
        {"0", 0},     // no state of its own: the generator's first
        {"+5000", 5000},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pSeed);
        const std::string sDocument =
            std::string("<S><STEPS><STEP time=\"1\" speed=\"nil\" colour=\"RED\"/></STEPS>") +
            "<R><I title=\"t\" artist=\"a\" reference=\"r\" seed=\"" + c.pSeed + "\" tempo=\"100\"/></R></S>";
        InMain(oGame,
               [&](MainAI& ai)
               {
                   QelX::math.resetRandomSeed(31337);
                   Parse(ai, "songmode", sDocument.c_str());
                   EXPECT_FLOAT_EQ(FirstDrawAfterSeed(c.fSeed), QelX::math.random(0, 1).GetNumberValue());
               });
        EXPECT_TRUE(oGame.Log().Has('M', std::string("RANDOM SEED ") + c.pSeed));
    }

    // The same stage twice from the same generator state gives the same
    // sequence; another state another one.
    float aFirst[3];
    const int aStates[3] = {11, 11, 12};
    for (int i = 0; i < 3; i++)
        InMain(oGame,
               [&](MainAI& ai)
               {
                   QelX::math.resetRandomSeed(aStates[i]);
                   Parse(ai, "classic", kClassicStage);
                   aFirst[i] = QelX::math.random(0, 1).GetNumberValue();
               });
    EXPECT_EQ(aFirst[0], aFirst[1]);
    EXPECT_NE(aFirst[0], aFirst[2]);
}

// A document without its containers leaves the tables empty and the
// generator as it was, and still counts as read; one without steps says so.
TEST(RideSongLoadingReader, MissingContainersGiveEmptyTablesAndTheDocumentCountsAsRead)
{
    const char* const aDocuments[] = {
        "<EMPTY/>",
        "<S><STEPS/></S>",
        "<S><STEPS><NOTE time=\"1\"/></STEPS><R/></S>",
        "<S>text only</S>",
    };
    const char* const aTables[] = {"tAudioTimeTable", "aClassicModel",  "aClassicRotation",
                                   "aClassicRandom",  "songModeSpeed",  "tGeneratorTime",
                                   "tBassSnareFX",    "tFlareTimeTable"};
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (const char* pMode : {"classic", "songmode"})
        for (const char* pDocument : aDocuments)
        {
            SCOPED_TRACE(std::string(pMode) + " " + pDocument);
            InMain(oGame,
                   [&](MainAI& ai)
                   {
                       EXPECT_TRUE(Parse(ai, "classic", kClassicStage));
                       ai.bXMLread(false);
                       ai.sSongTitle("before");
                       QelX::math.resetRandomSeed(4242);
                       EXPECT_FALSE(Parse(ai, pMode, pDocument));
                       EXPECT_FLOAT_EQ(FirstDrawAfterSeed(4242), QelX::math.random(0, 1).GetNumberValue());
                       for (const char* p : aTables) EXPECT_EQ("", Entries(ai, p)) << p;
                       EXPECT_TRUE(ai.bXMLread() == true);
                       EXPECT_EQ("before", Text(ai.sSongTitle()));
                   });
        }
}

// Numbers past the float range or undefined never reach a table or the
// tempo: each is read as none, and one error says how many there were.
TEST(RideSongLoadingReader, NumbersThatAreNotFiniteAreReadAsNone)
{
    const char* const pDocument = R"(<S><STEPS>
        <STEP time="1e999" model="0e999" roll="5" spread="-1e400"/>
        <STEP time="2.5" model="6" roll="nan" spread="10"/>
        <STEP time="3e38" model="5" roll="0" spread="0"/>
        <BASS time="-1e99"/>
    </STEPS><R><I title="t" artist="a" reference="r" seed="1" tempo="1e50"/></R></S>)";
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    InMain(oGame,
           [&](MainAI& ai)
           {
               ai.songModeBMP(160);
               Parse(ai, "classic", pDocument);
               for (const char* p : {"tAudioTimeTable", "aClassicModel", "aClassicRotation", "aClassicRandom",
                                     "tBassSnareFX"})
               {
                   const AIVariable h = ai.__getVariable(p);
                   for (int i = 0; i < (int)QelX::table.getSize(h).GetNumberValue(); i++)
                   {
                       const AIVariable v = QelX::table.getAt(h, i);
                       EXPECT_TRUE(v.IsNil() || (v.IsNumber() && std::isfinite(v.GetNumberValue())))
                           << p << " " << i << ": " << Text(v);
                   }
               }
               EXPECT_EQ("2.5", Text(QelX::table.getAt(ai.tAudioTimeTable(), 1)));
               EXPECT_EQ("6", Text(QelX::table.getAt(ai.aClassicModel(), 1)));
               // A finite time too large for tenths is kept as it is.
               EXPECT_EQ(3e38f, QelX::table.getAt(ai.tAudioTimeTable(), 2).GetNumberValue());
               // The tempo is the variable's first value, not the last song's.
               EXPECT_EQ("0", Text(ai.songModeBMP()));
           });
    EXPECT_EQ(1u, Count(oGame, 'E', "values that are no finite number"));
    EXPECT_EQ(1u, Count(oGame, 'E', "holds 5 values"));
}

// A large document is read in one call whose handle table holds one entry
// per element and attribute of the document, however often the reader
// names each of them and the level's tables: the work grows with the
// document, not with its square. (Twenty megabytes take a few seconds.)
TEST(RideSongLoadingReader, ALargeDocumentIsReadWithOneHandlePerNodeAndAttribute)
{
    const int kSteps = 40000;
    std::string sDocument = "<STAGE><STEPS>";
    char aStep[96];
    for (int i = 0; i < kSteps; i++)
    {
        snprintf(aStep, sizeof(aStep), "<STEP time=\"%d.%d\" model=\"%d\" roll=\"%d\" spread=\"%d\"/>\n", i / 10,
                 i % 10, 5 + i % 2, (i * 45) % 360, i % 30);
        sDocument += aStep;
    }
    sDocument += "</STEPS><SONG><INFO title=\"t\" artist=\"a\" reference=\"r\" seed=\"1\" tempo=\"120\"/></SONG></STAGE>";

    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    InMain(oGame,
           [&](MainAI& ai)
           {
               ai.sGameMode("classic");
               ASSERT_TRUE((bool)QelX::xml.createFromString(ai.hAudioXML(), sDocument.c_str()));
               const uint32_t iBefore = oGame.GetGame()->GetAIStack()->GetTemporaryHandleCount();
               ASSERT_TRUE(ai.ParseAudioXml());
               const uint32_t iHandles = oGame.GetGame()->GetAIStack()->GetTemporaryHandleCount() - iBefore;
               // Each step: the element and its four attributes.
               EXPECT_LE(iHandles, (uint32_t)kSteps * 5u + 64u);
               EXPECT_EQ(kSteps, (int)QelX::table.getSize(ai.tAudioTimeTable()).GetNumberValue());
           });
}

// The song mode's patterns: the pattern the number names, one step at a
// time from the counter; a missing pattern or step leaves all as it was, so
// a short pattern keeps its last step's values.
TEST(RideSongLoadingReader, PatternStepsAreReadInOrderAndAMissingOneChangesNothing)
{
    struct Case
    {
        float fPattern, fCounter;
        float fRotation, fModel, fCounterAfter; // after the read
    };
    const Case aCases[] = {
        {1, 0, -1, 6, 1}, {1, 1, 90, 10, 2}, {1, 2, 90, 10, 2}, // past the last step: unchanged
        {2, 0, 45, 5, 1}, {3, 0, 45, 5, 0},                     // no such pattern: unchanged
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    InMain(oGame,
           [&](MainAI& ai)
           {
               ASSERT_TRUE((bool)QelX::xml.createFromString(
                   ai.SongPatterns(),
                   "<PATTERNS><PATTERN1><S a=\"-1\" b=\"6\"/><S a=\"90\" b=\"10\"/></PATTERN1>"
                   "<PATTERN2><S a=\"45\" b=\"5\"/></PATTERN2></PATTERNS>"));
               for (const Case& c : aCases)
               {
                   SCOPED_TRACE(std::to_string(c.fPattern) + " " + std::to_string(c.fCounter));
                   ai.SongPatternNumber(c.fPattern);
                   ai.SongPatternCounter(c.fCounter);
                   ai.GetSongPattern();
                   EXPECT_EQ(c.fRotation, ai.nSongPatternRotation().GetNumberValue());
                   EXPECT_EQ(c.fModel, ai.nSongModel().GetNumberValue());
                   EXPECT_EQ(c.fCounterAfter, ai.SongPatternCounter().GetNumberValue());
               }
           });
}

// A top-list row keeps the name and the text's leading digits.
TEST(RideSongLoadingReader, TopListRowsKeepTheLeadingDigits)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    InMain(oGame,
           [&](MainAI& ai)
           {
               QelX::table.empty(ai.tableNames());
               QelX::table.empty(ai.tableScores());
               ai.GetNewMarkerData("ANN", "120 points");
               ai.GetNewMarkerData("BOB", "x12");
               ai.GetNewMarkerData("CY", "007");
               ai.GetNewMarkerData("DEE", "");
               ai.GetNewMarkerData("EVE", "9");
               EXPECT_EQ("ANN BOB CY DEE EVE", Entries(ai, "tableNames"));
               const AIVariable h = ai.tableScores();
               std::vector<std::string> a;
               for (int i = 0; i < 5; i++) a.push_back(Text(QelX::table.getAt(h, i)));
               EXPECT_EQ((std::vector<std::string>{"120", "", "007", "", "9"}), a);
           });
}

// A Classic red star added without a document, at the time given cut to a
// tenth; a time that is no number adds nothing and says so.
TEST(RideSongLoadingReader, AStepWithoutADocumentIsARedStarAtTheTimeGiven)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    InMain(
        oGame,
        [&](MainAI& ai)
        {
            for (const char* p : {"tAudioTimeTable", "aClassicModel", "aClassicRotation", "aClassicRandom"})
                QelX::table.empty(ai.__getVariable(p));
        });
    for (const GameHarness::Value& v : {GameHarness::Value("7.77"), GameHarness::Value(3.45f),
                                        GameHarness::Value("soon"), GameHarness::Value("1e999")})
    {
        oGame.SendEvent("MainAI", "onGenerateIpodSongData", {v});
        oGame.RunFrames(2);
    }
    EXPECT_EQ("7.7 3.4", Entries(oGame, "tAudioTimeTable"));
    EXPECT_EQ("5 5", Entries(oGame, "aClassicModel"));
    EXPECT_EQ("0 0", Entries(oGame, "aClassicRotation"));
    EXPECT_EQ("180 180", Entries(oGame, "aClassicRandom"));
    EXPECT_NEAR(3.4f, oGame.Number("MainAI", "nAudioResetTime"), 1e-6f);
    EXPECT_EQ(2u, Count(oGame, 'E', "is no number: no step is added"));
}

//------------------------------------------------------------------------------
// The loading state
//------------------------------------------------------------------------------

namespace
{
// The state entered with the mode, the stage and the song's document.
void EnterTheState(GameHarness& oGame, const char* pMode, float fStage, const char* pSongLevel)
{
    InMain(oGame,
           [&](MainAI& ai)
           {
               ai.sGameMode(pMode);
               ai.nStage(fStage);
               ai.sSongModeLevel(pSongLevel);
               ai.LoadLevelAudioData();
           });
}

std::string OneStep(const char* pTime)
{
    return std::string("<S><STEPS><STEP time=\"") + pTime +
           "\" model=\"6\" roll=\"0\" spread=\"0\" speed=\"nil\"/></STEPS></S>";
}
} // namespace

// Each mode's document comes from its folder: a Classic stage's and a
// built-in song's from the pack's, an analysed song's from the songs folder;
// it is read in the frame it arrives, and the state is left for Idle.
TEST(RideSongLoadingState, EachModeReadsItsDocumentFromItsFolder)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    struct Case
    {
        const char* pMode;
        float fStage;
        const char* pSongLevel;
        std::string sFile; // where the fixture is written
        const char* pTime;
        const char* pLog;
    };
    const Case aCases[] = {
        {"classic", 3, "", oGame.PackFolder() + "/stage3.xml", "31.25", nullptr},
        {"classic", 1, "temp.xml", oGame.PackFolder() + "/stage1.xml", "11.25", nullptr},
        {"songmode", 3, "temp.xml", oGame.SongsFolder() + "/temp.xml", "41.25", "TEMP SONG"},
        {"songmode", 1, "neontube.xml", oGame.PackFolder() + "/neontube.xml", "51.25",
         "CUSTOM SONG neontube.xml"},
        {"songmode", 1, "song7.xml", oGame.SongsFolder() + "/song7.xml", "61.25", "CUSTOM SONG song7.xml"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.sFile);
        WriteFile(c.sFile, OneStep(c.pTime));
        oGame.ClearEvents();
        const int iStart = oGame.Frame();
        EnterTheState(oGame, c.pMode, c.fStage, c.pSongLevel);
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.StateChanges("MainAI").size() >= 2; }, 4));
        EXPECT_LE(oGame.Frame() - iStart, 2) << "read in the frame it arrives";
        EXPECT_EQ((std::vector<std::string>{"LoadLevelAudioData", "Idle"}), oGame.StateChanges("MainAI"));
        EXPECT_EQ("Idle", oGame.State("MainAI"));
        EXPECT_EQ(std::string(c.pTime).substr(0, 4), Entries(oGame, "tAudioTimeTable"));
        EXPECT_TRUE(oGame.Boolean("MainAI", "bXMLread"));
        if (c.pLog)
        {
            EXPECT_TRUE(oGame.Log().Has('M', c.pLog));
        }
        EXPECT_TRUE(oGame.EventsOf("onMainMenu").empty());
    }
}

// A Classic stage's document of twenty megabytes, fetched and read by the
// loading state as any other: every step and bass hit reaches its table and
// the record after them is read. The engine's memory grows with the
// document: its tree (a record for each element and attribute, each name
// and short value stored once), the call's handle for each, the level's
// tables and the cached text take some seven and a half times the text at
// the peak; and growing storage copies each element a bounded number of
// times.
TEST(RideSongLoadingLarge, ATwentyMegabyteDocumentIsReadWhole)
{
    const size_t kSize = 20u << 20;
    std::string sDocument = "<STAGE><STEPS>\n";
    sDocument.reserve(kSize + 256);
    int iSteps = 0, iBass = 0;
    char aStep[112];
    while (sDocument.size() < kSize)
    {
        // Every time a different tenth; a bass hit after every eighth step.
        const int i = iSteps++;
        snprintf(aStep, sizeof(aStep), "<STEP time=\"%d.%d5\" model=\"%d\" roll=\"%d\" spread=\"%d\"/>\n", i / 10,
                 i % 10, 5 + i % 7, (i * 45) % 360 - 180, i % 31);
        sDocument += aStep;
        if (i % 8 == 7)
        {
            snprintf(aStep, sizeof(aStep), "<BASS time=\"%d.%d\"/>\n", i / 10, i % 10);
            sDocument += aStep;
            iBass++;
        }
    }
    sDocument += "</STEPS><SONG><INFO title=\"Long\" artist=\"L\" reference=\"long-ref\" seed=\"1\" tempo=\"137\"/>"
                 "</SONG></STAGE>";
    const int iLast = iSteps - 1;
    char aLast[32];
    snprintf(aLast, sizeof(aLast), "%g", (double)(float)(iLast / 10 + (iLast % 10) / 10.0));

    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    WriteFile(oGame.PackFolder() + "/stage3.xml", sDocument);
    oGame.ClearEvents();
    {
        QelTest::EngineAllocations oAllocations;
        const int64_t iBefore = oAllocations.GetPeak();
        EnterTheState(oGame, "classic", 3, "");
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.StateChanges("MainAI").size() >= 2; }, 4));
        const double fPeak = (double)(oAllocations.GetPeak() - iBefore) / (double)sDocument.size();
        const double fAllocated = (double)oAllocations.GetAllocated() / (double)sDocument.size();
        RecordProperty("PeakGrowthPerDocumentByte", std::to_string(fPeak));
        RecordProperty("AllocatedPerDocumentByte", std::to_string(fAllocated));
        // A string for every name and value and a pointer list for every
        // element's attributes made it thirteen times; an element record
        // with room for a value and for children, 7.8 times.
        EXPECT_LE(fPeak, 7.75);
        // Arrays that grew by a fixed step copied the steps' list and the
        // tables over and over: several times as much.
        EXPECT_LE(fAllocated, 20.0);
    }
    EXPECT_EQ((std::vector<std::string>{"LoadLevelAudioData", "Idle"}), oGame.StateChanges("MainAI"));
    EXPECT_TRUE(oGame.Boolean("MainAI", "bXMLread"));
    InMain(oGame,
           [&](MainAI& ai)
           {
               for (const char* p : {"tAudioTimeTable", "aClassicModel", "aClassicRotation", "aClassicRandom"})
                   EXPECT_EQ((float)iSteps, QelX::table.getSize(ai.__getVariable(p)).GetNumberValue()) << p;
               EXPECT_EQ((float)iBass, QelX::table.getSize(ai.tBassSnareFX()).GetNumberValue());
               EXPECT_EQ("0", Text(QelX::table.getFirst(ai.tAudioTimeTable())));
               EXPECT_EQ(aLast, Text(QelX::table.getLast(ai.tAudioTimeTable())));
               EXPECT_EQ(aLast, Text(ai.nAudioResetTime()));
               EXPECT_EQ(std::to_string(5 + iLast % 7), Text(QelX::table.getLast(ai.aClassicModel())));
               EXPECT_EQ(std::to_string((iLast * 45) % 360 - 180), Text(QelX::table.getLast(ai.aClassicRotation())));
               EXPECT_EQ(std::to_string(iLast % 31), Text(QelX::table.getLast(ai.aClassicRandom())));
               EXPECT_EQ(137.0f, ai.songModeBMP().GetNumberValue());
               EXPECT_EQ("Long", Text(ai.sSongTitle()));
           });
    oGame.RunFrames(2);
    EXPECT_EQ(1u, oGame.EventsOf("iPodLoadSong").size());
    EXPECT_TRUE(oGame.Log().Has('M', "TITLETValue long-ref"));
    EXPECT_TRUE(oGame.EventsOf("onMainMenu").empty());
}

// A document that is missing, names a place outside the folders, does not
// parse or holds no step ends the load with one error, and the menu comes
// back; nothing keeps polling.
TEST(RideSongLoadingState, ADocumentThatFailsLogsOnceAndBringsTheMenuBack)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    struct Case
    {
        const char* pName;
        const char* pMode;
        float fStage;
        const char* pSongLevel;
        const char* pContent; // written to the stage's or song's file; null: removed
        const char* pMessage; // logged at the message level, or null
        const char* pError;
        bool bRead; // the reader ran
    };
    const Case aCases[] = {
        {"missing", "classic", 3, "", nullptr, "XML file not found. ", "The level document cannot be read",
         false},
        {"no such stage", "classic", 7, "", "", "XML file not found. ", "The level document cannot be read",
         false},
        {"missing song", "songmode", 3, "song9.xml", nullptr, "XML file not found. ",
         "The level document cannot be read", false},
        {"malformed", "classic", 3, "", "<S><STEPS><STEP time=\"1\"></S>", nullptr,
         "The level document is not a readable XML document", false},
        {"no steps", "classic", 3, "", "<S><STEPS/><R><I title=\"t\"/></R></S>", nullptr,
         "The level document holds no step", true},
        {"outside the folders", "songmode", 3, "../pack/stage3.xml", "", nullptr,
         "is no file of the songs folder", false},
        {"absolute", "songmode", 3, "/etc/hostname", "", nullptr, "is no file of the songs folder", false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        const std::string sFile = std::string(c.pMode) == "classic"
                                      ? oGame.PackFolder() + "/stage3.xml"
                                      : oGame.SongsFolder() + "/" + c.pSongLevel;
        if (std::string(c.pMode) == "classic" || std::string(c.pSongLevel).find('/') == std::string::npos)
        {
            std::error_code oError;
            std::filesystem::remove(sFile, oError);
            if (c.pContent && c.pContent[0]) WriteFile(sFile, c.pContent);
        }
        oGame.ClearEvents();
        const size_t nParseFailures = Count(oGame, 'W', "Parse XML failed");
        const size_t nErrors = Count(oGame, 'E', c.pError);
        const size_t nMessages = c.pMessage ? Count(oGame, 'M', c.pMessage) : 0;
        ASSERT_TRUE(oGame.SetVariable("MainAI", "bXMLread", true));
        EnterTheState(oGame, c.pMode, c.fStage, c.pSongLevel);
        EXPECT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onMainMenu").empty(); }, kFramesPerSecond));
        EXPECT_EQ(c.bRead, oGame.Boolean("MainAI", "bXMLread"));
        oGame.RunFrames(kFramesPerSecond);
        EXPECT_EQ(nErrors + 1, Count(oGame, 'E', c.pError));
        if (c.pMessage)
        {
            EXPECT_EQ(nMessages + 1, Count(oGame, 'M', c.pMessage));
        }
        EXPECT_LE(Count(oGame, 'W', "Parse XML failed"), nParseFailures + 1) << "parsed once at most";
        EXPECT_NE("LoadLevelAudioData", oGame.State("MainAI"));
        EXPECT_EQ(1u, oGame.EventsOf("onFadeIn").size());
        EXPECT_TRUE(oGame.Boolean("MainAI", "bMainMenu"));
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 12 * kFramesPerSecond));
    }
}

// From the play button: a Classic stage whose document is missing brings
// the menu scene and the level selection back.
TEST(RideSongLoadingState, AStageWithoutItsDocumentReturnsFromTheRunToTheMenu)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    const Torvane::EngineCore::Scene* pMenu = oGame.UserScene();
    ASSERT_EQ(oGame.GetGame()->GetReferencedScene("menu"), pMenu);
    std::filesystem::remove(oGame.PackFolder() + "/stage3.xml");
    oGame.ClearEvents();
    oGame.SetVariable("MainAI", "sGameMode", "classic");
    oGame.SetVariable("MainAI", "nTargetLevel", 2);
    ASSERT_TRUE(oGame.Hud()->CallActionWithTag("Game.PLAYLEVEL"));
    ASSERT_TRUE(
        oGame.RunUntil([&] { return oGame.State("MainAI") == "LoadLevelAudioData"; }, 60 * kFramesPerSecond));
    EXPECT_NE(pMenu, oGame.UserScene()) << "the stage is set up";
    EXPECT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onMainMenu").empty(); }, kFramesPerSecond));
    oGame.RunFrames(2);
    EXPECT_TRUE(oGame.Log().Has('M', "XML file not found. "));
    EXPECT_EQ(oGame.GetGame()->GetReferencedScene("menu"), oGame.UserScene());
    EXPECT_TRUE(oGame.IsVisible("Game.LEVELSELECTION"));
    EXPECT_FALSE(oGame.IsVisible("Game.INGAMEHUD"));
    EXPECT_FALSE(oGame.IsVisible("Game.loading"));
}

//------------------------------------------------------------------------------
// The shipped stages
//------------------------------------------------------------------------------

namespace
{
// A Classic stage as the song description declares it.
struct DeclaredStage
{
    std::string sFile;
    int iSteps = 0;
    std::string sFirst, sLast;
};

std::vector<DeclaredStage> DeclaredStages()
{
    std::vector<DeclaredStage> a;
    std::ifstream f(std::string(QEL_TEST_DATA_DIR) + "/../../content/music/Songs.xml");
    std::string sLine;
    auto Value = [](const std::string& s, const char* pName)
    {
        const std::string sKey = std::string(" ") + pName + "=\"";
        const size_t i = s.find(sKey);
        if (i == std::string::npos) return std::string();
        const size_t j = i + sKey.size();
        return s.substr(j, s.find('"', j) - j);
    };
    while (std::getline(f, sLine))
    {
        if (sLine.find("<Stage ") == std::string::npos) continue;
        DeclaredStage o;
        o.sFile = Value(sLine, "file");
        o.iSteps = std::atoi(Value(sLine, "steps").c_str());
        o.sFirst = Value(sLine, "first");
        o.sLast = Value(sLine, "last");
        a.push_back(o);
    }
    return a;
}

// A declared time as the game keeps it: cut to a tenth.
std::string Tenths(const std::string& s)
{
    char a[32];
    const float f = std::stof(s);
    snprintf(a, sizeof(a), "%g", (double)(std::floor(f * 10.0f) / 10.0f));
    return a;
}
} // namespace

// Each shipped Classic stage, fetched by the loading state from the pack's
// folder, gives the steps the content declares, from its first time to its
// last, and its tempo.
TEST(RideSongLoadingShipped, EachStageDocumentGivesTheStepsTheContentDeclares)
{
    const std::vector<DeclaredStage> aStages = DeclaredStages();
    ASSERT_EQ(4u, aStages.size());
    const float aTempos[] = {126, 135, 124, 164};
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    for (int i = 0; i < 4; i++)
    {
        const DeclaredStage& o = aStages[i];
        SCOPED_TRACE(o.sFile);
        ASSERT_EQ("stage" + std::to_string(i + 1) + ".xml", o.sFile);
        EnterTheState(oGame, "classic", (float)(i + 1), "");
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "LoadLevelAudioData"; }, 3));
        ASSERT_TRUE(oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 3));
        InMain(oGame,
               [&](MainAI& ai)
               {
                   const AIVariable h = ai.tAudioTimeTable();
                   EXPECT_EQ((float)o.iSteps, QelX::table.getSize(h).GetNumberValue());
                   EXPECT_EQ(Tenths(o.sFirst), Text(QelX::table.getFirst(h)));
                   EXPECT_EQ(Tenths(o.sLast), Text(QelX::table.getLast(h)));
                   EXPECT_EQ(Tenths(o.sLast), Text(ai.nAudioResetTime()));
                   EXPECT_EQ((float)o.iSteps, QelX::table.getSize(ai.aClassicModel()).GetNumberValue());
                   EXPECT_EQ(aTempos[i], ai.songModeBMP().GetNumberValue());
               });
    }
}
