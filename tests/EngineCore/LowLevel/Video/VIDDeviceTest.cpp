// Video capture: the pixel converters' tables and pixel orders, the device's
// lifecycle without a camera and with a fake camera back end, and what a
// camera's images become: the capture texture and a pixel map's copy.
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "support/OffscreenDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
// A camera of 4 x 2 pixels whose image is a counter in every byte.
struct FakeCamera
{
    int iStarts = 0, iStops = 0;
    uint8_t iDevice = 0xFF;
    uint16_t iWidth = 0, iHeight = 0;
    uint8_t iRate = 0;
    bool bRefuse = false;

    static bool Start(uint8 d, uint16 w, uint16 h, uint8 r, void* p)
    {
        FakeCamera& o = *static_cast<FakeCamera*>(p);
        o.iStarts++;
        o.iDevice = d;
        o.iWidth = w;
        o.iHeight = h;
        o.iRate = r;
        return !o.bRefuse;
    }
    static void Stop(void* p) { static_cast<FakeCamera*>(p)->iStops++; }
    static bool Size(uint16& w, uint16& h, void*)
    {
        w = 4;
        h = 2;
        return true;
    }
    static bool Data(void* pDestination, void*)
    {
        for (int i = 0; i < 4 * 2 * 4; i++) static_cast<uint8_t*>(pDestination)[i] = (uint8_t)i;
        return true;
    }
};

class VIDDeviceWithCamera : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oBackend = {&FakeCamera::Start, &FakeCamera::Stop, &FakeCamera::Size, &FakeCamera::Data, &oCamera};
        VIDDeviceThread::SetCaptureBackend(&oBackend);
    }
    void TearDown() override { VIDDeviceThread::SetCaptureBackend(nullptr); }

    FakeCamera oCamera;
    VIDDeviceThread::CaptureBackend oBackend;
};
} // namespace

TEST(VIDDeviceConverters, RGB16AndBGRTables)
{
    struct Case
    {
        uint16_t iPixel;
        uint8_t r, g, b;
    };
    const Case aCases[] = {{0xF800, 248, 0, 0}, {0x07E0, 0, 252, 0}, {0x001F, 0, 0, 248}, {0xFFFF, 248, 252, 248}};
    for (const Case& c : aCases)
    {
        const uint8_t aSource[2] = {(uint8_t)(c.iPixel & 0xFF), (uint8_t)(c.iPixel >> 8)};
        uint8_t a24[3] = {}, a32[4] = {9, 9, 9, 77};
        VIDDeviceThread::RGB16ToRGB24(aSource, 2, a24, false, false, 1);
        VIDDeviceThread::RGB16ToRGBA32(aSource, 2, a32, false, false, 1);
        EXPECT_EQ((std::vector<uint8_t>{c.r, c.g, c.b}), std::vector<uint8_t>(a24, a24 + 3)) << std::hex << c.iPixel;
        EXPECT_EQ((std::vector<uint8_t>{c.r, c.g, c.b, 77}), std::vector<uint8_t>(a32, a32 + 4)) << std::hex << c.iPixel;
    }
    const uint8_t aBGR[3] = {1, 2, 3};
    uint8_t a24[3] = {}, a32[4] = {0, 0, 0, 66};
    VIDDeviceThread::RGB24ToRGB24(aBGR, 3, a24, false, false, 1);
    VIDDeviceThread::RGB24ToRGB32(aBGR, 3, a32, false, false, 1);
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1}), std::vector<uint8_t>(a24, a24 + 3));
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 66}), std::vector<uint8_t>(a32, a32 + 4));
}

TEST(VIDDeviceConverters, PixelOrderFollowsMirrorAndBottomUp)
{
    // Three by two pixels numbered 0..5 in their blue byte (a BGR source
    // keeps the number in the destination's third byte).
    std::vector<uint8_t> aSource(6 * 3, 0);
    for (uint8_t i = 0; i < 6; i++) aSource[3 * i] = i;
    struct Case
    {
        bool bMirror, bBottomUp;
        std::vector<uint8_t> aOrder;
    };
    const Case aCases[] = {
        {false, false, {0, 1, 2, 3, 4, 5}},
        {true, true, {5, 4, 3, 2, 1, 0}},
        {true, false, {2, 1, 0, 5, 4, 3}},
        {false, true, {3, 4, 5, 0, 1, 2}},
    };
    for (const Case& c : aCases)
    {
        std::vector<uint8_t> aOut(6 * 3);
        VIDDeviceThread::RGB24ToRGB24(aSource.data(), (uint32)aSource.size(), aOut.data(), c.bMirror, c.bBottomUp, 3);
        std::vector<uint8_t> aOrder;
        for (size_t i = 0; i < 6; i++) aOrder.push_back(aOut[i * 3 + 2]);
        EXPECT_EQ(c.aOrder, aOrder) << "mirror " << c.bMirror << " bottom-up " << c.bBottomUp;
    }
}

