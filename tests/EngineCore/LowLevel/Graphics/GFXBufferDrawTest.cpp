// Vertex and index buffers drawn through the OpenGL ES back end's buffer
// objects in the offscreen context: an indexed quad with its vertex colours,
// a 32-bit index buffer narrowed to 16 bits, the same pixels after the
// hardware buffers are rebuilt from the system copies, a culled draw against
// the full one, and a box mesh from the shipped pack against the analytic
// box. The GL calls here only bind and draw what the buffers made.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/FileContents.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;
using VB = GFXVertexBuffer;

namespace
{

const int kSize = 64;

class GFXBufferDrawTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        ASSERT_TRUE(Device()->Init(0, 0, kSize, kSize, false, true, 0, false, &oGL, false, false));
    }
    void TearDown() override
    {
        Kernel::GetInstance()->Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }
    static GFXDevice* Device() { return Kernel::GetInstance()->GetGFXDevice(); }
};

// Plain fixed-function state: no lighting, texturing, depth, culling,
// blending, scissor, alpha, stencil or fog, the given projection, and a black target.
void BeginDraw(const float* pProjection, const float* pModelView)
{
    glViewport(0, 0, kSize, kSize);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FOG);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(pProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(pModelView);
    glColor4f(1, 1, 1, 1);
}

// Draws the index buffer's used indices over the vertex buffer, each from its
// hardware buffer or, where the device made none (dynamic buffers on a device
// without them), from its system copy, as the device's streams do.
void DrawIndexed(const GFXVertexBuffer& oVB, const GFXIndexBuffer& oIB, uint32 iCount)
{
    const uint8* pVertices = oVB.GetHardwareBuffer() ? nullptr : oVB.GetVertexData();
    QelTest::OffscreenGL::TakeArraysFromDevice();
    glBindBuffer(GL_ARRAY_BUFFER, oVB.GetHardwareBuffer());
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, oVB.GetStride(), pVertices + oVB.GetComponentOffset(VB::kComponentPosition));
    if (oVB.HasComponent(VB::kComponentColor))
    {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, oVB.GetStride(), pVertices + oVB.GetComponentOffset(VB::kComponentColor));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, oIB.GetHardwareBuffer());
    // OpenGL ES 1.1 draws 16-bit indices only.
    EXPECT_EQ(2, oIB.GetIndexSize());
    if (oIB.GetIndexSize() == 2)
        glDrawElements(GL_TRIANGLES, (GLsizei)iCount, GL_UNSIGNED_SHORT,
                       oIB.GetHardwareBuffer() ? nullptr : oIB.GetIndexData());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

