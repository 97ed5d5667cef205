// The pixelmap package called through its slots from a compiled test model,
// on a pixel map uploaded to the offscreen OpenGL ES 1.1 device: colours and
// coordinates as scripts give them, points, lines and rectangles with pens,
// fills and brushes compared pixel by pixel with a hand-drawn picture (in the
// map and in its texture, read back), saving into the cache and the texture
// of that name, and handles of a map freed during the call.
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/ScriptCalls.h"

#include <EGL/egl.h>
#include <GLES/glext.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Width and height differ, so mixed-up axes show in the results. Both are far below 65536, which
// the coordinate cases rely on.
const uint16 kWidth = 16, kHeight = 8;

bool KeepInTree(const String& sName, const Buffer& o, void* p)
{
    // The size is passed along because image data may contain zero bytes, where a plain C string
    // would end. The user pointer is the TempTree that was registered together with this function.
    static_cast<TempTree*>(p)->Write(sName.GetBuffer(), std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize()));
    return true;
}

// Holds a game, a ScriptCalls object that runs test bodies inside a model's call, and a 16 x 8
// pixel map that scripts find under the name "canvas".
class AIScriptAPIPixelmapTest : public TextureKernelTest
{
protected:
    void SetUp() override
    {
        TextureKernelTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so it has to be
        // asked for here before its results are used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
        pCalls.reset(new ScriptCalls(pGame));
        pMap = static_cast<GFXPixelMap*>(Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
            Resource::kTypePixelMap, String("canvas")));
        ASSERT_NE(nullptr, pMap);
        ASSERT_TRUE(pMap->Resize(kWidth, kHeight));
    }
    void TearDown() override
    {
        // The pointers are checked because SetUp may have stopped before it filled them.
        if (pMap) pMap->Release();
        // The calls object was built on the game, so it goes before the game is released.
        pCalls.reset();
        if (pGame) pGame->Release();
        // One test registers its temporary folder as the callback's target; the kernel must not
        // keep that pointer after the test.
        Kernel::GetInstance()->SetCacheCreateFileCallback(nullptr, nullptr);
        TextureKernelTest::TearDown();
    }

    // The map's handle as a script gets it.
    ScriptValue Map() { return pCalls->Slot(Slot::pixelmap_getResourceHandle, {ScriptText("canvas")}, 1)[0]; }

    // For slots that return nothing: passes the map's handle, then the numbers, and expects a
    // result count of 0. The handle has to come from the same AI call, so this is used inside a
    // body given to Run.
    void Call(uint32 iSlot, const ScriptValue& m, std::initializer_list<float> a)
    {
        std::vector<ScriptValue> aIn{m};
        for (float f : a) aIn.push_back(ScriptNumber(f));
        // Room for two results although none is expected, so the slot gets a real output array.
        std::vector<ScriptValue> aOut(2);
        EXPECT_EQ(0, QelX::CallNativeAPISlot(iSlot, (int)aIn.size(), aIn.data(), aOut.data())) << "slot " << iSlot;
    }

    // Pixel (x, y) through getPixel, as four bytes.
    std::vector<int> Pixel(const ScriptValue& m, int x, int y)
    {
        const std::vector<ScriptValue> r =
            pCalls->Slot(Slot::pixelmap_getPixel, {m, ScriptNumber((float)x), ScriptNumber((float)y)}, 4);
        std::vector<int> a;
        // Nil becomes -1, a value no colour byte can have. A pixel outside the map or a bad handle
        // therefore shows as four times -1.
        for (const ScriptValue& v : r) a.push_back(v.IsNumber() ? (int)v.GetNumberValue() : -1);
        return a;
    }

    // The texture's level 0 as the driver holds it, rows from y 0.
    static std::vector<uint8> ReadTexture(const GFXTexture* pTexture)
    {
        // OpenGL ES 1.1 has no call that reads a texture back. The texture is attached to a
        // framebuffer object instead and read with glReadPixels; those objects are an extension,
        // so their functions are looked up at run time.
        auto pGen = (PFNGLGENFRAMEBUFFERSOESPROC)eglGetProcAddress("glGenFramebuffersOES");
        auto pBind = (PFNGLBINDFRAMEBUFFEROESPROC)eglGetProcAddress("glBindFramebufferOES");
        auto pAttach = (PFNGLFRAMEBUFFERTEXTURE2DOESPROC)eglGetProcAddress("glFramebufferTexture2DOES");
        auto pDelete = (PFNGLDELETEFRAMEBUFFERSOESPROC)eglGetProcAddress("glDeleteFramebuffersOES");
        std::vector<uint8> a((size_t)pTexture->iWidth * pTexture->iHeight * 4);
        if (!pGen || !pBind || !pAttach || !pDelete)
        {
            // Records a failure and returns the zero-filled array, so the caller does not need to
            // handle a missing extension itself.
            ADD_FAILURE() << "no framebuffer objects";
            return a;
        }
        GLuint iFramebuffer = 0;
        pGen(1, &iFramebuffer);
        pBind(GL_FRAMEBUFFER_OES, iFramebuffer);
        pAttach(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, pTexture->iHandle, 0);
        // Rows are written without padding, so the result can be compared with the map's pixel
        // array byte for byte.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, pTexture->iWidth, pTexture->iHeight, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        // Goes back to the default framebuffer before the temporary one is deleted, so later
        // drawing does not depend on it.
        pBind(GL_FRAMEBUFFER_OES, 0);
        pDelete(1, &iFramebuffer);
        return a;
    }

    Game* pGame = nullptr;
    std::unique_ptr<ScriptCalls> pCalls;
    // Holds the reference from the creation, given back in TearDown. Handles made by scripts add
    // none.
    GFXPixelMap* pMap = nullptr;
};

} // namespace

