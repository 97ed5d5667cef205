// Which component, which part of it and which list item lie under a point of
// the HUD viewport: z order, shapes, containers, hidden components, the
// aspect flag, list zones and item bands, the slider thumb; the point in a
// nested component's own space; focus navigation between roots.
#include "HUDTestSupport.h"
#include "HUDTreeTestAccess.h"

#include <functional>

using namespace Torvane::EngineCore;

namespace
{

class HUDTreeHitTest : public QelTest::HUDTreeFixture
{
public:
    void SetInverseAspect(float f) { HUDTreeTestAccess::SetInverseAspectRatio(*pTree, f); }
    // Without a parent the component stays a root, and its position and size are in viewport
    // units. With one they are in the container's own -1 to 1 space, so a child of size (1, 1) is
    // half the container wide and high.
    HUDElement* Box(uint8_t iKind, const char* pTag, Vector2 vPosition, Vector2 vSize, HUDElement* pParent = nullptr)
    {
        HUDElement* p = Make(iKind, pTag);
        p->vPosition = vPosition;
        p->vSize = vSize;
        if (pParent)
        {
            EXPECT_TRUE(pParent->ContainerAddChild(p));
        }
        return p;
    }
    // A list over the whole viewport: items in the left 80 %, the scroll bar
    // in the right 20 % with arrows 10 % high; rows a quarter high.
    HUDElement* List(const char* pTag, uint32_t iRows)
    {
        HUDElement* p = Box(HUDElement::kTypeList, pTag, Vector2(0, 0), Vector2(2, 2));
        p->ListSetVScrollBarWidth(0.2f);
        p->ListSetVScrollBarArrowsHeight(0.1f);
        p->ListSetItemsHeight(0.25f);
        // With rows a quarter high, four fill the view: a list of 8 has a second view to scroll
        // to, and one of 2 leaves its lower half empty.
        for (uint32_t i = 0; i < iRows; i++) p->ListAddItem(String("row"), nullptr);
        return p;
    }
};

TEST_F(HUDTreeHitTest, TheTopmostComponentUnderThePointAndItsPartAreFound)
{
    struct Case
    {
        const char* pName;
        // Builders get the fixture as an argument and call Box and List on that base type, which
        // is why those helpers are public: protected access through a base reference would not
        // compile in the test's derived class.
        std::function<void(HUDTreeHitTest&)> fBuild;
        Vector2 vPoint;
        const char* pExpected; // tag, null for nothing
        // The tree's sub-part as a number: 0 for no special part, 1 list items, 2 list thumb, 3
        // top arrow, 4 bottom arrow, 5 slider thumb. A 7 here, with item 9, means the call must
        // leave both outputs as it found them.
        uint32_t iSub;
        int32_t iItem;
    };
    using T = HUDTreeHitTest;
    const uint8_t kButton = HUDElement::kTypeButton, kContainer = HUDElement::kTypeContainer;
    const Case aCases[] = {
        {"equal z: the later root", [&](T& t) {
             // "a" covers x from -0.5 to 0.5 and "b" from -0.3 to 0.7, so 0.1 lies in both and
             // creation order decides.
             t.Box(kButton, "a", Vector2(0, 0), Vector2(1, 1));
             t.Box(kButton, "b", Vector2(0.2f, 0), Vector2(1, 1));
         }, Vector2(0.1f, 0), "b", 0, -1},
        {"z 20 over z 10, listed first", [&](T& t) {
             // The higher z is created first, so a search going by creation order alone would
             // wrongly return "low".
             t.Box(kButton, "high", Vector2(0, 0), Vector2(1, 1))->SetZOrder(20);
             t.Box(kButton, "low", Vector2(0, 0), Vector2(1, 1))->SetZOrder(10);
         }, Vector2(0, 0), "high", 0, -1},
        {"outside the ellipse, inside its box: the one below", [&](T& t) {
             // Relative to the half-size 0.5 the point is (0.9, 0.9), and 0.81 + 0.81 = 1.62 is
             // over 1: outside the ellipse, though inside both boxes.
             t.Box(kButton, "below", Vector2(0, 0), Vector2(1, 1))->SetZOrder(10);
             HUDElement* p = t.Box(kButton, "round", Vector2(0, 0), Vector2(1, 1));
             p->SetZOrder(20);
             p->iShape = HUDElement::kShapeEllipse;
         }, Vector2(0.45f, 0.45f), "below", 0, -1},
        {"inside the ellipse", [&](T& t) {
             // Here the point is (0.6, 0.6) of the half-size, and 0.36 + 0.36 = 0.72 is under 1.
             t.Box(kButton, "below", Vector2(0, 0), Vector2(1, 1))->SetZOrder(10);
             HUDElement* p = t.Box(kButton, "round", Vector2(0, 0), Vector2(1, 1));
             p->SetZOrder(20);
             p->iShape = HUDElement::kShapeEllipse;
         }, Vector2(0.3f, 0.3f), "round", 0, -1},
        // The origin names the rectangle's point at the position: top-left
        // hangs it right and down, bottom-right left and up.
        {"origin top-left: inside the box hanging from the position", [&](T& t) {
             // The box covers x from 0 to 1 and y from -1 to 0.
             t.Box(kButton, "tl", Vector2(0, 0), Vector2(1, 1))->iOrigin = HUDElement::kOriginTopLeft;
         }, Vector2(0.9f, -0.9f), "tl", 0, -1},
        {"origin top-left: the centred box's part is outside", [&](T& t) {
             t.Box(kButton, "tl", Vector2(0, 0), Vector2(1, 1))->iOrigin = HUDElement::kOriginTopLeft;
         }, Vector2(-0.1f, 0.1f), nullptr, 0, -1},
        {"origin bottom-right ellipse: the corner of its box is outside", [&](T& t) {
             // The box covers x from -1 to 0 and y from 0 to 1 with its centre at (-0.5, 0.5). The
             // point is 0.45 off on both axes, which gives 1.62 again.
             HUDElement* p = t.Box(kButton, "round", Vector2(0, 0), Vector2(1, 1));
             p->iOrigin = HUDElement::kOriginBottomRight;
             p->iShape = HUDElement::kShapeEllipse;
         }, Vector2(-0.05f, 0.95f), nullptr, 0, -1},
        {"origin bottom-right ellipse: inside", [&](T& t) {
             // The point is 0.2 from the centre on both axes: 0.16 + 0.16 = 0.32, inside.
             HUDElement* p = t.Box(kButton, "round", Vector2(0, 0), Vector2(1, 1));
             p->iOrigin = HUDElement::kOriginBottomRight;
             p->iShape = HUDElement::kShapeEllipse;
         }, Vector2(-0.3f, 0.7f), "round", 0, -1},
        {"a child with origin left, in the container's space", [&](T& t) {
             // In the container's space the point is (0.8, 0). The child covers x from 0 to 1
             // there; centred, it would end at 0.5 and the container would be the answer.
             HUDElement* k = t.Box(kContainer, "k", Vector2(0, 0), Vector2(1, 1));
             t.Box(kButton, "child", Vector2(0, 0), Vector2(1, 1), k)->iOrigin = HUDElement::kOriginLeft;
         }, Vector2(0.4f, 0), "child", 0, -1},
        {"a container without hit child is itself, sub and item untouched", [&](T& t) {
             // The point becomes (-0.6, -0.6) in the container, while the child covers 0.25 to
             // 0.75 on both axes.
             HUDElement* k = t.Box(kContainer, "k", Vector2(0, 0), Vector2(1, 1));
             t.Box(kButton, "child", Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), k);
         }, Vector2(-0.3f, -0.3f), "k", 7, 9},
        {"the child under the point, in the container's space", [&](T& t) {
             // The container covers x from 0 to 1, so the point becomes ((0.75 - 0.5) / 0.5, 0.25
             // / 0.5) = (0.5, 0.5), the child's centre.
             HUDElement* k = t.Box(kContainer, "k", Vector2(0.5f, 0), Vector2(1, 1));
             t.Box(kButton, "child", Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), k);
         }, Vector2(0.75f, 0.25f), "child", 0, -1},
        {"invisible", [&](T& t) { t.Box(kButton, "x", Vector2(0, 0), Vector2(1, 1))->iFlags &= ~HUDElement::kFlagVisible; },
         Vector2(0, 0), nullptr, 0, -1},
        {"ignored by the mouse", [&](T& t) { t.Box(kButton, "x", Vector2(0, 0), Vector2(1, 1))->iFlags |= HUDElement::kFlagIgnoredByMouse; },
         Vector2(0, 0), nullptr, 0, -1},
        {"transparent", [&](T& t) { t.Box(kButton, "x", Vector2(0, 0), Vector2(1, 1))->iOpacity = 0; },
         Vector2(0, 0), nullptr, 0, -1},
        {"nothing inside an invisible container", [&](T& t) {
             HUDElement* k = t.Box(kContainer, "k", Vector2(0, 0), Vector2(1, 1));
             t.Box(kButton, "child", Vector2(0, 0), Vector2(2, 2), k);
             k->iFlags &= ~HUDElement::kFlagVisible;
         }, Vector2(0, 0), nullptr, 0, -1},
        {"a zero-width child, at its very position", [&](T& t) {
             // A child without width is passed over even at its exact position, unlike the
             // zero-size root in the next case.
             HUDElement* k = t.Box(kContainer, "k", Vector2(0, 0), Vector2(1, 1));
             t.Box(kButton, "thin", Vector2(0, 0), Vector2(0, 1), k);
         }, Vector2(0, 0), "k", 7, 9},
        {"a zero-size root at its centre", [&](T& t) { t.Box(kButton, "dot", Vector2(0.25f, 0.25f), Vector2(0, 0)); },
         Vector2(0.25f, 0.25f), "dot", 0, -1},
        {"a zero-size root beside its centre", [&](T& t) { t.Box(kButton, "dot", Vector2(0.25f, 0.25f), Vector2(0, 0)); },
         Vector2(0.2501f, 0.25f), nullptr, 0, -1},
        {"aspect flag at 0.5: half as wide", [&](T& t) {
             // The half-width shrinks from 0.5 to 0.25, so x 0.3 is now outside.
             t.SetInverseAspect(0.5f);
             t.Box(kButton, "sq", Vector2(0, 0), Vector2(1, 1))->iFlags |= HUDElement::kFlagAspectInvariant;
         }, Vector2(0.3f, 0), nullptr, 0, -1},
        {"aspect flag at 0.5: inside the narrowed box", [&](T& t) {
             // The height is not narrowed: y 0.4 is still within 0.5, and x 0.2 is within 0.25.
             t.SetInverseAspect(0.5f);
             t.Box(kButton, "sq", Vector2(0, 0), Vector2(1, 1))->iFlags |= HUDElement::kFlagAspectInvariant;
         }, Vector2(0.2f, 0.4f), "sq", 0, -1},
        {"list items, selection on", [&](T& t) { t.List("l", 4); }, Vector2(-0.5f, 0.9f), "l", 1, 0},
        {"list items, selection off, finger scrolling off", [&](T& t) { t.List("l", 4)->ListEnableSelection(false); },
         Vector2(-0.5f, 0.9f), "l", 0, -1},
        {"list items, selection off, finger scrolling on", [&](T& t) {
             // Items can be hit when either selection or finger scrolling is on; with both off,
             // the previous case reports part 0 and no item.
             HUDElement* p = t.List("l", 4);
             p->ListEnableSelection(false);
             p->ListEnableFingerScrolling(true);
         }, Vector2(-0.5f, 0.9f), "l", 1, 0},
        {"list top arrow", [&](T& t) { t.List("l", 8); }, Vector2(0.9f, 0.95f), "l", 3, -1},
        {"list bottom arrow", [&](T& t) { t.List("l", 8); }, Vector2(0.9f, -0.95f), "l", 4, -1},
        {"list thumb, scrolled to the top", [&](T& t) { t.List("l", 8); }, Vector2(0.9f, 0.7f), "l", 2, -1},
        {"list track below the thumb", [&](T& t) { t.List("l", 8); }, Vector2(0.9f, -0.7f), "l", 0, -1},
        // Rows a quarter high from the top: v 0.8 is row 0, 0.6 row 1,
        // 0.1 row 3.
        {"list band of row 1", [&](T& t) { t.List("l", 4); }, Vector2(-0.5f, 0.2f), "l", 1, 1},
        {"list band of row 3", [&](T& t) { t.List("l", 4); }, Vector2(-0.5f, -0.8f), "l", 1, 3},
        {"list below its last row", [&](T& t) { t.List("l", 2); }, Vector2(-0.5f, -0.5f), "l", 1, -1},
        {"list scrolled by one and a half rows", [&](T& t) { t.List("l", 8)->ListSetVScrollPos(1.5f / 8.0f); },
         Vector2(-0.5f, 0.9f), "l", 1, 1},
        // A 0..10 slider 4 wide, 1 high: its square thumb spans a quarter.
        {"slider thumb at the minimum", [&](T& t) {
             // The thumb is 0.5 wide in viewport units, so at the minimum it covers x from -1 to
             // -0.5.
             HUDElement* p = t.Box(HUDElement::kTypeSlider, "s", Vector2(0, 0), Vector2(2, 0.5f));
             p->iSliderMax = 10;
         }, Vector2(-0.9f, 0), "s", 5, -1},
        {"slider off its thumb", [&](T& t) {
             HUDElement* p = t.Box(HUDElement::kTypeSlider, "s", Vector2(0, 0), Vector2(2, 0.5f));
             p->iSliderMax = 10;
         }, Vector2(0.5f, 0), "s", 0, -1},
        {"slider thumb at the maximum", [&](T& t) {
             HUDElement* p = t.Box(HUDElement::kTypeSlider, "s", Vector2(0, 0), Vector2(2, 0.5f));
             p->iSliderMax = 10;
             // At the maximum the thumb covers x from 0.5 to 1, and y 0.2 is within the
             // half-height of 0.25.
             p->iSliderValue = 10;
         }, Vector2(0.9f, 0.2f), "s", 5, -1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        pTree->Reset();
        // The aspect cases set 0.5, so the ratio goes back to 1 before each build or it would
        // narrow later boxes.
        SetInverseAspect(1.0f);
        c.fBuild(*this);
        // Start values that no ordinary result uses show whether the call wrote its outputs.
        HUDTree::SubElement eSub = (HUDTree::SubElement)7;
        int32_t iItem = 9;
        HUDElement* p = pTree->FindUnderCursorElement(c.vPoint, eSub, iItem);
        // For a miss just the null result is checked; the row's sub-part and item are not
        // compared.
        if (!c.pExpected)
        {
            EXPECT_EQ(nullptr, p);
            continue;
        }
        ASSERT_NE(nullptr, p);
        EXPECT_STREQ(c.pExpected, pTree->GetElementTag(p));
        EXPECT_EQ(c.iSub, (uint32_t)eSub);
        EXPECT_EQ(c.iItem, iItem);
        // The lookup by coordinate alone must agree with the cursor lookup.
        EXPECT_EQ(p, pTree->FindUnderCoordElement(c.vPoint));
    }
}

