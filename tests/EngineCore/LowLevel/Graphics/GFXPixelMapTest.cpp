// Pixel maps on their CPU pixels: blend modes, points, lines, brushes,
// rectangles, filters, brushes from the map, the bounds every write keeps,
// and the resource file. What reaches a texture is tested in the offscreen
// context (GFXPixelMapGLTest).
#include "GFXPixelMapTestSupport.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageTestSupport.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace QelTest;
using Torvane::EngineCore::GFXPixelMapTestAccess;
using Torvane::EngineCore::String;

namespace
{

typedef std::set<std::pair<int, int>> Points;

// The pixels that differ from the background.
Points Painted(const GFXPixelMap& o, const GFXColor& cBackground)
{
    Points a;
    for (uint16 y = 0; y < o.GetHeight(); y++)
        for (uint16 x = 0; x < o.GetWidth(); x++)
            if (o.GetPixel(x, y) != cBackground) a.insert({x, y});
    return a;
}

class PixelMapDrawTest : public ::testing::Test
{
protected:
    void Size(uint16 w, uint16 h, const GFXColor& cBackground = RGBA(0, 0, 0, 255))
    {
        GFXPixelMapTestAccess::SizeAndLock(*m, w, h);
        m.Fill(cBackground);
    }
    PixelMapHolder m;
};

TEST_F(PixelMapDrawTest, NewMapRefusesLockAndDrawsNothing)
{
    EXPECT_EQ(m->GetWidth(), 0);
    EXPECT_FALSE(m->Lock());
    m->SetPixel(0, 0, RGBA(1, 2, 3, 4));
    m->DrawPoint(0, 0);
    m->DrawLine(0, 0, 5, 5);
    m->DrawRectangle(0, 0, 5, 5);
    m->ApplyFilterSharpen();
    EXPECT_EQ(m->GetPixels().GetCount(), 0u);
    Torvane::EngineCore::Buffer o;
    EXPECT_FALSE(m->EncodeToTGA(o));
    EXPECT_FALSE(m->EncodeToJPG(o));
    EXPECT_FALSE(m->SaveToTexture(String("Shot")));
}

TEST_F(PixelMapDrawTest, BlendModesOverBlue)
{
    struct Case
    {
        uint8 iMode;
        GFXColor cExpected;
    };
    const Case aCases[] = {
        {0, RGBA(128, 0, 127, 255)}, {4, RGBA(128, 0, 127, 255)}, {5, RGBA(128, 0, 127, 127)},
        {1, RGBA(255, 0, 0, 128)},   {2, RGBA(0, 0, 0, 128)},     {3, RGBA(255, 0, 255, 255)},
        {7, RGBA(0, 0, 255, 255)},   {6, RGBA(0, 0, 255, 255)},
    };
    for (const Case& o : aCases)
    {
        Size(2, 2, RGBA(0, 0, 255, 255));
        m->iBlendMode = o.iMode;
        m->cPenColor = RGBA(255, 0, 0, 128);
        // A line from a point to itself writes through the blend mode...
        m->DrawLine(0, 0, 0, 0);
        EXPECT_EQ(m->GetPixel(0, 0), o.cExpected) << "mode " << (int)o.iMode;
        // ...a solid point replaces the pixel whatever the mode.
        m->DrawPoint(1, 1);
        EXPECT_EQ(m->GetPixel(1, 1), RGBA(255, 0, 0, 128)) << "mode " << (int)o.iMode;
    }
    // Alpha 0 leaves the pixel, alpha 255 takes red, green and blue.
    Size(1, 1, RGBA(10, 20, 30, 40));
    m->cPenColor = RGBA(200, 200, 200, 0);
    m->DrawLine(0, 0, 0, 0);
    EXPECT_EQ(m->GetPixel(0, 0), RGBA(10, 20, 30, 40));
    m->iBlendMode = 5;
    m->cPenColor = RGBA(200, 201, 202, 255);
    m->DrawLine(0, 0, 0, 0);
    EXPECT_EQ(m->GetPixel(0, 0), RGBA(200, 201, 202, 0));
}

TEST_F(PixelMapDrawTest, PointsClampAndGrowTheChangedArea)
{
    Size(64, 64);
    m->cPenColor = RGBA(255, 255, 255, 255);
    m->DrawPoint(1000, 1000);
    EXPECT_EQ(Painted(*m, RGBA(0, 0, 0, 255)), (Points{{63, 63}}));
    uint16 x0, y0, x1, y1;
    m->GetDirtyRect(x0, y0, x1, y1);
    // Filled through SetPixel beforehand: the whole map is dirty already.
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 64);