std::vector<uint8> ReadFrame()
{
    std::vector<uint8> a(kSize * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
    return a;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Vertex v of a format-5 buffer (position, colour).
void SetVertex(GFXVertexBuffer& o, uint32 v, float x, float y, float z, const uint8 aColor[4])
{
    const float a[3] = {x, y, z};
    memcpy(o.GetLockedData() + v * o.GetStride(), a, 12);
    memcpy(o.GetLockedData() + v * o.GetStride() + 12, aColor, 4);
}

template <typename T>
struct Holder
{
    T* p = nullptr;
    ~Holder()
    {
        if (p) p->Release();
    }
};

} // namespace

TEST_F(GFXBufferDrawTest, IndexedQuadDrawsItsColoursNarrowedAndAfterRebuilding)
{
    Holder<GFXVertexBuffer> v;
    ASSERT_TRUE(VB::Create(VB::kFormatPC, VB::kUsageStatic, 0, 4, &v.p));
    if (!v.p->GetHardwareBuffer()) GTEST_SKIP() << "the device makes no vertex buffer objects";
    static const uint8 aColors[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    ASSERT_TRUE(v.p->Lock(VB::kLockModeWrite));
    SetVertex(*v.p, 0, -1, -1, 0, aColors[0]);
    SetVertex(*v.p, 1, 1, -1, 0, aColors[1]);
    SetVertex(*v.p, 2, 1, 1, 0, aColors[2]);
    SetVertex(*v.p, 3, -1, 1, 0, aColors[3]);
    v.p->Unlock();

    // A static 32-bit buffer whose values fit narrows to 16 bits.
    Holder<GFXIndexBuffer> i;
    ASSERT_TRUE(GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, 0, 6, &i.p));
    ASSERT_NE(0u, i.p->GetHardwareBuffer());
    ASSERT_TRUE(i.p->Lock(GFXIndexBuffer::kLockModeWrite));
    const uint32 aIndices[6] = {0, 1, 2, 2, 3, 0};
    memcpy(i.p->GetLockedData(), aIndices, sizeof(aIndices));
    i.p->Unlock();
    ASSERT_TRUE(i.p->Optimize(false));
    ASSERT_EQ(2, i.p->GetIndexSize());
    ASSERT_NE(0u, i.p->GetHardwareBuffer());

    BeginDraw(kIdentity, kIdentity);
    DrawIndexed(*v.p, *i.p, i.p->GetActiveCount());
    const std::vector<uint8> aFirst = ReadFrame();
    const int aCorners[4][2] = {{0, 0}, {kSize - 1, 0}, {kSize - 1, kSize - 1}, {0, kSize - 1}};
    for (int c = 0; c < 4; c++)
    {
        const uint8* p = &aFirst[(aCorners[c][1] * kSize + aCorners[c][0]) * 4];
        for (int k = 0; k < 3; k++) EXPECT_NEAR(aColors[c][k], p[k], 12) << "corner " << c << " channel " << k;
    }

    // The context is lost: the hardware buffers go and are made again from
    // the system copies, as the kernel's context-loss handling does.
    v.p->FreeDeviceData();
    i.p->FreeDeviceData();
    EXPECT_EQ(0u, v.p->GetHardwareBuffer());
    EXPECT_EQ(0u, i.p->GetHardwareBuffer());
    ASSERT_TRUE(v.p->AllocDeviceData(true));
    ASSERT_TRUE(i.p->AllocDeviceData(true));
    BeginDraw(kIdentity, kIdentity);
    DrawIndexed(*v.p, *i.p, i.p->GetActiveCount());
    EXPECT_EQ(aFirst, ReadFrame());
}

TEST_F(GFXBufferDrawTest, CulledDrawEqualsTheFullDrawInsideTheFrustum)
{
    // 64 x 64 quads over x, y in 0..64 with colours that vary per vertex.
    const uint32 n = 64;
    Holder<GFXVertexBuffer> v;
    ASSERT_TRUE(VB::Create(VB::kFormatPC, VB::kUsageStatic, 0, (n + 1) * (n + 1), &v.p));
    if (!v.p->GetHardwareBuffer()) GTEST_SKIP() << "the device makes no vertex buffer objects";
    ASSERT_TRUE(v.p->Lock(VB::kLockModeWrite));
    for (uint32 y = 0; y <= n; y++)
        for (uint32 x = 0; x <= n; x++)
        {
            const uint8 aColor[4] = {(uint8)(x * 4), (uint8)(y * 4), (uint8)((x * 7 + y * 13) & 255), 255};
            SetVertex(*v.p, y * (n + 1) + x, (float)x, (float)y, 0, aColor);
        }
    v.p->Unlock();
    Holder<GFXIndexBuffer> i;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, n * n * 6, &i.p));
    ASSERT_TRUE(i.p->Lock(GFXIndexBuffer::kLockModeWrite));
    for (uint32 y = 0; y < n; y++)
        for (uint32 x = 0; x < n; x++)
        {
            const uint16 k = (uint16)(y * (n + 1) + x);
            const uint16 a[6] = {k, (uint16)(k + 1), (uint16)(k + n + 2), (uint16)(k + n + 2), (uint16)(k + n + 1), k};
            memcpy(i.p->GetLockedData() + (y * n + x) * 12, a, 12);
        }
    i.p->Unlock();

    GFXCullingTree oTree;
    ASSERT_TRUE(oTree.Build(v.p, i.p, 16));
    Holder<GFXIndexBuffer> c;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 0, oTree.GetIndexCount(), &c.p));

    // The frustum: an orthographic view over x 0..32 (the left half).
    Matrix44 oView, oProjection;
    oProjection.At(0, 0) = 2.0f / 32.0f;
    oProjection.At(3, 0) = -1.0f;
    oProjection.At(1, 1) = 2.0f / 64.0f;
    oProjection.At(3, 1) = -1.0f;
    oProjection.At(2, 2) = -0.1f;
    oProjection.At(3, 2) = -1.0f;
    oView.At(3, 2) = -10.0f;
    Frustum oFrustum;
    oFrustum.Setup(oView, oProjection);
    ASSERT_TRUE(oTree.UpdateIB(c.p, oFrustum));
    ASSERT_LT(c.p->GetActiveCount(), i.p->GetCount());

    // Both drawn over the whole grid, one pixel per quad.
    const float aProjection[16] = {2.0f / 64, 0, 0, 0, 0, 2.0f / 64, 0, 0, 0, 0, -0.1f, 0, -1, -1, 0, 1};
    BeginDraw(aProjection, kIdentity);
    DrawIndexed(*v.p, *i.p, i.p->GetCount());
    const std::vector<uint8> aFull = ReadFrame();
    BeginDraw(aProjection, kIdentity);
    DrawIndexed(*v.p, *c.p, c.p->GetActiveCount());
    const std::vector<uint8> aCulled = ReadFrame();
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(0, memcmp(&aFull[(y * kSize + x) * 4], &aCulled[(y * kSize + x) * 4], 4)) << x << ", " << y;
    // Right of the straddling column nothing was drawn.
    int iDrawnRight = 0;
    for (int y = 0; y < kSize; y++)
        for (int x = 40; x < kSize; x++) iDrawnRight += aCulled[(y * kSize + x) * 4 + 3] != 255 || aCulled[(y * kSize + x) * 4] != 0;
    EXPECT_EQ(0, iDrawnRight);
}

