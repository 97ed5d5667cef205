// HUD templates: the fields of each file version, names made unique,
// missing resources, the byte-exact version-12 round trip, damaged files,
// editing (removal of whole sub-trees, loops of parent names) and the
// reference search. Textures load for real in the offscreen context.
#include "HUDTemplateTestSupport.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>

using namespace Torvane::EngineCore;
using QelTest::HudAction;
using QelTest::HudBytes;
using QelTest::HudElement;
using QelTest::HudFile;
using QelTest::HudTimer;

namespace
{

// Feeds HUD template files built in memory to the engine's loader and compares the resulting
// template with what the bytes should give. The fixture lays out a small resource folder with one
// grey texture; a test then writes a .hud file or creates a template, loads or saves it, and looks
// at its tables, the captured log or the bytes on disk. Element tables list shorter names first
// and equal lengths by their bytes, so expected name lists and byte comparisons depend on that
// order. Templates are reference counted, and a test releases each one it obtains.
typedef HUDTemplate::ElementDesc Desc;

class HUDTemplateTest : public QelTest::TextureKernelTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the texture and folder below go into the resource
        // tree it prepares.
        TextureKernelTest::SetUp();
        // 48 bytes, three for each of the 16 pixels, with the same value throughout; the tests
        // look only at whether the texture loads and who holds it, not at its picture.
        const QelTest::Bytes aPixels(4 * 4 * 3, 128);
        WriteFile("Resources/Textures/Grey.tga", QelTest::MakeTGA(4, 4, 3, aPixels, 2, false));
        // The sixteen-bit count test saves "big" here without calling WriteHud first, so the
        // folder has to exist from the start.
        oTree.MakeFolder("Resources/HUD");
    }

    void WriteHud(const std::string& sName, const std::string& sBytes)
    {
        oTree.Write("Resources/HUD/" + sName + ".hud", sBytes);
    }
    // Loaded straight, whatever Load answers; released by the caller.
    HUDTemplate* LoadHud(const std::string& sName, bool* pLoaded = nullptr)
    {
        HUDTemplate* p = nullptr;
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // cannot be used in a function that returns a pointer.
        EXPECT_TRUE(HUDTemplate::Create(&p));
        // The name goes in before Load because it is what ties the template to its file: "trip"
        // stands for Resources/HUD/trip.hud.
        p->SetName(String(sName.c_str()));
        const bool bLoaded = p->Load();
        if (pLoaded) *pLoaded = bLoaded;
        return p;
    }
    // Keys are read by index and not sorted here, so a comparison checks the table's own order as
    // well as its contents.
    static std::vector<std::string> Names(const HUDTemplate& o)
    {
        std::vector<std::string> a;
        for (uint32 i = 0; i < o.GetElements().GetCount(); i++) a.push_back(o.GetElements().GetKeyAt(i).GetBuffer());
        return a;
    }
    // The returned texture carries a reference for the caller, which has to release it once done.
    static GFXTexture* Grey()
    {
        return static_cast<GFXTexture*>(Kernel::GetInstance()->GetResourceFactory()->GetResource(
            Resource::kTypeTexture, String("Grey")));
    }

    // One element of each kind with a file part, in the order the saved
    // table keeps (names of one length sort by their bytes).
    static std::vector<HudElement> EveryKind(const std::string& sFont, float fReserved)
    {
        std::vector<HudElement> a;
        // The numbers are the type bytes that HudElementBytes switches on. "box" has type 1, which
        // adds no bytes of its own after the common fields, and it serves as parent to the other
        // eight.
        const std::pair<const char*, uint8_t> aKinds[] = {{"btn", 2},  {"chk", 15}, {"edt", 6}, {"lbl", 4},
                                                          {"lst", 3},  {"mov", 7},  {"prg", 8}, {"sld", 11},
                                                          {"box", 1}};
        for (const auto& k : aKinds)
        {
            HudElement e;
            e.sName = k.first;
            e.iType = k.second;
            e.sImage = "Grey";
            e.sFont = sFont;
            e.fReserved = fReserved;
            // Deliberately above the maximum of 255, to show that loading and saving leave the
            // value as the file has it.
            e.iSliderValue = 300;
            e.iSliderMax = 255;
            if (e.sName != "box") e.sParent = "box";
            a.push_back(e);
        }
        // Plain byte order equals the table's order only because these names are all three letters
        // long. A longer or shorter name would break the byte-for-byte round trip, which needs the
        // file written in the order it is saved.
        std::sort(a.begin(), a.end(), [](const HudElement& x, const HudElement& y) { return x.sName < y.sName; });
        return a;
    }
};

} // namespace