    GFXPixelMapTestAccess::SizeAndLock(*m, 8, 8);
    m->SetPixel(3, 2, RGBA(1, 2, 3, 4));
    m->GetDirtyRect(x0, y0, x1, y1);
    EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{3, 2, 4, 3}));
    // The bytes in memory read red, green, blue, alpha.
    const uint8* p = reinterpret_cast<const uint8*>(&m->GetPixels()[3 + 2 * 8]);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(PixelMapDrawTest, SetPixelOutsideTheMapIsIgnored)
{
    Size(4, 4);
    m->SetPixel(4, 0, RGBA(255, 0, 0, 255));
    m->SetPixel(0, 4, RGBA(255, 0, 0, 255));
    m->SetPixel(65535, 65535, RGBA(255, 0, 0, 255));
    EXPECT_TRUE(Painted(*m, RGBA(0, 0, 0, 255)).empty());
    // Unlocked, nothing is written either.
    GFXPixelMapTestAccess::Unlock(*m);
    m->SetPixel(1, 1, RGBA(255, 0, 0, 255));
    m->DrawPoint(1, 1);
    EXPECT_TRUE(Painted(*m, RGBA(0, 0, 0, 255)).empty());
}

TEST_F(PixelMapDrawTest, BresenhamLines)
{
    struct Case
    {
        uint16 x0, y0, x1, y1;
        Points aExpected;
    };
    const Case aCases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        // Endpoints beyond the map are clamped to its last column and row.
        {0, 0, 100, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
    };
    for (const Case& o : aCases)
    {
        Size(8, 8);
        m->cPenColor = RGBA(255, 255, 255, 255);
        m->DrawLine(o.x0, o.y0, o.x1, o.y1);
        EXPECT_EQ(Painted(*m, RGBA(0, 0, 0, 255)), o.aExpected) << o.x0 << "," << o.y0 << " " << o.x1 << "," << o.y1;
    }
    // Pen mode 0 draws no line.
    Size(8, 8);
    m->iPenMode = 0;
    m->DrawLine(0, 0, 7, 7);
    m->DrawPoint(3, 3);
    EXPECT_TRUE(Painted(*m, RGBA(0, 0, 0, 255)).empty());
}

