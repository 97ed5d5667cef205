// Sliders and the counted fields of the text, list and media kinds: the
// thumb's rectangle by bar type (equal bounds keep it at the start edge),
// and every font, icon, image, movie and map setter following the reference
// rule on its own field.
#include "HUDTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>

using namespace Torvane::EngineCore;

namespace
{

// Compares the slider's thumb rectangle with a table of worked cases, and runs one sequence of
// set, set again, replace and clear over the setters that hold counted objects. Pair owns up to
// two objects for a scope, so each enters ExpectReferenceRule with a count of 1 and exact counts
// can be read. The fixture's SetUp makes and drops one object of each kind before the base class
// takes its block count. A last test checks the check box flag and the slots that two action
// setters write.
template <typename T>
struct Pair
{
    T* a = nullptr;
    T* b = nullptr;
    // Either pointer may be null, as when just a was made. A failed ASSERT returns from the test
    // function, and the objects made up to then are still released here.
    ~Pair()
    {
        if (a) a->Release();
        if (b) b->Release();
    }
};

class HUDMediaTest : public QelTest::HUDTreeFixture
{
protected:
    void SetUp() override
    {
        // Resource lists the kernel keeps once grown: grown before the
        // fixture counts the blocks.
        {
            Pair<GFXTexture> t;
            ASSERT_TRUE(GFXTexture::CreateEmpty(&t.a));
            Pair<GFXFont> f;
            ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &f.a));
            Pair<MOVMovie> m;
            ASSERT_TRUE(MOVMovie::Create(&m.a));
            Pair<GFXRenderMap> r;
            ASSERT_TRUE(GFXRenderMap::Create(&r.a));
            Pair<GFXPixelMap> x;
            ASSERT_TRUE(GFXPixelMap::Create(&x.a));
        }
        // Has to come after the inner scope has closed: by then the warm-up objects are released,
        // and what stays allocated is part of the base class's starting count.
        QelTest::HUDTreeFixture::SetUp();
    }

    // The reference rule of one setter on its field.
    template <typename T>
    void ExpectReferenceRule(const char* pName, HUDElement* p, void (HUDElement::*pSetter)(T*),
                             T* HUDElement::*pField, T* a, T* b)
    {
        // Both objects must come in with a count of 1, and the field must hold neither of them.
        // The counts then run a = 2, again a = 2, then a = 1 and b = 2, then b = 1. The field ends
        // null, so another setter on the same field can be checked next.
        SCOPED_TRACE(pName);
        (p->*pSetter)(a);
        EXPECT_EQ(a, p->*pField);
        EXPECT_EQ(2, a->GetRefCount());
        (p->*pSetter)(a);
        EXPECT_EQ(2, a->GetRefCount()) << "the same object again changes nothing";
        (p->*pSetter)(b);
        EXPECT_EQ(b, p->*pField);
        EXPECT_EQ(1, a->GetRefCount());
        EXPECT_EQ(2, b->GetRefCount());
        (p->*pSetter)(nullptr);
        EXPECT_EQ(nullptr, p->*pField);
        EXPECT_EQ(1, b->GetRefCount());
    }
};