TEST_F(HUDTreeHitTest, APointIsTakenIntoANestedComponentsOwnSpace)
{
    // A container on the right half, a picture in its top-right quarter.
    HUDElement* k = Box(HUDElement::kTypeContainer, "k", Vector2(0.5f, 0), Vector2(1, 2));
    HUDElement* p = Box(HUDElement::kTypePicture, "p", Vector2(0.5f, 0.5f), Vector2(1, 1), k);
    float s = 1.0f;
    // In the container the point is ((0.75 - 0.5) / 0.5, 0.5 / 1) = (0.5, 0.5), the picture's
    // centre, hence (0, 0) in the picture.
    const Vector2 v = pTree->FindElementSpaceMousePos(Vector2(0.75f, 0.5f), p, s);
    EXPECT_FLOAT_EQ(0.0f, v.x);
    EXPECT_FLOAT_EQ(0.0f, v.y);
    // Each level multiplies its height over width: 2 / 1, then 1 / 1.
    EXPECT_FLOAT_EQ(2.0f, s);
    // The ratio is multiplied into what the caller passes, so it starts from 1 again. The
    // viewport's corner is also the picture's top-right corner.
    s = 1.0f;
    const Vector2 w = pTree->FindElementSpaceMousePos(Vector2(1.0f, 1.0f), p, s);
    EXPECT_FLOAT_EQ(1.0f, w.x);
    EXPECT_FLOAT_EQ(1.0f, w.y);
}