TEST_F(HUDTemplateTest, EachVersionReadsTheFieldsItHoldsAndDefaultsTheOthers)
{
    // The list steps over each format change in the writer: 1 on its own, 2 and 3 together, 4 to
    // 7, 8 to 10, then 11 and 12. A field added in a new version needs that version added here.
    for (uint8_t v : {0, 1, 3, 7, 10, 12})
    {
        SCOPED_TRACE("version " + std::to_string(v));
        const std::string sName = "v" + std::to_string(v);
        WriteHud(sName, HudFile(v, "start", EveryKind("Sans", 7.0f),
                                {{"show", {"<4><4,3>lbl<3,1>1", "", "<13><1,3>500"}, "notes"}},
                                {{"tick", 250, "show"}}));
        // Warnings are counted for each version at the end of the pass, so those of the previous
        // version must go first.
        oLog.Clear();
        HUDTemplate* p =
            static_cast<HUDTemplate*>(Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeHUDTemplate,
                                                                                             String(sName.c_str())));
        ASSERT_NE(nullptr, p);
        EXPECT_FALSE(p->HasBeenModified());
        EXPECT_EQ((std::vector<std::string>{"box", "btn", "chk", "edt", "lbl", "lst", "mov", "prg", "sld"}), Names(*p));
        EXPECT_STREQ("start", p->GetInitialAction().GetBuffer());

        const Desc& b = *p->GetElement("btn");
        EXPECT_EQ(2, b.iType);
        EXPECT_STREQ("box", b.sParentName.GetBuffer());
        EXPECT_EQ(0x03u, b.iFlags);
        // From here on the second value of each choice is the default the template must supply
        // when the file is too old to hold the field. Version 3 has no origin byte, for instance,
        // and gives 0.
        EXPECT_EQ(v >= 5 ? 5 : 0, b.iOrigin);
        EXPECT_FLOAT_EQ(0.4f, b.vSize.y);
        EXPECT_FLOAT_EQ(0.5f, b.fRotation);
        EXPECT_EQ(200, b.iOpacity);
        EXPECT_EQ(v >= 7 ? 2 : 0, b.iBlendMode);
        EXPECT_EQ(3, b.iZOrder);
        EXPECT_FLOAT_EQ(v >= 4 ? 0.25f : 0.05f, b.fCornerRadius);
        EXPECT_EQ(0x99AABBCCu, b.cBorderColor.iRGBA);
        EXPECT_NE(nullptr, b.pBackgroundImage);
        EXPECT_FLOAT_EQ(v >= 11 ? 0.25f : 0.0f, b.vBackgroundImageUVOffset.y);
        EXPECT_FLOAT_EQ(v >= 11 ? 3.0f : 1.0f, b.vBackgroundImageUVScale.y);
        EXPECT_EQ(v >= 11 ? 0 : 1, b.iBackgroundImageAddressingModeU);
        EXPECT_EQ(v >= 11 ? 2 : 1, b.iBackgroundImageAddressingModeV);
        // The last of four event names written in a row, so a reader that takes too few or too
        // many strings shows up here and in the fields after it.
        EXPECT_STREQ(v >= 2 ? "ml" : "", b.aEventActionNames[HUDTemplate::kEventMouseLeave].GetBuffer());
        // The button's names by version: none, the on-clicked one, both.
        EXPECT_STREQ(v >= 3 ? "click" : "", b.sButtonOnClickAction.GetBuffer());
        // Versions 1 and 2 hold a single name, and it belongs to this action; version 3 puts the
        // on-click name in front of it. Reading by position alone would swap the two.
        EXPECT_STREQ(v >= 1 ? "clicked" : "", b.sButtonOnClickedAction.GetBuffer());

        for (const char* pText : {"btn", "chk", "edt", "lbl"})
        {
            const Desc& d = *p->GetElement(pText);
            // Each kind keeps its text group in its own member, though the file layout of the
            // group is the same, so one set of checks serves the four once the member is picked by
            // type.
            const HUDTemplate::TextDesc& t =
                d.iType == 2 ? d.oButton : (d.iType == 15 ? d.oCheck : (d.iType == 6 ? d.oEdit : d.oLabel));
            EXPECT_STREQ("hello", t.sText.GetBuffer()) << pText;
            EXPECT_FLOAT_EQ(v >= 8 ? 0.3f : 0.05f, t.fLineSpacing) << pText;
            EXPECT_EQ(v >= 11 ? 1 : 0, t.iEncoding) << pText;
            EXPECT_EQ(v >= 12 ? 1 : 0, t.iDirection) << pText;
            EXPECT_EQ(2, t.iHorizontalAlignment) << pText;
            EXPECT_EQ(1, t.iVerticalAlignment) << pText;
        }
        EXPECT_STREQ(v >= 1 ? "changed" : "", p->GetElement("edt")->sEditOnChangedAction.GetBuffer());
        // Version 12 stores this byte ahead of the text group. If it were not read, the text's
        // length would start one byte early and the checks above would fail too.
        EXPECT_EQ(v >= 12 ? 1 : 0, p->GetElement("edt")->iEditFlags);
        EXPECT_EQ(v >= 12 ? 1 : 0, p->GetElement("chk")->iCheckFlags);
        EXPECT_STREQ("off", p->GetElement("chk")->sCheckOnUncheckedAction.GetBuffer());
        EXPECT_NE(nullptr, p->GetElement("chk")->pCheckCheckedIcon);

        const HUDTemplate::ListDesc& l = p->GetElement("lst")->oList;
        EXPECT_EQ(0x21, l.iFlags);
        EXPECT_FLOAT_EQ(v >= 8 ? 0.3f : 0.05f, l.fTextLineSpacing);
        EXPECT_STREQ("picked", l.sOnSelectionChangedAction.GetBuffer());
        EXPECT_FLOAT_EQ(0.15f, l.fItemsHeight);
        // The writer gives the seven colours the values 0x01010101 times 1 to 7. The odd
        // background is the first and the arrow the last, so the two checks frame the run.
        EXPECT_EQ(v >= 6 ? 0x01010101u : 0x444444CCu, l.cItemsBackgroundColorOdd.iRGBA);
        EXPECT_EQ(v >= 6 ? 0x07070707u : 0x555555FFu, l.cScrollBarArrowColor.iRGBA);
        // Of the eight scroll bar names only the fourth, index 3, is Grey, which also checks that
        // the images land in their own slots.
        EXPECT_EQ(v >= 6, l.aScrollBarImages[HUDTemplate::kScrollBarBackgroundMiddle] != nullptr);
        EXPECT_FLOAT_EQ(v >= 10 ? 0.2f : 0.05f, l.fScrollBarWidth);
        EXPECT_FLOAT_EQ(v >= 10 ? 0.1f : 0.05f, l.fArrowsHeight);

        EXPECT_EQ(77, p->GetElement("prg")->iProgressValue);
        const Desc& s = *p->GetElement("sld");
        EXPECT_EQ(300, s.iSliderValue) << "the template keeps the value; instancing clamps it";
        EXPECT_EQ(255, s.iSliderMax);
        EXPECT_STREQ("slid", s.sSliderOnChangedAction.GetBuffer());
        EXPECT_NE(nullptr, s.pSliderThumbImage);

        const HUDTemplate::ActionDesc* a = p->GetAction("show");
        ASSERT_NE(nullptr, a);
        // Three lines are written with the middle one empty, so the line at index 2 in the file
        // ends up at index 1.
        ASSERT_EQ(2u, a->aCommandLines.GetCount()) << "the empty line is not kept";
        EXPECT_STREQ("<13><1,3>500", a->aCommandLines[1].GetBuffer());
        EXPECT_STREQ(v >= 9 ? "notes" : "", a->sAuxText.GetBuffer());
        ASSERT_NE(nullptr, p->GetTimer("tick"));
        EXPECT_EQ(250u, p->GetTimer("tick")->iPeriod);
        EXPECT_STREQ("show", p->GetTimer("tick")->sActionName.GetBuffer());

        // No font file exists: each font the version stores is asked for.
        const size_t iFonts = v >= 1 ? 5 : 2;
        size_t iWarned = 0;
        for (const std::string& sText : oLog.Texts('W')) iWarned += sText == "Could not load font : 'Sans'";
        EXPECT_EQ(iFonts, iWarned);
        EXPECT_EQ(0u, oLog.Count('E'));
        p->Release();
    }
}

