// The OpenGL ES back end's state application, clearing, streams and draws, in
// the offscreen context: every engine code is applied and GL's own state is
// read back, and draws are checked by their pixels.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GFXDeviceGL_GLES.h"
#include "support/GLCallCounter.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;

namespace
{

class GFXDeviceContextGLESTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        ASSERT_TRUE(oDevice.Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
        pContext = GFXDeviceContext::GetCurrent();
        ASSERT_NE(nullptr, pContext);
    }
    void TearDown() override
    {
        oDevice.Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }
    GLint Integer(GLenum e)
    {
        GLint i = 0;
        glGetIntegerv(e, &i);
        return i;
    }
    GLint TexEnv(GLenum e)
    {
        GLint i = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, e, &i);
        return i;
    }
    GLint TexParameter(GLenum e)
    {
        GLint i = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, e, &i);
        return i;
    }
    // The quad's four vertices and two triangles in static buffer objects.
    template <typename V> void MakeQuadBuffers(const V (&aVertices)[4], uint32& iVB, uint32& iIB)
    {
        static const uint16 aIndices[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(&iVB, sizeof(V), sizeof(aVertices), 0, 0));
        ASSERT_TRUE(oDevice.UpdateHardwareVertexBuffer(iVB, 0, sizeof(aVertices), aVertices, 0));
        ASSERT_TRUE(oDevice.CreateHardwareIndexBuffer(&iIB, 2, sizeof(aIndices), 0, 0));
        ASSERT_TRUE(oDevice.UpdateHardwareIndexBuffer(iIB, 0, sizeof(aIndices), aIndices, 0));
    }
    // The R, G, B of the surface's centre pixel.
    static std::vector<int> Centre()
    {
        unsigned char a[4];
        QelTest::OffscreenGL::ReadPixel(32, 32, a);
        return std::vector<int>{a[0], a[1], a[2]};
    }
    // A 2 x 2 RGBA texture bound to a stage.
    uint32 MakeTexture(const uint8 aTexels[16])
    {
        uint32 iName = 0;
        EXPECT_TRUE(oDevice.CreateHardwareTexture2D(&iName, 3, 2, 2, 1, 0, 0, aTexels, 3, nullptr, nullptr, 0));
        return iName;
    }

    GFXDevice oDevice;
    GFXDeviceContext* pContext = nullptr;
};

struct Vertex
{
    float x, y, z;
    uint8 aColor[4];
    float u, v;
};

// The viewport-filling quad with one vertex colour, coordinates 0 to 1.
void FillQuad(Vertex (&a)[4], uint8 r, uint8 g, uint8 b)
{
    const float aCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; i++)
        a[i] = Vertex{aCorners[i][0], aCorners[i][1],           0,
                      {r, g, b, 255}, (aCorners[i][0] + 1) / 2, (aCorners[i][1] + 1) / 2};
}

} // namespace

TEST(GFXDeviceGLESFixed, ProductsTruncateTowardZero)
{
    struct ProductCase
    {
        int32 a, b, iProduct;
    };
    const ProductCase aCases[] = {
        {65536, 65536, 65536},          // 1 x 1
        {32768, 32768, 16384},          // 0.5 x 0.5
        {-32768, 32768, -16384},        // sign of exactly one operand
        {-32768, -32768, 16384},
        {196608, 131072, 393216},       // right operand without fraction: 3 x 2
        {100, -131072, -200},           // integer part taken with its sign
        {1, 1, 0},                      // 1/65536 squared truncates to 0
        {-1, 1, 0},
        {65535, 65535, 65534},          // (1 - e)^2
        {255 * 65536 / 255, 32896, 32896},
    };
    for (const ProductCase& o : aCases)
        EXPECT_EQ(o.iProduct, (fixed32::FromRaw(o.a) * fixed32::FromRaw(o.b)).iValue) << o.a << " * " << o.b;
}

