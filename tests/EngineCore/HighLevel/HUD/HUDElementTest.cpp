// HUD components: the record's defaults, what each kind sets up, the focus
// rules of the common setters, counted references, wave records, the text
// layout cache, geometry and containers.
#include "HUDTestSupport.h"

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

using namespace Torvane::EngineCore;
using QelTest::LogCapture;

namespace
{

// Checks what all kinds of HUD element share: the values a new record starts with, the flags and
// columns a kind adds, who owns the counted textures and wave records, when the focus and the
// cached text layout are dropped, and how local points map to the screen through a chain of
// containers. Elements are made in the fixture's tree, and many fields are written directly to
// reach a state, with the public call under test made afterwards. Coordinates run from -1 to 1
// across an element with y upwards, and a size of 2 fills the parent. Tests that need a foreign
// element make a second tree and release it at the end.
class HUDElementTest : public QelTest::HUDTreeWithTexturesFixture
{
protected:
    // The on-screen distance between two local points.
    static Vector2 Span(const HUDElement* p, const Vector2& a, const Vector2& b, float fAspect)
    {
        // The difference of two mapped points, so the element's position drops out and the extent
        // between them is left. From (-1, 0) to (1, 0) it is the element's width.
        return p->LocalToGlobal(b, fAspect) - p->LocalToGlobal(a, fAspect);
    }
};

// Copies the float's bytes into an integer, so that a default can be compared bit for bit. memcpy
// is the well-defined way to do this; reading through a cast pointer would break the aliasing
// rules.
uint32 Bits(float f)
{
    uint32 i;
    memcpy(&i, &f, sizeof(i));
    return i;
}

TEST_F(HUDElementTest, ANewComponentHasEveryDefault)
{
    // The reserved kind sets nothing up beyond the visible flag and has no columns, so the record
    // shows its plain defaults.
    const HUDElement* p = Make(HUDElement::kTypeReserved9);
    ASSERT_NE(nullptr, p);
    // Everything is turned into a double so that one table can hold integers, floats and the
    // presence of pointers. A double holds each 32-bit integer and each float exactly, so plain
    // equality is enough. Fractions that a float cannot hold need the f suffix: 0.05 as a double
    // would differ from the stored 0.05f.
    const struct
    {
        const char* pField;
        double fValue;
        double fDefault;
    } aFields[] = {
        {"flags", (double)p->iFlags, 0x01},
        {"position x", p->vPosition.x, 0},
        {"position y", p->vPosition.y, 0},
        {"width", p->vSize.x, 0},
        {"height", p->vSize.y, 0},
        {"rotation", p->fRotation, 0},
        {"origin", (double)p->iOrigin, 0},
        {"opacity", (double)p->iOpacity, 255},
        {"fill mode", (double)p->iFillMode, 0},
        {"blend mode", (double)p->iBlendMode, 0},
        {"shape", (double)p->iShape, 0},
        {"corner radius", p->fCornerRadius, 0.05f},
        {"ellipse min angle", p->fEllipseMinAngle, 0},
        {"ellipse max angle bits", (double)Bits(p->fEllipseMaxAngle), 0x40C90FDB},
        {"text length", (double)p->sText.GetLength(), 0},
        {"background image", (double)(p->pBackgroundImage != nullptr), 0},
        {"image", (double)(p->pImage != nullptr), 0},
        {"unchecked icon", (double)(p->pUncheckedIcon != nullptr), 0},
        {"parent", (double)(p->pParent != nullptr), 0},
        {"children", (double)p->aChildren.GetCount(), 0},
        {"background colour", (double)p->cBackgroundColor.iRGBA, 0x444444CC},
        {"foreground colour", (double)p->cForegroundColor.iRGBA, 0xFFFFFFFF},
        {"border colour", (double)p->cBorderColor.iRGBA, 0x000000FF},
        {"movie", (double)(p->pMovie != nullptr), 0},
        {"uv offset u", p->vBackgroundImageUVOffset.x, 0},
        {"uv offset v", p->vBackgroundImageUVOffset.y, 0},
        {"uv scale u", p->vBackgroundImageUVScale.x, 1},
        {"uv scale v", p->vBackgroundImageUVScale.y, 1},
        {"addressing u", (double)p->iBackgroundImageAddressingModeU, 1},
        {"addressing v", (double)p->iBackgroundImageAddressingModeV, 1},
        {"progress", (double)p->iProgressValue, 0},
        {"bar type", (double)p->iBarType, 0},
        {"text h alignment", (double)p->iTextHorizontalAlignment, 0},
        {"text v alignment", (double)p->iTextVerticalAlignment, 0},
        {"slider min", (double)p->iSliderMin, 0},
        {"slider max", (double)p->iSliderMax, 255},
        {"slider value", (double)p->iSliderValue, 0},
        {"list icons height", p->fListIconsHeight, 1},
        {"text height", p->fTextHeight, 0.5f},
        {"letter spacing", p->fTextLetterSpacing, 0.05f},
        {"line spacing", p->fTextLineSpacing, 0.05f},
        {"list left margin", p->fListTextLeftMargin, 0},
        {"list right margin", p->fListTextRightMargin, 0},
        {"display range start", (double)p->iTextDisplayRangeStart, 0},
        {"display range end", (double)p->iTextDisplayRangeEnd, 0xFFFF},
        {"edit max length", (double)p->iEditMaxLength, 1024},
        {"text case", (double)p->iTextCase, 0},
        {"z order", (double)p->iZOrder, 127},
        {"edit cursor", (double)p->iEditCursorPos, 0},
        {"selection start", (double)p->iEditSelectionStart, 0xFFFF},
        {"selection end", (double)p->iEditSelectionEnd, 0xFFFF},
        {"font", (double)(p->pFont != nullptr), 0},
        {"list items image", (double)(p->pListItemsBackgroundImage != nullptr), 0},
        {"list odd colour", (double)p->cListItemsBackgroundColorOdd.iRGBA, 0x444444CC},
        {"list even colour", (double)p->cListItemsBackgroundColorEven.iRGBA, 0x444444CC},
        {"list selected image", (double)(p->pListItemsBackgroundImageSelected != nullptr), 0},
        {"list selected colour", (double)p->cListItemsBackgroundColorSelected.iRGBA, 0x444444FF},
        {"list selected text colour", (double)p->cListItemsForegroundColorSelected.iRGBA, 0xFFFF00FF},
        {"list item height", p->fListItemsHeight, 0.125f},
        {"list items", (double)p->aListItems.GetCount(), 0},
        {"list columns", (double)p->aListColumns.GetCount(), 0},
        {"scroll target", p->fListVScrollTarget, 0},
        {"scroll position", p->fListVScrollPos, 0},
        {"scroll bar width", p->fListVScrollBarWidth, 0.05f},
        {"scroll arrows height", p->fListVScrollBarArrowsHeight, 0.05f},
        {"scroll arrow top", (double)(p->pListScrollBarArrowTopImage != nullptr), 0},
        {"scroll foreground bottom", (double)(p->pListScrollBarForegroundBottomImage != nullptr), 0},
        {"kind flags", (double)p->iKindFlags, 0},
        {"encoding", (double)p->iTextEncoding, 0},
        {"direction", (double)p->iTextDirection, 0},
        {"scroll bar background", (double)p->cListScrollBarBackgroundColor.iRGBA, 0x000000FF},
        {"scroll bar foreground", (double)p->cListScrollBarForegroundColor.iRGBA, 0x666666FF},
        {"scroll bar arrows", (double)p->cListScrollBarArrowColor.iRGBA, 0x555555FF},
        {"render map", (double)(p->pRenderMap != nullptr), 0},
        {"pixel map", (double)(p->pPixelMap != nullptr), 0},
        {"primary action", (double)(p->pPrimaryAction != nullptr), 0},
        {"secondary action", (double)(p->pSecondaryAction != nullptr), 0},
        {"opacity wave", (double)(p->pOpacityWave != nullptr), 0},
        {"size wave", (double)(p->pSizeWave != nullptr), 0},
        {"layout cache valid", (double)p->oTextLayoutCache.bValid, 0},
    };
    for (const auto& f : aFields) EXPECT_EQ(f.fDefault, f.fValue) << f.pField;
    for (uint32 i = 0; i < HUDElement::kEventSlotCount; i++) EXPECT_EQ(nullptr, p->aEventActions[i]) << i;
    EXPECT_EQ(pTree, p->pTree);
    EXPECT_EQ(9, p->iType);
    // Reads the record's memory from its start, so a member placed in front of the sort index
    // would make this fail.
    EXPECT_EQ(0u, reinterpret_cast<const uint32*>(p)[0]) << "the sort index is the record's first word";
}

TEST_F(HUDElementTest, EachKindSetsUpItsFlagsAndAListItsFirstColumn)
{
    // Short names for the table: visible, active, focusable. Each of the 15 kinds is visible, and
    // five of them, 2, 3, 6, 11 and 15, are active and focusable as well; kind 1 is active but
    // cannot take the focus.
    const uint32 V = HUDElement::kFlagVisible, A = HUDElement::kFlagActive, F = HUDElement::kFlagFocusable;
    const struct
    {
        uint8 iKind;
        uint32 iFlags;
    } aKinds[] = {{1, V | A},     {2, V | A | F}, {3, V | A | F}, {4, V}, {5, V}, {6, V | A | F}, {7, V}, {8, V},
                  {9, V},         {10, V},        {11, V | A | F}, {12, V}, {13, V}, {14, V},     {15, V | A | F}};
    const HUDElement* pList = nullptr;
    for (const auto& k : aKinds)
    {
        HUDElement* p = Make(k.iKind);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(k.iKind, p->iType);
        EXPECT_EQ(k.iFlags, p->iFlags) << "kind " << (int)k.iKind;
        EXPECT_EQ(k.iKind == HUDElement::kTypeList ? 1u : 0u, p->aListColumns.GetCount()) << (int)k.iKind;
        // Kept for the column checks after the loop; the ASSERT_NE there fails if the table had no
        // list kind.
        if (k.iKind == HUDElement::kTypeList) pList = p;
    }
    ASSERT_NE(nullptr, pList);
    EXPECT_EQ(1.0f, pList->aListColumns[0].fWidth);
    EXPECT_EQ(0, pList->aListColumns[0].iHorizontalAlignment);
    EXPECT_EQ(0, pList->aListColumns[0].iVerticalAlignment);
}

TEST_F(HUDElementTest, AKindChangeDropsTheListsItemsAndColumnsWithTheirIcons)
{
    GFXTexture* pIcon = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pIcon));
    HUDElement* pList = Make(HUDElement::kTypeList);
    // The rows are filled through the arrays instead of the list calls. AddEmpty and Add return an
    // index, and a negative one means failure.
    ASSERT_GE(pList->aListItems.AddEmpty(2), 0);
    for (uint32 i = 0; i < 2; i++)
    {
        ASSERT_GE(pList->aListItems[i].aTexts.Add(String("a cell of the list")), 0);
        ASSERT_GE(pList->aListItems[i].aIcons.Add(pIcon), 0);
        // The array holds a plain pointer, so the reference that the list will release later has
        // to be added by hand. Without it the kind change would release the test's own reference.
        pIcon->AddRef();
    }
    EXPECT_EQ(3, pIcon->GetRefCount());

    // Setting the same kind again is not skipped: the rows go, both icon references are given back
    // and the columns start over.
    pList->SetType(HUDElement::kTypeList);
    EXPECT_EQ(0u, pList->aListItems.GetCount());
    EXPECT_EQ(1u, pList->aListColumns.GetCount()) << "the columns start again at one";
    EXPECT_EQ(1, pIcon->GetRefCount());

    ASSERT_GE(pList->aListItems.AddEmpty(1), 0);
    ASSERT_GE(pList->aListItems[0].aIcons.Add(pIcon), 0);
    pIcon->AddRef();
    // A label has no columns, so this time the column array ends empty as well.
    pList->SetType(HUDElement::kTypeLabel);
    EXPECT_EQ(0u, pList->aListItems.GetCount());
    EXPECT_EQ(0u, pList->aListColumns.GetCount());
    EXPECT_EQ(1, pIcon->GetRefCount());
    EXPECT_EQ(HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable, pList->iFlags)
        << "flags the former kind gave stay";
    pIcon->Release();
}