TEST_F(HUDTemplateTest, NamesTakenOrEmptyGetZerosAppendedAndMissingTexturesStayNull)
{
    std::vector<HudElement> a(5);
    // The first "a" keeps its name and the empty one becomes "0". The second "a" becomes "a0"; the
    // third finds "a0" taken as well and becomes "a00". The texts "t1" and "t3" tell which element
    // got which name.
    const char* aNames[] = {"a", "a", "", "a", "z"};
    for (size_t i = 0; i < a.size(); i++)
    {
        a[i].sName = aNames[i];
        a[i].iType = 4;
        a[i].sText = "t" + std::to_string(i);
        a[i].sImage = i == 1 ? "Missing" : "Grey";
    }
    WriteHud("dups", HudFile(12, "", a));
    bool bLoaded = false;
    HUDTemplate* p = LoadHud("dups", &bLoaded);
    EXPECT_TRUE(bLoaded);
    EXPECT_EQ((std::vector<std::string>{"0", "a", "z", "a0", "a00"}), Names(*p));
    EXPECT_STREQ("t1", p->GetElement("a0")->oLabel.sText.GetBuffer());
    EXPECT_STREQ("t3", p->GetElement("a00")->oLabel.sText.GetBuffer());
    EXPECT_EQ(nullptr, p->GetElement("a0")->pBackgroundImage);
    EXPECT_NE(nullptr, p->GetElement("a00")->pBackgroundImage);
    const std::vector<std::string> aWarnings = oLog.Texts('W');
    EXPECT_EQ(1, std::count(aWarnings.begin(), aWarnings.end(), "Could not load texture : 'Missing'"));
    p->Release();
}