TEST_F(PixelMapDrawTest, BrushStampsAreClipped)
{
    Size(64, 64);
    GFXPixelMap::Brush* pBrush = m->CreateEmptyBrush(String("b"), 3, 3);
    ASSERT_NE(pBrush, nullptr);
    for (uint32 i = 0; i < 9; i++) pBrush->aPixels[i] = GFXColor(0x000000FFu | (i + 1) << 24); // bytes i+1, 0, 0, 255
    m->SetBrushOrigin(String("b"), 1, 1);
    m->iPenMode = 2;
    m->sPenBrushName = String("b");

    // At (0, 0): map pixels (0, 0) to (1, 1) from brush pixels (1, 1) to (2, 2).
    m->DrawPoint(0, 0);
    EXPECT_EQ(Painted(*m, RGBA(0, 0, 0, 255)), (Points{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(m->GetPixel(0, 0).GetRed(), 1 + 4);
    EXPECT_EQ(m->GetPixel(1, 1).GetRed(), 1 + 8);

    // At (100, 0): column 63, rows 0 and 1, from the brush's first column.
    Size(64, 64);
    m->DrawPoint(100, 0);
    EXPECT_EQ(Painted(*m, RGBA(0, 0, 0, 255)), (Points{{63, 0}, {63, 1}}));
    EXPECT_EQ(m->GetPixel(63, 0).GetRed(), 1 + 3);
    EXPECT_EQ(m->GetPixel(63, 1).GetRed(), 1 + 6);

    // A tinted pen multiplies the brush pixels.
    Size(64, 64);
    m->cPenColor = RGBA(0, 255, 255, 255);
    m->DrawPoint(10, 10);
    EXPECT_TRUE(Painted(*m, RGBA(0, 0, 0, 255)).empty());

    // A missing or removed brush draws nothing.
    m->cPenColor = RGBA(255, 255, 255, 255);
    m->DestroyBrush(String("b"));
    EXPECT_EQ(m->GetBrush(String("b")), nullptr);
    m->DrawPoint(10, 10);
    m->DrawLine(0, 0, 10, 10);
    EXPECT_TRUE(Painted(*m, RGBA(0, 0, 0, 255)).empty());
}

TEST_F(PixelMapDrawTest, EmptyBrushesDrawNothing)
{
    Size(8, 8);
    ASSERT_NE(m->CreateEmptyBrush(String("flat"), 0, 3), nullptr);
    ASSERT_NE(m->CreateEmptyBrush(String("thin"), 3, 0), nullptr);
    m->SetBrushOrigin(String("flat"), 5, 5);
    EXPECT_EQ(m->GetBrush(String("flat"))->iOriginX, 0);
    m->iPenMode = 2;
    m->iFillMode = 2;
    for (const char* p : {"flat", "thin"})
    {
        m->sPenBrushName = String(p);
        m->sFillBrushName = String(p);
        m->DrawPoint(65535, 65535);
        m->DrawLine(0, 0, 7, 7);
        m->DrawRectangle(0, 0, 7, 7);
    }
    EXPECT_TRUE(Painted(*m, RGBA(0, 0, 0, 255)).empty());
}

TEST_F(PixelMapDrawTest, RectanglesNormaliseAndBlendSharedPixelsPerPass)
{
    PixelMapHolder o;
    GFXPixelMapTestAccess::SizeAndLock(*o, 8, 8);
    o.Fill(RGBA(0, 0, 0, 255));
    Size(8, 8);
    for (GFXPixelMap* p : {m.Get(), o.Get()})
    {
        p->cPenColor = RGBA(255, 255, 255, 128);
        p->iFillMode = 1;
        p->cFillColor = RGBA(0, 255, 0, 255);
    }
    m->DrawRectangle(5, 5, 2, 2);
    o->DrawRectangle(2, 2, 5, 5);
    for (uint16 y = 0; y < 8; y++)
        for (uint16 x = 0; x < 8; x++) EXPECT_EQ(m->GetPixel(x, y), o->GetPixel(x, y)) << x << "," << y;

    // Over the green fill: an edge pixel is blended once, a corner twice.
    const GFXColor cOnce = RGBA(128, 255, 128, 255);
    const GFXColor cTwice = RGBA(191, 255, 191, 255);
    EXPECT_EQ(m->GetPixel(3, 2), cOnce);
    EXPECT_EQ(m->GetPixel(2, 3), cOnce);
    EXPECT_EQ(m->GetPixel(2, 2), cTwice);
    EXPECT_EQ(m->GetPixel(5, 5), cTwice);
    EXPECT_EQ(m->GetPixel(3, 3), RGBA(0, 255, 0, 255));
    EXPECT_EQ(m->GetPixel(6, 6), RGBA(0, 0, 0, 255));

    // Corners beyond the map are clamped.
    Size(8, 8);
    m->iPenMode = 0;
    m->iFillMode = 1;
    m->DrawRectangle(6, 6, 300, 300);
    EXPECT_EQ(Painted(*m, RGBA(0, 0, 0, 255)), (Points{{6, 6}, {7, 6}, {6, 7}, {7, 7}}));
}

TEST_F(PixelMapDrawTest, BrushFillTilesFromMapOrigin)
{
    Size(8, 2);
    GFXPixelMap::Brush* pBrush = m->CreateEmptyBrush(String("tile"), 2, 2);
    ASSERT_NE(pBrush, nullptr);
    for (uint32 i = 0; i < 4; i++) pBrush->aPixels[i] = GFXColor(0xFF000000u | (10 * (i + 1)) << 8); // red 10(i+1)
    // In pixel byte order the word above has red in its low byte.
    m->iPenMode = 0;
    m->iFillMode = 2;
    m->sFillBrushName = String("tile");
    m->iBlendMode = 1;
    m->DrawRectangle(1, 0, 3, 0);
    std::vector<int> aGreen;
    for (uint16 x = 1; x <= 3; x++) aGreen.push_back(m->GetPixel(x, 0).GetGreen());
    // Brush columns 1, 0, 1 of brush row 0.
    EXPECT_EQ(aGreen, (std::vector<int>{20, 10, 20}));
}

TEST_F(PixelMapDrawTest, Filters)
{
    // A Laplacian of a uniform map is zero everywhere, alpha included.
    Size(5, 4, RGBA(90, 30, 200, 255));
    m->ApplyFilterLaplace();
    EXPECT_EQ(Painted(*m, RGBA(0, 0, 0, 0)), Points());

    // A kernel that only keeps the centre leaves the map, and so does a box
    // of radius 0.
    Size(5, 4);
    for (uint16 y = 0; y < 4; y++)
        for (uint16 x = 0; x < 5; x++) m->SetPixel(x, y, RGBA((uint8)(x * 50), (uint8)(y * 60), 7, 255));
    std::vector<uint32> aBefore;
    for (uint32 i = 0; i < m->GetPixels().GetCount(); i++) aBefore.push_back(m->GetPixels()[i].iRGBA);
    const float aIdentity[9] = {0, 0, 0, 0, 1.0f, 0, 0, 0, 0};
    m->ApplyCustomKernel(1, aIdentity);
    m->ApplyFilterBox(0);
    for (uint32 i = 0; i < m->GetPixels().GetCount(); i++) EXPECT_EQ(m->GetPixels()[i].iRGBA, aBefore[i]) << i;

    // A box of radius 1 averages, with the edges repeated.
    Size(3, 1, RGBA(0, 0, 0, 255));
    m->SetPixel(1, 0, RGBA(90, 0, 0, 255));
    m->ApplyFilterBox(1);
    EXPECT_EQ(m->GetPixel(0, 0).GetRed(), 30); // 3 of 9 samples at 90
    EXPECT_EQ(m->GetPixel(0, 0).GetAlpha(), 255);

    // Filters leave the changed area alone.
    GFXPixelMapTestAccess::SizeAndLock(*m, 4, 4);
    m->ApplyFilterSharpen();
    uint16 x0, y0, x1, y1;
    m->GetDirtyRect(x0, y0, x1, y1);
    EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{4, 4, 0, 0}));

    // Weights no drawing path expects clamp to a byte.
    const float aWild[1] = {std::numeric_limits<float>::quiet_NaN()};
    m->ApplyCustomKernel(0, aWild);
    EXPECT_EQ(m->GetPixel(0, 0), RGBA(0, 0, 0, 0));
}

// A box wider than the map gives what the box of the map's larger side less
// one gives, the kernel of (2r + 1)^2 equal weights: from every pixel that
// window already reaches past each edge, however large the radius a script
// passes (bench_texture times a box of radius 65,535 on the 7 x 5 map).
TEST_F(PixelMapDrawTest, ABoxWiderThanTheMapIsTheBoxThatJustCoversIt)
{
    const auto Paint = [&](uint16 w, uint16 h) {
        Size(w, h);
        for (uint16 y = 0; y < h; y++)
            for (uint16 x = 0; x < w; x++)
                m->SetPixel(x, y, RGBA((uint8)(x * 37 + y * 11), (uint8)(255 - x * y * 9), (uint8)(y * 50), 255));
    };
    const auto Bytes = [&] {
        const uint8* p = reinterpret_cast<const uint8*>(m->GetPixels().GetItems());
        return std::vector<uint8>(p, p + m->GetPixels().GetCount() * 4);
    };
    struct Case
    {
        uint16 w, h, iRadius, iCovering;
    };
    for (const Case& c : {Case{7, 5, 4464, 6}, Case{7, 5, 65535, 6}, Case{7, 5, 6, 6}, Case{3, 9, 9, 8},
                          Case{1, 1, 300, 1}})
    {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", radius " + std::to_string(c.iRadius));
        Paint(c.w, c.h);
        const uint32 iSide = 2u * c.iCovering + 1;
        const std::vector<float> aWeights(iSide * iSide, 1.0f / (float)(iSide * iSide));
        m->ApplyCustomKernel(c.iCovering, aWeights.data());
        const std::vector<uint8> aExpected = Bytes();
        Paint(c.w, c.h);
        m->ApplyFilterBox(c.iRadius);
        EXPECT_TRUE(Bytes() == aExpected);
    }
}