TEST_F(GFXDeviceContextGLESTest, BlendFactorsAndCompareFunctionsReachGLAsTheTablesSay)
{
    struct BlendCase
    {
        uint32 eCode;
        GLint eSource, eDestination;
    };
    const BlendCase aBlends[] = {
        {0x10, GL_ZERO, GL_ZERO},
        {0x20, GL_ONE, GL_ONE},
        {0x40, GL_ZERO, GL_SRC_COLOR},
        {0x80, GL_DST_COLOR, GL_ZERO},
        {0x100, GL_SRC_ALPHA, GL_SRC_ALPHA},
        {0x200, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {0x400, GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
        {0x7, GL_ZERO, GL_ZERO},
    };
    for (const BlendCase& o : aBlends)
    {
        // Each factor as source with a known destination, then the reverse.
        pContext->RequestState(C::kBlendSource, o.eCode);
        pContext->RequestState(C::kBlendDestination, 0x20u);
        pContext->ApplyChanges();
        EXPECT_EQ(o.eSource, Integer(GL_BLEND_SRC)) << std::hex << o.eCode;
        pContext->RequestState(C::kBlendSource, 0x20u);
        pContext->RequestState(C::kBlendDestination, o.eCode);
        pContext->ApplyChanges();
        EXPECT_EQ(o.eDestination, Integer(GL_BLEND_DST)) << std::hex << o.eCode;
    }

    struct CompareCase
    {
        uint32 eCode;
        GLint eStencil; // 0: GL keeps the previous function
        GLint eDepth;   // 0: not sent, the previous one stays
    };
    const CompareCase aCompares[] = {
        {0x400, GL_LESS, 0},        {0x800, GL_LEQUAL, GL_LEQUAL}, {0x1000, GL_GREATER, GL_GREATER},
        {0x2000, GL_GEQUAL, 0},     {0x4000, GL_NEVER, 0},         {0x8000, GL_ALWAYS, 0},
        {0x10000, GL_EQUAL, 0},     {0x20000, GL_NOTEQUAL, 0},     {0x3, 0, 0},
    };
    for (const CompareCase& o : aCompares)
    {
        // A known function first, so that "not sent" shows.
        pContext->RequestState(C::kStencilFunction, 0x8000u);
        pContext->RequestState(C::kDepthFunction, 0x1000u);
        pContext->RequestState(C::kAlphaFunction, 0x1000u);
        pContext->RequestState(C::kAlphaReference, 0.25f);
        pContext->ApplyChanges();
        pContext->RequestState(C::kStencilFunction, o.eCode);
        pContext->RequestState(C::kStencilReference, 3u);
        pContext->RequestState(C::kDepthFunction, o.eCode);
        pContext->RequestState(C::kAlphaFunction, o.eCode);
        pContext->RequestState(C::kAlphaTest, true);
        pContext->ApplyChanges();
        GLES::ClearErrors();
        EXPECT_EQ(o.eStencil ? o.eStencil : GL_ALWAYS, Integer(GL_STENCIL_FUNC)) << std::hex << o.eCode;
        EXPECT_EQ(o.eDepth ? o.eDepth : GL_GREATER, Integer(GL_DEPTH_FUNC)) << std::hex << o.eCode;
        EXPECT_EQ(o.eDepth ? o.eDepth : GL_GREATER, Integer(GL_ALPHA_TEST_FUNC)) << std::hex << o.eCode;
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST)) << "the test is enabled whatever the function";
        pContext->RequestState(C::kStencilReference, 0u);
        pContext->RequestState(C::kAlphaTest, false);
    }
    GLfloat fReference = 0.0f;
    pContext->RequestState(C::kAlphaFunction, 0x800u);
    pContext->RequestState(C::kAlphaReference, 0.5f);
    pContext->ApplyChanges();
    glGetFloatv(GL_ALPHA_TEST_REF, &fReference);
    EXPECT_NEAR(0.5f, fReference, 1e-4f);

    const uint32 aOps[][2] = {{0x40000, GL_KEEP},     {0x80000, GL_ZERO},  {0x100000, GL_REPLACE},
                              {0x200000, GL_INCR},    {0x400000, GL_DECR}, {0x800000, GL_INVERT},
                              {0x1234, GL_ZERO}};
    for (const auto& o : aOps)
    {
        pContext->RequestState(C::kStencilFailOp, o[0]);
        pContext->RequestState(C::kStencilDepthFailOp, 0x40000u);
        pContext->RequestState(C::kStencilDepthPassOp, o[0]);
        pContext->ApplyChanges();
        EXPECT_EQ((GLint)o[1], Integer(GL_STENCIL_FAIL)) << std::hex << o[0];
        EXPECT_EQ(GL_KEEP, Integer(GL_STENCIL_PASS_DEPTH_FAIL)) << std::hex << o[0];
        EXPECT_EQ((GLint)o[1], Integer(GL_STENCIL_PASS_DEPTH_PASS)) << std::hex << o[0];
    }
}

