// Template instancing on a tree of its own: tags qualified by the instance,
// references resolved inside it, fields and links copied, timers, the
// initial action, destruction by prefix, and the compiler of command lines
// on well-formed and malformed lines.
#include "HUDTemplateTestSupport.h"
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"

using namespace Torvane::EngineCore;
using QelTest::HudLine;

namespace
{

typedef HUDTemplate::ElementDesc Desc;

// Each test fills a fresh template through Element and Action, instantiates it on the fixture's
// tree and looks the results up by qualified tag.
class HUDTemplateInstanceTest : public QelTest::HUDTreeWithTexturesFixture
{
protected:
    void SetUp() override
    {
        HUDTreeWithTexturesFixture::SetUp();
        ASSERT_TRUE(HUDTemplate::Create(&pTemplate));
    }
    void TearDown() override
    {
        // The template goes before the tree, so instances a test has left on the tree outlive the
        // template they were made from.
        if (pTemplate) pTemplate->Release();
        pTemplate = nullptr;
        HUDTreeWithTexturesFixture::TearDown();
    }

    // Gives a description plain defaults: top level unless a parent is named, visible and active,
    // half a unit in size and opaque. The caller changes what its test is about through the
    // returned pointer, which the template owns.
    Desc* Element(const char* pName, uint8 iType, const char* pParent = "")
    {
        Desc* d = pTemplate->CreateElement(String(pName), iType);
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // here and the function runs on.
        EXPECT_NE(nullptr, d) << pName;
        d->sParentName = pParent;
        d->iFlags = HUDElement::kFlagVisible | HUDElement::kFlagActive;
        d->vSize = Vector2(0.5f, 0.5f);
        d->iOpacity = 255;
        return d;
    }
    // The lines are kept as text in the template. They become a program when an instance is made,
    // since the names in them mean different objects in each instance.
    HUDTemplate::ActionDesc* Action(const char* pName, const std::vector<std::string>& aLines)
    {
        HUDTemplate::ActionDesc* a = pTemplate->CreateAction(String(pName));
        EXPECT_NE(nullptr, a) << pName;
        // The copy stops at a zero byte, so a line that holds one cannot be passed this way; the
        // compiler test builds its strings from a size instead.
        for (const std::string& s : aLines) a->aCommandLines.Add(String(s.c_str()));
        return a;
    }
    // The program's bytes after its command byte, as the tags of its
    // arguments: "b1" boolean true, "n" number, "s<text>" string, "p" a
    // pointer to something, "0" a null pointer, "r<selector>", "end".
    static std::string Shape(const HUDAction* a)
    {
        const CommandBuffer& o = a->GetProgram();
        const uint8* p = o.GetData();
        const uint32 n = o.GetSize();
        std::string s;
        uint32 i = 0;
        // One pass reads one command: its byte, its arguments, then its end mark. A boolean
        // command 4 on a component reads "c4 p b1 end", and further commands follow after a space.
        while (i < n)
        {
            if (!s.empty()) s += " ";
            s += "c" + std::to_string(p[i++]);
            while (i < n && p[i] != HUDAction::kEndOfCommand)
            {
                // The tag decides how many bytes follow it. With an unknown tag that count is not
                // known, so the reading stops there and the result ends in "?".
                const uint8 iTag = p[i++];
                s += " ";
                if (iTag == CommandBuffer::kTagBoolean) s += "b" + std::to_string(p[i++]);
                else if (iTag == CommandBuffer::kTagFloat)
                {
                    float f;
                    // Operands follow one another without padding and may lie at any address, so
                    // they are copied out and not read through a cast pointer.
                    memcpy(&f, p + i, 4);
                    i += 4;
                    char aText[32];
                    snprintf(aText, sizeof(aText), "n%g", f);
                    s += aText;
                }
                else if (iTag == CommandBuffer::kTagString)
                {
                    uint32 iLength;
                    // A string is a four-byte length and then that many bytes. The text shown ends
                    // at its first zero, while the step to the next argument uses the stored
                    // length.
                    memcpy(&iLength, p + i, 4);
                    s += "s" + std::string((const char*)p + i + 4);
                    i += 4 + iLength;
                }
                else if (iTag == CommandBuffer::kTagObject)
                {
                    const void* q;
                    memcpy(&q, p + i, sizeof(q));
                    i += sizeof(q);
                    // Addresses differ from run to run, so only null or not null is shown. A test
                    // that needs the very object has to check it another way.
                    s += q ? "p" : "0";
                }
                else if (iTag == HUDAction::kTagRuntimeValue) s += "r" + std::to_string(p[i++]);
                else return s + "?";
            }
            // A program that runs out before its end mark gets no "end", so a command left open
            // shows up in the comparison.
            if (i < n)
            {
                s += " end";
                i++;
            }
        }
        return s;
    }

