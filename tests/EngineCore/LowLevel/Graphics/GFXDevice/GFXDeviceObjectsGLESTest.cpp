// The OpenGL ES back end's probe and hardware objects, in the offscreen
// context: what the driver really answers, textures, buffers, render buffers
// and framebuffer objects, checked by reading GL back.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GFXDeviceGL_GLES.h"
#include "support/LogCapture.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Gives a test a GFXDevice already initialised on the offscreen GL context. The tests read and
// overwrite the device's public capability flags and name tables directly, so a changed flag lasts
// until it is put back or the device goes.
class GFXDeviceObjectsGLESTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because Init probes the driver, which needs a working GL
        // context. When the assertion after it fails, googletest skips the test body but still
        // runs TearDown.
        QelTest::OffscreenGLTest::SetUp();
        ASSERT_TRUE(oDevice.Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
    }
    void TearDown() override
    {
        // The device lets go of its GL objects while the context still exists.
        // BufferObjectsAreMadeFilledOrphanedAndDestroyed shuts the device down itself, so Shutdown
        // must bear being called twice in a row.
        oDevice.Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }
    GFXDevice oDevice;
};

// glGetString returns null when it fails, and building a std::string from null is undefined, so a
// failed query becomes an empty string.
std::string GLString(GLenum e)
{
    const char* p = reinterpret_cast<const char*>(glGetString(e));
    return p ? p : "";
}

// Splits on whitespace with operator>>, which skips runs of blanks, so doubled or trailing spaces
// in the driver's list yield no empty tokens.
std::vector<std::string> ExtensionTokens()
{
    std::vector<std::string> a;
    std::istringstream oIn(GLString(GL_EXTENSIONS));
    std::string s;
    while (oIn >> s) a.push_back(s);
    return a;
}

// Compares whole tokens by its own route, without GLES::IsExtensionListed, so the capability
// checks below do not rest on the function that the back end exports.
bool Listed(const char* pName)
{
    for (const std::string& s : ExtensionTokens())
        if (s == pName) return true;
    return false;
}

// The texture's minification filter. The device binds back its own stage
// texture after a creation: the texture is bound here, and the back end told
// that GL changed behind it.
GLint MinFilter(uint32 iName)
{
    glBindTexture(GL_TEXTURE_2D, iName);
    // Zero is not a filter value, so a query that GL refuses shows up as a mismatch in the caller.
    GLint iMin = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &iMin);
    GLES::ForgetSentState();
    return iMin;
}

// Answers 1 or 0, not a width. glIsTexture is true only for a name that has been bound at least
// once, so a name merely generated would answer 0.
GLint TextureLevelWidth(uint32 iName, int iLevel)
{
    // OpenGL ES 1.1 cannot read a level's size back; a texture is valid when
    // GL knows its name and drawing it is checked elsewhere.
    (void)iLevel;
    return glIsTexture(iName) ? 1 : 0;
}

} // namespace

