// The hud bindings of the properties every component has, through their
// slots on the user's tree: a new component's values, the byte rule (low 8
// bits, no clamp), percent positions and sizes, rotation, the corner radius
// and ellipse angles, the setters that drop the focus, the background image
// from the pack, layout flags, the offscreen output, event actions, the
// wave, matching, and every getter's answer to a bad handle.
#include "HUDBindingTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <limits>

using namespace Torvane::EngineCore;
using namespace QelTest;
using namespace QelTest::HUDBinding;

namespace
{

// Drives the hud bindings by slot number from inside Run and checks each result twice where it
// can: as the script sees it, through the getters, and as the engine stores it, through the fields
// of the HUDElement behind the handle. NewComponent gives the handle, Component turns it into that
// element, and both belong to the tree pTree. The slot calls stay inside the Run callback, because
// a handle made in one Run no longer resolves in the next. Most checks are tables of slot, input
// and expected text, so a new case is a new row.
class HUDComponentBindingTest : public HUDBindingTest
{
protected:
    // Reads n results from a getter and joins them into one text, which lets a single table hold
    // getters of different result counts: a position compares as "50, 50", a colour as four
    // numbers, a string with its quotes.
    std::string Get(uint32 iSlot, const ScriptValue& oComponent, int n)
    {
        return Show(Call(iSlot, {oComponent}, n));
    }
};

TEST_F(HUDComponentBindingTest, ANewComponentReadsBackItsStartingValues)
{
    Run(
        [&]
        {
            // A label stands for the components that start inactive. The button at the end of the
            // test shows that the active flag is the one value here that depends on the type.
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            // Positions and sizes are percentages: 50, 50 is the middle of the screen, stored as
            // 0, 0, while a size of 0, 0 means that a new component covers nothing until a size is
            // set. A change to a starting value in the engine must be matched by its row here.
            const struct
            {
                uint32 iSlot;
                int n;
                const char* pExpected;
            } aRows[] = {
                {Slot::hud_isComponentVisible, 1, "true"},
                {Slot::hud_isComponentActive, 1, "false"},
                {Slot::hud_getComponentPosition, 2, "50, 50"},
                {Slot::hud_getComponentSize, 2, "0, 0"},
                {Slot::hud_getComponentRotation, 1, "0"},
                {Slot::hud_getComponentOrigin, 1, "0"},
                {Slot::hud_getComponentOpacity, 1, "255"},
                {Slot::hud_getComponentZOrder, 1, "127"},
                {Slot::hud_getComponentBackgroundColor, 4, "68, 68, 68, 204"},
                {Slot::hud_getComponentForegroundColor, 4, "255, 255, 255, 255"},
                {Slot::hud_getComponentBorderColor, 4, "0, 0, 0, 255"},
                {Slot::hud_getComponentShapeType, 1, "0"},
                {Slot::hud_getComponentBlendMode, 1, "0"},
                {Slot::hud_getComponentFillMode, 1, "0"},
                {Slot::hud_getComponentShapeRoundRectangleCornerRadius, 1, "5"},
                {Slot::hud_getComponentShapeEllipseMinAngle, 1, "0"},
                {Slot::hud_getComponentShapeEllipseMaxAngle, 1, "360"},
                {Slot::hud_getComponentBackgroundImageName, 1, "\"\""},
                {Slot::hud_getComponentBackgroundImageUVOffset, 2, "0, 0"},
                {Slot::hud_getComponentBackgroundImageUVScale, 2, "1, 1"},
                {Slot::hud_getComponentBackgroundImageAddressingMode, 2, "1, 1"},
            };
            // The rows share one component, which works because the test calls no setter. The slot
            // number goes into the failure message, since the expected text alone does not tell
            // which of several rows with "0" has failed.
            for (const auto& r : aRows) EXPECT_EQ(r.pExpected, Get(r.iSlot, c, r.n)) << r.iSlot;
            EXPECT_EQ("true", Get(Slot::hud_isComponentActive, NewComponent(HUDElement::kTypeButton), 1));
        });
}

// Every byte setter keeps the low 8 bits of the truncated number: no clamp
// before it, NaN and negative numbers give 0, a text is read as its number.
TEST_F(HUDComponentBindingTest, BytePropertiesKeepTheLow8BitsOfTheTruncatedNumber)
{
    Run(
        [&]
        {
            // One component serves all the properties and values. That is enough because each
            // getter call directly follows the setter call it checks.
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            const struct
            {
                // The count n is both the number of values the setter takes after the handle and
                // the number the getter gives back, so the two slots of a row must agree on it.
                uint32 iSet, iGet;
                int n;
            } aProperties[] = {
                {Slot::hud_setComponentOpacity, Slot::hud_getComponentOpacity, 1},
                {Slot::hud_setComponentOrigin, Slot::hud_getComponentOrigin, 1},
                {Slot::hud_setComponentZOrder, Slot::hud_getComponentZOrder, 1},
                {Slot::hud_setComponentShapeType, Slot::hud_getComponentShapeType, 1},
                {Slot::hud_setComponentBlendMode, Slot::hud_getComponentBlendMode, 1},
                {Slot::hud_setComponentFillMode, Slot::hud_getComponentFillMode, 1},
                {Slot::hud_setComponentBackgroundImageAddressingMode,
                 Slot::hud_getComponentBackgroundImageAddressingMode, 2},
                {Slot::hud_setComponentBackgroundColor, Slot::hud_getComponentBackgroundColor, 4},
                {Slot::hud_setComponentForegroundColor, Slot::hud_getComponentForegroundColor, 4},
                {Slot::hud_setComponentBorderColor, Slot::hud_getComponentBorderColor, 4},
            };
            // 300 is 256 + 44, so its low byte is 44, and 256 leaves 0. -5 gives 0 and not the 251
            // that wrapping would leave. 1e20 is beyond any 32-bit integer and still gives 255, as
            // an integer with all its low bits set does. "12abc" gives 0, because a text that is
            // not wholly a number is not read up to its first letter.
            const struct
            {
                ScriptValue v;
                const char* pStored;
            } aValues[] = {{N(255.9f), "255"},
                           {N(256), "0"},
                           {N(300), "44"},
                           {N(-5), "0"},
                           {N(std::numeric_limits<float>::quiet_NaN()), "0"},
                           {N(1e20f), "255"},
                           {T("12"), "12"},
                           {T("12abc"), "0"},
                           {N(7.5f), "7"}};
            for (const auto& p : aProperties)
                for (const auto& v : aValues)
                {
                    // The handle comes first, then the same value once for each byte of the
                    // property. For a colour and the value 300 the expected text grows to "44, 44,
                    // 44, 44", which shows that the rule holds for every channel and not just the
                    // first.
                    std::vector<ScriptValue> aIn(1, c);
                    std::string sExpected;
                    for (int i = 0; i < p.n; i++)
                    {
                        aIn.push_back(v.v);
                        sExpected += (i ? ", " : "") + std::string(v.pStored);
                    }
                    CallWith(p.iSet, aIn, 0);
                    // The message names the setter's slot and the input value, the two things
                    // needed to find the failing pair among the combinations of both tables.
                    EXPECT_EQ(sExpected, Show(CallWith(p.iGet, {c}, p.n))) << p.iSet << " " << Show(v.v);
                }
        });
}

// The order matters to code that reads iRGBA directly: red is the highest byte and alpha the
// lowest. Getters alone could not show it, since a setter and a getter that swapped the same two
// channels would still agree with each other.
TEST_F(HUDComponentBindingTest, ColoursPackAsBytesWithRedOnTop)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            HUDElement* e = Component(c);
            // 255, 128, 0 and 255 are FF, 80, 00 and FF in hexadecimal, which gives 0xFF8000FF
            // when read from red down to alpha.
            Call0(Slot::hud_setComponentBackgroundColor, {c, N(255), N(128), N(0), N(255)});
            EXPECT_EQ(0xFF8000FFu, e->cBackgroundColor.iRGBA);
            EXPECT_EQ("255, 128, 0, 255", Get(Slot::hud_getComponentBackgroundColor, c, 4));
            // Fractions are not scaled: 0.5 is the byte 0.
            Call0(Slot::hud_setComponentForegroundColor, {c, N(1), N(0.5f), N(0), N(1)});
            EXPECT_EQ(0x01000001u, e->cForegroundColor.iRGBA);
            // Four different bytes, so that two exchanged channels would show in the packed
            // number.
            Call0(Slot::hud_setComponentBorderColor, {c, N(1), N(2), N(3), N(4)});
            EXPECT_EQ(0x01020304u, e->cBorderColor.iRGBA);
            // Read after the border colour was set, so it also shows that the border setter left
            // the foreground alone.
            EXPECT_EQ("1, 0, 0, 1", Get(Slot::hud_getComponentForegroundColor, c, 4));
        });
}