TEST_F(HUDMediaTest, TheThumbTravelsFromTheStartEdgeToTheFarEdge)
{
    HUDElement* p = Make(HUDElement::kTypeSlider);
    // The thumb is square on screen, so it takes 0.1 of a 200 x 20 slider's length and travels the
    // other 0.9. For type 2 with bounds -100 to 100, the value 0 is half way: 0.5 * 0.9 = 0.45, so
    // the thumb spans 0.45 to 0.55. Type 1 mirrors type 0, and type 3 mirrors type 2.
    const struct
    {
        const char* pName;
        uint8 iType;
        int16 iMin, iMax, iValue;
        // The slider's height over its width: 0.1 for 200 x 20 and 10 for 20 x 200. A vertical bar
        // needs the inverse for the thumb's length, so 0 must not be divided by, and a length
        // above 1, as with ratio 4 on a horizontal bar, is cut to the whole slider.
        float fRatio;
        Vector2 vMin, vMax;
    } aCases[] = {
        {"200 x 20 at 0", 0, 0, 255, 0, 0.1f, {0.0f, 0.0f}, {0.1f, 1.0f}},
        {"200 x 20 at 255", 0, 0, 255, 255, 0.1f, {0.9f, 0.0f}, {1.0f, 1.0f}},
        {"right to left at 0", 1, 0, 255, 0, 0.1f, {0.9f, 0.0f}, {1.0f, 1.0f}},
        {"right to left at 255", 1, 0, 255, 255, 0.1f, {0.0f, 0.0f}, {0.1f, 1.0f}},
        {"20 x 200 at mid range", 2, -100, 100, 0, 10.0f, {0.0f, 0.45f}, {1.0f, 0.55f}},
        {"top to bottom at the minimum", 3, -100, 100, -100, 10.0f, {0.0f, 0.9f}, {1.0f, 1.0f}},
        {"another type spans the slider", 7, 0, 255, 100, 0.1f, {0.0f, 0.0f}, {1.0f, 1.0f}},
        {"equal bounds, left to right", 0, 5, 5, 5, 0.1f, {0.0f, 0.0f}, {0.1f, 1.0f}},
        {"equal bounds, right to left", 1, 5, 5, 9, 0.1f, {0.9f, 0.0f}, {1.0f, 1.0f}},
        {"equal bounds, bottom to top", 2, 0, 0, 0, 10.0f, {0.0f, 0.0f}, {1.0f, 0.1f}},
        {"equal bounds, top to bottom", 3, 0, 0, 0, 10.0f, {0.0f, 0.9f}, {1.0f, 1.0f}},
        {"reversed bounds, a value between them", 0, 20, 10, 15, 0.1f, {0.0f, 0.0f}, {0.1f, 1.0f}},
        {"reversed bounds, top to bottom", 3, 20, 10, 20, 10.0f, {0.0f, 0.9f}, {1.0f, 1.0f}},
        {"a value below a range set after it", 0, 10, 20, 5, 0.1f, {0.0f, 0.0f}, {0.1f, 1.0f}},
        {"a value above a range set after it", 0, 10, 20, 30, 0.1f, {0.9f, 0.0f}, {1.0f, 1.0f}},
        {"a flat vertical slider", 2, 0, 255, 255, 0.0f, {0.0f, 0.0f}, {1.0f, 1.0f}},
        {"a horizontal slider taller than wide", 0, 0, 255, 255, 4.0f, {0.0f, 0.0f}, {1.0f, 1.0f}},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // The fields are written directly, so that reversed bounds and values outside the range
        // reach the two getters exactly as the table gives them.
        p->iBarType = c.iType;
        p->iSliderMin = c.iMin;
        p->iSliderMax = c.iMax;
        p->iSliderValue = c.iValue;
        const Vector2 vMin = p->SliderGetThumbMin(c.fRatio), vMax = p->SliderGetThumbMax(c.fRatio);
        // Equal bounds would make the value's share 0 / 0, which is NaN in floating point, so that
        // is ruled out before the edges are compared.
        for (float f : {vMin.x, vMin.y, vMax.x, vMax.y}) ASSERT_FALSE(std::isnan(f));
        EXPECT_NEAR(c.vMin.x, vMin.x, 1e-6f);
        EXPECT_NEAR(c.vMin.y, vMin.y, 1e-6f);
        EXPECT_NEAR(c.vMax.x, vMax.x, 1e-6f);
        EXPECT_NEAR(c.vMax.y, vMax.y, 1e-6f);
    }
}