TEST_F(HUDTemplateTest, VersionTwelveSavesLoadsAndSavesAgainByteForByteWithReservedFloatsZero)
{
    // "go" stands before "show" because the shorter name comes first in the saved table; listed
    // the other way round, the bytes would differ.
    const std::vector<HudAction> aActions = {{"go", {"<2><6,4>show"}, "aux"}, {"show", {"<4><4,3>lbl<3,1>1"}, ""}};
    const std::vector<HudTimer> aTimers = {{"t", 1500, "go"}};
    WriteHud("trip", HudFile(12, "go", EveryKind("", 7.0f), aActions, aTimers));
    HUDTemplate* p = LoadHud("trip");
    ASSERT_TRUE(p->Save());
    const std::string sFirst = oTree.Read("Resources/HUD/trip.hud");
    // The expected bytes come from the test's own writer and not from a previous save, so a layout
    // error shared by Load and Save would still show. The slider's 300 must come back unclamped
    // for this to hold.
    EXPECT_EQ(HudFile(12, "go", EveryKind("", 0.0f), aActions, aTimers), sFirst)
        << "the version-12 layout, the reserved float written as 0";
    p->Release();

    HUDTemplate* q = LoadHud("trip");
    ASSERT_TRUE(q->Save());
    EXPECT_EQ(sFirst, oTree.Read("Resources/HUD/trip.hud"));
    EXPECT_FALSE(q->HasBeenModified());
    q->Release();
}