// Scripts work in percent of the screen and in degrees, while the element stores positions from -1
// to 1, sizes from 0 to 2 and ellipse angles in radians. The test looks at both sides, because a
// getter that undoes a wrong setter would hide the mistake.
TEST_F(HUDComponentBindingTest, PositionsSizesAndAnglesCrossAsPercentagesAndDegrees)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            HUDElement* e = Component(c);
            // The stored value is percent / 50 - 1: 25 becomes -0.5 and 80 becomes 0.6. The last
            // row lies off the screen, -50 giving -2 and 150 giving 2, and must come through
            // without a clamp, or components could not be placed outside the view.
            const struct
            {
                float x, y;
                float hx, hy;
            } aPositions[] = {
                {50, 50, 0, 0}, {0, 0, -1, -1}, {100, 100, 1, 1}, {25, 80, -0.5f, 0.6f}, {-50, 150, -2, 2}};
            for (const auto& p : aPositions)
            {
                Call0(Slot::hud_setComponentPosition, {c, N(p.x), N(p.y)});
                EXPECT_NEAR(p.hx, e->vPosition.x, 1e-6f);
                EXPECT_NEAR(p.hy, e->vPosition.y, 1e-6f);
                EXPECT_TRUE(NearPair(Call(Slot::hud_getComponentPosition, {c}, 2), p.x, p.y));
            }
            // A size has no offset, just percent / 50, so 100 is 2, the whole width from -1 to 1.
            // These numbers are exact in a float, which is why plain equality will do.
            Call0(Slot::hud_setComponentSize, {c, N(100), N(100)});
            EXPECT_EQ(2.0f, e->vSize.x);
            EXPECT_EQ(2.0f, e->vSize.y);
            Call0(Slot::hud_setComponentSize, {c, N(30), N(10)});
            EXPECT_TRUE(NearPair(Call(Slot::hud_getComponentSize, {c}, 2), 30, 10));

            // Whole turns are taken off and the sign is kept: 370 - 360 is 10, and -400 + 360 is
            // -40, not 320. An angle already within a turn, such as -30, comes back as it was.
            const struct
            {
                float fSet, fRead;
            } aAngles[] = {{370, 10}, {-30, -30}, {-400, -40}, {90, 90}, {0, 0}};
            for (const auto& a : aAngles)
            {
                Call0(Slot::hud_setComponentRotation, {c, N(a.fSet)});
                EXPECT_NEAR(a.fRead, Call1(Slot::hud_getComponentRotation, {c}).fNumber, 1e-3f) << a.fSet;
            }

            // The radius is a byte first, then at most half the extent.
            const struct
            {
                float fSet, fStored;
                const char* pRead;
            } aRadii[] = {
                {80, 0.5f, "50"}, {300, 0.44f, "44"}, {20, 0.2f, "20"}, {-5, 0, "0"}, {256, 0, "0"}};
            for (const auto& r : aRadii)
            {
                Call0(Slot::hud_setComponentShapeRoundRectangleCornerRadius, {c, N(r.fSet)});
                EXPECT_FLOAT_EQ(r.fStored, e->fCornerRadius) << r.fSet;
                EXPECT_EQ(r.pRead, Show(Call1(Slot::hud_getComponentShapeRoundRectangleCornerRadius, {c})));
            }

            // 90 degrees are stored as half of pi, about 1.5707964. The way back through radians
            // rounds, hence the tolerance on the values read.
            Call0(Slot::hud_setComponentShapeEllipseMinAngle, {c, N(90)});
            Call0(Slot::hud_setComponentShapeEllipseMaxAngle, {c, N(180)});
            EXPECT_NEAR(1.5707964f, e->fEllipseMinAngle, 1e-6f);
            EXPECT_NEAR(90.0f, Call1(Slot::hud_getComponentShapeEllipseMinAngle, {c}).fNumber, 1e-3f);
            EXPECT_NEAR(180.0f, Call1(Slot::hud_getComponentShapeEllipseMaxAngle, {c}).fNumber, 1e-3f);
        });
}