TEST_F(PixelMapDrawTest, BrushFromRectangle)
{
    Size(8, 8);
    for (uint16 y = 0; y < 8; y++)
        for (uint16 x = 0; x < 8; x++) m->SetPixel(x, y, RGBA((uint8)x, (uint8)y, 0, 255));
    GFXPixelMapTestAccess::Unlock(*m);
    // No lock is needed.
    ASSERT_TRUE(m->CreateBrushFromRectangle(String("cut"), 10, 10, 5, 5));
    const GFXPixelMap::Brush* p = m->GetBrush(String("cut"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->iWidth, 3);
    EXPECT_EQ(p->iHeight, 3);
    // Brush pixel (0, 0) is map pixel (5, 5): bytes 5, 5, 0, 255.
    EXPECT_EQ(p->aPixels[0].iRGBA, 0xFF000505u);
    EXPECT_EQ(p->aPixels[8].iRGBA, 0xFF000707u);
    m->SetBrushOrigin(String("cut"), 100, 100);
    EXPECT_EQ(p->iOriginX, 2);
    EXPECT_EQ(p->iOriginY, 2);

    EXPECT_FALSE(m->CreateBrushFromRectangle(String(), 0, 0, 1, 1));
    PixelMapHolder o;
    EXPECT_FALSE(o->CreateBrushFromRectangle(String("cut"), 0, 0, 1, 1));
    EXPECT_EQ(m->GetBrushCount(), 1u);
}

TEST_F(PixelMapDrawTest, SetPixelsCopiesBlocksIntoTheCorner)
{
    Size(4, 3);
    std::vector<GFXColor> aBlock;
    for (uint32 i = 0; i < 6 * 2; i++) aBlock.push_back(GFXColor(0xFF000000u | i)); // red i
    m->SetPixels(aBlock.data(), 6, 2);
    EXPECT_EQ(m->GetPixel(0, 0).GetRed(), 0);
    EXPECT_EQ(m->GetPixel(3, 0).GetRed(), 3);
    EXPECT_EQ(m->GetPixel(0, 1).GetRed(), 6);
    EXPECT_EQ(m->GetPixel(3, 1).GetRed(), 9);
    EXPECT_EQ(m->GetPixel(0, 2), RGBA(0, 0, 0, 255));
    uint16 x0, y0, x1, y1;
    m->GetDirtyRect(x0, y0, x1, y1);
    EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{0, 0, 4, 2}));
}