TEST_F(HUDElementTest, CountedFieldsFollowTheReferenceRule)
{
    GFXTexture* pFirst = nullptr;
    GFXTexture* pSecond = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pFirst));
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pSecond));
    HUDElement* p = Make(HUDElement::kTypePicture);

    p->SetBackgroundImage(pFirst);
    EXPECT_EQ(2, pFirst->GetRefCount());
    p->SetBackgroundImage(pFirst);
    EXPECT_EQ(2, pFirst->GetRefCount()) << "the same texture again changes nothing";
    // Replacing the texture gives the old one back, 2 to 1, and takes the new one, 1 to 2.
    p->SetBackgroundImage(pSecond);
    EXPECT_EQ(1, pFirst->GetRefCount());
    EXPECT_EQ(2, pSecond->GetRefCount());
    EXPECT_EQ(pSecond, p->pBackgroundImage);

    // Every counted texture slot is released with the element.
    GFXTexture** aSlots[] = {&p->pImage, &p->pUncheckedIcon, &p->pListItemsBackgroundImage,
                             &p->pListScrollBarArrowTopImage, &p->pListScrollBarForegroundBottomImage};
    // Each slot is filled directly and given its own reference, as a setter would leave it. The
    // pointers lead into the element, so they may not be used once it is destroyed.
    for (GFXTexture** pp : aSlots)
    {
        *pp = pFirst;
        pFirst->AddRef();
    }
    // The test's own reference and five slots make 6. The background slot holds pSecond, so it
    // does not count here.
    EXPECT_EQ(6, pFirst->GetRefCount());
    pTree->DestroyElement(p);
    EXPECT_EQ(1, pFirst->GetRefCount());
    EXPECT_EQ(1, pSecond->GetRefCount());
    pFirst->Release();
    pSecond->Release();
}