TEST(VIDDeviceConverters, YUY2)
{
    struct Case
    {
        uint8_t y;
        uint8_t rgb;
    };
    // U = V = 128: grey; the shift truncates, the clamp caps.
    const Case aCases[] = {{16, 0}, {235, 254}, {255, 255}, {0, 0}};
    for (const Case& c : aCases)
    {
        uint8_t a[3];
        VIDDeviceThread::YUVToRGB(c.y, 128, 128, a);
        EXPECT_EQ((std::vector<uint8_t>{c.rgb, c.rgb, c.rgb}), std::vector<uint8_t>(a, a + 3)) << (int)c.y;
    }
    // Two rows of two pixels: Y 16, 235 | 255, 16.
    const uint8_t aSource[8] = {16, 128, 235, 128, 255, 128, 16, 128};
    struct Order
    {
        bool bMirror, bBottomUp;
        std::vector<uint8_t> aGreys;
    };
    const Order aOrders[] = {
        {false, true, {255, 0, 0, 254}}, // rows last to first
        {true, true, {0, 255, 254, 0}},  // the whole source backwards
        {false, false, {7, 7, 7, 7}},    // top-down: nothing written
        {true, false, {7, 7, 7, 7}},
    };
    for (const Order& o : aOrders)
    {
        std::vector<uint8_t> aOut(16, 7);
        VIDDeviceThread::YUY2ToRGBA32(aSource, 8, aOut.data(), o.bMirror, o.bBottomUp, 2);
        std::vector<uint8_t> aGreys;
        for (int i = 0; i < 4; i++)
        {
            aGreys.push_back(aOut[i * 4]);
            EXPECT_EQ(7, aOut[i * 4 + 3]); // the fourth byte is left alone
        }
        EXPECT_EQ(o.aGreys, aGreys) << "mirror " << o.bMirror << " bottom-up " << o.bBottomUp;
    }
    std::vector<uint8_t> aOut(12, 7);
    VIDDeviceThread::YUY2ToRGB24(aSource, 8, aOut.data(), false, true, 2);
    EXPECT_EQ(std::vector<uint8_t>(12, 7), aOut);
}

TEST(VIDDevice, WithoutACameraNothingStarts)
{
    VIDDevice o;
    EXPECT_TRUE(o.IsInitialized());
    EXPECT_EQ(0, o.GetCaps().iCaptureDeviceCount);
    EXPECT_TRUE(o.IsHorizontalFlipEnabled());
    EXPECT_EQ(320, o.GetDesiredWidth());
    EXPECT_EQ(240, o.GetDesiredHeight());
    EXPECT_EQ(15, o.GetDesiredRate());
    EXPECT_FALSE(o.CaptureStart());
    EXPECT_FALSE(o.CaptureToTextureAddRef());
    EXPECT_EQ(0u, o.GetTextureUserCount());
    EXPECT_EQ(nullptr, o.CaptureGetTexture());
    uint16 w = 9, h = 9;
    EXPECT_FALSE(o.CaptureGetImageSize(w, h));
    EXPECT_EQ(0, w);
    EXPECT_EQ(0, h);
    uint8_t a[4];
    EXPECT_FALSE(o.CaptureGetImageData(a));
    EXPECT_TRUE(o.Update());
    EXPECT_FALSE(o.Reset());
    EXPECT_TRUE(o.Shutdown());
}

