// The shipped pack's audio documents, read as the game reads them: every
// analysis parses with the engine's XML parser and keeps the element and
// attribute rules of tests/data/game/audio_documents.txt; the Classic stages
// hold the steps the content declares; the built-in songs' analyses hold the
// steps their scores pay for, never two events in one tenth of a second; and
// MainAI starts with the thirty song-mode patterns.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tools/ShippedSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

using namespace Torvane::EngineCore;
using QelTest::AudioRules;

namespace
{

// Gathers the child elements in document order and passes over text, comments and other node
// kinds, so the callers can count and index elements without regard to whitespace in the XML. A
// null node gives an empty list. The pointers lead into the parsed document, which must stay alive
// for as long as the list is used.
std::vector<const XMLNode*> Elements(const XMLNode* p)
{
    std::vector<const XMLNode*> a;
    for (uint32 i = 0; p && i < p->GetChildCount(); i++)
        if (p->GetChild(i)->GetKind() == XMLNode::kKindElement) a.push_back(p->GetChild(i));
    return a;
}

bool IsNumber(const std::string& s)
{
    if (s.empty()) return false;
    char* pEnd = nullptr;
    // strtod stops at the first character it can't use, so pEnd shows how much of the text was a
    // number. "12a" stops at the a and "ninety" at its first letter, and both fail the test for
    // the terminator below.
    const double f = strtod(s.c_str(), &pEnd);
    // The isfinite test is needed because strtod also accepts words such as "nan" and "inf", which
    // would otherwise pass as numbers.
    return *pEnd == 0 && std::isfinite(f);
}

// Compares whole strings exactly, so a value must be spelled as the rules spell it: "6.0" doesn't
// match a listed "6", though both are the same number. An empty list matches nothing.
bool IsOneOf(const std::string& s, const std::vector<std::string>& a)
{
    return std::find(a.begin(), a.end(), s) != a.end();
}

// Whether a value is of the rule's kind.
bool OfKind(const std::string& sKind, const std::string& s, const AudioRules& r)
{
    if (sKind == "number") return IsNumber(s);
    if (sKind == "model") return IsOneOf(s, r.Values("model"));
    // A speed may be a number or one of the words the rules list under "nil", so a step without a
    // numeric speed can still be valid.
    if (sKind == "speed") return IsNumber(s) || IsOneOf(s, r.Values("nil"));
    if (sKind == "colour") return IsOneOf(s, r.Values("colour"));
    if (sKind == "text") return !s.empty();
    // Stricter than a number: a sign, a decimal point or a space is refused as well, and so is the
    // empty string, in which find_first_not_of would find nothing wrong.
    if (sKind == "digits") return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    // A kind that isn't handled above means the rules and this function have drifted apart. The
    // test fails here directly, and the false result also makes CheckAttributes list the attribute
    // as a problem. A new kind in the rules needs its branch above.
    ADD_FAILURE() << "unknown kind '" << sKind << "' in the rules";
    return false;
}

// One element against its rule: the count of attributes, each of its kind,
// and the same names in the same order as the first element of the rule.
void CheckAttributes(const XMLNode& o, const std::vector<std::string>& aKinds, const AudioRules& r,
                     std::vector<std::string>& aNames, std::vector<std::string>& aProblems)
{
    const std::string sWhere = std::string(o.GetName().GetBuffer()) + " #" + std::to_string(o.GetPosition());
    // The kinds are matched to the attributes by position, so a wrong count ends the check before
    // aKinds is indexed. It also leaves aNames untouched, so an element with too few or too many
    // attributes can't set the order the later ones are held to.
    if (o.GetAttrCount() != aKinds.size())
    {
        aProblems.push_back(sWhere + ": " + std::to_string(o.GetAttrCount()) + " attributes");
        return;
    }
    std::vector<std::string> aHere;
    for (uint32 i = 0; i < o.GetAttrCount(); i++)
    {
        const std::string sValue = o.GetAttr(i)->GetValue().GetBuffer();
        aHere.push_back(o.GetAttr(i)->GetName().GetBuffer());
        if (!OfKind(aKinds[i], sValue, r))
            aProblems.push_back(sWhere + ": attribute " + std::to_string(i) + " '" + sValue + "' is no " +
                                aKinds[i]);
    }
    // The first element with the right count sets the names and their order, even when one of its
    // values is wrong. The caller keeps one such list for each kind of element and passes it in
    // again for the next.
    if (aNames.empty()) aNames = aHere;
    // The kinds alone can't catch two swapped attributes whose values both happen to fit, so the
    // names are compared too. Only one problem is added here, however many names differ.
    if (aHere != aNames) aProblems.push_back(sWhere + ": its attributes are named or ordered differently");
}

// What CheckAnalysis collects from one document. aSteps and aStepNodes grow together, so the same
// index means the same step in both. The node pointers belong to the XMLObject that was checked
// and must not outlive it.
struct Analysis
{
    std::vector<double> aSteps, aBass;
    std::vector<const XMLNode*> aStepNodes;
    // Stays null unless the document holds exactly one song record, so callers test it before
    // reading the title and artist.
    const XMLNode* pRecord = nullptr;
};

// The document's problems by the rules in the mode; what it holds in o.
std::vector<std::string> CheckAnalysis(const XMLObject& oDocument, const std::string& sMode,
                                       const AudioRules& r, Analysis& o)
{
    std::vector<std::string> aProblems;
    const std::vector<const XMLNode*> aContainers = Elements(oDocument.RootElement());
    // The containers are told apart by position, the events first and the song record second, and
    // their names aren't checked. With any other number there is nothing to index, so this is the
    // single problem returned and o stays as it came.
    if (aContainers.size() != 2)
        return {"the root holds " + std::to_string(aContainers.size()) + " containers"};
    // Steps, bass hits and the record carry different attributes, so each kind has its own list of
    // names to agree with.
    std::vector<std::string> aStepNames, aBassNames, aRecordNames;
    double fLast = -1.0;
    // Steps and bass hits lie mixed in one container and share one clock, so a bass hit at 2 s
    // after a step at 3 s is out of order even though it is the first bass hit.
    for (const XMLNode* p : Elements(aContainers[0]))
    {
        const std::string sName = p->GetName().GetBuffer();
        const bool bStep = sName == "STEP";
        if (!bStep && sName != "BASS")
        {
            aProblems.push_back("an element '" + sName + "' among the steps");
            // An unknown element is reported once and then left out: it adds no event and doesn't
            // move the clock, so it can't cause a second problem further down.
            continue;
        }
        CheckAttributes(*p, bStep ? r.Values("step", sMode) : r.Values("bass", "any"), r,
                        bStep ? aStepNames : aBassNames, aProblems);
        // The time is the first attribute, whatever its name. An element with no attributes gets
        // -1, which is out of order after any event at zero or later, so it can be reported twice:
        // for the count and for the time.
        const double t = p->GetAttrCount() ? atof(p->GetAttr(0u)->GetValue().GetBuffer()) : -1.0;
        if (t < fLast) aProblems.push_back(sName + " at " + std::to_string(t) + " s is out of time order");
        // Keeping the latest time so far stops one early event from lowering the bar. With events
        // at 3, 2 and 2.5 s both later ones are reported, while two events at the same time pass.
        fLast = std::max(fLast, t);
        (bStep ? o.aSteps : o.aBass).push_back(t);
        if (bStep) o.aStepNodes.push_back(p);
    }
    if (o.aSteps.empty()) aProblems.push_back("no STEP");
    const std::vector<const XMLNode*> aSong = Elements(aContainers[1]);
    // None and several are one problem alike. The attributes are checked only when there is a
    // single record, so an empty second record adds no problem of its own.
    if (aSong.size() != 1)
        aProblems.push_back(std::to_string(aSong.size()) + " song records");
    else
    {
        o.pRecord = aSong[0];
        CheckAttributes(*o.pRecord, r.Values("record", "any"), r, aRecordNames, aProblems);
    }
    return aProblems;
}

// The tenth of a second a time falls in once the game holds it as a 32-bit
// number cut to one decimal.
long Tenth(double t)
{
    // The cast to float comes before the multiplication because the rounding to 32 bits can decide
    // which side of a boundary a time falls on. 12.34 and 12.39 both give 123, and 12.41 gives
    // 124.
    return (long)std::floor((float)t * 10.0f);
}

class ContentToolSongs : public QelTest::ShippedSongsTest
{
protected:
    // Parsed by the engine's parser; a failure when it does not parse.
    bool Parse(const std::string& sEntry, XMLObject& o)
    {
        const std::string s = Entry(sEntry);
        // The order matters: an empty entry never reaches the parser, and the root is asked for
        // only after a parse without errors. The expectation below doesn't stop the test, so
        // callers must look at the result and skip the document when it is false.
        const bool bParsed = !s.empty() && o.CreateFromString(s.c_str()) && !o.HasError() && o.RootElement();
        EXPECT_TRUE(bParsed) << sEntry << " does not parse";
        return bParsed;
    }
};

} // namespace

