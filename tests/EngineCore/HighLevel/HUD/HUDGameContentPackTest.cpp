// The game's HUD in the pack the build ships, against the names, events,
// texts and pictures the game's code relies on (tests/data/hud/game_hud.txt):
// every template instantiates on a user's tree without a warning and holds
// what the code looks up, its actions send the events the code waits for,
// and, drawn by the renderer in the offscreen context on a 1024 x 768 screen
// and on one turned to 768 x 1024, no two components overlap unless one holds
// the other, every text stays inside its component and every button is big
// enough for a finger.
#include "HUDPackTestSupport.h"
#include "support/SavedLooks.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <GLES/gl.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

//------------------------------------------------------------------------------
// The fixture file
//------------------------------------------------------------------------------
struct Raise
{
    // sAction comes in three forms that EveryActionSendsTheEventTheGameWaitsFor tells apart: a
    // plain action name, "@" before a button's name for what a click on it starts, and "@initial"
    // for what instancing alone sets off.
    std::string sAction, sModel, sHandler, sArgument;
};
struct TextCase
{
    // sHeight stays text because "-" means that the component keeps its own height; otherwise it
    // is a percentage, so "5" becomes a fTextHeight of 0.05.
    std::string sComponent, sHeight, sText;
};
struct Differs
{
    std::string sComponent;
    // Two background image offsets, u then v: a[0], a[1] for the first state and a[2], a[3] for
    // the second.
    float a[4];
};
// One "template" line of the fixture file and the lines after it, up to the next "template" line.
// sInstance is the prefix of the tags looked up, as in "Game.star1".
struct TemplateNames
{
    std::string sTemplate, sInstance;
    std::vector<std::string> aComponents, aPrefixes, aActions;
    std::vector<Raise> aRaises;
    std::vector<TextCase> aTexts;
    std::vector<Differs> aDiffers;
};

// Reads the file line by line, the first word choosing the list the rest goes to. A file that
// can't be opened gives an empty list, over which a loop would check nothing; the count of 13 in
// the first test catches that.
std::vector<TemplateNames> ReadNames()
{
    std::vector<TemplateNames> a;
    std::ifstream oIn(std::string(QEL_TEST_DATA_DIR) + "/hud/game_hud.txt");
    std::string sLine;
    while (std::getline(oIn, sLine))
    {
        if (sLine.empty() || sLine[0] == '#') continue;
        std::istringstream o(sLine);
        std::string sKind;
        o >> sKind;
        if (sKind == "template")
        {
            a.emplace_back();
            o >> a.back().sTemplate >> a.back().sInstance;
            continue;
        }
        // A line before the first "template" belongs to nothing and is dropped; a.back() below
        // needs at least one entry.
        if (a.empty()) continue;
        TemplateNames& t = a.back();
        std::string s;
        // The kind is compared before the read, so a line of another kind keeps its words for the
        // branch that wants them. A line with no name adds nothing.
        if (sKind == "component" && o >> s) t.aComponents.push_back(s);
        if (sKind == "componentprefix" && o >> s) t.aPrefixes.push_back(s);
        if (sKind == "action" && o >> s) t.aActions.push_back(s);
        if (sKind == "raises")
        {
            Raise r;
            o >> r.sAction >> r.sModel >> r.sHandler;
            // The argument is optional: when the line ends after the handler, sArgument stays
            // empty, and the test then accepts the event with any argument.
            o >> r.sArgument;
            t.aRaises.push_back(r);
        }
        if (sKind == "text")
        {
            TextCase c;
            o >> c.sComponent >> c.sHeight;
            // std::ws drops the blanks after the height, then the rest of the line is taken whole,
            // so a text keeps its inner spaces.
            std::getline(o >> std::ws, c.sText);
            t.aTexts.push_back(c);
        }
        if (sKind == "differs")
        {
            Differs d;
            o >> d.sComponent >> d.a[0] >> d.a[1] >> d.a[2] >> d.a[3];
            t.aDiffers.push_back(d);
        }
    }
    return a;
}

//------------------------------------------------------------------------------
// The events a user's queue holds
//------------------------------------------------------------------------------
struct Event
{
    std::string sModel, sHandler, sArgument;
};