TEST_F(AIScriptAPIPixelmapTest, ColoursAreBytesAndCoordinatesTheirLow16Bits)
{
    pCalls->Run(
        [&]
        {
            const ScriptValue m = Map();
            ASSERT_TRUE(m.IsHandle());
            EXPECT_EQ((float)kWidth, pCalls->Slot(Slot::pixelmap_getWidth, {m}, 1)[0].GetNumberValue());
            EXPECT_EQ((float)kHeight, pCalls->Slot(Slot::pixelmap_getHeight, {m}, 1)[0].GetNumberValue());
            // Drawing happens between lock and unlock; the texture is compared with the map after
            // the unlock.
            ASSERT_TRUE(pCalls->Slot(Slot::pixelmap_lock, {m}, 1)[0].GetBooleanValue());
            Call(Slot::pixelmap_setBlendMode, m, {1}); // replace
            // With the pen off and the fill on, a rectangle takes the fill colour alone, without
            // an outline in the pen's colour.
            Call(Slot::pixelmap_setPenMode, m, {0});
            Call(Slot::pixelmap_setFillMode, m, {1});

            // Fill colours are 0..255 components: (1, 0, 0, 1) is almost
            // transparent, almost black.
            const struct
            {
                float r, g, b, a;
                std::vector<int> aStored;
            } aFills[] = {
                {255, 0, 0, 255, {255, 0, 0, 255}},
                {1, 0, 0, 1, {1, 0, 0, 1}},
                {256 + 7, -3, 511, 1e10f, {7, 0, 255, 255}},
            };
            // The third case shows the low byte being kept: 263 gives 7 and 511 gives 255. -3
            // gives 0, as a negative number stops at 0 before that, and 1e10 gives 255, the low
            // byte of the largest 32-bit value.
            for (const auto& c : aFills)
            {
                Call(Slot::pixelmap_setFillColor, m, {c.r, c.g, c.b, c.a});
                // Both corners belong to the rectangle, hence the - 1 to cover exactly the map.
                Call(Slot::pixelmap_drawRectangle, m, {0, 0, kWidth - 1, kHeight - 1});
                EXPECT_EQ(c.aStored, Pixel(m, 5, 5)) << c.r << " " << c.a;
            }

            // x -1 is 0; 65537 is 1; 70000 is 4464, past the map: nothing.
            Call(Slot::pixelmap_setFillColor, m, {0, 0, 0, 255});
            Call(Slot::pixelmap_drawRectangle, m, {0, 0, kWidth - 1, kHeight - 1});
            // After the handle come x, y and the four colour bytes. Each of these calls uses its
            // own row and grey level, so a pixel that lands in the wrong place can be traced to
            // its call.
            Call(Slot::pixelmap_setPixel, m, {-1, 2, 9, 9, 9, 255});
            Call(Slot::pixelmap_setPixel, m, {65537, 3, 8, 8, 8, 255});
            Call(Slot::pixelmap_setPixel, m, {70000, 4, 7, 7, 7, 255});
            // NaN reads as 0, so the pixel lands in the first column.
            Call(Slot::pixelmap_setPixel, m, {std::nanf(""), 5, 6, 6, 6, 255});
            EXPECT_EQ((std::vector<int>{9, 9, 9, 255}), Pixel(m, 0, 2));
            EXPECT_EQ((std::vector<int>{8, 8, 8, 255}), Pixel(m, 1, 3));
            EXPECT_EQ((std::vector<int>{6, 6, 6, 255}), Pixel(m, 0, 5));
            // Checks the whole of row 4, since a wrongly clamped or wrapped 70000 could land in
            // whichever column.
            for (int x = 0; x < kWidth; x++)
                EXPECT_EQ((std::vector<int>{0, 0, 0, 255}), Pixel(m, x, 4)) << x;

            // Outside the map: four nils.
            EXPECT_EQ((std::vector<int>{-1, -1, -1, -1}), Pixel(m, kWidth, 0));
            // The first row past the end, as the line above takes the first column past it.
            EXPECT_EQ((std::vector<int>{-1, -1, -1, -1}), Pixel(m, 0, kHeight));
            pCalls->Slot0(Slot::pixelmap_unlock, {m});
        });
}