// Needs no fixture and no GL context: the three functions under test take plain strings.
TEST(GFXDeviceGLESProbe, ExtensionsVendorsAndVersionsAreReadWhole)
{
    struct ExtensionCase
    {
        const char* pList;
        const char* pName;
        bool bListed;
    };
    // The match must cover a whole token. A plain substring search would find the name inside
    // GL_OES_texture_npot_2D and wrongly report it as listed. The last rows fix the answer for an
    // empty list, a null list and a null name: false.
    const ExtensionCase aExtensions[] = {
        {"GL_OES_texture_npot GL_EXT_x", "GL_OES_texture_npot", true},
        {"GL_EXT_x GL_OES_texture_npot", "GL_OES_texture_npot", true},
        {"GL_EXT_x  GL_OES_texture_npot  GL_EXT_y", "GL_OES_texture_npot", true},
        {"GL_OES_texture_npot_2D GL_EXT_x", "GL_OES_texture_npot", false},
        {"GL_XOES_texture_npot", "GL_OES_texture_npot", false},
        {"GL_XOES_texture_npot GL_OES_texture_npot", "GL_OES_texture_npot", true},
        {"", "GL_OES_texture_npot", false},
        {nullptr, "GL_OES_texture_npot", false},
        {"GL_EXT_x", nullptr, false},
    };
    for (const ExtensionCase& o : aExtensions)
        EXPECT_EQ(o.bListed, GLES::IsExtensionListed(o.pList, o.pName)) << (o.pList ? o.pList : "null");

    struct VersionCase
    {
        const char* pVersion;
        uint32 iCode;
    };
    // The code is the major digit times ten plus the first minor digit, so 1.1 gives 11 and 1.10
    // gives 11 too. Text without the "OpenGL ES" prefix, such as a bare "1.0" or an empty string,
    // falls back to 11.
    const VersionCase aVersions[] = {
        {"OpenGL ES-CM 1.1 Mesa 22.3.6", 11},
        {"OpenGL ES-CM 1.0", 10},
        {"OpenGL ES-CL 1.0 build 1.0.3", 10},
        // A driver's own "1.0" says nothing of the API version.
        {"OpenGL ES-CM 1.1 driver 1.0.17", 11},
        {"OpenGL ES-CM 1.10", 11},
        {"1.0", 11},
        {"", 11},
    };
    for (const VersionCase& o : aVersions) EXPECT_EQ(o.iCode, GLES::VersionCode(o.pVersion)) << o.pVersion;

    struct VendorCase
    {
        const char* pVendor;
        uint32 iCode;
    };
    // The first row names two vendors and must give NVIDIA's code, 7, so the order of the tests
    // inside VendorCode matters. Qualcomm and ATI share code 2, and an unrecognised or empty
    // vendor gives 0. Codes 7 and 13 also decide bDynamicVertexBuffers, checked in the next test.
    const VendorCase aVendors[] = {
        {"NVIDIA Corporation AMD", 7}, {"Qualcomm", 2}, {"ATI Technologies", 2}, {"Imagination Technologies", 10},
        {"Samsung", 12},          {"Broadcom", 13}, {"Mesa", 0},              {"", 0},
    };
    for (const VendorCase& o : aVendors) EXPECT_EQ(o.iCode, GLES::VendorCode(o.pVendor)) << o.pVendor;
}