TEST_F(HUDElementTest, WaveRecordsAreMadeOnceAndHoldTheirFiveValues)
{
    HUDElement* p = Make(HUDElement::kTypeLabel);
    // The five wave setters have the same signature, which lets one table run the same checks on
    // each setter and on the field it fills.
    typedef bool (HUDElement::*WaveSetter)(uint8, float, float, float, float);
    const struct
    {
        WaveSetter pSet;
        Wave* HUDElement::*pRecord;
    } aWaves[] = {
        {&HUDElement::SetOpacityWaveMod, &HUDElement::pOpacityWave},
        {&HUDElement::SetBackgroundLuminanceWaveMod, &HUDElement::pBackgroundLuminanceWave},
        {&HUDElement::SetForegroundLuminanceWaveMod, &HUDElement::pForegroundLuminanceWave},
        {&HUDElement::SetBorderLuminanceWaveMod, &HUDElement::pBorderLuminanceWave},
        {&HUDElement::SetSizeWaveMod, &HUDElement::pSizeWave},
    };
    // Records seen so far, used to show that no two of the five waves share one.
    std::vector<const Wave*> aSeen;
    for (const auto& w : aWaves)
    {
        ASSERT_TRUE((p->*w.pSet)(Wave::kTypeSine, 1.0f, 2.0f, 3.0f, 4.0f));
        const Wave* pFirst = p->*w.pRecord;
        ASSERT_NE(nullptr, pFirst);
        // The second call changes the type and all four numbers. The numbers differ from one
        // another, so two arguments stored in each other's fields would show.
        ASSERT_TRUE((p->*w.pSet)(Wave::kTypeSquare, 0.5f, 0.25f, 0.125f, 8.0f));
        const Wave* pWave = p->*w.pRecord;
        EXPECT_EQ(pFirst, pWave) << "a second call reuses the record";
        EXPECT_EQ(Wave::kTypeSquare, pWave->iType);
        EXPECT_EQ(0.5f, pWave->fBase);
        EXPECT_EQ(0.25f, pWave->fAmplitude);
        EXPECT_EQ(0.125f, pWave->fPhase);
        EXPECT_EQ(8.0f, pWave->fFrequency);
        for (const Wave* q : aSeen) EXPECT_NE(q, pWave);
        aSeen.push_back(pWave);
    }
}