// The focus must not stay on a component the user can no longer see or use, and several unrelated
// setters can bring that about. The cases that keep the focus matter as much, since they stop a
// setter from dropping it on every call.
TEST_F(HUDComponentBindingTest, HidingDeactivatingClearingOrShrinkingTheFocusedComponentDropsTheFocus)
{
    Run(
        [&]
        {
            // aMore holds the arguments after the handle. Nil counts as false for the active flag,
            // and an opacity of 256 drops the focus because its low byte is 0. Just one side of
            // zero length is not enough: 0 by 10 keeps the focus, 0 by 0 loses it.
            const struct
            {
                const char* pCase;
                uint32 iSlot;
                std::vector<ScriptValue> aMore;
                bool bDrops;
            } aCases[] = {
                {"hidden", Slot::hud_setComponentVisible, {B(false)}, true},
                {"deactivated", Slot::hud_setComponentActive, {Nil()}, true},
                {"opacity 0", Slot::hud_setComponentOpacity, {N(0)}, true},
                {"opacity 256", Slot::hud_setComponentOpacity, {N(256)}, true},
                {"size 0 by 0", Slot::hud_setComponentSize, {N(0), N(0)}, true},
                {"shown", Slot::hud_setComponentVisible, {B(true)}, false},
                {"opacity 1", Slot::hud_setComponentOpacity, {N(1)}, false},
                {"size 0 by 10", Slot::hud_setComponentSize, {N(0), N(10)}, false},
                {"moved", Slot::hud_setComponentPosition, {N(0), N(0)}, false},
            };
            for (const auto& k : aCases)
            {
                // A new button for each case, so that a component hidden or shrunk by one row has
                // no effect on the next.
                const ScriptValue b = NewComponent(HUDElement::kTypeButton);
                // A new component is 0 by 0, the very size that takes the focus away, so it gets
                // an extent before it is given the focus.
                Call0(Slot::hud_setComponentSize, {b, N(10), N(10)});
                // Without the focus to begin with, the rows that expect it to drop would pass for
                // nothing, so the case must not go on if this fails.
                ASSERT_EQ("true", Show(Call1(Slot::hud_setFocus, {b})));
                std::vector<ScriptValue> aIn = {b};
                aIn.insert(aIn.end(), k.aMore.begin(), k.aMore.end());
                CallWith(k.iSlot, aIn, 0);
                // The pointer is compared with this row's own button, so a focus left on the
                // button of an earlier row does not count as kept.
                EXPECT_EQ(k.bDrops ? nullptr : Component(b), pTree->GetFocusedElement()) << k.pCase;
            }
        });
}