// Builds the expected report from direct GL queries and compares it with what Init logged, then
// holds the device's capability fields against the same driver answers.
TEST_F(GFXDeviceObjectsGLESTest, ProbeLogsThisDriversAnswers)
{
    // SetUp has already run the probe with nobody listening. The device is shut down and
    // initialised again so that the report is logged while oLog is capturing.
    oDevice.Shutdown();
    QelTest::LogCapture oLog;
    ASSERT_TRUE(oDevice.Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
    const std::vector<std::string> aLines = oLog.Texts('M');

    // Starting from zero gives a defined value when the driver rejects the enum and leaves the
    // output untouched.
    auto Integer = [](GLenum e) {
        GLint i = 0;
        glGetIntegerv(e, &i);
        return i;
    };
    char a[256];
    std::vector<std::string> aExpected;
    const char* const kSeparator = "--------------------------------------------";
    aExpected.push_back(kSeparator);
    const GLenum aBits[] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
    // Runs in step with aBits: index 4 pairs 'Z' with GL_DEPTH_BITS and index 5 pairs 'S' with
    // GL_STENCIL_BITS. Reordering one array means reordering the other.
    const char aNames[] = "RGBAZS";
    for (int i = 0; i < 6; i++)
    {
        snprintf(a, sizeof(a), "Surface %c bits : %d", aNames[i], Integer(aBits[i]));
        aExpected.push_back(a);
    }
    aExpected.push_back(kSeparator);
    aExpected.push_back("GPU Vendor : " + GLString(GL_VENDOR));
    // The device and driver strings are expected cut to 63 characters, while the vendor above is
    // expected whole. A 70-character renderer name would appear in the log without its last 7
    // characters.
    aExpected.push_back("GPU Device : " + GLString(GL_RENDERER).substr(0, 63));
    aExpected.push_back("GPU Driver : " + GLString(GL_VERSION).substr(0, 63));
    aExpected.push_back(kSeparator);
    snprintf(a, sizeof(a), "GPU Max Texture Units............... : %d", Integer(GL_MAX_TEXTURE_UNITS));
    aExpected.push_back(a);
    snprintf(a, sizeof(a), "GPU Max Hardware Lights............. : %d", Integer(GL_MAX_LIGHTS));
    aExpected.push_back(a);
    aExpected.push_back(kSeparator);
    snprintf(a, sizeof(a), "GPU Max Texture Size................ : %d", Integer(GL_MAX_TEXTURE_SIZE));
    aExpected.push_back(a);

    // The block starts after the device's own report.
    size_t iStart = 0;
    while (iStart < aLines.size() && aLines[iStart].compare(0, 15, "Surface R bits ") != 0) iStart++;
    // A separator must precede the first surface line, and without this check the decrement would
    // wrap an unsigned zero. If no line matched, iStart equals the line count, and the size
    // assertion after the decrement then fails.
    ASSERT_GT(iStart, 0u);
    iStart--;
    // This has to be fatal: the loop after it indexes aLines without further bounds checks.
    ASSERT_LE(iStart + aExpected.size(), aLines.size());
    for (size_t i = 0; i < aExpected.size(); i++) EXPECT_EQ(aExpected[i], aLines[iStart + i]) << i;

    // GL returns the smallest and largest width as a pair, and the log carries the second one.
    GLfloat aRange[2] = {};
    glGetFloatv(GL_SMOOTH_LINE_WIDTH_RANGE, aRange);
    snprintf(a, sizeof(a), "GPU Max Line Width.................. : %.2f", aRange[1]);
    EXPECT_TRUE(oLog.Has('M', a)) << a;
    // OpenGL ES 1.1 has no such limit to query, so the expected value is a literal 0 rather than a
    // driver answer.
    EXPECT_TRUE(oLog.Has('M', "GPU Max Elements Indices............ : 0"));
    for (const std::string& s : ExtensionTokens()) EXPECT_TRUE(oLog.Has('M', "    " + s)) << s;

    // Capabilities follow the driver's own list, read whole.
    EXPECT_EQ(Listed("GL_OES_texture_npot") || Listed("GL_APPLE_texture_2D_limited_npot"), oDevice.bTextureNPOT);
    EXPECT_EQ(Listed("GL_OES_compressed_ETC1_RGB8_texture"), oDevice.bTextureETC1);
    EXPECT_EQ(Listed("GL_EXT_texture_compression_s3tc"), oDevice.bTextureS3TC);
    EXPECT_EQ(Listed("GL_OES_framebuffer_object"), oDevice.bFramebufferObjects);
    EXPECT_EQ(Listed("GL_OES_depth_texture"), oDevice.bDepthTextures);
    EXPECT_EQ(Listed("GL_EXT_texture_filter_anisotropic"), oDevice.bTextureAnisotropic);
    EXPECT_EQ(GLES::VersionCode(GLString(GL_VERSION).c_str()), oDevice.iAPIVersion);
    EXPECT_EQ((uint32)Integer(GL_MAX_LIGHTS), oDevice.iMaxLights);
    // Streaming vertex buffers depends on the vendor code and not on an extension: 7 and 13 turn
    // it on, other codes leave it off.
    EXPECT_EQ(oDevice.iVendor == 7 || oDevice.iVendor == 13, oDevice.bDynamicVertexBuffers);
    EXPECT_TRUE(oDevice.bQueryFramebufferBinding);
    // Init must leave GL reading tightly packed rows. OddWidthRGBTexturesKeepTheirRows shows what
    // goes wrong with the default of 4.
    GLint iAlignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &iAlignment);
    EXPECT_EQ(1, iAlignment);
}