TEST_F(AIScriptAPIPixelmapTest, PensFillsAndBrushesDrawTheHandDrawnPicture)
{
    const int K = 0, R = 1, G = 2, B = 3, W = 4;
    // The order follows the index constants above, which the comparison loop uses to get from a
    // letter to its colour.
    const std::vector<int> aColours[] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                         {255, 255, 255, 255}};
    // What the calls below draw on black, row by row from y 0.
    const char* const aPicture[kHeight] = {
        "................", //
        ".rrrrrr.........", // the horizontal line
        ".r..............", // the brush's source: (1, 1) to (2, 2)
        ".r........r.....", // the point
        ".r..........bbb.", // the rectangle: blue pen, green fill
        ".r..........bgb.", //
        ".r......rr..bbb.", // the brush stamped at (8, 6)
        "........rk......", //
    };
    pCalls->Run(
        [&]
        {
            const ScriptValue m = Map();
            ASSERT_TRUE(pCalls->Slot(Slot::pixelmap_lock, {m}, 1)[0].GetBooleanValue());
            Call(Slot::pixelmap_setBlendMode, m, {1});
            Call(Slot::pixelmap_setPenMode, m, {0});
            Call(Slot::pixelmap_setFillMode, m, {1});
            Call(Slot::pixelmap_setFillColor, m, {0, 0, 0, 255});
            // Paints the black background that the dots in the picture stand for.
            Call(Slot::pixelmap_drawRectangle, m, {0, 0, kWidth - 1, kHeight - 1});

            Call(Slot::pixelmap_setPenMode, m, {1});
            Call(Slot::pixelmap_setPenColor, m, {255, 0, 0, 255});
            // Both ends are drawn: x 1 to 6 makes six pixels.
            Call(Slot::pixelmap_drawLine, m, {1, 1, 6, 1});
            // Drawn upwards, from y 6 to y 2, to show that a line may run towards smaller
            // coordinates. It continues the column that starts at (1, 1).
            Call(Slot::pixelmap_drawLine, m, {1, 6, 1, 2});
            Call(Slot::pixelmap_drawPoint, m, {10, 3});
            Call(Slot::pixelmap_setPenColor, m, {0, 0, 255, 255});
            Call(Slot::pixelmap_setFillColor, m, {0, 255, 0, 255});
            // The corners are given in reverse, bottom right first, and still make the rectangle
            // from (12, 4) to (14, 6). Its outline is blue, which leaves the single pixel (13, 5)
            // for the green fill.
            Call(Slot::pixelmap_drawRectangle, m, {14, 6, 12, 4});

            // A 2 x 2 brush of what is at (1, 1) .. (2, 2), stamped by a
            // white pen (no tint) at (8, 6) from its corner.
            EXPECT_TRUE(pCalls
                            ->Slot(Slot::pixelmap_createBrushFromRectangle,
                                   {m, ScriptText("b"), ScriptNumber(1), ScriptNumber(1), ScriptNumber(2), ScriptNumber(2)}, 1)[0]
                            .GetBooleanValue());
            EXPECT_EQ(1.0f, pCalls->Slot(Slot::pixelmap_getBrushCount, {m}, 1)[0].GetNumberValue());
            EXPECT_EQ(2.0f, pCalls->Slot(Slot::pixelmap_getBrushWidth, {m, ScriptText("b")}, 1)[0].GetNumberValue());
            EXPECT_EQ(2.0f, pCalls->Slot(Slot::pixelmap_getBrushHeight, {m, ScriptText("b")}, 1)[0].GetNumberValue());
            // With the origin at (0, 0) the point that is drawn is the brush's top left corner, so
            // drawing at (8, 6) covers (8, 6) to (9, 7).
            pCalls->Slot0(Slot::pixelmap_setBrushOrigin, {m, ScriptText("b"), ScriptNumber(0), ScriptNumber(0)});
            const std::vector<ScriptValue> o = pCalls->Slot(Slot::pixelmap_getBrushOrigin, {m, ScriptText("b")}, 2);
            EXPECT_EQ(0.0f, o[0].GetNumberValue());
            EXPECT_EQ(0.0f, o[1].GetNumberValue());
            // An unknown brush name gives nil, not 0, so a script can tell it from a real size.
            EXPECT_TRUE(pCalls->Slot(Slot::pixelmap_getBrushWidth, {m, ScriptText("nosuch")}, 1)[0].IsNil());
            EXPECT_TRUE(pCalls->Slot(Slot::pixelmap_getBrushOrigin, {m, ScriptText("nosuch")}, 2)[1].IsNil());
            pCalls->Slot0(Slot::pixelmap_setPenBrush, {m, ScriptText("b")});
            // Pen mode 2 draws with the brush chosen in the line above instead of with single
            // pixels.
            Call(Slot::pixelmap_setPenMode, m, {2});
            Call(Slot::pixelmap_setPenColor, m, {255, 255, 255, 255});
            Call(Slot::pixelmap_drawPoint, m, {8, 6});

            // Goes over all 128 pixels, so a stray pixel beside the shapes fails as well. The
            // stamp's fourth pixel, 'k' at (9, 7), is black because the source has black at (2,
            // 2).
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++)
                {
                    const char c = aPicture[y][x];
                    const int i = c == 'r' ? R : c == 'g' ? G : c == 'b' ? B : c == 'w' ? W : K;
                    EXPECT_EQ(aColours[i], Pixel(m, x, y)) << "(" << x << ", " << y << ")";
                }
            pCalls->Slot0(Slot::pixelmap_unlock, {m});
            pCalls->Slot0(Slot::pixelmap_destroyBrush, {m, ScriptText("b")});
            EXPECT_EQ(0.0f, pCalls->Slot(Slot::pixelmap_getBrushCount, {m}, 1)[0].GetNumberValue());
            EXPECT_FALSE(pCalls->Slot(Slot::pixelmap_createBrushFromTexture, {m, ScriptText("t"), ScriptText("")}, 1)[0]
                             .GetBooleanValue());
        });

    // The texture holds what the map holds.
    ASSERT_NE(nullptr, pMap->GetTexture());
    // The map's colours are viewed as raw bytes, four to a pixel, in the same red, green, blue,
    // alpha order that ReadTexture asks for.
    const uint8* p = reinterpret_cast<const uint8*>(pMap->GetPixels().GetItems());
    EXPECT_EQ(std::vector<uint8>(p, p + kWidth * kHeight * 4), ReadTexture(pMap->GetTexture()));
}