// The setter's answer separates three cases: a texture was found, the empty name cleared the
// image, or the name was no use and the image before it stays.
TEST_F(HUDComponentBindingTest, TheBackgroundImageIsThePacksTextureOfThatName)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypePicture);
            HUDElement* e = Component(c);
            EXPECT_EQ("true", Show(Call1(Slot::hud_setComponentBackgroundImage, {c, T("Spark")})));
            ASSERT_NE(nullptr, e->pBackgroundImage);
            // Kept to compare by address: after a failed call the element must hold the same
            // texture object, not just some texture.
            GFXTexture* pSpark = e->pBackgroundImage;
            EXPECT_EQ("\"Spark\"", Get(Slot::hud_getComponentBackgroundImageName, c, 1));

            // A name the pack does not have, or one that leaves the folder:
            // false, and the image stays.
            for (const char* p : {"NoSuchTexture", "../Textures/Spark", "/etc/passwd"})
            {
                EXPECT_EQ("false", Show(Call1(Slot::hud_setComponentBackgroundImage, {c, T(p)}))) << p;
                EXPECT_EQ(pSpark, e->pBackgroundImage) << p;
            }
            // The two failures leave different warnings. The missing name got as far as the
            // lookup, while the one with ".." was turned down for its path, although it leads back
            // to a texture that exists.
            EXPECT_EQ(1, oLog.Count('W', "Cannot load Resource 'NoSuchTexture'"));
            EXPECT_EQ(1, oLog.Count('W', "Refused resource name '../Textures/Spark': it leaves its folder"));

            // The empty name is a request to clear, so it answers true, unlike a name that is not
            // found.
            EXPECT_EQ("true", Show(Call1(Slot::hud_setComponentBackgroundImage, {c, T("")})));
            EXPECT_EQ(nullptr, e->pBackgroundImage);
            EXPECT_EQ("\"\"", Get(Slot::hud_getComponentBackgroundImageName, c, 1));
            EXPECT_EQ("false", Show(Call1(Slot::hud_setComponentBackgroundImage, {Nil(), T("Spark")})));

            // UV values are plain floats and not bytes: -2 stays negative and 300 does not become
            // 44. The fractions are exact in binary, so the texts compare exactly.
            Call0(Slot::hud_setComponentBackgroundImageUVOffset, {c, N(0.25f), N(-2)});
            Call0(Slot::hud_setComponentBackgroundImageUVScale, {c, N(0.5f), N(300)});
            EXPECT_EQ("0.25, -2", Get(Slot::hud_getComponentBackgroundImageUVOffset, c, 2));
            EXPECT_EQ("0.5, 300", Get(Slot::hud_getComponentBackgroundImageUVScale, c, 2));
        });
}

