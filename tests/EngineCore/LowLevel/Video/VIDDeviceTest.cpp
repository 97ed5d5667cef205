// Video capture: the pixel converters' tables and pixel orders, and the
// device's lifecycle without a camera and with a fake camera back end.
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <gtest/gtest.h>

#include <cstring>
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
    std::vector<uint8_t> aSource;
    for (uint8_t i = 0; i < 6; i++) aSource.insert(aSource.end(), {i, 0, 0});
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