TEST_F(AIScriptAPIPixelmapTest, SavedIntoTheCacheAndOnlyThere)
{
    // Registered before the save, so that the file written for the cache ends up in the test's
    // folder tree.
    Kernel::GetInstance()->SetCacheCreateFileCallback(KeepInTree, &oTree);
    pCalls->Run(
        [&]
        {
            const ScriptValue m = Map();
            ASSERT_TRUE(pCalls->Slot(Slot::pixelmap_lock, {m}, 1)[0].GetBooleanValue());
            Call(Slot::pixelmap_setBlendMode, m, {1});
            Call(Slot::pixelmap_setFillMode, m, {1});
            Call(Slot::pixelmap_setPenMode, m, {1});
            // Red and blue differ in this colour and in the pen's, so exchanged channels in the
            // saved file would show in the comparison below.
            Call(Slot::pixelmap_setFillColor, m, {10, 200, 30, 255});
            Call(Slot::pixelmap_setPenColor, m, {250, 5, 5, 255});
            Call(Slot::pixelmap_drawRectangle, m, {2, 1, 9, 6});
            pCalls->Slot0(Slot::pixelmap_unlock, {m});

            // Names that leave the cache folder, or name a folder, are refused
            // and nothing is written.
            for (const char* pName : {"../Shot", "a/Shot", "a\\Shot", "..", ""})
                EXPECT_FALSE(pCalls->Slot(Slot::pixelmap_saveToTexture, {m, ScriptText(pName)}, 1)[0].GetBooleanValue())
                    << pName;
            EXPECT_TRUE(pCalls->Slot(Slot::pixelmap_saveToTexture, {m, ScriptText("Shot")}, 1)[0].GetBooleanValue());
        });
    // The save must not leave a file of that name at the top of the tree or among the game's own
    // resources.
    EXPECT_FALSE(oTree.Exists("Shot.tga"));
    EXPECT_FALSE(oTree.Exists("Resources/Shot.tga"));

    // The texture of that name, loaded from the cache file, shows the map.
    Resource* pTexture =
        Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeTexture, String("Shot"));
    ASSERT_NE(nullptr, pTexture);
    EXPECT_EQ(kWidth, static_cast<GFXTexture*>(pTexture)->iWidth);
    const uint8* p = reinterpret_cast<const uint8*>(pMap->GetPixels().GetItems());
    // A full round trip: pixels of the map, the cache file, the loaded texture and back from the
    // driver, with no byte changed.
    EXPECT_EQ(std::vector<uint8>(p, p + kWidth * kHeight * 4), ReadTexture(static_cast<GFXTexture*>(pTexture)));
    // Gives back the reference from GetResource.
    pTexture->Release();
}