// The user events of the immediate queue: model, handler and the first event
// argument as text ("true", "false", a number in "%g" or a string).
std::vector<Event> QueuedEvents(const Game& oGame)
{
    // Walks the raw bytes of the queue. A message is a 2-byte size, a 1-byte kind and a body; the
    // reads move iOffset along, so they must stay in the order in which the fields lie. Nothing is
    // removed: the caller flushes the queue if it doesn't want to see the same events again.
    std::vector<Event> a;
    const CommandBuffer& q = oGame.GetMessageManager()->GetImmediateQueue();
    uint32 iOffset = 0;
    const uint32 iEnd = q.GetSize();
    while (iOffset < iEnd)
    {
        uint32 iSize = 0;
        if (!q.ReadUIntAt(iOffset, iEnd, 2, iSize)) break;
        // iOffset is already past the size field here, so the size counts what follows it: a
        // message at 0 with a size of 20 ends at 2 + 20 = 22.
        const uint32 iNext = iOffset + iSize;
        uint32 iKind = 0, iTarget = 0, iCount = 0;
        q.ReadUIntAt(iOffset, iNext, 1, iKind);
        if (iKind == MessageManager::kAIMessageTypeUserEvent)
        {
            const char* pModel = nullptr;
            uint32 iLength = 0;
            // The target isn't reported, but it has to be read to get to the model's name behind
            // it.
            q.ReadUIntAt(iOffset, iNext, 4, iTarget);
            q.ReadStringAt(iOffset, iNext, pModel, iLength);
            q.ReadUIntAt(iOffset, iNext, 1, iCount);
            Event e;
            e.sModel = pModel ? pModel : "";
            CommandBuffer::Value v;
            // The handler's name is the first of the iCount values, so the event's own first
            // argument is the second one: an event with one argument has an iCount of 2.
            if (iCount > 0 && q.ReadValueAt(iOffset, iNext, v)) e.sHandler = v.pString ? v.pString : "";
            // A string is tried first, then a number, and what is left is taken as a boolean. With
            // "%g" a 1.0 reads "1" and a 0.5 reads "0.5", which is how the fixture file has to
            // spell them.
            if (iCount > 1 && q.ReadValueAt(iOffset, iNext, v))
            {
                char a[32];
                if (v.pString)
                    e.sArgument = v.pString;
                else if (v.IsNumber())
                    snprintf(a, sizeof(a), "%g", v.GetNumber()), e.sArgument = a;
                else
                    e.sArgument = v.bBoolean ? "true" : "false";
            }
            a.push_back(e);
        }
        // Goes by the size and not by what was read, so messages of other kinds and arguments
        // beyond the second are stepped over.
        iOffset = iNext;
    }
    return a;
}

//------------------------------------------------------------------------------
// Boxes on screen
//------------------------------------------------------------------------------
struct ScreenBox
{
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive pixels; empty when x1 < x0
    bool Empty() const { return x1 < x0 || y1 < y0; }
    // The + 1 is there because both ends are inside: 10 to 73 is 64 pixels. Ask Empty() first: the
    // empty box Footprint gives on a 1024 x 768 screen has a width of -1024 and a height of -768,
    // whose product is a large positive area.
    int W() const { return x1 - x0 + 1; }
    int H() const { return y1 - y0 + 1; }
};

// What of the component a drawing shows.
enum class Show
{
    kBox,     // its box in white, nothing else
    kText,    // its text in white, nothing else
    kPicture, // its background image over white, nothing else
};

// Measures components by drawing them one at a time and reading the pixels back, so the results
// hold whatever the renderer really does with anchors, fonts and scaling. It keeps a plain pointer
// to the tree, and the size given must be that of the surface drawn to.
class Screen
{
public:
    Screen(HUDTree* p, int w, int h) : pTree(p), iW(w), iH(h) {}