TEST_F(GFXDeviceContextGLESTest, CullShadingOffsetsMasksAndMaterial)
{
    const uint32 aCulls[][2] = {{0x1000000, GL_FRONT}, {0x2000000, GL_BACK}, {0x5, GL_BACK}};
    for (const auto& o : aCulls)
    {
        pContext->RequestState(C::kCullFace, true);
        pContext->RequestState(C::kCullFaceMode, o[0]);
        pContext->ApplyChanges();
        EXPECT_EQ((GLint)o[1], Integer(GL_CULL_FACE_MODE)) << std::hex << o[0];
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    }
    const uint32 aShades[][2] = {{0x4000000, GL_FLAT}, {0x8000000, GL_SMOOTH}, {0x9, GL_SMOOTH}};
    for (const auto& o : aShades)
    {
        pContext->RequestState(C::kShadeModel, o[0]);
        pContext->ApplyChanges();
        EXPECT_EQ((GLint)o[1], Integer(GL_SHADE_MODEL)) << std::hex << o[0];
    }

    // Polygon offset by vendor: factor and units.
    struct OffsetCase
    {
        uint32 iVendor;
        float fFactor, fUnits;
    };
    const OffsetCase aOffsets[] = {{2, 2.0f, 0.0f}, {10, 0.0f, 0.0f}, {0, 2.0f, 2.0f}, {7, 2.0f, 2.0f}};
    const uint32 iVendor = oDevice.iVendor;
    for (const OffsetCase& o : aOffsets)
    {
        oDevice.iVendor = o.iVendor;
        pContext->RequestState(C::kPolygonOffset, 1.0f);
        pContext->ApplyChanges();
        pContext->RequestState(C::kPolygonOffset, 2.0f);
        pContext->ApplyChanges();
        GLfloat f = -1.0f, u = -1.0f;
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &f);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &u);
        EXPECT_EQ(o.fFactor, f) << o.iVendor;
        EXPECT_EQ(o.fUnits, u) << o.iVendor;
    }
    oDevice.iVendor = iVendor;

    // Alpha is written only while a render-to-texture object is bound.
    pContext->SetColorWriteMask(true, false, true, true);
    pContext->ApplyChanges();
    GLboolean aMask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, aMask);
    EXPECT_TRUE(aMask[0] && !aMask[1] && aMask[2] && !aMask[3]);

    pContext->RequestState(C::kLineWidth, 3.0f);
    pContext->RequestState(C::kFogDensity, 0.5f);
    pContext->RequestState(C::kFogColor, GFXColor(0xFF0000FFu));
    pContext->RequestState(C::kShininess, 20u);
    pContext->RequestState(C::kAmbient, GFXColor(0x00FF00FFu));
    pContext->RequestState(C::kColor, GFXColor(0x336699CCu));
    pContext->ApplyChanges();
    GLfloat aValue[4] = {};
    glGetFloatv(GL_LINE_WIDTH, aValue);
    EXPECT_FLOAT_EQ(3.0f, aValue[0]);
    glGetFloatv(GL_FOG_DENSITY, aValue);
    EXPECT_NEAR(0.5f, aValue[0], 1e-4f);
    glGetFloatv(GL_FOG_COLOR, aValue);
    EXPECT_NEAR(1.0f, aValue[0], 1e-4f);
    EXPECT_NEAR(1.0f, aValue[3], 1e-4f) << "fog alpha is 1";
    glGetMaterialfv(GL_FRONT, GL_SHININESS, aValue);
    EXPECT_FLOAT_EQ(20.0f, aValue[0]);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, aValue);
    EXPECT_NEAR(1.0f, aValue[1], 1e-4f);
    EXPECT_EQ(0.0f, aValue[3]);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, aValue);
    EXPECT_EQ(1.0f, aValue[0]);
    EXPECT_EQ(1.0f, aValue[3]);
    glGetFloatv(GL_CURRENT_COLOR, aValue);
    EXPECT_NEAR(0x33 / 255.0f, aValue[0], 1e-4f);
    EXPECT_NEAR(0xCC / 255.0f, aValue[3], 1e-4f);
}

// Floats from files and scripts reach the fixed-point calls: NaN is sent as
// 0 and magnitudes past 16.16's range as its nearest end, never an undefined
// conversion (which sends the most negative value on this processor, and GL
// refuses a negative density).
TEST_F(GFXDeviceContextGLESTest, FloatsOutsideFixedPointSaturate)
{
    const struct
    {
        float fDensity, fSent;
    } aCases[] = {
        {0.25f, 0.25f},
        {std::nanf(""), 0.0f},
        {40000.0f, 32768.0f},
        {1e30f, 32768.0f},
        {INFINITY, 32768.0f},
    };
    for (const auto& c : aCases)
    {
        pContext->RequestState(C::kFogDensity, 0.5f);
        pContext->ApplyChanges();
        pContext->RequestState(C::kFogDensity, c.fDensity);
        pContext->ApplyChanges();
        GLfloat f = -1.0f;
        glGetFloatv(GL_FOG_DENSITY, &f);
        EXPECT_NEAR(c.fSent, f, 1e-3f) << c.fDensity;
    }
}

TEST_F(GFXDeviceContextGLESTest, LightsTakeSlotsInOrderAndTheRestAreOff)
{
    pContext->RequestState(C::kLighting, true);
    pContext->RequestState(C::kDiffuse, GFXColor(0x808080FFu));
    pContext->AddDirLight(GFXColor(0xFF0000FFu), 0.0f, 0.0f, 1.0f);
    pContext->AddDirLight(GFXColor(0x00FF00FFu), 1.0f, 0.0f, 0.0f);
    pContext->AddPntLight(GFXColor(0xFFFFFFFFu), 1.0f, 2.0f, 3.0f, 0.25f);
    pContext->ApplyChanges();
    for (int i = 0; i < 8; i++) EXPECT_EQ(i < 3, glIsEnabled(GL_LIGHT0 + i) != 0) << i;
    GLfloat a[4] = {};
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, a);
    EXPECT_NEAR(0x80 / 255.0f, a[0], 1e-3f) << "the light scaled by the material diffuse";
    EXPECT_EQ(0.0f, a[1]);
    EXPECT_EQ(0.0f, a[3]);
    glGetLightfv(GL_LIGHT0, GL_POSITION, a);
    EXPECT_EQ(0.0f, a[3]) << "directional";
    glGetLightfv(GL_LIGHT2, GL_POSITION, a);
    EXPECT_EQ(1.0f, a[3]);
    EXPECT_EQ(3.0f, a[2]);
    glGetLightfv(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, a);
    EXPECT_EQ(0.25f, a[0]);
    glGetLightfv(GL_LIGHT1, GL_LINEAR_ATTENUATION, a);
    EXPECT_EQ(0.0f, a[0]);
}