TEST_F(VIDDeviceWithCamera, TextureUsersHoldCapture)
{
    VIDDevice o;
    o.CaptureSetDesiredRate(0);
    EXPECT_EQ(1, o.GetDesiredRate());
    o.CaptureSetDesiredWidth(640);
    o.CaptureSetDesiredHeight(480);
    o.CaptureSetDesiredDevice(2);
    ASSERT_TRUE(o.CaptureToTextureAddRef());
    EXPECT_EQ(1, oCamera.iStarts);
    EXPECT_EQ(2, oCamera.iDevice);
    EXPECT_EQ(640, oCamera.iWidth);
    EXPECT_EQ(480, oCamera.iHeight);
    EXPECT_EQ(1, oCamera.iRate);
    ASSERT_TRUE(o.CaptureToTextureAddRef());
    EXPECT_EQ(1, oCamera.iStarts); // already capturing
    EXPECT_EQ(2u, o.GetTextureUserCount());

    // While capturing the device stays; the image comes from the camera.
    o.CaptureSetDesiredDevice(5);
    EXPECT_EQ(2, o.GetDesiredDevice());
    uint16 w = 0, h = 0;
    EXPECT_TRUE(o.CaptureGetImageSize(w, h));
    EXPECT_EQ(4, w);
    EXPECT_EQ(2, h);
    std::vector<uint8_t> aImage(4 * 2 * 4);
    EXPECT_TRUE(o.CaptureGetImageData(aImage.data()));
    EXPECT_EQ(31, aImage[31]);

    // Reset keeps the users and the flip, and restores the defaults.
    o.CaptureSetHorizontalFlip(false);
    EXPECT_FALSE(o.Reset());
    EXPECT_EQ(2u, o.GetTextureUserCount());
    EXPECT_TRUE(o.IsCapturing());
    EXPECT_FALSE(o.IsHorizontalFlipEnabled());
    EXPECT_EQ(320, o.GetDesiredWidth());
    EXPECT_EQ(15, o.GetDesiredRate());
    EXPECT_EQ(0, o.GetDesiredDevice());

    o.CaptureToTextureRelease();
    EXPECT_TRUE(o.IsCapturing());
    EXPECT_EQ(0, oCamera.iStops);
    o.CaptureToTextureRelease();
    EXPECT_FALSE(o.IsCapturing());
    EXPECT_EQ(1, oCamera.iStops);
    EXPECT_FALSE(o.CaptureGetImageSize(w, h));
    EXPECT_EQ(0, w);

    // Shut-down stops a running capture.
    ASSERT_TRUE(o.CaptureStart());
    EXPECT_TRUE(o.Shutdown());
    EXPECT_EQ(2, oCamera.iStops);
    EXPECT_EQ(0u, o.GetTextureUserCount());
}

TEST_F(VIDDeviceWithCamera, ARefusedStartKeepsNothing)
{
    oCamera.bRefuse = true;
    VIDDevice o;
    EXPECT_FALSE(o.CaptureToTextureAddRef());
    EXPECT_EQ(0u, o.GetTextureUserCount());
    EXPECT_FALSE(o.IsCapturing());
    EXPECT_EQ(1, oCamera.iStarts);
}

TEST(VIDDevice, CameraNamesStayInTheirArea)
{
    VIDDevice o;
    o.ExternalSetCaptureDeviceCount(2);
    o.ExternalSetCaptureDeviceName(0, "front");
    o.ExternalSetCaptureDeviceName(1, "back");
    const VIDDevice::Caps& c = o.GetCaps();
    EXPECT_EQ(2, c.iCaptureDeviceCount);
    EXPECT_STREQ("front", c.aCaptureDeviceNames);
    EXPECT_STREQ("back", c.aCaptureDeviceNames + 8);
    // The last slot with a name longer than the room left: cut, terminated.
    const std::string sLong(64, 'x');
    o.ExternalSetCaptureDeviceName(255, sLong.c_str());
    EXPECT_EQ(std::string(7, 'x'), std::string(c.aCaptureDeviceNames + 2040));
    o.ExternalSetCaptureDeviceName(3, nullptr);
}

//------------------------------------------------------------------------------
// The capture texture and the pixel-map copy, on the offscreen device
//------------------------------------------------------------------------------
namespace
{
// A camera of 4 x 2 RGBA pixels; every image it gives has its own base, so
// that a newer image is told from an older one.
struct CountingCamera
{
    uint16_t iWidth = 4, iHeight = 2;
    uint8_t iBase = 0;
    int iImages = 0;

    static bool Start(uint8, uint16, uint16, uint8, void*) { return true; }
    static void Stop(void*) {}
    static bool Size(uint16& w, uint16& h, void* p)
    {
        const CountingCamera& o = *static_cast<CountingCamera*>(p);
        w = o.iWidth;
        h = o.iHeight;
        return true;
    }
    static bool Data(void* pDestination, void* p)
    {
        CountingCamera& o = *static_cast<CountingCamera*>(p);
        for (uint32_t i = 0; i < (uint32_t)o.iWidth * o.iHeight * 4; i++)
            static_cast<uint8_t*>(pDestination)[i] = (uint8_t)(o.iBase + i);
        o.iImages++;
        return true;
    }
    // Byte c of image pixel (x, y).
    uint8_t Expected(uint32_t x, uint32_t y, uint32_t c) const { return (uint8_t)(iBase + (y * iWidth + x) * 4 + c); }
};

class VIDDeviceCaptureTargets : public QelTest::OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenDeviceTest::SetUp();
        oBackend = {&CountingCamera::Start, &CountingCamera::Stop, &CountingCamera::Size, &CountingCamera::Data,
                    &oCamera};
        VIDDeviceThread::SetCaptureBackend(&oBackend);
    }
    void TearDown() override
    {
        VIDDeviceThread::SetCaptureBackend(nullptr);
        QelTest::OffscreenDeviceTest::TearDown();
    }

    CountingCamera oCamera;
    VIDDeviceThread::CaptureBackend oBackend;
};
} // namespace