TEST_F(HUDElementTest, OnlyAChangedSizeMarksTheTextLayoutStale)
{
    HUDElement* p = Make(HUDElement::kTypeLabel);
    p->oTextLayoutCache.bValid = true;
    // A new element is 0 x 0, so this is the size it already has and the layout must stay valid.
    p->SetSize(Vector2(0.0f, 0.0f));
    EXPECT_TRUE(p->oTextLayoutCache.bValid);
    p->SetSize(Vector2(0.5f, 0.25f));
    EXPECT_FALSE(p->oTextLayoutCache.bValid);
    EXPECT_EQ(0.5f, p->vSize.x);
    EXPECT_EQ(0.25f, p->vSize.y);
    p->oTextLayoutCache.bValid = true;
    p->SetSize(Vector2(0.5f, 0.25f));
    EXPECT_TRUE(p->oTextLayoutCache.bValid);
    // Each lambda has a type of its own, so they are wrapped in std::function to go through one
    // loop. Opacity, z order and visibility do not change how the text is laid out, so none of
    // them may cost a new layout.
    for (auto f : {std::function<void()>([&] { p->SetOpacity(0); }), std::function<void()>([&] { p->SetZOrder(3); }),
                   std::function<void()>([&] { p->SetVisible(false); })})
    {
        f();
        EXPECT_TRUE(p->oTextLayoutCache.bValid);
    }
}

TEST_F(HUDElementTest, HidingDeactivatingClearingOrZeroSizingTheFocusedComponentDropsTheFocus)
{
    const struct
    {
        const char* pWhat;
        std::function<void(HUDElement*)> fDo;
        // Whether the focus goes when the call is made on the focused element. Made on the other
        // element, the call must leave the focus alone in each case.
        bool bDrops;
    } aCases[] = {
        {"hide", [](HUDElement* p) { p->SetVisible(false); }, true},
        {"deactivate", [](HUDElement* p) { p->SetActive(false); }, true},
        {"opacity 0", [](HUDElement* p) { p->SetOpacity(0); }, true},
        {"size 0 x 0", [](HUDElement* p) { p->SetSize(Vector2(0.0f, 0.0f)); }, true},
        {"show", [](HUDElement* p) { p->SetVisible(true); }, false},
        {"activate", [](HUDElement* p) { p->SetActive(true); }, false},
        {"opacity 1", [](HUDElement* p) { p->SetOpacity(1); }, false},
        {"size 0 x 0.5", [](HUDElement* p) { p->SetSize(Vector2(0.0f, 0.5f)); }, false},
        {"size 0.5 x 0", [](HUDElement* p) { p->SetSize(Vector2(0.5f, 0.0f)); }, false},
    };
    // The size rows show that both dimensions have to be 0 for the focus to go: 0 x 0.5 and 0.5 x
    // 0 keep it.
    for (const auto& c : aCases)
    {
        HUDElement* pFocused = Make(HUDElement::kTypeEdit);
        HUDElement* pOther = Make(HUDElement::kTypeButton);
        // New elements are 0 x 0; without this the zero-size case would not change anything.
        for (HUDElement* p : {pFocused, pOther}) p->SetSize(Vector2(1.0f, 1.0f));
        ASSERT_TRUE(pTree->SetFocusedElement(pFocused));
        // The other element comes first, while the focus is still in place. After the call on
        // pFocused there may be no focus left to check.
        c.fDo(pOther);
        EXPECT_EQ(pFocused, pTree->GetFocusedElement()) << c.pWhat << " on another component";
        c.fDo(pFocused);
        EXPECT_EQ(c.bDrops ? nullptr : pFocused, pTree->GetFocusedElement()) << c.pWhat;
        pTree->DestroyElement(pFocused);
        pTree->DestroyElement(pOther);
    }
}