TEST_F(HUDTemplateTest, ATemplateWhoseCountsPassTheirSixteenBitsIsRefusedAndItsFileKept)
{
    // Names of one length in ascending order: each is appended to its table.
    const auto Name = [](uint32 i) {
        // Five digits hold every index up to 65535, so the names run from "n00000" to "n65535"
        // without changing length.
        char a[16];
        snprintf(a, sizeof(a), "n%05u", i);
        return String(a);
    };
    enum Part
    {
        kActions,
        kLines,
        kTimers
    };
    for (Part ePart : {kActions, kLines, kTimers})
    {
        // The largest count a 16-bit field can hold and the first it cannot: 65536 would be stored
        // as 0.
        for (uint32 n : {65535u, 65536u})
        {
            SCOPED_TRACE(std::to_string(ePart) + " " + std::to_string(n));
            HUDTemplate* p = nullptr;
            ASSERT_TRUE(HUDTemplate::Create(&p));
            p->SetName(String("big"));
            ASSERT_NE(nullptr, p->CreateAction(String("go")));
            // Saving the template while it holds just "go" replaces the big file left by the
            // previous pass and gives the refused save something to leave untouched.
            ASSERT_TRUE(p->Save());
            const std::string sBefore = oTree.Read("Resources/HUD/big.hud");
            for (uint32 i = 0; i < n; i++)
            {
                // One fewer is created because "go" already counts: 65534 new actions make 65535.
                if (ePart == kActions && i + 1 < n)
                {
                    ASSERT_NE(nullptr, p->CreateAction(Name(i)));
                }
                if (ePart == kTimers)
                {
                    ASSERT_NE(nullptr, p->CreateTimer(Name(i)));
                }
                if (ePart == kLines) p->GetAction(String("go"))->aCommandLines.Add(String("<13><3,1>0"));
            }
            oLog.Clear();
            const bool bFits = n == 65535u;
            EXPECT_EQ(bFits, p->Save());
            if (bFits)
            {
                EXPECT_NE(sBefore, oTree.Read("Resources/HUD/big.hud"));
                EXPECT_EQ(0u, oLog.Count('E'));
            }
            else
            {
                EXPECT_EQ(sBefore, oTree.Read("Resources/HUD/big.hud")) << "the file saved before is kept";
                EXPECT_EQ(1u, oLog.Count('E'));
            }
            p->Release();

            if (!bFits) continue;
            // What fits comes back whole.
            HUDTemplate* q = LoadHud("big");
            // In the passes for lines and timers the only action is "go", hence the 1.
            EXPECT_EQ(ePart == kActions ? 65535u : 1u, q->GetActions().GetCount());
            EXPECT_EQ(ePart == kTimers ? 65535u : 0u, q->GetTimers().GetCount());
            EXPECT_EQ(ePart == kLines ? 65535u : 0u, q->GetAction(String("go"))->aCommandLines.GetCount());
            q->Release();
        }
    }
}