TEST(GFXDeviceGLESFormats, LevelSizes)
{
    struct SizeCase
    {
        uint32 iFormat, w, h, iBytes;
    };
    // Plain formats multiply texels by their size: format 1 at 3 x 3 is 9 x 3 = 27 bytes. Block
    // formats round up to 4 x 4 blocks: format 13 at 5 x 5 is 2 x 2 blocks of 16 = 64, and format
    // 11 at 0 x 0 still counts one 8-byte block. Format 18 takes 2 bits a texel with a floor of 32
    // bytes, so 8 x 8 gives 32 instead of 16, while 16 x 16 gives 64. Formats without a size give
    // 0.
    const SizeCase aCases[] = {
        {1, 3, 3, 27},   {3, 2, 2, 16},   {5, 1, 1, 4},    {11, 1, 1, 8},   {11, 8, 8, 32}, {12, 4, 4, 16},
        {13, 5, 5, 64},  {16, 4, 2, 16},  {18, 8, 8, 32},  {18, 16, 16, 64}, {19, 8, 8, 32}, {19, 16, 16, 128},
        {21, 4, 4, 32},  {22, 3, 1, 6},   {23, 1, 1, 8},   {23, 8, 4, 16},  {11, 0, 0, 8},  {2, 4, 4, 0},
        {17, 4, 4, 0},   {24, 4, 4, 0},   {255, 4, 4, 0},
    };
    for (const SizeCase& o : aCases)
        EXPECT_EQ(o.iBytes, GFXDevice::GetTextureLevelSize_GLES(o.iFormat, o.w, o.h))
            << o.iFormat << " " << o.w << "x" << o.h;
}

TEST_F(GFXDeviceObjectsGLESTest, TexturesOfTheTableAreCreatedWhereTheDriverTakesThem)
{
    // Far more than needed: the largest case, format 3 at 4 x 4 with three levels, takes 64 + 16 +
    // 4 = 84 bytes.
    std::vector<uint8> aData(64 * 64 * 4 * 2, 0x7F);
    struct FormatCase
    {
        uint32 iFormat;
        bool bDriverTakesIt;
    };
    // Built inside the test because the compressed rows take their expected answer from what the
    // probe found on this driver.
    const FormatCase aCases[] = {
        {1, true},
        {3, true},
        {22, true},
        {11, oDevice.bTextureS3TC},
        {23, oDevice.bTextureETC1},
    };
    for (const FormatCase& o : aCases)
    {
        uint32 iName = 0;
        // Three levels are the full chain for 4 x 4, namely 4, 2 and 1. GL treats a texture with a
        // mipmap filter and a shorter chain as incomplete.
        EXPECT_EQ(o.bDriverTakesIt,
                  oDevice.CreateHardwareTexture2D(&iName, o.iFormat, 4, 4, 3, 0, 0, aData.data(), o.iFormat, nullptr,
                                                  nullptr, 0))
            << o.iFormat;
        EXPECT_EQ(o.bDriverTakesIt, iName != 0) << o.iFormat;
        EXPECT_EQ(o.bDriverTakesIt ? 1u : 0u, oDevice.aTextureNames.GetCount()) << o.iFormat;
        if (o.bDriverTakesIt)
        {
            EXPECT_EQ(1, TextureLevelWidth(iName, 0));
            EXPECT_EQ(GL_NEAREST_MIPMAP_NEAREST, MinFilter(iName));
        }
        // Also called after a refusal, when iName is 0: destroying a zero name must be harmless
        // and leave the table empty.
        oDevice.DestroyHardwareTexture2D(&iName, nullptr, nullptr);
        EXPECT_EQ(0u, iName);
        EXPECT_EQ(0u, oDevice.aTextureNames.GetCount());
    }

    // Every driver answers one way or the other for the compressed formats,
    // and a refusal leaves nothing behind. ETC1 of 1 x 1 is one 8-byte block.
    uint32 iName = 0;
    const bool bETC1 = oDevice.CreateHardwareTexture2D(&iName, 23, 1, 1, 1, 0, 0, aData.data(), 23, nullptr,
                                                       nullptr, 0);
    EXPECT_EQ(oDevice.bTextureETC1, bETC1);
    oDevice.DestroyHardwareTexture2D(&iName, nullptr, nullptr);
}