// Without a texture behind it, Resize fails and the map stays whole.
TEST_F(PixelMapDrawTest, FailedResizeKeepsTheMap)
{
    Size(4, 4, RGBA(9, 8, 7, 6));
    EXPECT_FALSE(m->Resize(16, 16));
    EXPECT_EQ(m->GetWidth(), 4);
    EXPECT_EQ(m->GetHeight(), 4);
    ASSERT_EQ(m->GetPixels().GetCount(), 16u);
    EXPECT_EQ(m->GetPixel(3, 3), RGBA(9, 8, 7, 6));
}

//------------------------------------------------------------------------------
// The resource file
//------------------------------------------------------------------------------
class PixelMapFileTest : public ResourceKernelTest
{
protected:
    void SetUp() override
    {
        ResourceKernelTest::SetUp();
        // The factory's own pixel maps, not the resource tests' stand-in.
        Torvane::EngineCore::ResourceFactoryTestAccess::SetCreateFunction(
            *Factory(), Resource::kTypePixelMap, [] {
                GFXPixelMap* p = nullptr;
                return GFXPixelMap::Create(&p) ? static_cast<Resource*>(p) : nullptr;
            });
    }
};

TEST_F(PixelMapFileTest, SavesAndLoadsItsSizeAndStoredWord)
{
    oTree.MakeFolder("Resources/PixelMaps");
    GFXPixelMap* p =
        static_cast<GFXPixelMap*>(Factory()->CreatePersistantResource(Resource::kTypePixelMap, String("Canvas")));
    ASSERT_NE(p, nullptr);
    p->iStoredWord = 0xA1B2C3D4u;
    GFXPixelMapTestAccess::SizeAndLock(*p, 300, 20);
    ASSERT_TRUE(p->Save());
    const std::string sBytes = oTree.Read("Resources/PixelMaps/Canvas.pmp");
    EXPECT_EQ(sBytes, std::string("\x03\x00\x00\x00NcX\x01\xD4\xC3\xB2\xA1\x2C\x01\x14\x00", 16));
    p->Release();

    // The size read stays in the map even without a texture to hold it, so
    // that saving again keeps the file; nothing can be locked.
    GFXPixelMap* q = static_cast<GFXPixelMap*>(Factory()->GetResource(Resource::kTypePixelMap, String("Canvas")));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->iStoredWord, 0xA1B2C3D4u);
    EXPECT_EQ(q->GetWidth(), 300);
    EXPECT_EQ(q->GetHeight(), 20);
    EXPECT_FALSE(q->Lock());
    EXPECT_FALSE(q->CreateBrushFromRectangle(String("b"), 0, 0, 10, 10));
    q->Release();

    // A file of a newer version is refused.
    oTree.Write("Resources/PixelMaps/Newer.pmp", std::string("\x03\x00\x00\x00NcX\x02", 8) + std::string(8, '\0'));
    EXPECT_EQ(Factory()->GetResource(Resource::kTypePixelMap, String("Newer")), nullptr);
}

} // namespace