TEST_F(AIScriptAPIPixelmapTest, HandlesOfMapsThatAreGoneOrNeverLoaded)
{
    // Not a member of the fixture, as the test itself frees it in the middle of the call; TearDown
    // does not release it.
    GFXPixelMap* pShort = static_cast<GFXPixelMap*>(Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
        Resource::kTypePixelMap, String("short")));
    ASSERT_NE(nullptr, pShort);
    ASSERT_TRUE(pShort->Resize(4, 4));
    pCalls->Run(
        [&]
        {
            EXPECT_TRUE(pCalls->Slot(Slot::pixelmap_getResourceHandle, {ScriptText("nosuch")}, 1)[0].IsNil());
            const ScriptValue h = pCalls->Slot(Slot::pixelmap_getResourceHandle, {ScriptText("short")}, 1)[0];
            EXPECT_EQ(4.0f, pCalls->Slot(Slot::pixelmap_getWidth, {h}, 1)[0].GetNumberValue());
            // The count is still 1, the creation's own reference, so the Release below really
            // frees the map while its handle is in the script's hands.
            EXPECT_EQ(1, pShort->GetRefCount()) << "the handle keeps no reference";

            // Freed in this call: its handle is a bad handle from now on.
            pShort->Release();
            EXPECT_TRUE(pCalls->Slot(Slot::pixelmap_getWidth, {h}, 1)[0].IsNil());
            // The failure result depends on the slot: lock answers false, while getWidth and
            // getPixel answer nil.
            EXPECT_FALSE(pCalls->Slot(Slot::pixelmap_lock, {h}, 1)[0].GetBooleanValue());
            EXPECT_EQ((std::vector<int>{-1, -1, -1, -1}), Pixel(h, 0, 0));
            pCalls->Slot(Slot::pixelmap_getPixels, {h}, 0);
            // The name is gone together with the map, so a new lookup finds nothing either.
            EXPECT_TRUE(pCalls->Slot(Slot::pixelmap_getResourceHandle, {ScriptText("short")}, 1)[0].IsNil());

            // The native-only pair exchanges the pixel array's address.
            const ScriptValue m = Map();
            const std::vector<ScriptValue> r = pCalls->Slot(Slot::pixelmap_getPixels, {m}, 1);
            EXPECT_EQ(pMap->GetPixels().GetItems(), QelX::GetNativePointerValue(r[0]));
            // As many pixels as the map has, 16 * 8 = 128, because setPixels is given an address
            // without a length.
            std::vector<GFXColor> aBlue(kWidth * kHeight, GFXColor::FromBytes(0, 0, 255, 255));
            ScriptValue oPointer;
            QelX::SetNativePointerValue(oPointer, aBlue.data());
            ASSERT_TRUE(pCalls->Slot(Slot::pixelmap_lock, {m}, 1)[0].GetBooleanValue());
            pCalls->Slot0(Slot::pixelmap_setPixels, {m, oPointer});
            pCalls->Slot0(Slot::pixelmap_setPixels, {m, ScriptHandle(1)}); // not an address: nothing
            pCalls->Slot0(Slot::pixelmap_unlock, {m});
            // Still blue after the second setPixels, so the value that was no address changed
            // nothing.
            EXPECT_EQ(aBlue[0], pMap->GetPixels()[0]);
        });
}