TEST_F(GFXDeviceObjectsGLESTest, TexturesAreRefusedAsTheRulesSay)
{
    std::vector<uint8> aData(256 * 4, 0xFF);
    // Takes iName by reference so that the checks can see what a refused creation writes into it.
    auto Create = [&](uint32 iFormat, uint32 w, uint32 h, uint32 iLevels, uint32 iDataFormat, uint32& iName) {
        return oDevice.CreateHardwareTexture2D(&iName, iFormat, w, h, iLevels, 0, 0, aData.data(), iDataFormat,
                                               nullptr, nullptr, 0);
    };
    // Starts non-zero so that the check for 0 proves that a refusal clears the caller's name
    // instead of leaving it alone.
    uint32 iName = 7;
    EXPECT_FALSE(Create(3, 0, 4, 1, 3, iName));
    EXPECT_EQ(0u, iName);
    EXPECT_FALSE(Create(3, 4, 4, 0, 3, iName));
    for (uint32 iFormat : {0u, 2u, 4u, 6u, 7u, 10u, 17u, 24u, 99u}) EXPECT_FALSE(Create(iFormat, 4, 4, 1, iFormat, iName));
    // A format-13 texture given format-11 data leaves no GL texture behind.
    EXPECT_FALSE(Create(13, 4, 4, 1, 11, iName));
    // Format 3 with format-1 data is refused as well: the data is not converted from one format to
    // the other.
    EXPECT_FALSE(Create(3, 4, 4, 1, 1, iName));
    EXPECT_EQ(0u, oDevice.aTextureNames.GetCount());
    EXPECT_EQ(0u, iName);
    // Depth textures only with their extension.
    oDevice.bDepthTextures = false;
    EXPECT_FALSE(Create(16, 4, 4, 1, 0, iName));

    // The capability flags are forced by hand from here on, so both branches run whatever the
    // driver supports.
    oDevice.bTextureNPOT = false;
    EXPECT_FALSE(Create(3, 3, 4, 1, 3, iName));
    // The flag now claims a capability that the driver may lack, so creation may still fail and
    // the filter is checked only on success.
    oDevice.bTextureNPOT = true;
    if (Create(3, 3, 4, 8, 3, iName))
    {
        EXPECT_EQ(GL_NEAREST, MinFilter(iName)) << "one level whatever was asked";
        oDevice.DestroyHardwareTexture2D(&iName, nullptr, nullptr);
    }
    const uint32 iMax = oDevice.iMaxTextureSize;
    // The refusal must come before any texel is read. With a limit of 2048, a row of 4096 texels
    // would need 16,384 bytes, and aData holds 1,024.
    EXPECT_FALSE(Create(3, iMax * 2, 1, 1, 3, iName));
    oDevice.bTextureMipmaps = false;
    EXPECT_FALSE(Create(3, 4, 4, 2, 3, iName));
    oDevice.bTextureMipmaps = true;

    // Updates: level -1 is level 0; only formats 1, 3 and 5 are written.
    ASSERT_TRUE(Create(3, 4, 4, 1, 3, iName));
    EXPECT_TRUE(oDevice.UpdateHardwareTexture2D(iName, 0xFFFFFFFFu, 0, 0, 2, 2, 0, aData.data(), 3, 0, 0));
    // Format 22 can be created, as the previous test shows, but not updated afterwards.
    EXPECT_FALSE(oDevice.UpdateHardwareTexture2D(iName, 0, 0, 0, 2, 2, 0, aData.data(), 22, 0, 0));
    EXPECT_FALSE(oDevice.UpdateHardwareTexture2D(0, 0, 0, 0, 2, 2, 0, aData.data(), 3, 0, 0));
    // The driver refuses a rectangle outside the texture: the update says so.
    EXPECT_FALSE(oDevice.UpdateHardwareTexture2D(iName, 0, 3, 3, 2, 2, 0, aData.data(), 3, 0, 0));
    oDevice.DestroyHardwareTexture2D(&iName, nullptr, nullptr);
}