TEST_F(ContentToolSongs, EveryAnalysisInThePackKeepsTheDocumentRules)
{
    const AudioRules r = AudioRules::Read();
    // Maps each expected path to the mode whose step rules apply. As a map it holds a path once,
    // so a song file named like a stage's would make the count below fall short.
    std::map<std::string, std::string> oModes;
    for (const std::string& s : r.Values("stage")) oModes["Songs/" + s] = "classic";
    for (const QelTest::BuiltInSongRow& o : QelTest::BuiltInSongRows())
        oModes["Songs/" + o.sFile] = "songmode";
    const std::vector<std::string> aEntries = EntriesUnder("Songs/");
    EXPECT_EQ(oModes.size(), aEntries.size()) << "the four stages and the six songs, nothing else";
    // Only the numbers of files were compared above. Parsing each expected path here shows that it
    // is there, and with equal counts that leaves no room for an extra entry.
    for (const auto& [sEntry, sMode] : oModes)
    {
        SCOPED_TRACE(sEntry);
        XMLObject oDocument;
        if (!Parse(sEntry, oDocument)) continue;
        Analysis o;
        for (const std::string& s : CheckAnalysis(oDocument, sMode, r, o)) ADD_FAILURE() << s;
        EXPECT_FALSE(o.aBass.empty()) << "the music's bass hits";
    }
}