// Three setters each own one bit of the shared iFlags word, so each must leave the others' bits
// alone. The aspect flag also has a side effect on the cached text layout.
TEST_F(HUDComponentBindingTest, LayoutFlagsAndTheOpacityWave)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            HUDElement* e = Component(c);
            const struct
            {
                uint32 iSlot;
                uint32 iFlag;
            } aFlags[] = {{Slot::hud_setComponentAspectInvariant, HUDElement::kFlagAspectInvariant},
                          {Slot::hud_setComponentIgnoredByMouse, HUDElement::kFlagIgnoredByMouse},
                          {Slot::hud_setComponentAdjustedToNearestPixels, HUDElement::kFlagAdjustedToPixels}};
            for (const auto& f : aFlags)
            {
                // The bits the setter does not own, taken just before the call. Comparing the
                // whole word against them shows both that the setter's bit changed and that no
                // other did.
                const uint32 iOthers = e->iFlags & ~f.iFlag;
                // Truth follows the script language, where nil and false are the only false
                // values. A caller that passes 0 to switch a flag off switches it on.
                Call0(f.iSlot, {c, N(0)});
                EXPECT_EQ(iOthers | f.iFlag, e->iFlags) << "the number 0 is true";
                Call0(f.iSlot, {c, Nil()});
                EXPECT_EQ(iOthers, e->iFlags);
            }

            // Only a change of the aspect flag makes the layout stale.
            e->oTextLayoutCache.bValid = true;
            Call0(Slot::hud_setComponentAspectInvariant, {c, B(false)});
            EXPECT_TRUE(e->oTextLayoutCache.bValid);
            Call0(Slot::hud_setComponentAspectInvariant, {c, B(true)});
            EXPECT_FALSE(e->oTextLayoutCache.bValid);

            // The type is cut to a byte, so 257 is type 1. The four numbers after it are kept as
            // floats in the order base, amplitude, phase, frequency, and all differ, so two
            // exchanged arguments would show.
            Call0(Slot::hud_setComponentOpacityWaveModifier, {c, N(257), N(0.5f), N(0.25f), N(0.125f), N(2)});
            // The wave is a separate object behind a pointer, so the test stops here if it is null
            // and does not read through it.
            ASSERT_NE(nullptr, e->pOpacityWave);
            EXPECT_EQ(1, e->pOpacityWave->iType);
            EXPECT_EQ(0.5f, e->pOpacityWave->fBase);
            EXPECT_EQ(0.25f, e->pOpacityWave->fAmplitude);
            EXPECT_EQ(0.125f, e->pOpacityWave->fPhase);
            EXPECT_EQ(2.0f, e->pOpacityWave->fFrequency);
        });
}

// An offscreen output takes a component out of the tree's top-level list and the empty name puts
// it back. The counts on both sides are checked, since a component left in both lists, or in
// neither, would still have answered true.
TEST_F(HUDComponentBindingTest, OnlyTopLevelComponentsMoveIntoAnOffscreenOutputAndBack)
{
    // A render map the output finds by name.
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // The resource is created under the pack's name followed by "Screen", while the script gives
    // "Screen" alone.
    String sMap = Kernel::GetInstance()->GetPackName();
    sMap += "Screen";
    Resource* pMap = pFactory->CreatePersistantResource(Resource::kTypeRenderMap, sMap);
    ASSERT_NE(nullptr, pMap);
    Run(
        [&]
        {
            // The child goes into the root, which takes it off the top level. That is why the
            // top-level count is 0 once the root has moved out, and 1, not 2, when it returns.
            const ScriptValue oRoot = NewComponent(HUDElement::kTypeContainer, "root");
            const ScriptValue oChild = NewComponent(HUDElement::kTypeLabel, "child");
            ASSERT_EQ("true", Show(Call1(Slot::hud_setComponentContainer, {oChild, oRoot})));

            // Three refusals come before the first success: a component inside a container, a map
            // that does not exist, and a root that is on screen already. None of them may create
            // an output, which the count of exactly one after the success confirms.
            EXPECT_EQ("false", Show(Call1(Slot::hud_setComponentOffscreenOutput, {oChild, T("Screen")})));
            EXPECT_EQ("false", Show(Call1(Slot::hud_setComponentOffscreenOutput, {oRoot, T("NoSuchMap")})));
            EXPECT_EQ("false", Show(Call1(Slot::hud_setComponentOffscreenOutput, {oRoot, T("")})))
                << "it is on screen already";
            EXPECT_EQ("true", Show(Call1(Slot::hud_setComponentOffscreenOutput, {oRoot, T("Screen")})));
            ASSERT_EQ(1u, pTree->GetOffscreenOutputCount());
            EXPECT_EQ(0u, pTree->GetTopLevelElements().GetCount());
            EXPECT_EQ("true", Show(Call1(Slot::hud_setComponentOffscreenOutput, {oRoot, T("")})));
            // The output goes away with its last component and does not stay behind empty.
            EXPECT_EQ(0u, pTree->GetOffscreenOutputCount());
            EXPECT_EQ(1u, pTree->GetTopLevelElements().GetCount());
            EXPECT_EQ("false", Show(Call1(Slot::hud_setComponentOffscreenOutput, {Nil(), T("Screen")})));
        });
    // Gives back the reference from CreatePersistantResource. A failed ASSERT inside the callback
    // only leaves the callback, so this line is still reached.
    pMap->Release();
}