TEST_F(HUDElementTest, OriginsPlaceTheRectangleAroundThePosition)
{
    HUDElement* p = Make(HUDElement::kTypeLabel);
    p->iOrigin = HUDElement::kOriginTopLeft;
    // The top-left corner is put at (-1, 1), the parent's own corner. A size of 1 is half of the
    // parent's span of 2, so the centre lies 0.5 to the right and 0.5 down, at (-0.5, 0.5).
    p->vPosition = Vector2(-1.0f, 1.0f);
    p->vSize = Vector2(1.0f, 1.0f);
    const Vector2 vCentre = p->LocalToGlobal(Vector2(0.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(-0.5f, vCentre.x);
    EXPECT_FLOAT_EQ(0.5f, vCentre.y);
    const Vector2 vCorner = p->LocalToGlobal(Vector2(-1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(-1.0f, vCorner.x) << "the top-left corner sits on the parent's";
    EXPECT_FLOAT_EQ(1.0f, vCorner.y);

    // Each origin names the point of the rectangle that the position is.
    const Vector2 aNamed[] = {{0, 0}, {-1, 0}, {1, 0}, {0, 1}, {0, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    p->vPosition = Vector2(0.25f, -0.5f);
    p->vSize = Vector2(0.5f, 0.8f);
    // The origin's number is also the index into aNamed, so the order of that table has to follow
    // the numbering of the origins. Position and size stay fixed, and the named point has to land
    // on (0.25, -0.5) each time.
    for (uint8 o = 0; o < 9; o++)
    {
        p->iOrigin = o;
        const Vector2 v = p->LocalToGlobal(aNamed[o], 1.0f);
        EXPECT_FLOAT_EQ(0.25f, v.x) << (int)o;
        EXPECT_FLOAT_EQ(-0.5f, v.y) << (int)o;
    }
}

TEST_F(HUDElementTest, LocalToGlobalAndBackGivesThePointAgainThroughRandomChains)
{
    // A fixed seed gives the same engine output on each run, so a failing chain number can be
    // found again with the same build.
    std::mt19937 oRandom(94);
    // Sizes start at 0.3 and the aspect at 0.4: near zero the way back would divide by almost
    // nothing, and the error would grow past the tolerance.
    std::uniform_real_distribution<float> oUnit(-1.0f, 1.0f), oSize(0.3f, 2.0f), oAspect(0.4f, 2.5f);
    HUDElement* pRoot = Make(HUDElement::kTypeContainer);
    HUDElement* pMiddle = Make(HUDElement::kTypeContainer);
    HUDElement* pLeaf = Make(HUDElement::kTypeContainer);
    ASSERT_TRUE(pRoot->ContainerAddChild(pMiddle));
    ASSERT_TRUE(pMiddle->ContainerAddChild(pLeaf));
    float fWorst = 0.0f;
    for (int iChain = 0; iChain < 1000; iChain++)
    {
        for (HUDElement* p : {pRoot, pMiddle, pLeaf})
        {
            p->iOrigin = (uint8)(oRandom() % 9);
            p->vPosition = Vector2(oUnit(oRandom), oUnit(oRandom));
            p->vSize = Vector2(oSize(oRandom), oSize(oRandom));
            // Clears the aspect bit, then sets it again for about half of the draws, and leaves
            // the other flags as they were. The three elements draw separately, so chains that mix
            // both settings occur.
            p->iFlags = (p->iFlags & ~(uint32)HUDElement::kFlagAspectInvariant) |
                        ((oRandom() & 1) ? HUDElement::kFlagAspectInvariant : 0u);
        }
        const float fAspect = oAspect(oRandom);
        const Vector2 vLocal(oUnit(oRandom), oUnit(oRandom));
        const Vector2 vGlobal = pLeaf->LocalToGlobal(vLocal, fAspect);
        // GlobalToLocal also hands back the element's aspect factor through this variable, and it
        // has to agree with what GetAspectFactor gives for the leaf.
        float fFactor = 1.0f;
        const Vector2 vBack = pLeaf->GlobalToLocal(vGlobal, fAspect, fFactor);
        fWorst = std::max(fWorst, std::max(std::fabs(vBack.x - vLocal.x), std::fabs(vBack.y - vLocal.y)));
        ASSERT_NEAR(vLocal.x, vBack.x, 1e-5f) << "chain " << iChain;
        ASSERT_NEAR(vLocal.y, vBack.y, 1e-5f) << "chain " << iChain;
        EXPECT_FLOAT_EQ(pLeaf->GetAspectFactor(fAspect), fFactor) << "chain " << iChain;
    }
    // Puts the largest error of all 1000 chains into the test report, which shows how much of the
    // 1e-5 tolerance is used.
    RecordProperty("worst_error", std::to_string(fWorst));
}

TEST_F(HUDElementTest, AspectInvariantWidthsAreMeasuredInTheHeightsUnits)
{
    // A square child of a square container stays square on a wide screen:
    // 0.6 is the height over the width of an 800 x 480 viewport.
    const float fAspect = 0.6f;
    HUDElement* pBox = Make(HUDElement::kTypeContainer);
    pBox->iFlags |= HUDElement::kFlagAspectInvariant;
    pBox->vSize = Vector2(1.0f, 1.0f);
    HUDElement* pSquare = Make(HUDElement::kTypeLabel);
    pSquare->iFlags |= HUDElement::kFlagAspectInvariant;
    pSquare->vSize = Vector2(0.5f, 0.5f);
    ASSERT_TRUE(pBox->ContainerAddChild(pSquare));
    // The square spans 0.5 * 0.5 = 0.25 in height and 0.25 * 0.6 = 0.15 in width. Times 480 and
    // 800 both give 120. The view is 2 units across, so these are twice the real pixels, which
    // does not matter for the comparison.
    const Vector2 vWidth = Span(pSquare, Vector2(-1, 0), Vector2(1, 0), fAspect);
    const Vector2 vHeight = Span(pSquare, Vector2(0, -1), Vector2(0, 1), fAspect);
    EXPECT_NEAR(vWidth.x * 800.0f, vHeight.y * 480.0f, 1e-4f) << "as many pixels wide as high";
    EXPECT_FLOAT_EQ(1.0f / 0.6f, pBox->GetAspectFactor(fAspect));

    // Without the flag the width is a fraction of the parent's width.
    pSquare->iFlags &= ~(uint32)HUDElement::kFlagAspectInvariant;
    // The box is 0.6 wide on screen, so half of it is 0.3, and the child's 0.5 of that is 0.15. It
    // equals the width with the flag because the box itself is square on screen.
    EXPECT_FLOAT_EQ(0.5f * 0.6f * 0.5f, Span(pSquare, Vector2(-1, 0), Vector2(1, 0), fAspect).x);

    // A zero-sized element maps every point to its centre, never to
    // infinities: the renderer rounds what comes out.
    pBox->vSize = Vector2(0.0f, 0.0f);
    // The way back from global to local passes through the zero-sized parent and would divide by
    // its size.
    const Vector2 v = pSquare->GlobalToLocal(Vector2(0.5f, 0.5f), fAspect);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    EXPECT_EQ(0.0f, pBox->GetAspectFactor(fAspect));
}

TEST_F(HUDElementTest, MatchingPutsThePositionOnTheOthersPointInItsOwnParentsSpace)
{
    // This element and the other one sit in different containers.
    HUDElement* pHere = Make(HUDElement::kTypeContainer);
    // The two containers differ in position, size, origin and aspect flag, so a step left out of
    // the conversion between them cannot cancel out.
    pHere->vPosition = Vector2(0.3f, -0.2f);
    pHere->vSize = Vector2(1.2f, 0.8f);
    pHere->iOrigin = HUDElement::kOriginBottomLeft;
    HUDElement* pThere = Make(HUDElement::kTypeContainer);
    pThere->vPosition = Vector2(-0.4f, 0.5f);
    pThere->vSize = Vector2(0.9f, 1.1f);
    pThere->iFlags |= HUDElement::kFlagAspectInvariant;
    HUDElement* pOther = Make(HUDElement::kTypeLabel);
    pOther->vPosition = Vector2(0.2f, 0.1f);
    pOther->vSize = Vector2(0.6f, 0.4f);
    pOther->iOrigin = HUDElement::kOriginRight;
    HUDElement* p = Make(HUDElement::kTypeLabel);
    p->vSize = Vector2(0.3f, 0.7f);
    ASSERT_TRUE(pThere->ContainerAddChild(pOther));
    ASSERT_TRUE(pHere->ContainerAddChild(p));
    // The matching calls take no aspect ratio, so the expected points are worked out with the
    // tree's own.
    const float fAspect = pTree->GetInverseAspectRatio();

    typedef void (HUDElement::*Match)(const HUDElement*);
    const struct
    {
        Match pMatch;
        // The point in pOther's local coordinates that the call aims at, such as (-1, 1) for the
        // top-left corner.
        Vector2 vPoint;
        uint8 iOrigin; // the origin whose point then meets the other's
    } aCases[] = {
        {&HUDElement::MatchElementScreenSpaceCenter, {0, 0}, HUDElement::kOriginCenter},
        {&HUDElement::MatchElementScreenSpaceBottomLeftCorner, {-1, -1}, HUDElement::kOriginBottomLeft},
        {&HUDElement::MatchElementScreenSpaceTopLeftCorner, {-1, 1}, HUDElement::kOriginTopLeft},
        {&HUDElement::MatchElementScreenSpaceBottomRightCorner, {1, -1}, HUDElement::kOriginBottomRight},
        {&HUDElement::MatchElementScreenSpaceTopRightCorner, {1, 1}, HUDElement::kOriginTopRight},
    };
    for (const auto& c : aCases)
    {
        p->iOrigin = c.iOrigin;
        // Moves the element away first, so that the position left by the previous case cannot pass
        // for this one's result.
        p->vPosition = Vector2(0.9f, 0.9f);
        (p->*c.pMatch)(pOther);
        const Vector2 vTarget = pOther->LocalToGlobal(c.vPoint, fAspect);
        // vPosition is measured in the parent's space, so the other element's point goes out to
        // the screen and then back in through pHere, not through p.
        const Vector2 vInParent = pHere->GlobalToLocal(vTarget, fAspect);
        EXPECT_NEAR(vInParent.x, p->vPosition.x, 1e-5f) << (int)c.iOrigin;
        EXPECT_NEAR(vInParent.y, p->vPosition.y, 1e-5f) << (int)c.iOrigin;
        // With the origin on the same corner as the match, p's own corner has to lie on the
        // target. With another origin only the position would, and the corners would be apart.
        const Vector2 vMine = p->LocalToGlobal(c.vPoint, fAspect);
        EXPECT_NEAR(vTarget.x, vMine.x, 1e-5f) << "the points meet, origin " << (int)c.iOrigin;
        EXPECT_NEAR(vTarget.y, vMine.y, 1e-5f) << "the points meet, origin " << (int)c.iOrigin;
    }

    // Width and height: the other's on-screen size, one dimension at a time.
    p->MatchElementScreenSpaceWidth(pOther);
    EXPECT_FLOAT_EQ(0.7f, p->vSize.y);
    p->MatchElementScreenSpaceHeight(pOther);
    // Opposite corners give the width and the height in one vector, so both matches are checked
    // together.
    const Vector2 vOther = Span(pOther, Vector2(-1, -1), Vector2(1, 1), fAspect);
    const Vector2 vMine = Span(p, Vector2(-1, -1), Vector2(1, 1), fAspect);
    EXPECT_NEAR(vOther.x, vMine.x, 1e-5f);
    EXPECT_NEAR(vOther.y, vMine.y, 1e-5f);

    // Null, a destroyed element or another tree's are ignored.
    HUDTree* pOtherTree = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pOtherTree, true, 0));
    HUDElement* pForeign = pOtherTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    // A size unlike p's, so that matching the foreign element by mistake would show in vSize.
    pForeign->vSize = Vector2(2.0f, 2.0f);
    HUDElement* pGone = Make(HUDElement::kTypeLabel);
    // pGone no longer points to a live element. The calls below have to find that the tree does
    // not hold it before they read anything through it.
    pTree->DestroyElement(pGone);
    const Vector2 vPosition = p->vPosition, vSize = p->vSize;
    for (const HUDElement* q : {(const HUDElement*)nullptr, (const HUDElement*)pForeign, (const HUDElement*)pGone})
    {
        p->MatchElementScreenSpaceTopRightCorner(q);
        p->MatchElementScreenSpaceCenter(q);
        p->MatchElementScreenSpaceWidth(q);
        p->MatchElementScreenSpaceHeight(q);
        EXPECT_EQ(vPosition.x, p->vPosition.x);
        EXPECT_EQ(vPosition.y, p->vPosition.y);
        EXPECT_EQ(vSize.x, p->vSize.x);
        EXPECT_EQ(vSize.y, p->vSize.y);
    }
    pOtherTree->Release();
}

TEST_F(HUDElementTest, ChildrenMoveBetweenContainersAndBecomeRootsWhenRemoved)
{
    HUDElement* pFirst = Make(HUDElement::kTypeContainer, "first");
    HUDElement* pSecond = Make(HUDElement::kTypeContainer, "second");
    HUDElement* pChild = Make(HUDElement::kTypeButton, "child");
    HUDElement* pLabel = Make(HUDElement::kTypeLabel, "label");
    // Above the default of 127, so among the roots this element sorts behind the others although
    // it was made before the label.
    pChild->iZOrder = 200;

    ASSERT_TRUE(pFirst->ContainerAddChild(pChild));
    EXPECT_EQ(pFirst, pChild->pParent);
    // The three roots have the same z order and stand in the order they were made; the child has
    // left the root list.
    EXPECT_EQ((std::vector<std::string>{"first", "second", "label"}), Tags(pTree->GetTopLevelElements()));
    EXPECT_TRUE(pFirst->ContainerAddChild(pChild)) << "the same parent again changes nothing";
    EXPECT_EQ(1u, pFirst->aChildren.GetCount());

    // Adding to another container moves the child by itself: it leaves the first one's list
    // without a ContainerRemoveChild call before.
    ASSERT_TRUE(pSecond->ContainerAddChild(pChild));
    EXPECT_EQ(0u, pFirst->aChildren.GetCount());
    EXPECT_EQ(std::vector<std::string>{"child"}, Tags(pSecond->aChildren));
    EXPECT_EQ(pSecond, pChild->pParent);
    EXPECT_EQ((std::vector<std::string>{"first", "second", "label"}), Tags(pTree->GetTopLevelElements()));

    // pFirst is no longer the parent, so the call is refused and the child stays where it is.
    EXPECT_FALSE(pFirst->ContainerRemoveChild(pChild));
    ASSERT_TRUE(pSecond->ContainerRemoveChild(pChild));
    EXPECT_EQ(nullptr, pChild->pParent);
    // The child comes last, because its z order of 200 puts it behind the roots at 127.
    EXPECT_EQ((std::vector<std::string>{"first", "second", "label", "child"}), Tags(pTree->GetTopLevelElements()))
        << "a root again, in its z place";
    EXPECT_FALSE(pSecond->ContainerRemoveChild(pChild));

    // Only containers take children; nothing changes otherwise.
    LogCapture oLog;
    EXPECT_FALSE(pLabel->ContainerAddChild(pChild));
    EXPECT_TRUE(oLog.Has('W', "Trying to add a child to an element that is not a container"));
    EXPECT_FALSE(pLabel->ContainerRemoveChild(pChild));
    EXPECT_FALSE(pFirst->ContainerAddChild(nullptr));
    EXPECT_EQ(nullptr, pChild->pParent);

    // A destroyed child leaves its container.
    ASSERT_TRUE(pFirst->ContainerAddChild(pChild));
    // Destroying the child has to take it out of the container's list as well, or the list would
    // keep a pointer to an element that is gone.
    pTree->DestroyElement(pChild);
    EXPECT_EQ(0u, pFirst->aChildren.GetCount());
    EXPECT_TRUE(pTree->CheckValidity());
}

TEST_F(HUDElementTest, AContainerIsNeverTakenUnderItselfNorAnotherTreesChildAdded)
{
    HUDElement* pTop = Make(HUDElement::kTypeContainer, "top");
    HUDElement* pMiddle = Make(HUDElement::kTypeContainer, "middle");
    HUDElement* pBottom = Make(HUDElement::kTypeContainer, "bottom");
    ASSERT_TRUE(pTop->ContainerAddChild(pMiddle));
    ASSERT_TRUE(pMiddle->ContainerAddChild(pBottom));

    HUDTree* pOtherTree = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pOtherTree, true, 0));
    HUDElement* pForeign = pOtherTree->CreateElement(HUDElement::kTypeLabel, "foreign");
    HUDElement* pGone = Make(HUDElement::kTypeLabel);
    // The pointer stays in the refusal table after its element is destroyed, so ContainerAddChild
    // has to look it up in the tree before it follows it.
    pTree->DestroyElement(pGone);

    const struct
    {
        HUDElement* pContainer;
        HUDElement* pChild;
        const char* pWarning;
    } aRefusals[] = {
        {pBottom, pTop, "Trying to add an element to itself or to one of its children"},
        {pBottom, pMiddle, "Trying to add an element to itself or to one of its children"},
        {pTop, pTop, "Trying to add an element to itself or to one of its children"},
        {pBottom, pForeign, "Trying to add a child that belongs to another HUD"},
        {pTop, pGone, "Trying to add a child that belongs to another HUD"},
    };
    for (const auto& r : aRefusals)
    {
        // A new capture for each round, so the list compared below holds the warnings of this call
        // alone and has to be exactly the one expected.
        LogCapture oLog;
        EXPECT_FALSE(r.pContainer->ContainerAddChild(r.pChild)) << r.pWarning;
        EXPECT_EQ(std::vector<std::string>{r.pWarning}, oLog.Texts('W'));
        // A refusal may not leave half a change behind: the parent links, the empty child list and
        // the root list are all as they were before the call.
        EXPECT_EQ(nullptr, pTop->pParent);
        EXPECT_EQ(pTop, pMiddle->pParent);
        EXPECT_EQ(pMiddle, pBottom->pParent);
        EXPECT_EQ(0u, pBottom->aChildren.GetCount());
        EXPECT_EQ(std::vector<std::string>{"top"}, Tags(pTree->GetTopLevelElements()));
    }
    EXPECT_EQ(nullptr, pForeign->pParent);
    // The refused element is still a root of its own tree, so it was not taken out of there before
    // the check failed.
    EXPECT_EQ(1u, pOtherTree->GetTopLevelElements().GetCount());
    EXPECT_TRUE(pTree->CheckValidity());

    // The geometry of the kept chain still ends.
    const Vector2 v = pBottom->LocalToGlobal(Vector2(1, 1), 1.0f);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    pOtherTree->Release();
}

} // namespace