// OpenGL ES 1.1 cannot read a texture back, so the rows are checked by drawing the texture and
// reading the surface.
TEST_F(GFXDeviceObjectsGLESTest, OddWidthRGBTexturesKeepTheirRows)
{
    // Rows of 1 x 3 bytes: with GL's default row alignment of 4 the second
    // row would start at the wrong byte.
    const uint8 aTexels[4 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    uint32 iName = 0;
    // The rows are red, green, blue and yellow, 3 bytes apart. With an alignment of 4, the second
    // row would be read from byte 4, which holds 255, 0, 0, and would come out red instead of
    // green.
    ASSERT_TRUE(oDevice.CreateHardwareTexture2D(&iName, 1, 1, 4, 1, 0, 0, aTexels, 1, nullptr, nullptr, 0));

    // Draw it over the whole surface, one texel row per quarter of the height.
    const GLfloat aPositions[] = {-1, -1, 1, -1, 1, 1, -1, 1};
    // The coordinates follow the corners of the quad, so the first row of data lands at the bottom
    // of the surface, where GL also counts pixel rows from.
    const GLfloat aCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
    // With both matrices at identity, positions from -1 to 1 are clip coordinates and the quad
    // fills the 64 x 64 viewport exactly.
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, iName);
    // Replace mode passes the texel through unchanged; modulating would mix in the current colour
    // and spoil the exact comparison.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    QelTest::OffscreenGL::TakeArraysFromDevice();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // GL takes these pointers as client memory only while no array buffer is bound; otherwise they
    // would be read as offsets into that buffer.
    glVertexPointer(2, GL_FLOAT, 0, aPositions);
    glTexCoordPointer(2, GL_FLOAT, 0, aCoords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // The arrays point at locals of this test, so they are switched off before those go out of
    // scope.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    for (int iRow = 0; iRow < 4; iRow++)
    {
        unsigned char a[4];
        // Four rows over 64 pixels make bands of 16. Sampling at 8, 24, 40 and 56 stays in
        // mid-band, away from the edges where neighbouring texels meet.
        QelTest::OffscreenGL::ReadPixel(32, iRow * 16 + 8, a);
        EXPECT_EQ(aTexels[iRow * 3 + 0], a[0]) << iRow;
        EXPECT_EQ(aTexels[iRow * 3 + 1], a[1]) << iRow;
        EXPECT_EQ(aTexels[iRow * 3 + 2], a[2]) << iRow;
    }
    oDevice.DestroyHardwareTexture2D(&iName, nullptr, nullptr);
}

TEST_F(GFXDeviceObjectsGLESTest, BufferObjectsAreMadeFilledOrphanedAndDestroyed)
{
    const uint8 aBytes[64] = {1, 2, 3};
    uint32 iVB = 0, iIB = 0;
    ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(&iVB, 16, 64, 0, 0));
    ASSERT_TRUE(oDevice.CreateHardwareIndexBuffer(&iIB, 2, 32, 0, 0));
    EXPECT_EQ(1u, oDevice.aVertexBufferNames.GetCount());
    EXPECT_EQ(1u, oDevice.aIndexBufferNames.GetCount());
    EXPECT_TRUE(glIsBuffer(iVB));

    // Offset 16 plus 32 bytes ends at 48, inside the 64-byte store. The refused update further
    // down starts at 48 and would end at 80.
    EXPECT_TRUE(oDevice.UpdateHardwareVertexBuffer(iVB, 16, 32, aBytes, 0));
    // Discarding re-specifies the whole store with its size and usage.
    EXPECT_TRUE(oDevice.UpdateHardwareVertexBuffer(iVB, 0, 64, aBytes, 1));
    glBindBuffer(GL_ARRAY_BUFFER, iVB);
    GLint iSize = 0, iUsage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &iSize);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &iUsage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(64, iSize);
    EXPECT_EQ(GL_STATIC_DRAW, iUsage);
    // Starts at -1 so that a query GL left unanswered cannot pass for "nothing bound".
    GLint iBound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &iBound);
    EXPECT_EQ(0, iBound);

    // Past the store, no data, no name: refused.
    EXPECT_FALSE(oDevice.UpdateHardwareVertexBuffer(iVB, 48, 32, aBytes, 0));
    EXPECT_FALSE(oDevice.UpdateHardwareIndexBuffer(iIB, 0, 16, nullptr, 0));
    EXPECT_FALSE(oDevice.UpdateHardwareIndexBuffer(0, 0, 16, aBytes, 0));
    EXPECT_TRUE(oDevice.UpdateHardwareIndexBuffer(iIB, 0, 32, aBytes, 1));

    // Dynamic buffers stay in system memory unless the vendor streams them.
    uint32 iDynamic = 5;
    // The vendor normally decides this flag, so it is set by hand to reach the refusal on any
    // driver.
    oDevice.bDynamicVertexBuffers = false;
    EXPECT_FALSE(oDevice.CreateHardwareVertexBuffer(&iDynamic, 16, 64, 1, 0));
    EXPECT_EQ(0u, iDynamic);
    oDevice.bDynamicIndexBuffers = true;
    ASSERT_TRUE(oDevice.CreateHardwareIndexBuffer(&iDynamic, 2, 64, 1, 0));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, iDynamic);
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_USAGE, &iUsage);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_EQ(GL_DYNAMIC_DRAW, iUsage);
    oDevice.DestroyHardwareIndexBuffer(&iDynamic);
    // Without buffer support even a static buffer is refused, although the same arguments
    // succeeded at the top of the test.
    oDevice.bVertexBuffers = false;
    EXPECT_FALSE(oDevice.CreateHardwareVertexBuffer(&iDynamic, 16, 64, 0, 0));
    oDevice.bVertexBuffers = true;

    oDevice.DestroyHardwareVertexBuffer(&iVB);
    oDevice.DestroyHardwareIndexBuffer(&iIB);
    EXPECT_EQ(0u, iVB);
    EXPECT_EQ(0u, iIB);
    EXPECT_EQ(0u, oDevice.aVertexBufferNames.GetCount() + oDevice.aIndexBufferNames.GetCount());

    // Not initialised: nothing is made.
    oDevice.Shutdown();
    // The arguments are those that worked at the start, so the refusal comes from the shut-down
    // device alone.
    EXPECT_FALSE(oDevice.CreateHardwareVertexBuffer(&iVB, 16, 64, 0, 0));
}