// Script event numbers start at 1 and do not follow the engine's slot numbers by any rule the
// script sees, so each pair is checked by itself. An action that does not resolve is stored as no
// action, which makes adding nil the same as removing.
TEST_F(HUDComponentBindingTest, EventNumbersOneToEightNameTheirSlotsAndAnUnresolvedActionEmptiesOne)
{
    // A second player is needed for its HUD tree, which supplies the action from a foreign tree
    // further down.
    GamePlayer* pOther = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    ASSERT_NE(nullptr, pOther);
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeButton);
            HUDElement* e = Component(c);
            HUDAction* pAction = pTree->CreateAction("act");
            const ScriptValue a = Handle(pAction);
            // Indexed by the script's event number, so entry 0 is filler. Right comes before left:
            // number 3 is the right arrow and 4 the left.
            const uint8 aSlots[9] = {0,
                                     HUDElement::kEventUpArrowPressed,
                                     HUDElement::kEventDownArrowPressed,
                                     HUDElement::kEventRightArrowPressed,
                                     HUDElement::kEventLeftArrowPressed,
                                     HUDElement::kEventMouseEnter,
                                     HUDElement::kEventMouseLeave,
                                     HUDElement::kEventFocusGained,
                                     HUDElement::kEventFocusLost};
            for (int iEvent = 1; iEvent <= 8; iEvent++)
            {
                // The slots are emptied before each number, so the inner loop can demand that
                // exactly one of them holds the action. Leftovers of the number before would look
                // like a second write.
                for (HUDAction*& p : e->aEventActions) p = nullptr;
                Call0(Slot::hud_addComponentEventHandler, {c, N((float)iEvent), a});
                for (int s = 0; s < HUDElement::kEventSlotCount; s++)
                    EXPECT_EQ(s == aSlots[iEvent] ? pAction : nullptr, e->aEventActions[s])
                        << iEvent << " " << s;
            }
            // Now the slots start full, because the calls that follow could only empty something:
            // adding nil or removing with 0, 9 or -1 must not reach a neighbouring slot.
            for (HUDAction*& p : e->aEventActions) p = pAction;
            for (float fEvent : {0.0f, 9.0f, -1.0f})
            {
                Call0(Slot::hud_addComponentEventHandler, {c, N(fEvent), Nil()});
                Call0(Slot::hud_removeComponentEventHandler, {c, N(fEvent)});
            }
            for (HUDAction* p : e->aEventActions)
                EXPECT_EQ(pAction, p) << "numbers outside 1 to 8 change nothing";

            // From here the slots still hold pAction, and each call empties the one it names: 5 by
            // nil, 6 by a foreign action, 7 by a removal. Number 8 is left alone and must keep its
            // action to the end.
            Call0(Slot::hud_addComponentEventHandler, {c, N(5), Nil()});
            EXPECT_EQ(nullptr, e->aEventActions[HUDElement::kEventMouseEnter]);
            // The action exists and its handle is sound, but it belongs to the other player's
            // tree. It is treated as unresolved and empties the slot, and the action held before
            // is not kept.
            const ScriptValue oForeign = Handle(pOther->GetHUDTree()->CreateAction("foreign"));
            Call0(Slot::hud_addComponentEventHandler, {c, N(6), oForeign});
            EXPECT_EQ(nullptr, e->aEventActions[HUDElement::kEventMouseLeave]) << "another tree's action";
            Call0(Slot::hud_removeComponentEventHandler, {c, N(7)});
            EXPECT_EQ(nullptr, e->aEventActions[HUDElement::kEventFocusGained]);
            EXPECT_EQ(pAction, e->aEventActions[HUDElement::kEventFocusLost]);
        });
}