// The checker itself finds what the game would misread: each case spoils one
// rule of an otherwise valid Classic document.
TEST_F(ContentToolSongs, TheRuleCheckFindsEachSpoiledRule)
{
    const AudioRules r = AudioRules::Read();
    const std::string sRecord = "<S><I T=\"A\" R=\"B\" P=\"c\" S=\"123\" B=\"120\"/></S>";
    // Each case gives the content of the first container, the whole second container or null for
    // the valid record, and the exact number of problems. In the case marked order the second step
    // has R before M: its 9 is then read as a model, which is one problem, and the changed order
    // of names is the other.
    const struct
    {
        const char* pSteps;
        const char* pRecord;
        size_t iProblems;
    } aCases[] = {
        {"<STEP T=\"1.5\" M=\"6\" R=\"90\" S=\"0\"/><BASS T=\"2\"/>", nullptr, 0},
        {"<STEP T=\"1.5\" M=\"7\" R=\"90\" S=\"0\"/>", nullptr, 1},     // no such model
        {"<STEP T=\"1.5\" M=\"6\" R=\"ninety\" S=\"0\"/>", nullptr, 1}, // roll no number
        {"<STEP T=\"1.5\" M=\"6\" R=\"90\"/>", nullptr, 1},             // spread missing
        {"<STEP T=\"1.5\" M=\"6\" R=\"9\" S=\"0\"/><STEP T=\"2\" R=\"9\" M=\"6\" S=\"0\"/>", nullptr,
         2},                                                                     // order
        {"<STEP T=\"3\" M=\"6\" R=\"9\" S=\"0\"/><BASS T=\"2\"/>", nullptr, 1},  // time order
        {"<STEP T=\"1\" M=\"6\" R=\"9\" S=\"0\"/><PIECE T=\"2\"/>", nullptr, 1}, // unknown element
        {"<STEP T=\"1\" M=\"6\" R=\"9\" S=\"0\"/>", "<S><I T=\"A\" R=\"B\" P=\"c\" S=\"12a\" B=\"120\"/></S>",
         1},
        {"<STEP T=\"1\" M=\"6\" R=\"9\" S=\"0\"/>",
         "<S><I T=\"A\" R=\"B\" P=\"c\" S=\"1\" B=\"120\"/><I/></S>", 1},
        {"<STEP T=\"1\" M=\"6\" R=\"9\" S=\"0\"/>", "<S/>", 1},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pSteps);
        XMLObject o;
        ASSERT_TRUE(o.CreateFromString(
            (std::string("<A><X>") + c.pSteps + "</X>" + (c.pRecord ? c.pRecord : sRecord.c_str()) + "</A>")
                .c_str()));
        Analysis a;
        // The exact count shows more than that something was found: a spoiled rule that set off
        // further complaints would fail here too. Leaving out the bass hits is no problem to
        // CheckAnalysis, so most of the cases do without them.
        EXPECT_EQ(c.iProblems, CheckAnalysis(o, "classic", r, a).size());
    }
}