TEST_F(GFXDeviceObjectsGLESTest, RenderToTextureObjectsClearAndReadBack)
{
    // The skip returns from the test at once, so nothing below runs without the extension. The
    // fixture's TearDown still runs.
    if (!oDevice.bFramebufferObjects) GTEST_SKIP() << "driver without framebuffer objects";
    uint32 iColor = 0, iDepth = 0;
    ASSERT_TRUE(oDevice.CreateHardwareTexture2D(&iColor, 3, 32, 32, 1, 2, 0, nullptr, 3, nullptr, nullptr, 0));
    // Has the same 32 x 32 size as the colour texture, because the OES framebuffer extension calls
    // an object with attachments of different sizes incomplete.
    ASSERT_TRUE(oDevice.CreateHardwareRenderBuffer(&iDepth, 16, 32, 32, nullptr));
    EXPECT_EQ(1u, oDevice.aRenderBufferNames.GetCount());

    // The second field carries the GL name of a texture or a render buffer. oNone, with a zero
    // name and false, stands for an absent attachment.
    const GFXDevice::AttachmentInfo oColor = {nullptr, iColor, 2, true};
    const GFXDevice::AttachmentInfo oDepth = {nullptr, iDepth, 3, true};
    const GFXDevice::AttachmentInfo oNone = {nullptr, 0, 0, false};
    uint32 iFBO = 9;
    // Captures from before the first attempt, so the empty log checked below shows that refusing
    // colour alone is silent, unlike the incomplete object near the end.
    QelTest::LogCapture oLog;
    EXPECT_FALSE(oDevice.CreateFramebufferObject_GLES(oColor, oNone, false, &iFBO)) << "colour alone";
    EXPECT_EQ(0u, iFBO);
    ASSERT_TRUE(oDevice.CreateFramebufferObject_GLES(oColor, oDepth, false, &iFBO));
    EXPECT_NE(0u, iFBO);
    // The false passed at creation files the object in oTextureObjects; passing true, as for
    // iScreenFBO, files it in oFramebufferObjects.
    EXPECT_EQ(1u, oDevice.oTextureObjects.GetCount());
    EXPECT_TRUE(oLog.Lines().empty());
    GLint iBound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iBound);
    EXPECT_EQ(0, iBound) << "the binding before creation is restored";

    ASSERT_TRUE(oDevice.EnableRenderToTexture(iFBO));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iBound);
    EXPECT_EQ((GLint)iFBO, iBound);
    EXPECT_EQ(iFBO, oDevice.iTextureFramebufferCurrent);
    // The screen-sized kind cannot be enabled over it.
    uint32 iScreenFBO = 0;
    EXPECT_FALSE(oDevice.CreateFramebufferObject_GLES(oColor, oNone, true, &iScreenFBO));
    ASSERT_TRUE(oDevice.CreateFramebufferObject_GLES(oColor, oDepth, true, &iScreenFBO));
    EXPECT_FALSE(oDevice.EnableRenderToFramebuffer(iScreenFBO));
    EXPECT_EQ(0u, oDevice.iFramebufferCurrent);
    // Covers two steps at once: creating the second object had to restore iFBO as the binding, and
    // the refused enable had to leave it there.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iBound);
    EXPECT_EQ((GLint)iFBO, iBound) << "nothing else bound";
    oDevice.DestroyRenderToFramebufferObject(&iScreenFBO);
    EXPECT_EQ(0u, oDevice.oFramebufferObjects.GetCount());
    glViewport(0, 0, 32, 32);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    unsigned char a[4];
    // iFBO is still bound, so this reads the texture's pixels and not the window surface.
    QelTest::OffscreenGL::ReadPixel(5, 5, a);
    EXPECT_EQ(0, a[0]);
    EXPECT_EQ(255, a[1]);
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iBound);
    EXPECT_EQ(0, iBound);
    EXPECT_EQ(0u, oDevice.iTextureFramebufferCurrent);
    EXPECT_FALSE(oDevice.EnableRenderToTexture(iFBO + 100)) << "not in the table";
    EXPECT_FALSE(oDevice.EnableRenderToTexture(0));

    // A colour attachment GL cannot render into makes an incomplete object:
    // one warning, nothing kept.
    GLuint iEmpty = 0;
    // Made with GL directly, so the device's table does not know this texture and the test must
    // delete it itself.
    glGenTextures(1, &iEmpty);
    glBindTexture(GL_TEXTURE_2D, iEmpty);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 32, 32, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    const GFXDevice::AttachmentInfo oEmpty = {nullptr, iEmpty, 2, true};
    uint32 iBad = 3;
    // Cleared so that the count below covers this one creation.
    oLog.Clear();
    EXPECT_FALSE(oDevice.CreateFramebufferObject_GLES(oEmpty, oDepth, false, &iBad));
    EXPECT_EQ(0u, iBad);
    EXPECT_EQ(1u, oLog.Lines().size());
    // The count before it is a non-fatal check, so at() is used: on an empty log it throws, and
    // googletest reports that, instead of reading out of bounds.
    EXPECT_EQ('W', oLog.Lines().at(0).cLevel);
    EXPECT_EQ(1u, oDevice.oTextureObjects.GetCount());
    glDeleteTextures(1, &iEmpty);

    // The framebuffer object goes first, then the render buffer and texture it refers to, so it
    // never outlives its attachments.
    oDevice.DestroyRenderToTextureObject(&iFBO);
    EXPECT_EQ(0u, iFBO);
    EXPECT_EQ(0u, oDevice.oTextureObjects.GetCount());
    oDevice.DestroyHardwareRenderBuffer(&iDepth, nullptr);
    oDevice.DestroyHardwareTexture2D(&iColor, nullptr, nullptr);
    EXPECT_EQ(0u, oDevice.aRenderBufferNames.GetCount() + oDevice.aTextureNames.GetCount());
}