// Matching works in screen space, whatever containers the two components sit in. The mover is
// inside a box and the target is not, and the mover's centre, its default origin, has to land on
// the chosen point of the target.
TEST_F(HUDComponentBindingTest, MatchingPutsAComponentsOriginOnAnotherComponentsPointOnScreen)
{
    Run(
        [&]
        {
            const ScriptValue oBox = NewComponent(HUDElement::kTypeContainer);
            Call0(Slot::hud_setComponentPosition, {oBox, N(30), N(40)});
            Call0(Slot::hud_setComponentSize, {oBox, N(40), N(20)});
            // Centred on 70, 80 with a size of 20 by 10, the target spans 60 to 80 across and 75
            // to 85 upwards. Its top left corner is therefore 60, 85 and its bottom right one 80,
            // 75, so the five points all differ.
            const ScriptValue oTarget = NewComponent(HUDElement::kTypeLabel);
            Call0(Slot::hud_setComponentPosition, {oTarget, N(70), N(80)});
            Call0(Slot::hud_setComponentSize, {oTarget, N(20), N(10)});
            const ScriptValue oMover = NewComponent(HUDElement::kTypeLabel);
            Call0(Slot::hud_setComponentSize, {oMover, N(50), N(50)});
            ASSERT_EQ("true", Show(Call1(Slot::hud_setComponentContainer, {oMover, oBox})));

            const struct
            {
                uint32 iMatch, iPoint;
            } aPoints[] = {
                {Slot::hud_matchComponentScreenSpaceCenter, Slot::hud_getComponentScreenSpaceCenter},
                {Slot::hud_matchComponentScreenSpaceTopLeftCorner,
                 Slot::hud_getComponentScreenSpaceTopLeftCorner},
                {Slot::hud_matchComponentScreenSpaceTopRightCorner,
                 Slot::hud_getComponentScreenSpaceTopRightCorner},
                {Slot::hud_matchComponentScreenSpaceBottomLeftCorner,
                 Slot::hud_getComponentScreenSpaceBottomLeftCorner},
                {Slot::hud_matchComponentScreenSpaceBottomRightCorner,
                 Slot::hud_getComponentScreenSpaceBottomRightCorner},
            };
            // The result is read as the mover's centre on screen for all five points, and not as
            // its corner of the same name: the corner is chosen on the target only. The mover's
            // own position would not do for the check, as it sits in a box.
            for (const auto& p : aPoints)
            {
                Call0(p.iMatch, {oMover, oTarget});
                const std::vector<ScriptValue> aWanted = Call(p.iPoint, {oTarget}, 2);
                EXPECT_TRUE(NearPair(Call(Slot::hud_getComponentScreenSpaceCenter, {oMover}, 2),
                                     aWanted[0].fNumber, aWanted[1].fNumber))
                    << p.iMatch;
            }
            // Nothing moves for a bad handle on either side.
            const std::vector<ScriptValue> aBefore = Call(Slot::hud_getComponentPosition, {oMover}, 2);
            Call0(Slot::hud_matchComponentScreenSpaceCenter, {oMover, Nil()});
            Call0(Slot::hud_matchComponentScreenSpaceCenter, {Nil(), oTarget});
            EXPECT_EQ(Show(aBefore), Show(Call(Slot::hud_getComponentPosition, {oMover}, 2)));

            // A component that fills the screen has its top right corner at
            // 100, 100 and its centre at 50, 50.
            const ScriptValue oFull = NewComponent(HUDElement::kTypeLabel);
            Call0(Slot::hud_setComponentSize, {oFull, N(100), N(100)});
            EXPECT_TRUE(
                NearPair(Call(Slot::hud_getComponentScreenSpaceTopRightCorner, {oFull}, 2), 100, 100));
            EXPECT_TRUE(NearPair(Call(Slot::hud_getComponentScreenSpaceBottomLeftCorner, {oFull}, 2), 0, 0));
            EXPECT_TRUE(NearPair(Call(Slot::hud_getComponentScreenSpaceCenter, {oFull}, 2), 50, 50));
        });
}