    // Every component of the tree, parents first.
    std::vector<HUDElement*> All() const
    {
        std::vector<HUDElement*> a;
        const Array<HUDElement*>& r = pTree->GetTopLevelElements();
        for (uint32 i = 0; i < r.GetCount(); i++) Walk(r[i], a);
        return a;
    }
    // A component counts as shown when it and all its parents are visible and their opacities
    // multiplied exceed 0.02. Alone, an opacity of 6 passes (0.0235) and 5 doesn't (0.0196); 30
    // inside a parent of 30 gives 0.0138 and is left out.
    static bool Shown(const HUDElement* e)
    {
        float o = 1.0f;
        for (; e; e = e->pParent)
        {
            if (!e->IsVisible()) return false;
            o *= e->iOpacity / 255.0f;
        }
        return o > 0.02f;
    }
    // Whether it puts anything on the screen of its own.
    static bool Draws(const HUDElement* e)
    {
        // Any colour in the background or border is enough, whatever the type. Without it a
        // container draws nothing and a label or button needs a text, while the other types are
        // taken to draw.
        if (e->cBackgroundColor.GetAlpha() > 0 || e->cBorderColor.GetAlpha() > 0) return true;
        switch (e->iType)
        {
        case HUDElement::kTypeContainer:
            return false;
        case HUDElement::kTypeLabel:
        case HUDElement::kTypeButton:
            return e->sText.GetCharCount() > 0;
        default:
            return true;
        }
    }
    // The component alone, drawn through its parents as the renderer places
    // it, read back.
    std::vector<uint8_t> Draw(HUDElement* pOnly, Show eShow)
    {
        const std::vector<HUDElement*> aAll = All();
        // Must live until Frame() has returned, since the lines below overwrite the looks of the
        // component. The callers count on getting them back: Footprint blanks the text that
        // CountText draws right after it.
        const QelTest::SavedLooks oKeep(aAll);
        QelTest::ShowAloneThroughItsParents(aAll, pOnly);
        pOnly->iProgressValue = 255;
        // White for the box and for the picture, which needs a bright ground to stand out from;
        // fully transparent for the text, so that glyphs are the one thing lit.
        pOnly->cBackgroundColor = GFXColor(eShow == Show::kBox || eShow == Show::kPicture ? 0xFFFFFFFFu : 0u);
        if (eShow != Show::kPicture) pOnly->pBackgroundImage = nullptr;
        if (eShow != Show::kText) pOnly->sText = "";
        pOnly->cForegroundColor = GFXColor(0xFFFFFFFFu);
        return Frame();
    }
    ScreenBox Footprint(HUDElement* e)
    {
        // White on a black screen makes the red byte enough to judge a pixel by. The box starts
        // inside out (x0 at the width, x1 at -1), so the first lit pixel sets all four sides and a
        // drawing without one stays Empty(). Rows count from the bottom, as glReadPixels delivers
        // them.
        const std::vector<uint8_t> a = Draw(e, Show::kBox);
        ScreenBox b;
        b.x0 = iW;
        b.y0 = iH;
        for (int y = 0; y < iH; y++)
            for (int x = 0; x < iW; x++)
                if (a[((size_t)y * iW + x) * 4] >= 128)
                {
                    b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                    b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
                }
        return b;
    }
    // Lit glyph pixels inside the box (grown by a pixel) and outside it.
    void CountText(HUDElement* e, const ScreenBox& b, int& iInside, int& iOutside)
    {
        // The threshold of 96 is below Footprint's 128, so fainter glyph edges count too. With the
        // extra pixel, a box from 100 to 199 accepts columns 99 to 200.
        const std::vector<uint8_t> a = Draw(e, Show::kText);
        iInside = iOutside = 0;
        for (int y = 0; y < iH; y++)
            for (int x = 0; x < iW; x++)
                if (a[((size_t)y * iW + x) * 4] >= 96)
                    (x >= b.x0 - 1 && x <= b.x1 + 1 && y >= b.y0 - 1 && y <= b.y1 + 1 ? iInside : iOutside)++;
    }
    int Width() const { return iW; }
    int Height() const { return iH; }

private:
    static void Walk(HUDElement* e, std::vector<HUDElement*>& a)
    {
        // The parent goes in before its children, which gives All() its order.
        a.push_back(e);
        for (uint32 i = 0; i < e->aChildren.GetCount(); i++) Walk(e->aChildren[i], a);
    }
    std::vector<uint8_t> Frame()
    {
        Kernel* pKernel = Kernel::GetInstance();
        GFXDevice* pDevice = pKernel->GetGFXDevice();
        RendererHUDManager* pHUD = pKernel->GetMainRenderer()->GetHUDManager();
        // Whatever the tree leaves uncovered has to read as 0, because the pixel tests take
        // brightness as a sign of the component.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(pDevice->BeginScene(false, false, false));
        pHUD->DrawTree(pTree);
        pHUD->Draw(true);
        pDevice->EndScene();
        std::vector<uint8_t> a((size_t)iW * iH * 4);
        // Four bytes a pixel and rows from the bottom up. Rows of 1024 or 768 pixels are 4096 or
        // 3072 bytes, so GL's row alignment adds no padding and (y * iW + x) * 4 finds a pixel.
        glReadPixels(0, 0, iW, iH, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        return a;
    }

    HUDTree* pTree;
    int iW, iH;
};

//------------------------------------------------------------------------------
// The screens drawn: a template's instance, brought to one of its states
//------------------------------------------------------------------------------
struct Scene
{
    const char* pTemplate;
    // The prefix of the tags used in the steps. Several templates share "LevelMenu", which works
    // because CheckScene destroys one instance before the next is made.
    const char* pInstance;
    const char* pName;
    // Which of the two screen shapes the scene is drawn on; the upright keyboard's scenes are
    // portrait scenes alone.
    bool bLandscape, bPortrait;
    // Steps, one a line: show X, hide X, opacity X n, place X x y size,
    // text X ..., run Action seconds.
    const char* pSteps;
};

// The order matters: Prepare takes the first scene of a template that fits the screen's shape, so
// the texts and button pictures of "Game" are checked on the main menu. Put further states after
// the one those checks need.
const Scene kScenes[] = {
    {"Intro", "Intro", "the intro", true, true, ""},
    {"SplashScreen", "SplashScreen", "the splash screen", true, true, ""},
    {"StartAnimationHud", "StartAnimationHud", "the start page", true, true, "run Show 2"},
    {"MenuCloseAnimation", "MenuCloseAnimation", "the closing curtain", true, true, "run Close 1"},
    {"Game", "Game", "the main menu", true, true,
     "text messageTXT ZEPHRON: NEW SONGS ARE OUT\nshow messageRSS\nshow MESSAGEBOX"},
    {"Game", "Game", "the options panel", true, true, "hide LevelContainer\nhide GameLogo\nshow OptionsContainer"},
    {"Game", "Game", "the about panel", true, true, "hide LevelContainer\nhide GameLogo\nshow AboutContainer"},
    {"Game", "Game", "the level selection's host", true, true,
     "hide LEVELSELECTION\nhide GameLogo\nshow MenuContainer\nshow BackToLevelButton1"},
    {"Game", "Game", "the loading page", true, true,
     "hide LEVELSELECTION\nhide GameLogo\nshow loading\ntext tipTXT Collect five diamonds to boost score multiplier"},
    {"Game", "Game", "a Classic ride", true, true,
     "hide LEVELSELECTION\nhide GameLogo\nshow INGAMEHUD\nshow Settings\n"
     "opacity ingameRankTXT 255\ntext ingameRankTXT 49\nopacity CollectedScore 255\ntext CollectedScore +100\n"
     "opacity CollectedScore1 255\ntext CollectedScore1 +250"},
    {"Game", "Game", "a Blitz ride in Zephron mode", true, true,
     "hide LEVELSELECTION\nhide GameLogo\nshow INGAMEHUD\nshow Settings\nhide ClassicMode\nshow DistanceMode\n"
     "show timeTxt\nshow Item1\nshow Item2\nshow Item3\nshow BlitzMultiplier\nshow RedBonusTimerTXT\n"
     "text RedBonusTimerTXT 5\nopacity CollectedScore 255\ntext CollectedScore +100 CREDITS\n"
     "opacity CollectedScore1 255\ntext CollectedScore1 +1 MULTIPLIER"},
    {"Game", "Game", "a game over", true, true,
     "hide LEVELSELECTION\nhide GameLogo\nshow gameOver\ntext labelis SCORE  1234567\nrun aaGAMEOVER 2\n"
     "run FadeCreditsIn 1\nrun FadeWeeksTopIn 1\nrun FadeAllTimeTop50In 1\ntext weekRankTXT 3\n"
     "text weekScoreTXT 123456\ntext rankTXT 12\nshow CreditsAward\ntext CreditsAward1 50,000 CREDITS AWARDED!"},
    {"Game", "Game", "a song's game over", true, true,
     "hide LEVELSELECTION\nhide GameLogo\nshow gameOver\nrun aaGAMEOVER 2\nshow star1\nshow star2\n"
     "show starEmpty3\nshow starEmpty4\nshow starEmpty5"},
    {"Game", "Game", "a paused ride", true, true,
     "hide LEVELSELECTION\nhide GameLogo\nshow INGAMEHUD\nshow GamePausedButton"},
    {"PauseHUD", "PauseHUD", "the settings screen", true, true,
     "run Open 1\nshow Restart\nshow Component4\nshow ResetGameButton\nshow quitxt\ntext gamekey GAME KEY: Wq3Zx"},
    {"PauseHUD", "PauseHUD", "the name above the keyboard", true, true, "run Open 1\nrun SetNameUp 1"},
    {"LevelSelection", "LevelMenu", "the level selection", true, true,
     "place LabelLevel0 50 50 60\nplace LabelLevel1 85 50 35\nuv star 0.691 0.692\nuv star1 0.691 0.692\n"
     "text Stage1Score 254000\ntext Credits 125000"},
    {"TrophyMenu", "LevelMenu", "the trophy room", true, true,
     "place LabelLevel1 50 50 80\nplace LabelLevel0 15 50 35\nplace LabelLevel2 85 50 35"},
    {"BlitzMenu", "LevelMenu", "the Blitz menu", true, true,
     "place LabelLevel0 50 50 55\nplace LabelLevel1 85 50 35\ntext itemTXT ABSORBS ONE HIT\ntext Credits 125000"},
    {"BlitzMenu", "LevelMenu", "the Blitz menu refusing", true, true,
     "hide Levels\nshow NoEnoughCoins"},
    {"SongHUD", "LevelMenu", "the song library", true, true,
     "run ShowInfoPage 1\nshow PlayButton\ntext artistTXT TOLVANLINNA\ntext trackTxt RIDE THE WIRE\n"
     "text bestScore 1,280,000\ntext mediumScore 320,000\ntext lowScore 80,000\ntext yourScore 254,000\n"
     "show star10\nshow star11\nshow starEmpty3\nshow starEmpty4\nshow starEmpty5"},
    {"ScoreHUD", "LevelMenu", "the score tables", true, true, "place LabelLevel0 50 50 100"},
    {"Qel_VirtualKeyboardAndroidHorizontal", "Qel_VirtualKeyboardAndroidHorizontal", "the keyboard", true, true,
     "run appear 1\nshow ContainerQuertyMin"},
    {"Qel_VirtualKeyboardAndroidHorizontal", "Qel_VirtualKeyboardAndroidHorizontal", "the keyboard's symbols", true,
     true, "run appear 1\nshow ContainerNumAlt"},
    {"Qel_VirtualKeyboardAndroidHorizontal", "Qel_VirtualKeyboardAndroidHorizontal", "the keyboard's capitals", true,
     true, "run appear 1\nshow ContainerAzertyMaj"},
    {"Qel_VirtualKeyboardAndroidVertical", "Qel_VirtualKeyboardAndroidVertical", "the upright keyboard", false, true,
     "run appear 1\nshow ContainerQuertyMin"},
    {"Qel_VirtualKeyboardAndroidVertical", "Qel_VirtualKeyboardAndroidVertical", "the upright keyboard's numbers",
     false, true, "run appear 1\nshow ContainerNumNoAlt"},
};

// Components stacked on purpose: a star's full picture over its empty one,
// both shown once a score passes several marks.
bool Stacked(const std::string& a, const std::string& b)
{
    // Built once, on the first call, from full tags. The two numberings under "LevelMenu" are
    // shifted by 9: star10 lies over starEmpty1 and star12 over starEmpty3.
    static const std::set<std::pair<std::string, std::string>> k = [] {
        std::set<std::pair<std::string, std::string>> s;
        for (int i = 1; i <= 5; i++)
        {
            s.insert({"Game.star" + std::to_string(i), "Game.starEmpty" + std::to_string(i)});
            s.insert({"LevelMenu.star" + std::to_string(9 + i), "LevelMenu.starEmpty" + std::to_string(i)});
        }
        return s;
    }();
    // The set holds a pair one way round, full star first, while the caller passes components in
    // tree order, so both ways are looked up.
    return k.count({a, b}) || k.count({b, a});
}

class HUDGameContentPackTest : public QelTest::PackHUDUserTest
{
protected:
    HUDGameContentPackTest()
    {
        // Set in the constructor because gtest runs it before SetUp(), so the size is known when
        // the base class sets up.
        iSurfaceSide = 1024;
        iSurfaceHeight = 768;
    }
    void SetUp() override
    {
        QelTest::PackHUDUserTest::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function alone, so without this
        // check the lines below would go on with a kernel that may not be ready.
        if (HasFatalFailure()) return;
        Kernel* pKernel = Kernel::GetInstance();
        pKernel->SetMainRenderTarget(pKernel->GetGFXDevice()->GetMainRenderTarget());
    }
    void TearDown() override
    {
        // Taken back before the base class tears down, so that the kernel isn't left pointing at a
        // render target of a device that goes away.
        Kernel::GetInstance()->SetMainRenderTarget(nullptr);
        QelTest::PackHUDUserTest::TearDown();
    }