TEST_F(ContentToolSongs, StageAnalysesHoldWhatTheContentDeclaresWithDensitiesThatRise)
{
    const AudioRules r = AudioRules::Read();
    XMLObject oContent;
    ASSERT_TRUE(
        oContent.CreateFromFile((std::string(QEL_TEST_DATA_DIR) + "/../../content/music/Songs.xml").c_str()));
    // Points into oContent, which therefore lives as long as the test. If a file were declared
    // twice, the later declaration would replace the earlier one.
    std::map<std::string, const XMLNode*> oDeclared;
    for (const XMLNode* p : Elements(oContent.RootElement()))
        if (p->GetName() == "Stage") oDeclared[p->Attribute("file")] = p;
    for (const std::string& sFile : r.Values("stage"))
    {
        SCOPED_TRACE(sFile);
        // Must stop the test, since the lookup with [] further down would otherwise insert a null
        // node for an undeclared stage and then dereference it.
        ASSERT_EQ(1u, oDeclared.count(sFile)) << "declared in content/music/Songs.xml";
        XMLObject oDocument;
        if (!Parse("Songs/" + sFile, oDocument)) continue;
        Analysis o;
        EXPECT_TRUE(CheckAnalysis(oDocument, "classic", r, o).empty());
        // The first and last steps are read below, which an empty list doesn't have. CheckAnalysis
        // has already reported the missing steps.
        if (o.aSteps.empty()) continue;
        const XMLNode& d = *oDeclared[sFile];
        EXPECT_EQ((size_t)atoi(d.Attribute("steps")), o.aSteps.size());
        // Half a millisecond is the most that rounding a time to three decimals can change it.
        EXPECT_NEAR(atof(d.Attribute("first")), o.aSteps.front(), 0.0005);
        EXPECT_NEAR(atof(d.Attribute("last")), o.aSteps.back(), 0.0005);

        std::set<std::string> oModels;
        for (const XMLNode* p : o.aStepNodes) oModels.insert(p->GetAttr(1u)->GetValue().GetBuffer());
        const std::vector<std::string> aModels = r.Values("model");
        // Comparing sets works both ways: a listed model that no step uses fails, and so does a
        // model outside the list.
        EXPECT_EQ(std::set<std::string>(aModels.begin(), aModels.end()), oModels)
            << "every model the Classic generator knows";
        // Steps per second in the stage's first and last thirds.
        const double fEnd = o.aSteps.back();
        // The thirds run from zero to the last step, not from the first step. With a last step at
        // 90 s they are the times below 30 and above 60; steps between or exactly on those bounds
        // count in neither. The thirds are equally long, so the counts compare as densities.
        size_t iFirst = 0, iLast = 0;
        for (double t : o.aSteps)
        {
            iFirst += t < fEnd / 3.0;
            iLast += t > 2.0 * fEnd / 3.0;
        }
        // The last third needs more than one and a half times the steps of the first, in whole
        // numbers: 41 steps give a bound of 61, so 62 are needed.
        EXPECT_GT(iLast, 3 * iFirst / 2)
            << iFirst << " steps in the first third, " << iLast << " in the last";
    }
}