TEST_F(GFXDeviceContextGLESTest, CombinerCodesAddressingAndFiltersOfATexturedStage)
{
    const uint8 aTexels[16] = {};
    const uint32 iTexture = MakeTexture(aTexels);
    pContext->SetStageTexture(0, iTexture, true);

    struct ColorOpCase
    {
        uint32 eOp;
        GLint eCombine, iScale;
    };
    const ColorOpCase aColorOps[] = {{0, GL_MODULATE, 1}, {1, GL_MODULATE, 2}, {2, GL_ADD, 1},
                                     {3, GL_INTERPOLATE, 1}, {4, GL_REPLACE, 1}, {5, GL_REPLACE, 1}};
    for (const ColorOpCase& o : aColorOps)
    {
        pContext->SetStageState(0, C::kStageColorOp, o.eOp);
        pContext->ApplyChanges();
        EXPECT_EQ(GL_COMBINE, TexEnv(GL_TEXTURE_ENV_MODE));
        EXPECT_EQ(o.eCombine, TexEnv(GL_COMBINE_RGB)) << o.eOp;
        EXPECT_EQ(o.iScale, TexEnv(GL_RGB_SCALE)) << o.eOp;
    }
    // Alpha: modulate, add and select only; "modulate x2" sends nothing.
    const uint32 aAlphaOps[][2] = {{0, GL_MODULATE}, {2, GL_ADD}, {4, GL_REPLACE}, {1, GL_REPLACE}, {3, GL_REPLACE}};
    for (const auto& o : aAlphaOps)
    {
        pContext->SetStageState(0, C::kStageAlphaOp, o[0]);
        pContext->ApplyChanges();
        EXPECT_EQ((GLint)o[1], TexEnv(GL_COMBINE_ALPHA)) << o[0];
    }
    const uint32 aArguments[][2] = {{6, GL_PRIMARY_COLOR}, {7, GL_PREVIOUS}, {8, GL_CONSTANT},
                                    {9, GL_TEXTURE},       {10, GL_TEXTURE0}, {11, GL_TEXTURE1},
                                    {12, GL_TEXTURE1}};
    for (const auto& o : aArguments)
    {
        for (uint32 k = 0; k < 3; k++)
        {
            pContext->SetStageState(0, C::kStageColorArg0 + k, o[0]);
            pContext->SetStageState(0, C::kStageAlphaArg0 + k, o[0]);
        }
        pContext->ApplyChanges();
        for (GLenum e : {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB, GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA})
            EXPECT_EQ((GLint)o[1], TexEnv(e)) << o[0];
    }

    struct AddressCase
    {
        uint32 eCode;
        bool bMirrored;
        GLint eWrap;
    };
    // Consecutive cases differ in code: an unchanged stage value is not sent.
    const AddressCase aAddresses[] = {{19, false, GL_REPEAT},          {20, true, GL_MIRRORED_REPEAT_OES},
                                      {21, false, GL_CLAMP_TO_EDGE},   {20, false, GL_REPEAT},
                                      {22, true, GL_CLAMP_TO_EDGE},    {23, false, GL_CLAMP_TO_EDGE}};
    const bool bMirroredRepeat = oDevice.bTextureMirroredRepeat;
    for (const AddressCase& o : aAddresses)
    {
        if (o.bMirrored && !bMirroredRepeat) continue;
        oDevice.bTextureMirroredRepeat = o.bMirrored;
        pContext->SetStageState(0, C::kStageAddressU, o.eCode);
        pContext->SetStageState(0, C::kStageAddressV, o.eCode);
        pContext->ApplyChanges();
        glBindTexture(GL_TEXTURE_2D, iTexture);
        EXPECT_EQ(o.eWrap, TexParameter(GL_TEXTURE_WRAP_S)) << o.eCode;
        EXPECT_EQ(o.eWrap, TexParameter(GL_TEXTURE_WRAP_T)) << o.eCode;
    }
    oDevice.bTextureMirroredRepeat = bMirroredRepeat;

    struct FilterCase
    {
        uint32 eMin, eMag;
        bool bMipmaps;
        GLint eMinFilter, eMagFilter;
    };
    const FilterCase aFilters[] = {
        {27, 30, true, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},  {27, 29, true, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
        {25, 30, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},   {28, 29, true, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
        {24, 30, false, GL_LINEAR, GL_LINEAR},               {23, 29, true, GL_NEAREST, GL_NEAREST},
        {26, 30, true, GL_LINEAR, GL_LINEAR},                // below: previous filters stay
        {40, 29, true, GL_LINEAR, GL_NEAREST},               {24, 31, true, GL_LINEAR, GL_NEAREST},
    };
    for (const FilterCase& o : aFilters)
    {
        oDevice.bTextureMipmaps = o.bMipmaps;
        pContext->SetStageState(0, C::kStageMinFilter, o.eMin);
        pContext->SetStageState(0, C::kStageMagFilter, o.eMag);
        pContext->ApplyChanges();
        glBindTexture(GL_TEXTURE_2D, iTexture);
        EXPECT_EQ(o.eMinFilter, TexParameter(GL_TEXTURE_MIN_FILTER)) << o.eMin << "/" << o.eMag;
        EXPECT_EQ(o.eMagFilter, TexParameter(GL_TEXTURE_MAG_FILTER)) << o.eMin << "/" << o.eMag;
    }
    oDevice.bTextureMipmaps = true;

    // The stage's texture matrix is loaded when its bit is set.
    float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    memcpy(pContext->aStages[0].mTexture, m, sizeof(m));
    pContext->SetStageState(0, C::kStageTextureMatrix, 1u);
    pContext->ApplyChanges();
    GLfloat aMatrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, aMatrix);
    EXPECT_EQ(0, memcmp(m, aMatrix, sizeof(m)));
    EXPECT_EQ(GL_TEXTURE0, Integer(GL_ACTIVE_TEXTURE)) << "unit 0 is selected again";
    EXPECT_EQ(0u, pContext->iStagesToApply);

    // A stage without a texture keeps its bits until one is bound.
    pContext->SetStageState(1, C::kStageColorOp, 2u);
    pContext->ApplyChanges();
    EXPECT_NE(0u, pContext->aStages[1].iDirty & (1u << C::kStageColorOp));
    oDevice.DestroyHardwareTexture2D(const_cast<uint32*>(&pContext->aStages[0].iTexture), nullptr, nullptr);
}

TEST_F(GFXDeviceContextGLESTest, ClearsOpenTheirMasksAndTheNextApplicationRestoresThem)
{
    pContext->SetViewport(0, 0, 64, 64);
    pContext->SetColorWriteMask(false, false, false, false);
    pContext->RequestState(C::kDepthWrite, false);
    pContext->ApplyChanges();
    pContext->Clear(true, true, false, GFXColor(0x00FF00FFu), true, true, true, true);
    unsigned char a[4];
    QelTest::OffscreenGL::ReadPixel(10, 10, a);
    EXPECT_EQ(0, a[0]);
    EXPECT_EQ(255, a[1]);
    EXPECT_NE(0u, pContext->iDirtyLow & (1u << C::kColorWriteMask));
    EXPECT_NE(0u, pContext->iDirtyLow & (1u << C::kDepthWrite));
    EXPECT_EQ(7u, pContext->oApplied.iColorWriteMask) << "no alpha outside render-to-texture";
    pContext->ApplyChanges();
    GLboolean aMask[4] = {1, 1, 1, 1};
    glGetBooleanv(GL_COLOR_WRITEMASK, aMask);
    EXPECT_FALSE(aMask[0] || aMask[1] || aMask[2]);
    GLboolean bDepth = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &bDepth);
    EXPECT_FALSE(bDepth);

    // A depth-only clear still sets the clear colour.
    pContext->Clear(false, true, false, GFXColor(0xFF0000FFu), true, true, true, true);
    GLfloat aClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, aClear);
    EXPECT_EQ(1.0f, aClear[0]);
    QelTest::OffscreenGL::ReadPixel(10, 10, a);
    EXPECT_EQ(255, a[1]) << "colour untouched";
}