    HUDElement* Get(const std::string& sInstance, const std::string& sName)
    {
        // Callers treat a null result as a name the template lacks.
        return pTree->GetElementFromTag((sInstance + "." + sName).c_str());
    }
    // Plays the steps in order on an instance that exists already; an empty string does nothing.
    // The ASSERTs return from this function alone, so a caller that can't go on after a failed
    // step has to ask HasFatalFailure().
    void Steps(const std::string& sInstance, const std::string& sSteps)
    {
        std::istringstream oLines(sSteps);
        std::string sLine;
        while (std::getline(oLines, sLine))
        {
            std::istringstream o(sLine);
            std::string sVerb, sName;
            o >> sVerb >> sName;
            // Handled before the lookup below because its name is an action's and not a
            // component's.
            if (sVerb == "run")
            {
                float fSeconds = 0;
                o >> fSeconds;
                HUDAction* a = pTree->GetActionFromTag((sInstance + "." + sName).c_str());
                ASSERT_NE(nullptr, a) << sName;
                // An initial action may run already.
                if (!pTree->IsActionRunning(a))
                {
                    ASSERT_TRUE(pTree->CallAction(a)) << sName;
                }
                // Frames of 0.05 s, about 20 for "run Open 1". The whole tree advances, so actions
                // started by earlier steps move on as well.
                for (float t = 0; t < fSeconds; t += 0.05f) pTree->RunOneFrame(0.05f);
                continue;
            }
            if (sVerb.empty()) continue;
            HUDElement* e = Get(sInstance, sName);
            ASSERT_NE(nullptr, e) << sName;
            if (sVerb == "show" || sVerb == "hide")
                e->SetVisible(sVerb == "show");
            else if (sVerb == "opacity")
            {
                int n = 0;
                // Read as an int and narrowed afterwards: streamed straight into a byte type,
                // "255" would give the character '2'.
                o >> n;
                e->SetOpacity((uint8)n);
            }
            else if (sVerb == "place")
            {
                float x = 0, y = 0, s = 0;
                o >> x >> y >> s;
                // Percentages become the -1..1 span: 50 is the middle (0) and 85 is 0.7. A size is
                // a share of the span's length of 2, so 60 gives 1.2.
                e->vPosition = Vector2(x * 0.02f - 1.0f, y * 0.02f - 1.0f);
                e->SetSize(Vector2(s * 0.02f, s * 0.02f));
            }
            else if (sVerb == "uv")
            {
                float u = 0, v = 0;
                o >> u >> v;
                e->vBackgroundImageUVOffset = Vector2(u, v);
            }
            else if (sVerb == "text")
            {
                std::string sText;
                // Takes the rest of the line with its inner blanks, so "SCORE  1234567" keeps both
                // spaces.
                std::getline(o >> std::ws, sText);
                e->sText = sText.c_str();
            }
        }
    }