TEST_F(HUDTemplateTest, DamagedFilesFailWithAnErrorAndReadNothingBeyondTheirSections)
{
    HudElement e;
    e.sName = "lbl";
    e.iType = 4;
    // Also loaded intact at the end, which shows that the failures come from the damage and not
    // from the way the files are built.
    const std::string sGood = HudFile(12, "", {e}, {{"act", {"<13><1,1>1"}, ""}});
    const std::string sHeader = QelTest::HudHeader(12).s;
    const HudBytes oEmpty = HudBytes().Str("");
    // Section sizes are computed from the bodies, so in these cases the framing is right and only
    // a count or length inside a body is wrong.
    auto Sections = [&](const HudBytes& oElements, const HudBytes& oActions, const HudBytes& oTimers) {
        return QelTest::HudHeader(12).Section(oEmpty).Section(oElements).Section(oActions).Section(oTimers).s;
    };
    const HudBytes oNoElements = HudBytes().U32(0), oNone = HudBytes().U16(0);
    const struct
    {
        std::string sBytes;
        const char* pWhat;
    } aCases[] = {
        {sGood.substr(0, sGood.size() - 3), "cut inside the last section"},
        {sHeader + HudBytes().U32(0xFFFFFF).Str("x").s, "a section longer than the file"},
        {Sections(HudBytes().U32(0xFFFFFFFF), oNone, oNone), "four billion elements in four bytes"},
        {Sections(HudBytes().U32(1).U32(0x7FFFFFFF).Raw("abc"), oNone, oNone), "a name past its section"},
        {Sections(oNoElements, HudBytes().U16(0xFFFF).Str("a").U16(0), oNone), "more actions than held"},
        {Sections(oNoElements, HudBytes().U16(1).Str("a").U16(0xFFFF).Str("<13>"), oNone), "more lines than held"},
        {Sections(oNoElements, HudBytes().U16(1).Str("a").U16(1).U32(50).Raw("<13>"), oNone), "a line past its end"},
        {Sections(oNoElements, oNone, HudBytes().U16(2).Str("t").U32(5).Str("a")), "more timers than held"},
        {sHeader, "no sections at all"},
    };
    // Cutting three bytes from the good file removes the two-byte timer count and one byte of that
    // section's size. The inflated counts come with at most one entry's bytes behind them.
    for (const auto& c : aCases)
    {
        WriteHud("bad", c.sBytes);
        oLog.Clear();
        // Starts as the opposite of what is expected, so the check fails if LoadHud does not set
        // it.
        bool bLoaded = true;
        HUDTemplate* p = LoadHud("bad", &bLoaded);
        EXPECT_FALSE(bLoaded) << c.pWhat;
        EXPECT_TRUE(oLog.Has('E', "HUD template 'bad' is corrupted : its data goes past a section's end")) << c.pWhat;
        // A partly read template may keep the one entry its bytes held, but a declared count of
        // 65535 or more must not create entries.
        EXPECT_LE(p->GetElements().GetCount(), 1u) << c.pWhat;
        EXPECT_LE(p->GetActions().GetCount(), 1u) << c.pWhat;
        p->Release();
    }
    // The whole file loads.
    WriteHud("bad", sGood);
    bool bLoaded = false;
    HUDTemplate* p = LoadHud("bad", &bLoaded);
    EXPECT_TRUE(bLoaded);
    EXPECT_EQ(1u, p->GetElements().GetCount());
    p->Release();
}