TEST_F(GFXDeviceContextGLESTest, IndexedQuadFromBufferObjectsDrawsItsVertexColours)
{
    // Corners red, green, blue, white, in a static vertex and index buffer.
    const Vertex aVertices[4] = {{-1, -1, 0, {255, 0, 0, 255}, 0, 0},
                                 {1, -1, 0, {0, 255, 0, 255}, 1, 0},
                                 {1, 1, 0, {0, 0, 255, 255}, 1, 1},
                                 {-1, 1, 0, {255, 255, 255, 255}, 0, 1}};
    const uint16 aIndices[6] = {0, 1, 2, 0, 2, 3};
    uint32 iVB = 0, iIB = 0;
    MakeQuadBuffers(aVertices, iVB, iIB);
    ASSERT_FALSE(HasFatalFailure());

    pContext->SetViewport(0, 0, 64, 64);
    pContext->RequestState(C::kShadeModel, 0x4000000u);
    pContext->Clear(true, true, false, GFXColor(0x000000FFu), true, true, true, true);
    pContext->aStreams[C::kStreamPosition] = {nullptr, iVB, sizeof(Vertex), 0};
    pContext->aStreams[C::kStreamColor] = {nullptr, iVB, sizeof(Vertex), offsetof(Vertex, aColor)};
    pContext->ApplyChanges();
    pContext->DrawIndexedPrimitiveBuffer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, iIB, 0, 0);

    // Flat shading takes each triangle's last vertex: blue and white halves.
    unsigned char a[4];
    QelTest::OffscreenGL::ReadPixel(60, 10, a);
    EXPECT_EQ(0, a[0]);
    EXPECT_EQ(255, a[2]);
    QelTest::OffscreenGL::ReadPixel(4, 60, a);
    EXPECT_EQ(255, a[0]);
    EXPECT_EQ(255, a[1]);

    // Smooth shading blends the four corners; the same quad from client
    // memory draws the same pixels.
    pContext->RequestState(C::kShadeModel, 0x8000000u);
    pContext->ApplyChanges();
    pContext->DrawIndexedPrimitiveBuffer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, iIB, 0, 0);
    unsigned char aCorner[4][4];
    const int aXY[4][2] = {{1, 1}, {62, 1}, {62, 62}, {1, 62}};
    for (int i = 0; i < 4; i++) QelTest::OffscreenGL::ReadPixel(aXY[i][0], aXY[i][1], aCorner[i]);
    for (int i = 0; i < 4; i++)
        for (int c = 0; c < 3; c++) EXPECT_NEAR(aVertices[i].aColor[c], aCorner[i][c], 12) << i << " " << c;
    pContext->Clear(true, false, false, GFXColor(0x000000FFu), true, true, true, true);
    pContext->aStreams[C::kStreamPosition] = {aVertices, 0, sizeof(Vertex), 0};
    pContext->aStreams[C::kStreamColor] = {aVertices, 0, sizeof(Vertex), offsetof(Vertex, aColor)};
    pContext->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, aIndices, 0, 0);
    for (int i = 0; i < 4; i++)
    {
        unsigned char b[4];
        QelTest::OffscreenGL::ReadPixel(aXY[i][0], aXY[i][1], b);
        EXPECT_EQ(0, memcmp(aCorner[i], b, 3)) << i;
    }
    pContext->aStreams[C::kStreamPosition] = C::Stream{};
    pContext->aStreams[C::kStreamColor] = C::Stream{};
    oDevice.DestroyHardwareVertexBuffer(&iVB);
    oDevice.DestroyHardwareIndexBuffer(&iIB);
}