// A script can hand over anything as a component, so each binding must cope. Getters give fixed
// defaults, which are not always those of a new component: the opacity is 0 and not 255, the z
// order is nil, and the UV offset is 1, 1.
TEST_F(HUDComponentBindingTest, BadHandlesGiveEachGettersDefaultsAndSettersDoNothing)
{
    ScriptValue oEarlier;
    // The component outlives this Run, but its handle does not. The second Run uses it as the
    // hardest of the bad handles: the right kind, for an element that still exists.
    Run([&] { oEarlier = NewComponent(HUDElement::kTypeButton, "earlier"); });
    HUDElement* pEarlier = pTree->GetElementFromTag("earlier");
    Run(
        [&]
        {
            // The four ways to be wrong: nothing at all, a plain number, a handle of another kind
            // of object, and a component handle from an earlier Run.
            const ScriptValue aBad[] = {Nil(), N(1), User(), oEarlier};
            const struct
            {
                uint32 iSlot;
                int n;
                const char* pExpected;
            } aGetters[] = {
                {Slot::hud_isComponentVisible, 1, "false"},
                {Slot::hud_isComponentActive, 1, "false"},
                {Slot::hud_getComponentPosition, 2, "50, 50"},
                {Slot::hud_getComponentSize, 2, "0, 0"},
                {Slot::hud_getComponentRotation, 1, "0"},
                {Slot::hud_getComponentOpacity, 1, "0"},
                {Slot::hud_getComponentOrigin, 1, "0"},
                {Slot::hud_getComponentZOrder, 1, "nil"},
                {Slot::hud_getComponentBackgroundColor, 4, "0, 0, 0, 0"},
                {Slot::hud_getComponentForegroundColor, 4, "0, 0, 0, 0"},
                {Slot::hud_getComponentBorderColor, 4, "0, 0, 0, 0"},
                {Slot::hud_getComponentShapeType, 1, "0"},
                {Slot::hud_getComponentBlendMode, 1, "0"},
                {Slot::hud_getComponentFillMode, 1, "0"},
                {Slot::hud_getComponentShapeRoundRectangleCornerRadius, 1, "0"},
                {Slot::hud_getComponentShapeEllipseMinAngle, 1, "0"},
                {Slot::hud_getComponentShapeEllipseMaxAngle, 1, "360"},
                {Slot::hud_getComponentBackgroundImageName, 1, "\"\""},
                {Slot::hud_getComponentBackgroundImageUVOffset, 2, "1, 1"},
                {Slot::hud_getComponentBackgroundImageUVScale, 2, "1, 1"},
                {Slot::hud_getComponentBackgroundImageAddressingMode, 2, "1, 1"},
                {Slot::hud_getComponentScreenSpaceCenter, 2, "nil, nil"},
                {Slot::hud_getComponentScreenSpaceTopLeftCorner, 2, "nil, nil"},
                {Slot::hud_getComponentScreenSpaceTopRightCorner, 2, "nil, nil"},
                {Slot::hud_getComponentScreenSpaceBottomLeftCorner, 2, "nil, nil"},
                {Slot::hud_getComponentScreenSpaceBottomRightCorner, 2, "nil, nil"},
                {Slot::hud_setComponentBackgroundImage, 1, "false"},
                {Slot::hud_setComponentOffscreenOutput, 1, "false"},
            };
            // The empty text is there for the two setters at the end of the table, and the getters
            // get it too. With a good handle the empty name would clear the background image and
            // answer true, so the false here comes from the handle.
            for (const auto& g : aGetters)
                for (const ScriptValue& v : aBad)
                    EXPECT_EQ(g.pExpected, Show(CallWith(g.iSlot, {v, T("")}, g.n)))
                        << g.iSlot << " " << Show(v);

            // Setters of every shape on a bad handle leave the earlier
            // component as it was.
            const uint32 aSetters[] = {Slot::hud_setComponentVisible,
                                       Slot::hud_setComponentActive,
                                       Slot::hud_setComponentPosition,
                                       Slot::hud_setComponentSize,
                                       Slot::hud_setComponentRotation,
                                       Slot::hud_setComponentOpacity,
                                       Slot::hud_setComponentOpacityWaveModifier,
                                       Slot::hud_setComponentOrigin,
                                       Slot::hud_setComponentZOrder,
                                       Slot::hud_setComponentBackgroundColor,
                                       Slot::hud_setComponentForegroundColor,
                                       Slot::hud_setComponentBorderColor,
                                       Slot::hud_setComponentShapeType,
                                       Slot::hud_setComponentBlendMode,
                                       Slot::hud_setComponentFillMode,
                                       Slot::hud_setComponentShapeRoundRectangleCornerRadius,
                                       Slot::hud_setComponentShapeEllipseMinAngle,
                                       Slot::hud_setComponentShapeEllipseMaxAngle,
                                       Slot::hud_setComponentBackgroundImageUVOffset,
                                       Slot::hud_setComponentBackgroundImageUVScale,
                                       Slot::hud_setComponentBackgroundImageAddressingMode,
                                       Slot::hud_setComponentAspectInvariant,
                                       Slot::hud_setComponentIgnoredByMouse,
                                       Slot::hud_setComponentAdjustedToNearestPixels,
                                       Slot::hud_addComponentEventHandler,
                                       Slot::hud_removeComponentEventHandler,
                                       Slot::hud_matchComponentScreenSpaceCenter};
            // A copy of the element's own bytes, which covers a field added to HUDElement later
            // without a change here. What its pointers lead to is not part of the comparison.
            std::vector<unsigned char> aBefore((const unsigned char*)pEarlier,
                                               (const unsigned char*)pEarlier + sizeof(HUDElement));
            // Five numbers are enough for the longest setter, the opacity wave, so one argument
            // list serves them all.
            for (uint32 iSlot : aSetters)
                for (const ScriptValue& v : aBad) CallWith(iSlot, {v, N(1), N(2), N(3), N(4), N(5)}, 0);
            EXPECT_TRUE(std::equal(aBefore.begin(), aBefore.end(), (const unsigned char*)pEarlier))
                << "unchanged";

            // The unit setters of old models are exported only, and do nothing.
            const ScriptValue aIn[2] = {Handle(pEarlier), N(1)};
            EXPECT_EQ(0, QelX_AIScriptAPI_hud_setComponentPositionUnits(2, aIn, nullptr));
            EXPECT_EQ(0, QelX_AIScriptAPI_hud_setComponentSizeUnits(2, aIn, nullptr));
        });
}

} // namespace