    HUDTemplate* pTemplate = nullptr;
    QelTest::LogCapture oLog;
};

} // namespace

TEST_F(HUDTemplateInstanceTest, EachInstanceHasItsOwnTaggedObjectsAndDestroyingOneKeepsTheOthers)
{
    Element("panel", HUDElement::kTypeContainer);
    Element("ok", HUDElement::kTypeButton, "panel");
    Action("show", {HudLine(4, {{4, "ok"}, {3, "1"}})});
    pTemplate->CreateTimer(String("tick"))->iPeriod = 250;

    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "a"));
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "b"));
    // "a.b" and "ab" are there for the destruction below: the first lies under the prefix "a.",
    // the second only begins with the same letter.
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "a.b"));
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "ab"));
    EXPECT_FALSE(pTree->InstanciateTemplate(nullptr, "c"));
    EXPECT_FALSE(pTree->InstanciateTemplate(pTemplate, nullptr));
    // Four instances of two components make 8; the two refused calls have added nothing.
    EXPECT_EQ(8u, pTree->GetElementCount());

    HUDElement* pOkA = pTree->GetElementFromTag("a.ok");
    HUDElement* pOkB = pTree->GetElementFromTag("b.ok");
    ASSERT_NE(nullptr, pOkA);
    ASSERT_NE(nullptr, pOkB);
    EXPECT_EQ(pTree->GetElementFromTag("a.panel"), pOkA->pParent);
    EXPECT_EQ(pTree->GetElementFromTag("b.panel"), pOkB->pParent);
    // Only the four panels are at the top level, as each button hangs below the panel of its own
    // instance.
    EXPECT_EQ(4u, pTree->GetTopLevelElements().GetCount());

    // "ok" in a's line is a's component: the action shows it and not b's.
    pOkA->SetVisible(false);
    pOkB->SetVisible(false);
    ASSERT_TRUE(pTree->CallActionWithTag("a.show"));
    pTree->RunOneFrame(0.016f);
    EXPECT_TRUE(pOkA->IsVisible());
    EXPECT_FALSE(pOkB->IsVisible());

    HUDTimer* pTimer = pTree->GetTimerFromTag("b.tick");
    ASSERT_NE(nullptr, pTimer);
    // The template gives the period in milliseconds and the timer holds seconds: 250 becomes 0.25.
    // Instancing does not start the timer.
    EXPECT_FLOAT_EQ(0.25f, pTimer->fPeriod);
    EXPECT_FALSE(pTimer->IsRunning());

    // Whatever has a tag beginning with "a." goes, the instance "a.b" included. That removes 4 of
    // the 8 components and leaves those of "b" and "ab".
    pTree->DestroyTemplateInstance("a");
    for (const char* p : {"a.panel", "a.ok", "a.b.panel", "a.b.ok"}) EXPECT_EQ(nullptr, pTree->GetElementFromTag(p)) << p;
    for (const char* p : {"b.panel", "b.ok", "ab.panel", "ab.ok"}) EXPECT_NE(nullptr, pTree->GetElementFromTag(p)) << p;
    EXPECT_EQ(nullptr, pTree->GetActionFromTag("a.show"));
    EXPECT_EQ(nullptr, pTree->GetTimerFromTag("a.b.tick"));
    EXPECT_NE(nullptr, pTree->GetActionFromTag("ab.show"));
    EXPECT_NE(nullptr, pTree->GetTimerFromTag("ab.tick"));
    EXPECT_EQ(4u, pTree->GetElementCount());
    EXPECT_TRUE(pTree->CheckValidity());
}