TEST_F(HUDTemplateTest, RemovingAnElementRemovesEverythingUnderItAndLoopsOfParentsEnd)
{
    HUDTemplate* p = nullptr;
    ASSERT_TRUE(HUDTemplate::Create(&p));
    const struct
    {
        // Holds a chain of three, a parent name that matches no element, an element that is its
        // own parent, and a pair naming each other with a further child below.
        const char* pName;
        const char* pParent;
    } aTree[] = {{"root", ""},   {"kid", "root"}, {"grandkid", "kid"}, {"other", "elsewhere"},
                 {"self", "self"}, {"ping", "pong"}, {"pong", "ping"},  {"ponged", "pong"}};
    for (const auto& o : aTree)
    {
        Desc* d = p->CreateElement(String(o.pName), HUDElement::kTypeContainer);
        ASSERT_NE(nullptr, d) << o.pName;
        d->sParentName = o.pParent;
    }
    EXPECT_EQ(nullptr, p->CreateElement(String("kid"), 4)) << "a taken name";
    EXPECT_EQ(nullptr, p->CreateElement(String(""), 4)) << "an empty name";
    EXPECT_EQ(nullptr, p->CreateAction(String("")));
    EXPECT_TRUE(p->HasBeenModified());

    p->RemoveElement(String("root"));
    // "grandkid" goes although it names "kid" and not "root", so the removal follows the chain
    // down; "other" stays because its parent name leads nowhere near it.
    EXPECT_EQ((std::vector<std::string>{"ping", "pong", "self", "other", "ponged"}), Names(*p));
    p->RemoveElement(String("self"));
    // "pong" lies under "ping" and "ponged" under "pong". As "ping" also names "pong" as its
    // parent, the walk has to end when it comes back round.
    p->RemoveElement(String("ping"));
    EXPECT_EQ((std::vector<std::string>{"other"}), Names(*p)) << "ping, pong and what lies under them";

    // By index, the children stay; everything goes at the end, loops included.
    p->RemoveElement(String("other"));
    // The table is empty at this point, which matters because CreateElement returns null for a
    // name already taken and the result is used directly.
    for (const auto& o : aTree) p->CreateElement(String(o.pName), 1)->sParentName = o.pParent;
    uint32 iKid = 0;
    ASSERT_TRUE(p->GetElements().SearchIndex(String("kid"), iKid));
    p->RemoveElementAt(iKid);
    EXPECT_NE(nullptr, p->GetElement("grandkid"));
    p->RemoveAllElements();
    EXPECT_EQ(0u, p->GetElements().GetCount());
    p->Release();
}

TEST_F(HUDTemplateTest, DescriptionsHoldTheirResourcesUntilRemovedAndTheSearchListsThem)
{
    GFXTexture* pGrey = Grey();
    ASSERT_NE(nullptr, pGrey);
    // Taken while the test holds its own reference, so the figures below count only what the
    // descriptions add.
    const int32 iBefore = pGrey->GetRefCount();
    HUDTemplate* p = nullptr;
    ASSERT_TRUE(HUDTemplate::Create(&p));
    Desc* a = p->CreateElement(String("a"), HUDElement::kTypeSlider);
    a->SetBackgroundImage(pGrey);
    a->SetBackgroundImage(pGrey);
    a->SetSliderThumbImage(pGrey);
    EXPECT_EQ(iBefore + 2, pGrey->GetRefCount()) << "the same texture again takes nothing more";
    Desc* b = p->CreateElement(String("b"), HUDElement::kTypeLabel);
    b->Copy(a);
    // Copying takes a reference for each of the two images, 2 + 2 = 4, and carries the type
    // across, turning the label into a slider.
    EXPECT_EQ(iBefore + 4, pGrey->GetRefCount());
    EXPECT_EQ(HUDElement::kTypeSlider, b->iType);

    Array<ResourceRef> aRefs;
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypeFont, aRefs, false, false));
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypeAll, aRefs, false, false));
    // Four references to the texture are held at this point, two in each element, yet the list has
    // a single entry.
    ASSERT_EQ(1u, aRefs.GetCount()) << "each resource once";
    EXPECT_EQ(Resource::kTypeTexture, aRefs[0].eType);
    EXPECT_STREQ("Grey", aRefs[0].sName.GetBuffer());
    aRefs.RemoveAll();
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypeTexture, aRefs, true, false))
        << "only modified resources: the texture is not";

    p->RemoveElement(String("a"));
    EXPECT_EQ(iBefore + 2, pGrey->GetRefCount());
    p->Release();
    // The template still had "b" with its two references, which go with it. The count can be read
    // after that because the test's own reference keeps the texture alive until the last line.
    EXPECT_EQ(iBefore, pGrey->GetRefCount());
    pGrey->Release();
}