TEST_F(HUDMediaTest, EveryCountedSetterFollowsTheReferenceRuleOnItsField)
{
    Pair<GFXTexture> t;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&t.a));
    ASSERT_TRUE(GFXTexture::CreateEmpty(&t.b));
    Pair<GFXFont> f;
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &f.a));
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &f.b));
    Pair<MOVMovie> m;
    ASSERT_TRUE(MOVMovie::Create(&m.a));
    ASSERT_TRUE(MOVMovie::Create(&m.b));
    Pair<GFXRenderMap> r;
    ASSERT_TRUE(GFXRenderMap::Create(&r.a));
    ASSERT_TRUE(GFXRenderMap::Create(&r.b));
    Pair<GFXPixelMap> x;
    ASSERT_TRUE(GFXPixelMap::Create(&x.a));
    ASSERT_TRUE(GFXPixelMap::Create(&x.b));

    using H = HUDElement;
    // Pairs each setter with the field it has to write. Five of them share pImage, which works in
    // one run because ExpectReferenceRule leaves the field null.
    const struct
    {
        const char* pName;
        void (H::*pSetter)(GFXTexture*);
        GFXTexture* H::*pField;
    } aTextures[] = {
        {"LabelSetIcon", &H::LabelSetIcon, &H::pImage},
        {"ButtonSetIcon", &H::ButtonSetIcon, &H::pImage},
        {"CheckSetCheckedIcon", &H::CheckSetCheckedIcon, &H::pImage},
        {"CheckSetUncheckedIcon", &H::CheckSetUncheckedIcon, &H::pUncheckedIcon},
        {"SliderSetThumbImage", &H::SliderSetThumbImage, &H::pImage},
        {"PictureSetImage", &H::PictureSetImage, &H::pImage},
        {"ListSetItemsBackgroundImage", &H::ListSetItemsBackgroundImage, &H::pListItemsBackgroundImage},
        {"ListSetItemsBackgroundImageSelected", &H::ListSetItemsBackgroundImageSelected,
         &H::pListItemsBackgroundImageSelected},
        {"ListSetScrollBarArrowTopImage", &H::ListSetScrollBarArrowTopImage, &H::pListScrollBarArrowTopImage},
        {"ListSetScrollBarArrowBottomImage", &H::ListSetScrollBarArrowBottomImage,
         &H::pListScrollBarArrowBottomImage},
        {"ListSetScrollBarBackgroundTopImage", &H::ListSetScrollBarBackgroundTopImage,
         &H::pListScrollBarBackgroundTopImage},
        {"ListSetScrollBarBackgroundMiddleImage", &H::ListSetScrollBarBackgroundMiddleImage,
         &H::pListScrollBarBackgroundMiddleImage},
        {"ListSetScrollBarBackgroundBottomImage", &H::ListSetScrollBarBackgroundBottomImage,
         &H::pListScrollBarBackgroundBottomImage},
        {"ListSetScrollBarForegroundTopImage", &H::ListSetScrollBarForegroundTopImage,
         &H::pListScrollBarForegroundTopImage},
        {"ListSetScrollBarForegroundMiddleImage", &H::ListSetScrollBarForegroundMiddleImage,
         &H::pListScrollBarForegroundMiddleImage},
        {"ListSetScrollBarForegroundBottomImage", &H::ListSetScrollBarForegroundBottomImage,
         &H::pListScrollBarForegroundBottomImage},
    };
    const struct
    {
        const char* pName;
        void (H::*pSetter)(GFXFont*);
    } aFonts[] = {{"LabelSetFont", &H::LabelSetFont},
                  {"ButtonSetFont", &H::ButtonSetFont},
                  {"EditSetFont", &H::EditSetFont},
                  {"CheckSetFont", &H::CheckSetFont},
                  {"ListSetTextFont", &H::ListSetTextFont}};

    // A single label serves all the setters, the list, movie and map ones included: storing and
    // counting do not depend on the element's kind.
    HUDElement* p = Make(HUDElement::kTypeLabel);
    for (const auto& s : aTextures) ExpectReferenceRule(s.pName, p, s.pSetter, s.pField, t.a, t.b);
    for (const auto& s : aFonts) ExpectReferenceRule(s.pName, p, s.pSetter, &H::pFont, f.a, f.b);
    ExpectReferenceRule("MovieSetClip", p, &H::MovieSetClip, &H::pMovie, m.a, m.b);
    ExpectReferenceRule("RenderMapSetRenderMap", p, &H::RenderMapSetRenderMap, &H::pRenderMap, r.a, r.b);
    ExpectReferenceRule("PixelMapSetPixelMap", p, &H::PixelMapSetPixelMap, &H::pPixelMap, x.a, x.b);

    // A font change marks the drawn text stale; the element's end releases
    // what it holds.
    p->oTextLayoutCache.bValid = true;
    p->LabelSetFont(f.a);
    EXPECT_FALSE(p->oTextLayoutCache.bValid);
    p->PictureSetImage(t.a);
    p->MovieSetClip(m.a);
    // The font, the image and the movie clip each stand at 2 at this point. Destroying the element
    // has to give back one reference of each, which leaves the one Pair releases.
    pTree->DestroyElement(p);
    EXPECT_EQ(1, f.a->GetRefCount());
    EXPECT_EQ(1, t.a->GetRefCount());
    EXPECT_EQ(1, m.a->GetRefCount());
}

TEST_F(HUDMediaTest, TheCheckBoxAndTheOnStopActionUseTheirSlots)
{
    HUDElement* p = Make(HUDElement::kTypeCheck);
    p->CheckSetChecked(true);
    EXPECT_TRUE(p->CheckIsChecked());
    // Compares the whole flag byte, so checking the box may set no other bit.
    EXPECT_EQ(HUDElement::kCheckChecked, p->iKindFlags);
    p->CheckSetChecked(false);
    EXPECT_EQ(0, p->iKindFlags);

    // One action goes to both elements: the movie's stop action lands in the secondary slot, the
    // list's selection action in the primary one.
    HUDAction* pAction = pTree->CreateAction("stopped");
    HUDElement* pMovie = Make(HUDElement::kTypeMovie);
    pMovie->MovieSetOnStopAction(pAction);
    EXPECT_EQ(pAction, pMovie->pSecondaryAction);
    HUDElement* pList = Make(HUDElement::kTypeList);
    pList->ListSetOnSelectionChangedAction(pAction);
    EXPECT_EQ(pAction, pList->pPrimaryAction);
}

} // namespace