TEST_F(HUDTemplateInstanceTest, ComponentsTakeTheirDescriptionsFieldsAndLinks)
{
    GFXTexture* pImage = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pImage));
    Desc* b = Element("btn", HUDElement::kTypeButton);
    // The active flag set by Element is left out on purpose, to show that the instance takes the
    // description's flags and does not turn it on.
    b->iFlags = HUDElement::kFlagVisible | HUDElement::kFlagAspectInvariant | HUDElement::kFlagFocusable;
    b->iOrigin = HUDElement::kOriginTopLeft;
    b->vPosition = Vector2(0.25f, -0.5f);
    b->fRotation = 7.0f;
    b->iOpacity = 128;
    b->iZOrder = 9;
    b->cBackgroundColor = GFXColor(0x11223344u);
    b->SetBackgroundImage(pImage);
    b->oButton.sText = "Go";
    b->oButton.fHeight = 0.5f;
    b->sButtonOnClickAction = "click";
    b->sButtonOnClickedAction = "nothing";
    b->aEventActionNames[HUDTemplate::kEventMouseEnter] = "click";
    Desc* s = Element("sld", HUDElement::kTypeSlider);
    s->iSliderMin = 0;
    s->iSliderMax = 255;
    // The value lies above the maximum of 255, so the component must end up with 255.
    s->iSliderValue = 300;
    s->sSliderOnChangedAction = "click";
    Desc* l = Element("lst", HUDElement::kTypeList);
    l->oList.iFlags = HUDTemplate::kListSingleSelection | HUDTemplate::kListSelectionDisabled;
    l->oList.sOnSelectionChangedAction = "click";
    Element("chk", HUDElement::kTypeCheck)->iCheckFlags = 0xFF;
    Action("click", {});
    pTemplate->CreateTimer(String("tick"))->sActionName = "click";
    pTemplate->CreateTimer(String("idle"))->sActionName = "none";
    // The test's reference is dropped before the instance is made, so the image can reach the
    // component only through the description.
    pImage->Release();

    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "m"));
    HUDAction* pClick = pTree->GetActionFromTag("m.click");
    ASSERT_NE(nullptr, pClick);
    HUDElement* e = pTree->GetElementFromTag("m.btn");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(HUDElement::kOriginTopLeft, e->iOrigin);
    EXPECT_FLOAT_EQ(-0.5f, e->vPosition.y);
    // The angle is brought into one turn: 7.0 less two pi, 6.2831855, is about 0.7168 radians.
    EXPECT_NEAR(7.0f - 6.2831855f, e->fRotation, 1e-6f);
    EXPECT_EQ(HUDElement::kFlagVisible | HUDElement::kFlagAspectInvariant | HUDElement::kFlagFocusable, e->iFlags)
        << "not active; focusable is the kind's, aspect-invariant the template's";
    EXPECT_EQ(128, e->iOpacity);
    EXPECT_EQ(9, e->iZOrder);
    EXPECT_EQ(0x11223344u, e->cBackgroundColor.iRGBA);
    EXPECT_NE(nullptr, e->pBackgroundImage);
    EXPECT_STREQ("Go", e->sText.GetBuffer());
    EXPECT_FLOAT_EQ(0.5f, e->fTextHeight);
    // The link's place depends on the kind of component: a button's click and a list's selection
    // change use the primary action, a button's second action and a slider's change the secondary
    // one.
    EXPECT_EQ(pClick, e->pPrimaryAction);
    EXPECT_EQ(nullptr, e->pSecondaryAction) << "a name that names no action";
    EXPECT_EQ(pClick, e->aEventActions[HUDElement::kEventMouseEnter]);
    EXPECT_EQ(nullptr, e->aEventActions[HUDElement::kEventFocusGained]);

    HUDElement* pSlider = pTree->GetElementFromTag("m.sld");
    EXPECT_EQ(255, pSlider->iSliderValue) << "clamped into the range";
    EXPECT_EQ(pClick, pSlider->pSecondaryAction);
    HUDElement* pList = pTree->GetElementFromTag("m.lst");
    // The mask keeps the low six bits of the kind's flags, so that bits above them do not disturb
    // the comparison.
    EXPECT_EQ(HUDElement::kListSingleSelection | HUDElement::kListSelectionDisabled, pList->iKindFlags & 0x3F);
    EXPECT_EQ(pClick, pList->pPrimaryAction);
    EXPECT_FALSE(pTree->GetElementFromTag("m.chk")->CheckIsChecked()) << "the state is not the template's";
    EXPECT_EQ(pClick, pTree->GetTimerFromTag("m.tick")->pAction);
    // A name that matches no action leaves a null link and does not make the instancing fail.
    EXPECT_EQ(nullptr, pTree->GetTimerFromTag("m.idle")->pAction);
    EXPECT_TRUE(pTree->CheckValidity());
}