namespace
{

// Whether the orthographic ray through the pixel centre (eye space, looking
// down -Z) hits the unit box [-0.5, 0.5]^3 seen through the rotation (rows of
// the model-view's 3 x 3 part).
bool HitsBox(const double r[3][3], double x, double y)
{
    // Object space: origin = R^T (x, y, 10), direction = R^T (0, 0, -1).
    double o[3], d[3];
    for (int k = 0; k < 3; k++)
    {
        o[k] = r[0][k] * x + r[1][k] * y + r[2][k] * 10.0;
        d[k] = -r[2][k];
    }
    double t0 = -1e30, t1 = 1e30;
    for (int k = 0; k < 3; k++)
    {
        if (std::fabs(d[k]) < 1e-12)
        {
            if (o[k] < -0.5 || o[k] > 0.5) return false;
            continue;
        }
        double a = (-0.5 - o[k]) / d[k], b = (0.5 - o[k]) / d[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    return t0 <= t1;
}

} // namespace

TEST_F(GFXBufferDrawTest, BoxMeshFromThePackHasTheAnalyticSilhouette)
{
    // The shipped pack, made by the content tool.
    char aTemplate[] = "/tmp/qel-boxdraw-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(aTemplate));
    const std::string sFolder = aTemplate;
    const std::string sPack = sFolder + "/QelMain.zpk";
    const std::string sTool = std::string(QEL_BINARY_DIR) + "/bin/contenttool";
    const std::string sDescription = std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml";
    const pid_t iChild = fork();
    if (iChild == 0)
    {
        execl(sTool.c_str(), sTool.c_str(), sDescription.c_str(), sPack.c_str(), (char*)nullptr);
        _exit(127);
    }
    int iStatus = 0;
    waitpid(iChild, &iStatus, 0);
    ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);

    Kernel* pKernel = Kernel::GetInstance();
    pKernel->SetWorkPath(String((sFolder + "/").c_str()));
    PakFile* pPak = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pPak, true, 0) && pPak);
    ASSERT_TRUE(pPak->LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr));
    pPak->SetUsePakSystem(true);
    pKernel->GetFileManager()->AddPakFile(pPak);
    GFXMesh* pMesh = static_cast<GFXMesh*>(pKernel->GetResourceFactory()->GetResource(Resource::kTypeMesh, String("Box")));
    ASSERT_NE(nullptr, pMesh);
    const GFXMeshSubset* s = pMesh->GetSubsetAt(0);
    if (!s->GetVB()->GetHardwareBuffer())
    {
        pMesh->Release();
        GTEST_SKIP() << "the device makes no vertex buffer objects";
    }
    ASSERT_NE(0u, s->GetIB()->GetHardwareBuffer());

    // A fixed camera: orthographic over -1..1, the box turned 35 degrees
    // about X after 45 about Y.
    const double a = 35.0 * M_PI / 180.0, b = 45.0 * M_PI / 180.0;
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
    const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
    double r[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
        {
            r[i][j] = 0;
            for (int k = 0; k < 3; k++) r[i][j] += rx[i][k] * ry[k][j];
        }
    float aModelView[16] = {0};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) aModelView[j * 4 + i] = (float)r[i][j];
    aModelView[15] = 1;
    const float aProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, 0, 0, 0, 1};
    BeginDraw(aProjection, aModelView);
    DrawIndexed(*s->GetVB(), *s->GetIB(), s->GetIB()->GetCount());
    const std::vector<uint8> aFrame = ReadFrame();
    pMesh->Release();

    // Every pixel agrees with the analytic silhouette, except where a pixel
    // within one of it disagrees with the analytic answer too (the edge).
    auto Inside = [&](int x, int y) {
        return HitsBox(r, (x + 0.5) * 2.0 / kSize - 1.0, (y + 0.5) * 2.0 / kSize - 1.0);
    };
    int iCovered = 0, iWrong = 0;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++)
        {
            const bool bDrawn = aFrame[(y * kSize + x) * 4] > 127;
            const bool bInside = Inside(x, y);
            iCovered += bDrawn;
            if (bDrawn == bInside) continue;
            bool bNearEdge = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    bNearEdge = bNearEdge || Inside(x + dx, y + dy) != bInside;
            iWrong += !bNearEdge;
        }
    EXPECT_EQ(0, iWrong);
    EXPECT_GT(iCovered, kSize * kSize / 8);
    std::error_code oError;
    std::filesystem::remove_all(sFolder, oError);
}