//------------------------------------------------------------------------------
// Encoding, the cache and brushes from image files
//------------------------------------------------------------------------------
namespace
{

class PixelMapEncodeTest : public PixelMapFileTest
{
protected:
    void SetUp() override
    {
        PixelMapFileTest::SetUp();
        Kernel::GetInstance()->SetCacheCreateFileCallback(Keep, this);
        m.Renew();
        ASSERT_NE(m->GetTexture(), nullptr);
    }
    void TearDown() override
    {
        Kernel::GetInstance()->SetCacheCreateFileCallback(nullptr, nullptr);
        m.Renew();
        PixelMapFileTest::TearDown();
    }
    static bool Keep(const String& sName, const Torvane::EngineCore::Buffer& o, void* p)
    {
        PixelMapEncodeTest* pThis = static_cast<PixelMapEncodeTest*>(p);
        pThis->aCacheNames.push_back(sName.GetBuffer());
        pThis->sCacheBytes.assign(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
        return pThis->bCacheAccepts;
    }
    // A smooth picture: what JPEG keeps well.
    void Paint(uint16 w, uint16 h)
    {
        GFXPixelMapTestAccess::SizeAndLock(*m, w, h);
        for (uint16 y = 0; y < h; y++)
            for (uint16 x = 0; x < w; x++)
                m->SetPixel(x, y, RGBA((uint8)(x * 255 / w), (uint8)(y * 255 / h), (uint8)((x + y) * 2), (uint8)(255 - y)));
    }
    std::vector<uint8> PixelBytes(uint32 n) const
    {
        std::vector<uint8> a;
        for (uint32 i = 0; i < m->GetPixels().GetCount(); i++)
        {
            const uint8* p = reinterpret_cast<const uint8*>(&m->GetPixels()[i]);
            a.insert(a.end(), p, p + n);
        }
        return a;
    }

    PixelMapHolder m;
    std::vector<std::string> aCacheNames;
    std::string sCacheBytes;
    bool bCacheAccepts = true;
};

TEST_F(PixelMapEncodeTest, TGADecodesExactlyAndJPEGCloseAndBothUnlock)
{
    using Torvane::EngineCore::ImageUtils;
    Paint(37, 23);
    Torvane::EngineCore::Buffer oTGA;
    ASSERT_TRUE(m->EncodeToTGA(oTGA));
    EXPECT_FALSE(m->IsLocked());
    uint32 w = 0, h = 0, n = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(oTGA.GetData(), oTGA.GetSize(), w, h, n));
    EXPECT_EQ(oTGA.GetData()[2], 10); // run-length true colour
    ASSERT_EQ((std::vector<uint32>{w, h, n}), (std::vector<uint32>{37, 23, 4}));
    std::vector<uint8> aDecoded(37 * 23 * 4);
    ASSERT_TRUE(ImageUtils::DecompressTGA(oTGA.GetData(), oTGA.GetSize(), w, h, aDecoded.data()));
    EXPECT_EQ(aDecoded, PixelBytes(4));