TEST_F(ContentToolSongs, BuiltInSongsAreAnalysedForTheirScoresWithOneEventATenth)
{
    const AudioRules r = AudioRules::Read();
    const std::vector<QelTest::BuiltInSongRow> aRows = QelTest::BuiltInSongRows();
    const std::vector<std::string> aScores = r.Values("scores");
    const std::vector<double> aLevels = r.Numbers("levels");
    // The rules list scores and levels in the order of the built-in songs, and the loop reads all
    // three by one index. Unequal lengths must stop the test before that.
    ASSERT_EQ(aScores.size(), aRows.size());
    ASSERT_EQ(aLevels.size(), aRows.size());
    const double fPoints = r.Numbers("points").at(0);
    std::set<std::string> oFiles;
    for (size_t i = 0; i < aRows.size(); i++)
    {
        const QelTest::BuiltInSongRow& o = aRows[i];
        SCOPED_TRACE(o.sFile);
        EXPECT_EQ(aScores[i], o.sScore);
        EXPECT_EQ((int)aLevels[i], o.iTargetLevel);
        EXPECT_FALSE(o.sTitle.empty());
        EXPECT_FALSE(o.sArtist.empty());
        for (const std::string* p : {&o.sTitle, &o.sArtist})
            EXPECT_EQ(std::string::npos, p->find_first_of("abcdefghijklmnopqrstuvwxyz")) << "upper case";
        // The slash is refused along with the capitals because the name is appended to "Songs/"
        // and has to stay directly in that folder.
        EXPECT_EQ(std::string::npos, o.sFile.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ/")) << "lower case";
        EXPECT_EQ(".xml", o.sFile.substr(o.sFile.size() - 4));
        EXPECT_TRUE(oFiles.insert(o.sFile).second) << "a file of its own";
        EXPECT_FALSE(IsOneOf(o.sFile, r.Values("stage")));

        XMLObject oDocument;
        if (!Parse("Songs/" + o.sFile, oDocument)) continue;
        Analysis a;
        EXPECT_TRUE(CheckAnalysis(oDocument, "songmode", r, a).empty());
        // The number of steps follows from the score divided by the points for one step, rounded
        // to the nearest whole number. Were a step worth 250 points, a score of 50000 would ask
        // for 200 steps.
        EXPECT_EQ(std::llround(strtod(o.sScore.c_str(), nullptr) / fPoints), (long long)a.aSteps.size());
        if (a.pRecord)
        {
            EXPECT_EQ(o.sTitle, a.pRecord->GetAttr(0u)->GetValue().GetBuffer());
            EXPECT_EQ(o.sArtist, a.pRecord->GetAttr(1u)->GetValue().GetBuffer());
        }
        // The song generator takes a step only in a tenth of its own, and
        // not in a bass hit's tenth.
        std::set<long> oBass;
        // Bass hits may share a tenth with each other, so the results of these insertions aren't
        // checked.
        for (double t : a.aBass) oBass.insert(Tenth(t));
        std::set<long> oSteps;
        for (double t : a.aSteps)
        {
            // What counts is the tenth, not the distance: steps at 4.02 and 4.08 s collide in
            // tenth 40, while 4.08 and 4.12 s are closer together and pass.
            EXPECT_TRUE(oSteps.insert(Tenth(t)).second) << "a second step in the tenth of " << t << " s";
            EXPECT_EQ(0u, oBass.count(Tenth(t))) << "the step at " << t << " s shares a bass hit's tenth";
        }
    }
}

TEST_F(ContentToolSongs, MainAIStartsWithTheSongModePatterns)
{
    const AudioRules r = AudioRules::Read();
    const std::vector<double> aPatterns = r.Numbers("patterns");
    // The rules give two numbers here: how many patterns there must be and the fewest steps a
    // pattern may have.
    ASSERT_EQ(2u, aPatterns.size());
    Resource* pResource =
        Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeAIModel, String("MainAI"));
    ASSERT_NE(nullptr, pResource);
    const AIVariableTemplate* pVariable =
        static_cast<AIModel*>(pResource)->GetVariables().Get(String("SongPatterns"));
    ASSERT_NE(nullptr, pVariable);
    const XMLObject* pDocument = pVariable->oInitValue.GetXMLObjectValue();
    ASSERT_NE(nullptr, pDocument);
    const XMLNode* pRoot = pDocument->RootElement();
    ASSERT_NE(nullptr, pRoot);
    // Together with the lookup by name below this pins the set down: exactly this many elements,
    // named PATTERN1 upwards without a gap.
    EXPECT_EQ((size_t)aPatterns[0], Elements(pRoot).size());
    std::set<std::string> oRolls;
    for (int n = 1; n <= (int)aPatterns[0]; n++)
    {
        const std::string sName = "PATTERN" + std::to_string(n);
        SCOPED_TRACE(sName);
        const XMLNode* pPattern = pRoot->FirstChildElement(sName.c_str());
        ASSERT_NE(nullptr, pPattern);
        const std::vector<const XMLNode*> aSteps = Elements(pPattern);
        EXPECT_GE(aSteps.size(), (size_t)aPatterns[1]);
        std::string sRolls;
        for (const XMLNode* p : aSteps)
        {
            ASSERT_GE(p->GetAttrCount(), 2u);
            const std::string sRoll = p->GetAttr(0u)->GetValue().GetBuffer();
            const double fRoll = atof(sRoll.c_str());
            // A roll is either exactly -1 or an angle from 0 up to but not including 360, so 359.5
            // passes and 360 fails. IsNumber comes first because atof turns text that is no number
            // into 0, which would pass as an angle.
            EXPECT_TRUE(IsNumber(sRoll) && (fRoll == -1.0 || (fRoll >= 0.0 && fRoll < 360.0))) << sRoll;
            EXPECT_TRUE(IsOneOf(p->GetAttr(1u)->GetValue().GetBuffer(), r.Values("model")));
            // Joins the steps into one text, such as "90:6 -1:6 ", so that whole patterns can be
            // compared through a set. The comparison is by spelling, so "90" and "90.0" would
            // count as different rolls.
            sRolls += sRoll + ":" + p->GetAttr(1u)->GetValue().GetBuffer() + " ";
        }
        EXPECT_TRUE(oRolls.insert(sRolls).second) << "a pattern of its own";
    }
    // The variable, its document and the pattern nodes were all reached through this resource, so
    // it is released after their last use.
    pResource->Release();
}