    // The checks on one screen of one template.
    void CheckScene(const Scene& c)
    {
        SCOPED_TRACE(std::string(c.pName) + " at " + std::to_string(iSurfaceSide) + " x " +
                     std::to_string(iSurfaceHeight));
        HUDTemplate* t = Template(c.pTemplate);
        ASSERT_NE(nullptr, t);
        ASSERT_TRUE(pTree->InstanciateTemplate(t, c.pInstance));
        // One frame before the steps, so that what the instance starts by itself is under way and
        // the steps act on top of it.
        pTree->RunOneFrame(0.05f);
        Steps(c.pInstance, c.pSteps);
        Screen oScreen(pTree, iSurfaceSide, iSurfaceHeight);
        const int iArea = iSurfaceSide * iSurfaceHeight;

        struct Drawn
        {
            HUDElement* e;
            std::string sTag;
            ScreenBox b;
        };
        std::vector<Drawn> aDrawn;
        int iDrawn = 0;
        for (HUDElement* e : oScreen.All())
        {
            // Asked of the component as the steps left it, which holds because the drawings made
            // for the components before it have put their changes back.
            if (!Screen::Shown(e) || !Screen::Draws(e)) continue;
            const ScreenBox b = oScreen.Footprint(e);
            const std::string sTag = pTree->GetElementTag(e);
            // Has to come before the area below, which would be meaningless for an empty box.
            if (b.Empty()) continue;
            // 99 percent leaves room for rounding at the edges: of the 786432 pixels of a 1024 x
            // 768 screen, 778567 are enough.
            const bool bWhole = b.W() * b.H() >= iArea * 99 / 100;
            if (e->iType == HUDElement::kTypeButton && !bWhole)
            {
                // The size is that of the pixels lit, so a part of the button lying off the screen
                // doesn't count towards the 64.
                EXPECT_TRUE(b.W() >= 64 && b.H() >= 64) << sTag << " is " << b.W() << " x " << b.H() << " pixels";
            }
            if ((e->iType == HUDElement::kTypeLabel || e->iType == HUDElement::kTypeButton ||
                 e->iType == HUDElement::kTypeEdit) &&
                e->sText.GetCharCount() > 0)
            {
                int iInside = 0, iOutside = 0;
                oScreen.CountText(e, b, iInside, iOutside);
                // Zero lit pixels inside would let the spill check below pass for a text that
                // isn't drawn at all, so both are needed.
                EXPECT_GT(iInside, 0) << sTag << ": its text \"" << e->sText.GetBuffer() << "\" shows";
                EXPECT_EQ(0, iOutside) << sTag << ": its text \"" << e->sText.GetBuffer() << "\" spills out of "
                                       << b.W() << " x " << b.H();
            }
            // A backdrop over the whole screen is under everything.
            iDrawn++;
            if (!bWhole) aDrawn.push_back({e, sTag, b});
        }
        // Keeps a scene whose steps hid everything from passing for lack of anything to compare.
        EXPECT_GT(iDrawn, 0);
        for (size_t i = 0; i < aDrawn.size(); i++)
            for (size_t j = i + 1; j < aDrawn.size(); j++)
            {
                const Drawn &a = aDrawn[i], &b = aDrawn[j];
                // Edges that touch are not an overlap.
                const int w = std::min(a.b.x1, b.b.x1) - std::max(a.b.x0, b.b.x0);
                const int h = std::min(a.b.y1, b.b.y1) - std::max(a.b.y0, b.b.y0);
                if (w <= 1 || h <= 1) continue;
                bool bNested = false;
                // Walks up from one component looking for the other, then the other way round. Any
                // ancestor counts, not just the direct parent; siblings must not overlap.
                for (const HUDElement* p = a.e->pParent; p && !bNested; p = p->pParent) bNested = p == b.e;
                for (const HUDElement* p = b.e->pParent; p && !bNested; p = p->pParent) bNested = p == a.e;
                EXPECT_TRUE(bNested || Stacked(a.sTag, b.sTag))
                    << a.sTag << " and " << b.sTag << " overlap by " << w << " x " << h << " pixels";
            }
        // Frees the instance name, which the next scene may use again, and ends the life of the
        // pointers in aDrawn.
        pTree->DestroyTemplateInstance(c.pInstance);
    }