TEST_F(VIDDeviceCaptureTargets, TheCaptureTextureHoldsTheNewestImageInItsCorner)
{
    VIDDevice o;
    EXPECT_EQ(nullptr, o.CaptureGetTexture()) << "no texture user";
    ASSERT_TRUE(o.CaptureToTextureAddRef());
    for (uint8_t iBase : {0, 100})
    {
        oCamera.iBase = iBase;
        GFXTexture* pTexture = o.CaptureGetTexture();
        ASSERT_NE(nullptr, pTexture);
        // Powers of two strictly above the image's size.
        EXPECT_EQ(8u, pTexture->iWidth);
        EXPECT_EQ(4u, pTexture->iHeight);
        const std::vector<uint8_t> a = QelTest::ReadTexture(pTexture);
        ASSERT_EQ(8u * 4 * 4, a.size());
        for (uint32_t y = 0; y < 2; y++)
            for (uint32_t x = 0; x < 4; x++)
                for (uint32_t c = 0; c < 4; c++)
                    EXPECT_EQ(oCamera.Expected(x, y, c), a[(y * 8 + x) * 4 + c])
                        << "texel " << x << "," << y << " byte " << c << " base " << (int)iBase;
    }
    // A larger image gets a larger texture.
    oCamera.iWidth = 9;
    GFXTexture* pLarger = o.CaptureGetTexture();
    ASSERT_NE(nullptr, pLarger);
    EXPECT_EQ(16u, pLarger->iWidth);
    o.CaptureToTextureRelease();
    EXPECT_FALSE(o.IsCapturing());
    EXPECT_EQ(nullptr, o.CaptureGetTexture());
}

TEST_F(VIDDeviceCaptureTargets, APixelMapGetsTheImageAtTheDesiredRate)
{
    GFXPixelMap* pMap = nullptr;
    ASSERT_TRUE(GFXPixelMap::Create(&pMap));
    ASSERT_TRUE(pMap->Resize(8, 4));
    const int32 iReferences = pMap->GetRefCount();
    VIDDevice o;
    ASSERT_TRUE(o.CaptureToPixelMapStart(pMap));
    EXPECT_TRUE(o.IsCapturing());
    EXPECT_EQ(pMap, o.CaptureGetPixelMap());
    EXPECT_EQ(iReferences + 1, pMap->GetRefCount());

    // Once a second: not yet.
    o.CaptureSetDesiredRate(1);
    ASSERT_TRUE(o.Update());
    EXPECT_EQ(0, oCamera.iImages);
    // 250 a second: the next update after 10 ms copies.
    o.CaptureSetDesiredRate(250);
    oCamera.iBase = 7;
    usleep(10000);
    ASSERT_TRUE(o.Update());
    EXPECT_EQ(1, oCamera.iImages);
    const Array<GFXColor>& aPixels = pMap->GetPixels();
    for (uint32_t y = 0; y < 2; y++)
        for (uint32_t x = 0; x < 4; x++)
            for (uint32_t c = 0; c < 4; c++)
                EXPECT_EQ(oCamera.Expected(x, y, c), reinterpret_cast<const uint8_t*>(&aPixels[y * 8 + x])[c])
                    << x << "," << y;
    // The unlock uploaded it to the pixel map's texture.
    const std::vector<uint8_t> a = QelTest::ReadTexture(pMap->GetTexture());
    ASSERT_EQ(8u * 4 * 4, a.size());
    EXPECT_EQ(oCamera.Expected(3, 1, 0), a[(1 * 8 + 3) * 4]);

    // An image larger than the pixel map is not copied.
    oCamera.iWidth = 9;
    usleep(10000);
    o.Update();
    EXPECT_EQ(1, oCamera.iImages);

    // Stopping the copy, with no texture user, stops capture and lets go.
    o.CaptureToPixelMapStop();
    EXPECT_FALSE(o.IsCapturing());
    EXPECT_EQ(nullptr, o.CaptureGetPixelMap());
    EXPECT_EQ(iReferences, pMap->GetRefCount());

    // A texture user keeps capture past the copy's end, and the copy keeps
    // it past the last user; the game's reset drops the copy.
    ASSERT_TRUE(o.CaptureToTextureAddRef());
    ASSERT_TRUE(o.CaptureToPixelMapStart(pMap));
    o.CaptureToTextureRelease();
    EXPECT_TRUE(o.IsCapturing());
    o.Reset();
    EXPECT_EQ(nullptr, o.CaptureGetPixelMap());
    EXPECT_FALSE(o.IsCapturing());
    EXPECT_FALSE(o.CaptureToPixelMapStart(nullptr));
    pMap->Release();
}