TEST_F(GFXDeviceContextGLESTest, TexturedStagesTakeTheirCoordinateSets)
{
    // Unit 0 samples a red texel, drawn with coordinates from the first set.
    const uint8 aRed[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    const uint32 iTexture = MakeTexture(aRed);
    pContext->SetViewport(0, 0, 64, 64);
    pContext->SetStageTexture(0, iTexture, true);
    pContext->SetStageState(0, C::kStageColorOp, 4u);
    pContext->SetStageState(0, C::kStageColorArg0, 9u);
    pContext->Clear(true, false, false, GFXColor(0x000000FFu), true, true, true, true);
    Vertex aVertices[4];
    FillQuad(aVertices, 0, 0, 255);
    pContext->aStreams[C::kStreamPosition] = {aVertices, 0, sizeof(Vertex), 0};
    pContext->aStreams[C::kStreamColor] = {aVertices, 0, sizeof(Vertex), offsetof(Vertex, aColor)};
    pContext->aStreams[C::kStreamTexCoord0] = {aVertices, 0, sizeof(Vertex), offsetof(Vertex, u)};
    pContext->ApplyChanges();
    pContext->DrawPrimitive(GL_TRIANGLE_FAN, 0, 4);
    unsigned char a[4];
    QelTest::OffscreenGL::ReadPixel(32, 32, a);
    EXPECT_EQ(255, a[0]);
    EXPECT_EQ(0, a[2]) << "the texture replaced the vertex colour";
    EXPECT_EQ(1u, pContext->GetTexturedUnitCount_GLES());
    for (C::Stream& o : pContext->aStreams) o = C::Stream{};
    uint32 iName = iTexture;
    oDevice.DestroyHardwareTexture2D(&iName, nullptr, nullptr);
    pContext->SetStageTexture(0, 0, true);
}

// The back end skips calls that would set a state to what GL holds: a draw
// repeated with only its matrix, colour and texture changed sends far fewer
// calls than the first, and still draws what it asks for; a reset or a lost
// context makes it send everything again.
TEST_F(GFXDeviceContextGLESTest, RepeatedDrawsSendOnlyWhatChanged)
{
    Vertex aVertices[4];
    FillQuad(aVertices, 255, 255, 255);
    uint32 iVB = 0, iIB = 0;
    MakeQuadBuffers(aVertices, iVB, iIB);
    ASSERT_FALSE(HasFatalFailure());
    const uint8 aRed[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    const uint8 aGreen[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    const uint32 aTextures[2] = {MakeTexture(aRed), MakeTexture(aGreen)};

    // Texture times colour, as a material would draw it.
    auto Draw = [&](uint32 iTexture, GFXColor c, float x)
    {
        return QelTest::CountGLCalls([&] {
            pContext->SetViewport(0, 0, 64, 64);
            pContext->SetStageTexture(0, iTexture, true);
            pContext->SetStageState(0, C::kStageColorOp, 0u);
            pContext->SetStageState(0, C::kStageColorArg0, 9u);
            pContext->SetStageState(0, C::kStageColorArg1, 6u);
            pContext->RequestState(C::kColor, c);
            pContext->mModel.SetIdentity();
            pContext->mModel.aElements[12] = x;
            pContext->aStreams[C::kStreamPosition] = {nullptr, iVB, sizeof(Vertex), 0};
            pContext->aStreams[C::kStreamTexCoord0] = {nullptr, iVB, sizeof(Vertex), offsetof(Vertex, u)};
            pContext->ApplyChanges();
            pContext->DrawIndexedPrimitiveBuffer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, iIB, 0, 0);
        });
    };
    const GFXColor cWhite(0xFFFFFFFFu), cHalf = GFXColor::FromBytes(128, 128, 128, 255);

    pContext->Reset();
    const unsigned long long iFirst = Draw(aTextures[0], cWhite, 0.0f);
    EXPECT_EQ((std::vector<int>{255, 0, 0}), Centre());
    // Each texture's addressing and filters go once, with its first draw.
    Draw(aTextures[1], cWhite, 0.0f);
    Draw(aTextures[0], cWhite, 0.0f);
    const unsigned long long iSame = Draw(aTextures[0], cWhite, 0.0f);
    EXPECT_LT(iSame * 2, iFirst) << iSame << " calls again, " << iFirst << " the first time";
    EXPECT_EQ((std::vector<int>{255, 0, 0}), Centre());

    // What changes is sent: the texture, the colour, the matrix.
    const unsigned long long iChanged = Draw(aTextures[1], cHalf, 0.5f);
    EXPECT_EQ(iSame + 3, iChanged) << "one bind, one colour, one matrix";
    std::vector<int> c = Centre();
    EXPECT_NEAR(128, c[1], 2);
    EXPECT_EQ(0, c[0]);
    GLfloat aModelView[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, aModelView);
    EXPECT_EQ(0.5f, aModelView[12]);
    EXPECT_EQ(GL_MODELVIEW, Integer(GL_MATRIX_MODE));

    // GL changed behind the back end is set right by the next reset.
    glBindTexture(GL_TEXTURE_2D, aTextures[0]);
    glDisable(GL_TEXTURE_2D);
    pContext->Reset();
    EXPECT_LT(iSame * 2, Draw(aTextures[1], cWhite, 0.0f));
    EXPECT_EQ((std::vector<int>{0, 255, 0}), Centre());
    // And after a lost context.
    EXPECT_TRUE(oDevice.HandleGraphicContextLoss());
    EXPECT_LT(iSame, Draw(aTextures[1], cWhite, 0.0f));

    for (C::Stream& o : pContext->aStreams) o = C::Stream{};
    pContext->SetStageTexture(0, 0, true);
    for (uint32 iName : aTextures)
    {
        uint32 i = iName;
        oDevice.DestroyHardwareTexture2D(&i, nullptr, nullptr);
    }
    oDevice.DestroyHardwareVertexBuffer(&iVB);
    oDevice.DestroyHardwareIndexBuffer(&iIB);
}

// GL changed behind the back end is set right by the next reset, even for a
// state the next draw asks back to the value it had: after the reset the
// record of what was applied no longer holds.
TEST_F(GFXDeviceContextGLESTest, AResetSendsAStateRequestedBackToItsLastValue)
{
    pContext->RequestState(C::kDepthWrite, false);
    pContext->RequestState(C::kBlend, true);
    pContext->ApplyChanges();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    pContext->Reset();
    pContext->RequestState(C::kDepthWrite, false);
    pContext->RequestState(C::kBlend, true);
    pContext->ApplyChanges();
    GLboolean bDepth = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &bDepth);
    EXPECT_FALSE(bDepth);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // Once applied, the record holds again: asking the same sends nothing.
    pContext->RequestState(C::kBlend, true);
    EXPECT_FALSE(pContext->IsStateDirty(C::kBlend));
}

// The current colour, the ambient material colour and a stage's constant
// colour are sent only when they differ from what was last sent; GL changed
// behind the back end is set right by the next reset, and so is each of them
// when the next draw asks for the very colour it had.
TEST_F(GFXDeviceContextGLESTest, ColoursAreSentAgainOnlyWhenChangedOrAfterAReset)
{
    const uint8 aWhite[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    const uint32 iTexture = MakeTexture(aWhite);
    const GFXColor cGreen(0x00FF00FFu), cAmbient(0x336699FFu), cEnv(0x102030C0u);
    // The constant colour belongs to a stage with a texture.
    auto Apply = [&](GFXColor cColor, GFXColor cAmbientAsked, GFXColor cEnvAsked) {
        pContext->SetViewport(0, 0, 64, 64);
        pContext->SetStageTexture(0, iTexture, true);
        pContext->RequestState(C::kColor, cColor);
        pContext->RequestState(C::kAmbient, cAmbientAsked);
        pContext->RequestState(C::kTextureEnvColor, cEnvAsked);
        return QelTest::CountGLCalls([&] { pContext->ApplyChanges(); });
    };
    auto Floats = [](GLenum eWhat) {
        GLfloat a[4] = {-1, -1, -1, -1};
        if (eWhat == GL_CURRENT_COLOR)
            glGetFloatv(GL_CURRENT_COLOR, a);
        else if (eWhat == GL_AMBIENT)
            glGetMaterialfv(GL_FRONT, GL_AMBIENT, a);
        else
            glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, a);
        std::vector<int> v;
        for (GLfloat f : a) v.push_back((int)std::lround(f * 255.0f));
        return v;
    };
    auto ExpectSent = [&](const char* pWhen) {
        SCOPED_TRACE(pWhen);
        EXPECT_EQ((std::vector<int>{0, 255, 0, 255}), Floats(GL_CURRENT_COLOR));
        // The ambient colour's alpha is always sent as 0.
        EXPECT_EQ((std::vector<int>{0x33, 0x66, 0x99, 0}), Floats(GL_AMBIENT));
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ((std::vector<int>{0x10, 0x20, 0x30, 0xC0}), Floats(GL_TEXTURE_ENV_COLOR));
    };

    pContext->Reset();
    Apply(cGreen, cAmbient, cEnv);
    ExpectSent("first application");
    EXPECT_EQ(0u, Apply(cGreen, cAmbient, cEnv)) << "the same colours again";
    EXPECT_EQ(0u, Apply(cGreen, GFXColor(0x33669900u), cEnv)) << "an ambient alpha is never sent";
    // One step of one channel of each: each is sent once.
    auto Sends = [](const char* pEntryPoint, auto fRun) {
        const unsigned long long iBefore = QelTest::GLCallCount(pEntryPoint);
        fRun();
        return QelTest::GLCallCount(pEntryPoint) - iBefore;
    };
    EXPECT_EQ(1u, Sends("glColor4x", [&] { Apply(GFXColor(0x00FE00FFu), cAmbient, cEnv); }));
    EXPECT_EQ(1u, Sends("glMaterialxv", [&] { Apply(GFXColor(0x00FE00FFu), GFXColor(0x336698FFu), cEnv); }));
    EXPECT_EQ(1u, Sends("glTexEnvxv",
                        [&] { Apply(GFXColor(0x00FE00FFu), GFXColor(0x336698FFu), GFXColor(0x102031C0u)); }));
    Apply(cGreen, cAmbient, cEnv);
    ExpectSent("back to the first colours");

    // Changed behind the back end, then a reset: the same request sends again.
    glColor4f(1, 0, 0, 1);
    const GLfloat aRed[4] = {1, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, aRed);
    glActiveTexture(GL_TEXTURE0);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, aRed);
    pContext->Reset();
    Apply(cGreen, cAmbient, cEnv);
    ExpectSent("after a reset");

    pContext->SetStageTexture(0, 0, true);
    pContext->ApplyChanges();
    uint32 i = iTexture;
    oDevice.DestroyHardwareTexture2D(&i, nullptr, nullptr);
}