    // The template instanced and brought to its first screen drawn at this
    // screen's orientation.
    void Prepare(const TemplateNames& n)
    {
        HUDTemplate* t = Template(n.sTemplate.c_str());
        ASSERT_NE(nullptr, t);
        ASSERT_TRUE(pTree->InstanciateTemplate(t, n.sInstance.c_str()));
        pTree->RunOneFrame(0.05f);
        const bool bLandscape = iSurfaceSide > iSurfaceHeight;
        // Stops at the first match. When no scene fits, as for the upright keyboard on a wide
        // screen, the template stays as its first frame left it.
        for (const Scene& c : kScenes)
            if (n.sTemplate == c.pTemplate && (bLandscape ? c.bLandscape : c.bPortrait))
            {
                Steps(c.pInstance, c.pSteps);
                break;
            }
    }

    // The code's texts at the heights the code sets, each inside its
    // component; the component and its parents shown for it.
    void CheckTexts(const TemplateNames& n)
    {
        if (n.aTexts.empty()) return;
        SCOPED_TRACE(n.sTemplate + " at " + std::to_string(iSurfaceSide) + " x " + std::to_string(iSurfaceHeight));
        Prepare(n);
        // Prepare's ASSERTs end Prepare alone; without this the loop would look for components in
        // an instance that may not exist.
        if (HasFatalFailure()) return;
        Screen oScreen(pTree, iSurfaceSide, iSurfaceHeight);
        for (const TextCase& c : n.aTexts)
        {
            HUDElement* e = Get(n.sInstance, c.sComponent);
            ASSERT_NE(nullptr, e) << c.sComponent;
            // Text and height are put back after the case, so that a later one, perhaps on the
            // same component with "-" for its height, starts from the template's own values.
            const String sOld = e->sText;
            const float fOld = e->fTextHeight;
            e->sText = c.sText.c_str();
            if (c.sHeight != "-") e->fTextHeight = std::stof(c.sHeight) * 0.01f;
            const ScreenBox b = oScreen.Footprint(e);
            int iInside = 0, iOutside = 0;
            oScreen.CountText(e, b, iInside, iOutside);
            EXPECT_GT(iInside, 0) << c.sComponent << " \"" << c.sText << "\"";
            EXPECT_EQ(0, iOutside) << c.sComponent << " \"" << c.sText << "\" spills out of " << b.W() << " x "
                                   << b.H();
            e->sText = sOld;
            e->fTextHeight = fOld;
        }
        pTree->DestroyTemplateInstance(n.sInstance.c_str());
    }