// A songs description that breaks one rule fails the build with its cause,
// and the pack that was there stays as it was.
TEST(ContentToolSongDescriptions, BadSongsLeaveThePackAsItWas)
{
    // Every music the built-in songs play, long enough for their steps.
    auto Songs = [](const std::string& sSkip, const std::string& sFirstSection, const std::string& sMore)
    {
        // sSkip leaves one music out, sFirstSection goes before the regular section of stage1
        // only, and sMore follows the last song. With three empty strings the result is the plain
        // description that the cases vary.
        std::string s = "<Songs>";
        for (const char* p : {"stage1", "stage2", "stage3", "stage4", "stage6", "stage7"})
        {
            if (sSkip == p) continue;
            s += std::string("<Song name=\"") + p + "_music0\" tempo=\"120\" chords=\"i VI\">" +
                 (p == std::string("stage1") ? sFirstSection : "") +
                 "<Section bars=\"48\" play=\"hat arp lead\" classic=\"1\"/></Song>";
        }
        return s + sMore + "</Songs>";
    };
    // sSongs owns its text because the lambda builds it at run time, while the other two point at
    // literals. pSound is an extra element for content.xml or null, and pCause is a piece of the
    // message expected in the log.
    const struct
    {
        std::string sSongs;
        const char* pSound;
        const char* pCause;
    } aCases[] = {
        {Songs("", "<Section bars=\"4\" play=\"kick flute\"/>", ""), nullptr, "parts among"},
        {Songs("", "<Section bars=\"4\" play=\"kick\" kick=\"x...x\"/>", ""), nullptr, "is a rhythm"},
        {Songs("", "<Section bars=\"4\" play=\"hat\" colours=\"PURPLE\"/>", ""), nullptr, "'colours' are"},
        {Songs("", "", "<Song name=\"loop\" like=\"nowhere\"><Section bars=\"1\" play=\"hat\"/></Song>"),
         nullptr, "not described before it"},
        {Songs("stage7", "", ""), nullptr, "which is not described"},
        {Songs("", "<Section bars=\"4\" play=\"kick hat\" classic=\"2\" walls=\"1\"/>",
               "<Stage file=\"stage1.xml\" music=\"stage1_music0\" seed=\"1\" steps=\"1\" first=\"0\" "
               "last=\"0\"/>"),
         nullptr, "not what it declares"},
        {Songs("", "",
               "<Stage file=\"../stage1.xml\" music=\"stage1_music0\" seed=\"1\" steps=\"1\" first=\"0\" "
               "last=\"0\"/>"),
         nullptr, "plain file name"},
        {Songs("", "", "<Patterns file=\"P.xml\"><Pattern shape=\"circle\"/></Patterns>"), nullptr,
         "shape is"},
        {Songs("", "", ""), "<Sound name=\"Theme\" song=\"nothing\"/>", "names no song"},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pCause);
        // A fresh folder for each case, so neither a log nor a pack from an earlier case can
        // satisfy the checks.
        QelTest::TempTree oScratch;
        oScratch.Write("songs.xml", c.sSongs);
        oScratch.Write("content.xml", std::string("<Pack><Game name=\"Main\"/><Songs file=\"songs.xml\"/>") +
                                          (c.pSound ? c.pSound : "") + "</Pack>");
        oScratch.Write("QelMain.zpk", "the previous pack");
        EXPECT_EQ(1, QelTest::RunContentTool(oScratch.Path("content.xml"), oScratch.Path("QelMain.zpk"),
                                             oScratch.Path("log")));
        EXPECT_EQ("the previous pack", oScratch.Read("QelMain.zpk"));
        // The exit status alone would also be 1 for an unrelated mistake in the description.
        // Finding the cause in the log ties the failure to the rule the case breaks, so a reworded
        // message in the tool needs its fragment changed here.
        EXPECT_NE(std::string::npos, oScratch.Read("log").find(c.pCause)) << oScratch.Read("log");
    }
}