TEST_F(HUDTemplateInstanceTest, TheInitialActionRunsOnReturnAndASecondInstanceOfOneNameMakesNothing)
{
    Element("box", HUDElement::kTypeContainer);
    Element("lbl", HUDElement::kTypeLabel, "box");
    Action("start", {HudLine(13, {{1, "1000"}}), HudLine(5, {{4, "lbl"}, {3, "0"}})});
    pTemplate->SetInitialAction(String("start"));
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "i"));
    HUDAction* pStart = pTree->GetActionFromTag("i.start");
    // No frame has been run yet, so the action can be running only because InstanciateTemplate
    // called it.
    EXPECT_TRUE(pTree->IsActionRunning(pStart));
    const std::string sOnce = Shape(pStart);
    EXPECT_EQ("c13 n1000 end c5 p b0 end", sOnce);

    // The log is emptied so that the warning looked for below can come only from the second call.
    oLog.Clear();
    // The call still succeeds when the tags are taken. The old components stay as they are, and
    // the program must not be compiled a second time behind the first.
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "i"));
    EXPECT_EQ(2u, pTree->GetElementCount()) << "taken tags make nothing";
    EXPECT_EQ(pTree->GetElementFromTag("i.box"), pTree->GetElementFromTag("i.lbl")->pParent);
    EXPECT_EQ(sOnce, Shape(pStart)) << "an action the call did not make keeps its program";
    EXPECT_TRUE(oLog.Has('W', "Could not create component : tag 'i.lbl' already in use"));
}

// Three cases are covered: a component that is its own parent, two that name each other, and one
// that hangs below such a pair.
TEST_F(HUDTemplateInstanceTest, ParentNamesThatLoopInstantiateWithoutALoopAndAreDestroyed)
{
    Element("self", HUDElement::kTypeContainer, "self");
    Element("ping", HUDElement::kTypeContainer, "pong");
    Element("pong", HUDElement::kTypeContainer, "ping");
    Element("kid", HUDElement::kTypeLabel, "ping");
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "x"));
    EXPECT_EQ(4u, pTree->GetElementCount());
    EXPECT_EQ(nullptr, pTree->GetElementFromTag("x.self")->pParent);
    HUDElement* pPing = pTree->GetElementFromTag("x.ping");
    HUDElement* pPong = pTree->GetElementFromTag("x.pong");
    // Which of the two links is dropped is left open; only both together would close the loop and
    // trap a walk up the parents.
    EXPECT_FALSE(pPing->pParent == pPong && pPong->pParent == pPing) << "no cycle";
    EXPECT_EQ(pPing, pTree->GetElementFromTag("x.kid")->pParent);
    pTree->DestroyTemplateInstance("x");
    // Nothing may be left behind, even though the described parents gave no proper root to start
    // from.
    EXPECT_EQ(0u, pTree->GetElementCount());
    EXPECT_TRUE(pTree->CheckValidity());
}