    // bLandscape must agree with the fixture's surface size: it picks the scenes here, while
    // Prepare works out the orientation from the size itself.
    void CheckAllScreens(bool bLandscape)
    {
        for (const Scene& c : kScenes)
            if (bLandscape ? c.bLandscape : c.bPortrait) CheckScene(c);
        for (const TemplateNames& n : ReadNames()) CheckTexts(n);
        // Asked once at the end, so a warning from any scene or text on the way fails the test.
        EXPECT_EQ("", oLog.Problems());
    }
};

// Its constructor runs after the base's and replaces the wide size. gtest doesn't repeat the base
// fixture's tests for it, so just the tests written with this fixture run upright.
class HUDGameContentPortraitPackTest : public HUDGameContentPackTest
{
protected:
    HUDGameContentPortraitPackTest()
    {
        iSurfaceSide = 768;
        iSurfaceHeight = 1024;
    }
};

} // namespace

TEST_F(HUDGameContentPackTest, EveryNameTheCodeLooksUpIsInThePacksTemplates)
{
    const std::vector<TemplateNames> aNames = ReadNames();
    // The number of "template" lines in the fixture file; it has to change with them.
    ASSERT_EQ(13u, aNames.size());
    size_t iComponents = 0, iActions = 0;
    for (const TemplateNames& n : aNames)
    {
        SCOPED_TRACE(n.sTemplate);
        HUDTemplate* t = Template(n.sTemplate.c_str());
        ASSERT_NE(nullptr, t);
        ASSERT_TRUE(pTree->InstanciateTemplate(t, n.sInstance.c_str()));
        // Asked before the lookups, so that a problem logged here comes from instancing and not
        // from a name that isn't found.
        EXPECT_EQ("", oLog.Problems()) << "instancing warns";
        for (const std::string& s : n.aComponents) EXPECT_NE(nullptr, Get(n.sInstance, s)) << s;
        for (const std::string& s : n.aActions)
            EXPECT_NE(nullptr, pTree->GetActionFromTag((n.sInstance + "." + s).c_str())) << s;
        for (const std::string& s : n.aPrefixes)
        {
            // Every such key types the one character its text holds.
            int iKeys = 0;
            const std::string sPrefix = n.sInstance + "." + s;
            for (uint32 i = 0; i < t->GetElements().GetCount(); i++)
            {
                // The template's keys lack the instance's name, which Get() puts in front. The
                // rfind with position 0 below then means "starts with", so a prefix matches at the
                // beginning of the full tag alone.
                const HUDElement* e = Get(n.sInstance, t->GetElements().GetKeyAt(i).GetBuffer());
                if (!e || std::string(pTree->GetElementTag(e)).rfind(sPrefix, 0) != 0) continue;
                iKeys++;
                EXPECT_EQ(HUDElement::kTypeButton, e->iType) << pTree->GetElementTag(e);
                EXPECT_EQ(1u, e->sText.GetCharCount()) << pTree->GetElementTag(e);
            }
            EXPECT_GE(iKeys, 26) << s;
        }
        iComponents += n.aComponents.size();
        iActions += n.aActions.size();
        EXPECT_TRUE(pTree->CheckValidity());
        pTree->DestroyTemplateInstance(n.sInstance.c_str());
    }
    // Floors on the totals: ReadNames drops a line whose kind it doesn't know without a word, and
    // a file cut short or misspelt would otherwise pass with fewer checks.
    EXPECT_GE(iComponents, 220u);
    EXPECT_GE(iActions, 60u);
}