    ASSERT_TRUE(m->Lock());
    Torvane::EngineCore::Buffer oJPG;
    ASSERT_TRUE(m->EncodeToJPG(oJPG));
    EXPECT_FALSE(m->IsLocked());
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(oJPG.GetData(), oJPG.GetSize(), w, h));
    std::vector<uint8> aRGB(37 * 23 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(oJPG.GetData(), oJPG.GetSize(), w, h, aRGB.data()));
    EXPECT_GT(PSNR(aRGB, PixelBytes(3)), 35.0);

    // A map of one pixel still encodes: the headers have their room.
    GFXPixelMapTestAccess::SizeAndLock(*m, 1, 1);
    Torvane::EngineCore::Buffer oTiny;
    EXPECT_TRUE(m->EncodeToJPG(oTiny));
}

TEST_F(PixelMapEncodeTest, SaveToTextureNamesItsCacheFile)
{
    struct Case
    {
        const char* pName;
        bool bResult;
        const char* pCacheName;
        const char* pMagic;
    };
    const Case aCases[] = {
        {"Shot", true, "Resources/Textures/Shot.tga", nullptr},
        {"Shot.JPG", true, "Resources/Textures/Shot.JPG", "\xFF\xD8"},
        {"Shot.tga", true, "Resources/Textures/Shot.tga", nullptr},
        {"Shot.png", false, nullptr, nullptr},
    };
    for (const Case& o : aCases)
    {
        Paint(8, 8);
        aCacheNames.clear();
        EXPECT_EQ(m->SaveToTexture(String(o.pName)), o.bResult) << o.pName;
        if (o.pCacheName)
        {
            ASSERT_EQ(aCacheNames, std::vector<std::string>{o.pCacheName}) << o.pName;
            if (o.pMagic) EXPECT_EQ(sCacheBytes.substr(0, 2), o.pMagic) << o.pName;
            else EXPECT_EQ(sCacheBytes[2], 10) << o.pName;
            EXPECT_FALSE(m->IsLocked()) << o.pName;
        }
        else
        {
            EXPECT_TRUE(aCacheNames.empty()) << o.pName;
        }
    }
    // A cache that refuses the file fails the save.
    bCacheAccepts = false;
    Paint(8, 8);
    EXPECT_FALSE(m->SaveToTexture(String("Shot")));
}

TEST_F(PixelMapEncodeTest, BrushesFromImageFiles)
{
    using Torvane::EngineCore::ImageUtils;
    oTree.MakeFolder("Resources/Textures");
    oTree.MakeFolder("Sub/Resources/Textures");
    const uint8 aRGB[3 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_TRUE(ImageUtils::WriteTGA(oTree.Path("Sub/Resources/Textures/Stamp.tga").c_str(), 3, 2, 3, aRGB, false, false));
    ASSERT_TRUE(m->CreateBrushFromTexture(String("b"), String("Sub/Stamp")));
    const GFXPixelMap::Brush* p = m->GetBrush(String("b"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->iWidth, 3);
    EXPECT_EQ(p->iHeight, 2);
    // RGB becomes RGBA with alpha 255.
    EXPECT_EQ(p->aPixels[0].iRGBA, 0xFF030201u);
    EXPECT_EQ(p->aPixels[5].iRGBA, 0xFF121110u);

    EXPECT_FALSE(m->CreateBrushFromTexture(String("c"), String("Missing")));
    // In player mode a ddz file comes first, and is not decoded.
    ASSERT_TRUE(ImageUtils::WriteTGA(oTree.Path("Resources/Textures/Stamp.tga").c_str(), 3, 2, 3, aRGB, false, false));
    oTree.Write("Resources/Textures/Stamp.ddz", "DDZ?");
    oLog.Clear();
    EXPECT_FALSE(m->CreateBrushFromTexture(String("d"), String("Stamp")));
    EXPECT_EQ(oLog.Count('W', "Could not open file '" + oTree.Path("Resources/Textures/Stamp.ddz") +
                                  "' : unhandled compression type"),
              1)
        << oLog.Problems();
    EXPECT_EQ(m->GetBrush(String("d")), nullptr);
}

} // namespace