TEST_F(HUDTemplateInstanceTest, CommandLinesCompileInsideTheirOwnCharacters)
{
    Element("ok", HUDElement::kTypeLabel);
    pTemplate->CreateTimer(String("t"));
    Action("other", {});
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "in"));
    // The two strings test the limit of 1,023 characters: the text is cut to it, whereas the name,
    // 1,027 characters with its prefix "in.", is not cut but yields a null pointer.
    const std::string s2000(2000, 'x');
    const std::string sLongName(1024, 'n');
    // A line is a command in angle brackets followed by arguments of the form
    // <type,length>payload, so "<4><4,2>ok" is command 4 with the two-character name "ok". The
    // well-formed cases come first, then the damaged ones.
    const struct
    {
        std::string sLine;
        // The expected shapes show the rule for damage: the first bad argument ends the line, what
        // was read before it is kept, and the command still gets its end mark. Without a command
        // number nothing is written at all. An unknown type with a good length is stepped over and
        // the next argument is read.
        std::string sShape;
        const char* pWhat;
    } aCases[] = {
        {HudLine(4, {{4, "ok"}, {3, "1"}}), "c4 p b1 end", "component and boolean"},
        {HudLine(15, {{5, "t"}, {6, "other"}, {6, "none"}}), "c15 p p 0 end", "timer, action, no such action"},
        {HudLine(7, {{1, "12.5"}, {7, "-3"}, {1, "x"}}), "c7 n12.5 n-3 n0 end", "numbers"},
        {HudLine(3, {{8, "13"}, {2, "Model"}, {9, "skipped"}, {2, ""}}), "c3 r13 sModel s end", "runtime, text, unknown"},
        {HudLine(29, {{2, s2000}}), "c29 s" + s2000.substr(0, 1023) + " end", "text keeps 1,023 characters"},
        {HudLine(4, {{4, sLongName}}), "c4 0 end", "a qualified tag longer than 1,023 names nothing"},
        {HudLine(4, {{4, std::string("ok\0zz", 5)}}), "c4 0 end", "a zero inside a name"},
        {"<4><4,-1>ok<3,1>1", "c4 end", "a negative length"},
        {"<4><4,9>ok", "c4 end", "a length past the line"},
        {"<4><4,2>ok<3,1", "c4 p end", "a header without its end"},
        {"<4>junk<3,1>1", "c4 end", "text where a header belongs"},
        {"<4", "c4 end", "no '>' after the command"},
        {"<4><4,2>", "c4 end", "a payload missing"},
        {"<260><3,1>1", "c4 b1 end", "the command is a byte"},
        {"4><3,1>1", "", "no command number"},
        {"<>", "", "an empty command number"},
        {"<4><4,2147483647>ok", "c4 end", "the largest length"},
        {"<4><4,99999999999>ok", "c4 end", "a length past 32 bits"},
        {"< 4>< 3, 1>1", "c4 b1 end", "blanks where integers are read"},
    };
    int i = 0;
    for (const auto& c : aCases)
    {
        // Each case has an action with a tag of its own, so its program starts empty and holds
        // nothing from the case before.
        HUDAction* a = pTree->CreateAction(("line" + std::to_string(i++)).c_str());
        ASSERT_NE(nullptr, a);
        // The line's characters alone, in a block of their own size.
        const String sLine = String().SetData((uint32)c.sLine.size(), c.sLine.data());
        // The prefix is put before names found in the line, so "ok" is looked up as "in.ok", the
        // component instantiated above. The command number is cut to a byte, which turns 260 into
        // 260 - 256 = 4.
        pTree->CompileTemplateCommandLine(a, sLine, String("in."));
        EXPECT_EQ(c.sShape, Shape(a)) << c.pWhat;
    }
}