TEST_F(HUDGameContentPackTest, EveryActionSendsTheEventTheGameWaitsFor)
{
    for (const TemplateNames& n : ReadNames())
    {
        for (const Raise& r : n.aRaises)
        {
            SCOPED_TRACE(n.sTemplate + ": " + r.sAction + " -> " + r.sModel + "." + r.sHandler + " " + r.sArgument);
            HUDTemplate* t = Template(n.sTemplate.c_str());
            ASSERT_NE(nullptr, t);
            // Before instancing and not after, because for "@initial" the events wanted are those
            // that instancing and the first frames send.
            pGame->GetMessageManager()->FlushAIMessages();
            ASSERT_TRUE(pTree->InstanciateTemplate(t, n.sInstance.c_str()));
            std::vector<Event> aSeen;
            if (r.sAction[0] == '@' && r.sAction != "@initial")
            {
                // What a click on the button starts.
                HUDElement* e = Get(n.sInstance, r.sAction.substr(1));
                ASSERT_NE(nullptr, e);
                ASSERT_EQ(HUDElement::kTypeButton, e->iType);
                ASSERT_NE(nullptr, e->pPrimaryAction) << "the button starts nothing";
                pTree->RunOneFrame(0.05f);
                // Drops what the initial actions sent in the first frame, so that an event found
                // later isn't one of those. The plain action below does the same.
                pGame->GetMessageManager()->FlushAIMessages();
                ASSERT_TRUE(pTree->CallAction(e->pPrimaryAction));
            }
            else if (r.sAction[0] != '@')
            {
                pTree->RunOneFrame(0.05f);
                pGame->GetMessageManager()->FlushAIMessages();
                ASSERT_TRUE(pTree->CallActionWithTag((n.sInstance + "." + r.sAction).c_str()));
            }
            // 200 frames of 0.05 s give an action 10 seconds to send its event. The queue is
            // emptied after each look, so an event is collected once.
            for (int i = 0; i < 200; i++)
            {
                pTree->RunOneFrame(0.05f);
                for (const Event& e : QueuedEvents(*pGame)) aSeen.push_back(e);
                pGame->GetMessageManager()->FlushAIMessages();
            }
            bool bFound = false;
            for (const Event& e : aSeen)
                bFound = bFound || (e.sModel == r.sModel && e.sHandler == r.sHandler &&
                                    (r.sArgument.empty() || e.sArgument == r.sArgument));
            EXPECT_TRUE(bFound);
            pTree->DestroyTemplateInstance(n.sInstance.c_str());
        }
    }
    EXPECT_EQ("", oLog.Problems());
}

TEST_F(HUDGameContentPackTest, EachStateOfAButtonsPictureShowsItsOwnSprite)
{
    for (const TemplateNames& n : ReadNames())
    {
        if (n.aDiffers.empty()) continue;
        Prepare(n);
        ASSERT_FALSE(HasFatalFailure());
        Screen oScreen(pTree, iSurfaceSide, iSurfaceHeight);
        for (const Differs& d : n.aDiffers)
        {
            SCOPED_TRACE(n.sTemplate + "." + d.sComponent);
            HUDElement* e = Get(n.sInstance, d.sComponent);
            ASSERT_NE(nullptr, e);
            ASSERT_NE(nullptr, e->pBackgroundImage) << "a sprite sheet";
            const Vector2 vOld = e->vBackgroundImageUVOffset;
            // One box serves both states: the drawing it comes from has no picture, so the offset
            // can't change it.
            const ScreenBox b = oScreen.Footprint(e);
            ASSERT_FALSE(b.Empty());
            const auto Inside = [&](size_t p)
            {
                // From a byte's index to its pixel: at a width of 1024, p = 4100 is pixel 1025,
                // which is x = 1, y = 1.
                const int x = (int)(p / 4 % (size_t)iSurfaceSide), y = (int)(p / 4 / (size_t)iSurfaceSide);
                return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
            };
            std::vector<uint8_t> aPictures[2];
            for (int k = 0; k < 2; k++)
            {
                // The first round takes a[0] and a[1], the second a[2] and a[3].
                e->vBackgroundImageUVOffset = Vector2(d.a[2 * k], d.a[2 * k + 1]);
                aPictures[k] = oScreen.Draw(e, Show::kPicture);
                // The sprite covers the white beneath it with its own colours.
                int iColoured = 0;
                for (size_t p = 0; p < aPictures[k].size(); p += 4)
                    iColoured += Inside(p) && (aPictures[k][p] < 200 || aPictures[k][p + 1] < 200 || aPictures[k][p + 2] < 200);
                EXPECT_GT(iColoured, 50) << "nothing at " << d.a[2 * k] << ", " << d.a[2 * k + 1];
            }
            int iDiffering = 0;
            for (size_t p = 0; p < aPictures[0].size(); p += 4)
                iDiffering += std::abs(aPictures[0][p] - aPictures[1][p]) + std::abs(aPictures[0][p + 1] - aPictures[1][p + 1]) +
                                  std::abs(aPictures[0][p + 2] - aPictures[1][p + 2]) >
                              48;
            EXPECT_GT(iDiffering, 50) << "the two states look the same";
            e->vBackgroundImageUVOffset = vOld;
        }
        pTree->DestroyTemplateInstance(n.sInstance.c_str());
    }
}

TEST_F(HUDGameContentPackTest, OnALandscapeScreenNothingOverlapsAndEveryTextFits)
{
    CheckAllScreens(true);
}

TEST_F(HUDGameContentPortraitPackTest, OnAnUprightScreenNothingOverlapsAndEveryTextFits)
{
    CheckAllScreens(false);
}