// Arrays stay on from one draw to the next, so that draws from the same
// buffers send nothing for them; a draw without a stream turns its array off
// (a colour array left on would paint the vertex colours over the current
// colour), and so does an unlit draw for its normals; closing the streams, or
// ending the scene, leaves every array off and no buffer bound for GL code
// outside the context.
TEST_F(GFXDeviceContextGLESTest, ArraysStayOnBetweenDrawsUntilADrawOrTheSceneEndTurnsThemOff)
{
    Vertex aRed[4];
    FillQuad(aRed, 255, 0, 0);
    uint32 iVB = 0, iIB = 0;
    MakeQuadBuffers(aRed, iVB, iIB);
    ASSERT_FALSE(HasFatalFailure());
    auto Draw = [&](bool bColors)
    {
        pContext->RequestState(C::kColor, GFXColor(0x00FF00FFu));
        pContext->aStreams[C::kStreamPosition] = {nullptr, iVB, sizeof(Vertex), 0};
        pContext->aStreams[C::kStreamColor] =
            bColors ? C::Stream{nullptr, iVB, sizeof(Vertex), offsetof(Vertex, aColor)} : C::Stream{};
        pContext->ApplyChanges();
        return QelTest::CountGLCalls(
            [&] { pContext->DrawIndexedPrimitiveBuffer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, iIB, 0, 0); });
    };
    pContext->SetViewport(0, 0, 64, 64);
    Draw(true);
    EXPECT_EQ((std::vector<int>{255, 0, 0}), Centre());
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ((GLint)iIB, Integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    EXPECT_EQ(1u, Draw(true)) << "the same streams again: the draw call alone";

    Draw(false);
    EXPECT_EQ((std::vector<int>{0, 255, 0}), Centre()) << "the colour array was left on";
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));

    // Normals feed the lighting alone: an unlit draw leaves their array off.
    pContext->aStreams[C::kStreamNormal] = {nullptr, iVB, sizeof(Vertex), 0};
    Draw(true);
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    pContext->RequestState(C::kLighting, true);
    Draw(true);
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    pContext->RequestState(C::kLighting, false);
    pContext->aStreams[C::kStreamNormal] = C::Stream{};

    Draw(true);
    pContext->CloseStreams();
    for (GLenum e : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY})
        EXPECT_FALSE(glIsEnabled(e)) << e;
    EXPECT_EQ(0, Integer(GL_ARRAY_BUFFER_BINDING));
    EXPECT_EQ(0, Integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    EXPECT_EQ(0u, QelTest::CountGLCalls([&] { pContext->CloseStreams(); })) << "closed already";

    // The next draw opens what it needs again; the scene's end closes it.
    Draw(true);
    EXPECT_EQ((std::vector<int>{255, 0, 0}), Centre());
    pContext->iFlags |= C::kFlagInScene;
    EXPECT_TRUE(pContext->EndScene());
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(0, Integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));

    for (C::Stream& o : pContext->aStreams) o = C::Stream{};
    oDevice.DestroyHardwareVertexBuffer(&iVB);
    oDevice.DestroyHardwareIndexBuffer(&iIB);
}