TEST_F(HUDTreeHitTest, FocusNavigationTakesTheNearestRootInTheDirection)
{
    HUDElement* c = Box(HUDElement::kTypeButton, "c", Vector2(0, 0), Vector2(0.2f, 0.2f));
    HUDElement* up = Box(HUDElement::kTypeButton, "up", Vector2(0.1f, 0.5f), Vector2(0.2f, 0.2f));
    Box(HUDElement::kTypeButton, "far", Vector2(0, 0.9f), Vector2(0.2f, 0.2f));
    HUDElement* left = Box(HUDElement::kTypeLabel, "left", Vector2(-0.6f, 0), Vector2(0.2f, 0.2f));
    // Being transparent, it is no candidate, although it is the nearest root to the right of "c".
    Box(HUDElement::kTypeButton, "hidden", Vector2(0.3f, 0), Vector2(0.2f, 0.2f))->iOpacity = 0;
    EXPECT_EQ(up, pTree->FindNextFocusableElement(c, HUDTree::kDirectionUp));
    // Not focusable, still a candidate.
    EXPECT_EQ(left, pTree->FindNextFocusableElement(c, HUDTree::kDirectionLeft));
    // "up" is at x 0.1, slightly right of "c", and that is enough to count; "far" at x 0 is not.
    EXPECT_EQ(up, pTree->FindNextFocusableElement(c, HUDTree::kDirectionRight));
    EXPECT_EQ(nullptr, pTree->FindNextFocusableElement(c, HUDTree::kDirectionDown));
    // From nothing, up starts at the bottom-right corner.
    EXPECT_EQ(c, pTree->FindNextFocusableElement(nullptr, HUDTree::kDirectionUp));
    // A value that is none of the directions finds nothing.
    EXPECT_EQ(nullptr, pTree->FindNextFocusableElement(nullptr, 9));
}

} // namespace