// What a script names reaches only maps, and only images under the work
// path: a temporary resource of another type goes by the unnamed resources'
// name (a script's runtime mesh is one) and is no map; a brush image named
// through a ".." part is refused with a warning even though the file is there.
TEST_F(AIScriptAPIPixelmapTest, NamesReachOnlyMapsAndImagesUnderTheWorkPath)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    Resource* pMesh = pFactory->CreateTemporaryResource(Resource::kTypeMesh);
    ASSERT_NE(nullptr, pMesh);
    // 3 x 2 pixels of three bytes each, 18 in all; the tests look at whether the image is found,
    // not at its colours.
    const uint8 aRGB[3 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    oTree.MakeFolder("Resources/Textures");
    oTree.MakeFolder("Work/Sub/Resources/Textures");
    // This copy lies outside the work path and the one below lies inside it. Because both exist, a
    // refusal cannot be mistaken for a missing file.
    ASSERT_TRUE(ImageUtils::WriteTGA(oTree.Path("Resources/Textures/Stamp.tga").c_str(), 3, 2, 3, aRGB, false,
                                     false));
    ASSERT_TRUE(ImageUtils::WriteTGA(oTree.Path("Work/Sub/Resources/Textures/Stamp.tga").c_str(), 3, 2, 3,
                                     aRGB, false, false));
    // From here "Sub/Stamp" means Work/Sub/Resources/Textures/Stamp.tga, while "../Stamp" would
    // lead to the copy beside the Work folder.
    Kernel::GetInstance()->SetWorkPath(String((oTree.Path("Work") + "/").c_str()));
    pCalls->Run(
        [&]
        {
            const ScriptValue hMesh =
                pCalls->Slot(Slot::pixelmap_getResourceHandle,
                             {ScriptText(ResourceFactory::kTemporaryResourceName)}, 1)[0];
            EXPECT_TRUE(hMesh.IsNil());

            const ScriptValue m = Map();
            const struct
            {
                const char* pImage;
                bool bMade;
            } aCases[] = {{"Sub/Stamp", true}, {"../Stamp", false}, {"Sub/../../Stamp", false}};
            // The third name enters a folder and then climbs two levels, so it ends where
            // "../Stamp" does; starting with a valid folder does not help it.
            for (const auto& c : aCases)
            {
                // Cleared for each case, so the warnings compared below belong to this case alone.
                oLog.Clear();
                EXPECT_EQ(c.bMade, pCalls
                                       ->Slot(Slot::pixelmap_createBrushFromTexture,
                                              {m, ScriptText(c.pImage), ScriptText(c.pImage)}, 1)[0]
                                       .GetBooleanValue())
                    << c.pImage;
                // Asks the map itself as well, since a refused image must not leave a brush behind
                // under that name.
                EXPECT_EQ(c.bMade, pMap->GetBrush(String(c.pImage)) != nullptr) << c.pImage;
                EXPECT_EQ(c.bMade ? std::vector<std::string>{}
                                  : std::vector<std::string>{std::string("Refused resource name '") +
                                                             c.pImage + "': it leaves its folder"},
                          oLog.Texts('W'))
                    << c.pImage;
            }
        });
    // Gives back the reference from the creation, which kept the mesh findable while the script
    // asked for it.
    pMesh->Release();
}