// A device that lets go of its context (shut down, or a render target left)
// leaves no array on: a later raw draw of positions alone shows the current
// colour, not the freed colour array of the device's last draw.
TEST_F(GFXDeviceContextGLESTest, LettingGoOfTheContextTurnsItsArraysOff)
{
    Vertex aRed[4];
    FillQuad(aRed, 255, 0, 0);
    pContext->SetViewport(0, 0, 64, 64);
    pContext->aStreams[C::kStreamPosition] = {aRed, 0, sizeof(Vertex), 0};
    pContext->aStreams[C::kStreamColor] = {aRed, 0, sizeof(Vertex), offsetof(Vertex, aColor)};
    pContext->ApplyChanges();
    pContext->DrawPrimitive(GL_TRIANGLE_FAN, 0, 4);
    EXPECT_EQ((std::vector<int>{255, 0, 0}), Centre());
    for (C::Stream& o : pContext->aStreams) o = C::Stream{};
    oDevice.Shutdown();
    for (GLenum e : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY}) EXPECT_FALSE(glIsEnabled(e)) << e;

    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 1, 0, 1);
    const GLfloat aCorners[] = {-1, -1, 1, -1, 1, 1, -1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, aCorners);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    EXPECT_EQ((std::vector<int>{0, 255, 0}), Centre());
}
