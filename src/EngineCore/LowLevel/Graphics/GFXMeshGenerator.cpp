//------------------------------------------------------------------------------
// The mesh generator. Every triangle is written so that (second − first) ×
// (third − first) points to its visible side.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Torvane
{
namespace EngineCore
{

// Builds ready-made shapes by listing their corners one by one, three to a triangle or in line
// order, and handing the list to Write. Write packs the list into a new vertex buffer, replaces
// the subset's buffers and adds normals and indices as the chosen finish asks. Functions that take
// a subset refill it, while those that take a mesh add subsets to it. The height map alone writes
// its tiles unfinished and finishes them in later passes, so that it can report progress.
GFXMeshGenerator GFXMeshGenerator::oTheMeshGenerator;

namespace
{

const float kPi = 3.14159265358979f;
const float kTwoPi = 6.28318530717958f;
// The angle loop's bound: 2π less 0.01, which gives exactly n segments.
const float kAngleBound = 6.2731853f;
// Shapes whose counts would need more vertices than this are refused.
const uint32 kMaxVertices = 1u << 24;

// One vertex before packing. Write lays these eight floats out in this same order.
struct Corner
{
    Vector3 p;
    Vector3 n;
    float u, v;
};

// Tells Write which steps follow the vertex upload. The height map also uses kFinishLines for
// triangles, to put those steps off.
enum Finish
{
    kFinishNone,    // normals as written, index buffer
    kFinishFlat,    // face normals, index buffer
    kFinishAverage, // face normals averaged, index buffer
    kFinishSmooth,  // face normals smoothed at 45 degrees, index buffer
    kFinishLines,   // no normals, no index buffer
};

// The growing vertex list of one subset. Corners are not shared here: a box is listed as 36 of
// them, and indices come later from BuildIB.
class Corners
{
public:
    void Add(const Vector3& p, float u = 0.0f, float v = 0.0f, const Vector3& n = Vector3(0, 0, 0))
    {
        // The initialiser follows the struct's order, with the normal before u and v, unlike the
        // parameters.
        Corner o = {p, n, u, v};
        a.Add(o);
    }
    uint32 GetCount() const { return a.GetCount(); }
    const Corner& operator[](uint32 i) const { return a[i]; }
    // Reserving just saves regrowth. A refusal does not stop Add, so a shape that must stay under
    // the limit has to test its count itself.
    bool Reserve(uint32 n) { return n <= kMaxVertices && a.Reserve(n); }

private:
    Array<Corner> a;
};

// The two triangles of a side between rings k and k + 1 (of m) and the angles t
// and t + d, with u0 and u1 the texture coordinates of those angles.
template <typename F>
void AddSideQuad(Corners& o, const F& Ring, float t, float d, uint32 k, uint32 m, float u0, float u1)
{
    // v falls from 1 at ring 0 to 0 at ring m: with m = 4 and k = 1 the quad runs from 0.75 to
    // 0.5.
    const float v0 = 1.0f - (float)k / m, v1 = 1.0f - (float)(k + 1) / m;
    // Both triangles go round the quad in the same direction and share the diagonal from (t, k) to
    // (t + d, k + 1), so they face the same side.
    o.Add(Ring(t, k), u0, v0);
    o.Add(Ring(t + d, k), u1, v0);
    o.Add(Ring(t + d, k + 1), u1, v1);
    o.Add(Ring(t + d, k + 1), u1, v1);
    o.Add(Ring(t, k + 1), u0, v1);
    o.Add(Ring(t, k), u0, v0);
}

// Writes the corners into a new format-1 buffer of the subset and finishes it.
bool Write(GFXMeshSubset* pSubset, const Corners& o, uint32 ePrimitive, Finish eFinish)
{
    // Lets callers pass the result of CreateSubset straight in.
    if (!pSubset) return false;
    GFXVertexBuffer* pVB = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0, o.GetCount(), &pVB))
    {
        // Create may fail after handing out a buffer, which would otherwise leak.
        if (pVB) pVB->Release();
        return false;
    }
    if (o.GetCount() && pVB->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0))
    {
        for (uint32 i = 0; i < o.GetCount(); i++)
        {
            const float a[8] = {o[i].p.x, o[i].p.y, o[i].p.z, o[i].n.x, o[i].n.y, o[i].n.z, o[i].u, o[i].v};
            // Eight floats make 32 bytes, so vertex i starts at i * 32. A change of vertex format
            // must change this packing too.
            memcpy(pVB->GetLockedData() + i * 32, a, 32);
        }
        pVB->Unlock();
    }
    pSubset->SetVB(pVB);
    // The subset keeps the buffer from here on; this drops the reference that Create gave.
    pVB->Release();
    // Old indices refer to the vertices just replaced, so they must go before normals are computed
    // or new indices built.
    pSubset->SetIB(nullptr);
    pSubset->SetPrimitiveType(ePrimitive);
    if (eFinish == kFinishLines) return true;
    // Overwrites the normals that came with the corners. Averaging and smoothing start from these
    // face normals and so have to follow.
    if (eFinish != kFinishNone) pSubset->ComputeNormals();
    if (eFinish == kFinishAverage) pSubset->AverageNormals();
    if (eFinish == kFinishSmooth) pSubset->SmoothNormals(kPi / 4.0f);
    // Indices are built after the normals have their final values.
    pSubset->BuildIB();
    pSubset->OptimizeIB();
    return true;
}

// Corners of one face of a box around c with half sizes h: the face lies on
// the side d, u runs along r and v along up (all unit axis vectors), and
// r × up points to the visible side.
void Face(Corners& o, const Vector3& c, const Vector3& h, const Vector3& d, const Vector3& r, const Vector3& up)
{
    // d * h multiplies by component and moves from the centre to the face: h = (1, 2, 3) and d = Y
    // give (0, 2, 0). sr and su then choose the corner by sign.
    auto P = [&](float sr, float su) { return c + d * h + r * h * sr + up * h * su; };
    const Vector3 LL = P(-1, -1), LR = P(1, -1), UR = P(1, 1), UL = P(-1, 1);
    // Going LR, UR, UL and then UL, LL, LR turns from r towards up, which is what makes r × up the
    // visible side.
    o.Add(LR, 1, 0);
    o.Add(UR, 1, 1);
    o.Add(UL, 0, 1);
    o.Add(UL, 0, 1);
    o.Add(LL, 0, 0);
    o.Add(LR, 1, 0);
}

// The ring frame of the cylinder and the cone.
void RingFrame(const Vector3& vAxis, Vector3& a, Vector3& P, Vector3& Q)
{
    a = vAxis;
    a.Normalize();
    // The helper axis must not be parallel to a, or nothing would be left of it in the next step.
    // An axis near Y therefore uses Z, and others use Y.
    const Vector3 R = std::fabs(a.y) > 0.5f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
    // Takes away the part of R along a, so Q is at right angles to the axis. For the axis (0, 1,
    // 0) this gives Q = (0, 0, 1) and P = (-1, 0, 0).
    Q = R - a * a.Dot(R);
    P = Q.Cross(a);
}

} // namespace

//------------------------------------------------------------------------------
// Lines
//------------------------------------------------------------------------------
bool GFXMeshGenerator::GenerateLine(GFXMeshSubset* pSubset, float)
{
    // The size argument has no effect: the line runs from the origin to (1, 1, 1).
    Corners o;
    o.Add(Vector3(0, 0, 0));
    o.Add(Vector3(1, 1, 1));
    return Write(pSubset, o, GFXMeshSubset::kPrimitiveLineList, kFinishLines);
}

bool GFXMeshGenerator::GenerateBoxCorners(GFXMeshSubset* pSubset, const Vector3& s, const Vector3& c)
{
    // The signs pick the eight corners, and each corner sends out three separate lines, which
    // makes 48 vertices.
    static const float aSigns[8][3] = {{1, 1, 1},  {-1, 1, 1},  {1, -1, 1},  {1, 1, -1},
                                       {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    const Vector3 h = s * 0.5f;
    const Vector3 up(0, 1, 0);
    Corners o;
    for (const float* sg : aSigns)
    {
        const Vector3 p = c + Vector3(h.x * sg[0], h.y * sg[1], h.z * sg[2]);
        o.Add(p, 0, 0, up);
        // Subtracting with the corner's own sign leads inward by a quarter of the box size: with
        // s.x = 4 the corner at x = 2 gets a line to x = 1.
        o.Add(p - Vector3(sg[0] * s.x * 0.25f, 0, 0), 0, 0, up);
        o.Add(p, 0, 0, up);
        o.Add(p - Vector3(0, sg[1] * s.y * 0.25f, 0), 0, 0, up);
        o.Add(p, 0, 0, up);
        o.Add(p - Vector3(0, 0, sg[2] * s.z * 0.25f), 0, 0, up);
    }
    return Write(pSubset, o, GFXMeshSubset::kPrimitiveLineList, kFinishLines);
}

bool GFXMeshGenerator::GenerateCircle(GFXMeshSubset* pSubset, float r)
{
    Corners o;
    // 33 points for 32 segments: the last one repeats the first, as a line strip does not close
    // itself.
    for (uint32 k = 0; k <= 32; k++)
    {
        const float a = kTwoPi * (float)k / 32.0f;
        o.Add(Vector3(r * std::cos(a), r * std::sin(a), 0));
    }
    return Write(pSubset, o, GFXMeshSubset::kPrimitiveLineStrip, kFinishLines);
}

//------------------------------------------------------------------------------
// Solids
//------------------------------------------------------------------------------
bool GFXMeshGenerator::GenerateBox(GFXMeshSubset* pSubset, const Vector3& s, const Vector3& c)
{
    const Vector3 h = s * 0.5f;
    const Vector3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    Corners o;
    // The last two vectors of each call must have a cross product pointing out of the box; here X
    // × -Z gives +Y.
    Face(o, c, h, Y, X, -Z);  // +Y: u with X, v toward -Z
    Face(o, c, h, -Y, X, Z);  // -Y: u with X, v toward +Z
    Face(o, c, h, -X, Z, Y);  // -X
    Face(o, c, h, X, -Z, Y);  // +X
    Face(o, c, h, Z, X, Y);   // +Z
    Face(o, c, h, -Z, -X, Y); // -Z
    return Write(pSubset, o, GFXMeshSubset::kPrimitiveTriangleList, kFinishFlat);
}

bool GFXMeshGenerator::GenerateVRCube(GFXMesh* pMesh, const Vector3& s)
{
    if (!pMesh) return false;
    const Vector3 h = s * 0.5f, c(0, 0, 0);
    const Vector3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    // Faces seen from the inside: side, right and up of each.
    const Vector3 aFaces[6][3] = {{-Z, X, Y}, {X, Z, Y}, {Z, -X, Y}, {-X, -Z, Y}, {Y, X, Z}, {-Y, X, -Z}};
    for (const Vector3* f : aFaces)
    {
        Corners o;
        Face(o, c, h, f[0], f[1], f[2]);
        // Each face becomes a subset of its own, in the order of the table, so a user can tell the
        // sides apart by index. On failure the faces already made stay in the mesh.
        if (!Write(pMesh->CreateSubset(), o, GFXMeshSubset::kPrimitiveTriangleList, kFinishFlat)) return false;
    }
    return true;
}

bool GFXMeshGenerator::GenerateDisk(GFXMeshSubset* pSubset, float r)
{
    Corners o;
    // A fan of 32 triangles, each listing the centre again. The angles grow from X towards Y, so
    // the visible side is +Z.
    for (uint32 k = 0; k < 32; k++)
    {
        const float a0 = kTwoPi * (float)k / 32.0f, a1 = kTwoPi * (float)(k + 1) / 32.0f;
        o.Add(Vector3(0, 0, 0));
        o.Add(Vector3(r * std::cos(a0), r * std::sin(a0), 0));
        o.Add(Vector3(r * std::cos(a1), r * std::sin(a1), 0));
    }
    return Write(pSubset, o, GFXMeshSubset::kPrimitiveTriangleList, kFinishFlat);
}

bool GFXMeshGenerator::GenerateSphere(GFXMeshSubset* pSubset, const Vector3& c, float r, uint8 n)
{
    // n divides the angles and texture coordinates below.
    if (n == 0) return false;
    Corners o;
    // n steps around times n steps from pole to pole, six corners each; the largest n, 255, needs
    // 390150, well under the limit.
    o.Reserve(6u * n * n);
    auto P = [&](uint32 i, uint32 j) {
        // t goes around the Y axis and f from the +Y pole (j = 0) down to the -Y pole (j = n).
        const float t = kTwoPi * (float)i / n, f = kPi * (float)j / n;
        return c + Vector3(std::sin(f) * std::cos(t), std::cos(f), std::sin(f) * std::sin(t)) * r;
    };
    // The last column ends at i = n, where the position meets that of i = 0 but u is 1 instead of
    // 0, so the texture does not run backwards across the seam.
    auto Add = [&](uint32 i, uint32 j) { o.Add(P(i, j), (float)i / n, (float)j / n); };
    for (uint32 i = 0; i < n; i++)
        for (uint32 j = 0; j < n; j++)
        {
            // In the top row, j = 0, the first two corners are both the pole, so this triangle has
            // no area and the second one covers the cell.
            Add(i, j);
            Add(i + 1, j);
            Add(i + 1, j + 1);
            Add(i + 1, j + 1);
            Add(i, j + 1);
            Add(i, j);
        }
    return Write(pSubset, o, GFXMeshSubset::kPrimitiveTriangleList, kFinishAverage);
}

bool GFXMeshGenerator::GenerateCylinder(GFXMeshSubset* pSubset, float r, float fHeight, const Vector3& vAxis,
                                        const Vector3& c, uint8 n, uint8 m, bool bBottomCap, bool bTopCap)
{
    // Both counts are used as divisors below.
    if (n == 0 || m == 0) return false;
    Vector3 a, P, Q;
    RingFrame(vAxis, a, P, Q);
    const float d = kTwoPi / n;
    // c is the centre of the bottom ring, not of the body: k = 0 lies at c and k = m at the full
    // height along the axis.
    auto Ring = [&](float t, uint32 k) { return c + a * (fHeight * k / m) + (P * std::cos(t) + Q * std::sin(t)) * r; };
    Corners o;
    // Room for the sides and both caps, whether or not the caps are wanted: n = 8 and m = 1 give
    // 48 + 48 = 96.
    o.Reserve(6u * n * m + 3u * n * 2);
    const Vector3 vTop = c + a * fHeight;
    // Summing d can end a little below 2π, which would add a segment if the bound were 2π itself.
    // With n = 4 the angles are 0, 1.571, 3.142 and 4.712, and 6.283 stops. The 0.01 margin is
    // still smaller than the finest step, about 0.0246 at n = 255.
    for (float t = 0.0f; t < kAngleBound; t += d)
    {
        const float u0 = t / kTwoPi, u1 = (t + d) / kTwoPi;
        for (uint32 k = 0; k < m; k++)
        {
            AddSideQuad(o, Ring, t, d, (uint32)k, m, u0, u1);
        }
        if (bBottomCap)
        {
            // The bottom cap lists t + d before t, the reverse of the top cap, so that it faces
            // away from the body.
            o.Add(Ring(t + d, 0), 0.5f + 0.5f * std::cos(t + d), 0.5f - 0.5f * std::sin(t + d));
            o.Add(Ring(t, 0), 0.5f + 0.5f * std::cos(t), 0.5f - 0.5f * std::sin(t));
            o.Add(c, 0.5f, 0.5f);
        }
        if (bTopCap)
        {
            o.Add(Ring(t, m), 0.5f + 0.5f * std::sin(t), 0.5f - 0.5f * std::cos(t));
            o.Add(Ring(t + d, m), 0.5f + 0.5f * std::sin(t + d), 0.5f - 0.5f * std::cos(t + d));
            o.Add(vTop, 0.5f, 0.5f);
        }
    }
    return Write(pSubset, o, GFXMeshSubset::kPrimitiveTriangleList, kFinishFlat);
}

bool GFXMeshGenerator::GenerateCone(GFXMeshSubset* pSubset, float r, float fHeight, const Vector3& vAxis,
                                    const Vector3& c, uint8 n, uint8 m, bool bBaseCap)
{
    if (n == 0 || m == 0) return false;
    Vector3 a, P, Q;
    RingFrame(vAxis, a, P, Q);
    const float d = kTwoPi / n;
    auto Ring = [&](float t, uint32 k) {
        // The radius shrinks evenly towards the tip: with m = 4, ring 3 has a quarter of r.
        return c + a * (fHeight * k / m) + (P * std::cos(t) + Q * std::sin(t)) * (r * (1.0f - (float)k / m));
    };
    const Vector3 vApex = c + a * fHeight;
    Corners o;
    // A segment has one tip triangle and m - 1 quads, so 3 + 6 * (m - 1) = 6m - 3 corners, and
    // three more for the base cap.
    o.Reserve(n * (6u * m - 3u) + 3u * n);
    for (float t = 0.0f; t < kAngleBound; t += d)
    {
        const float u0 = t / kTwoPi, u1 = (t + d) / kTwoPi;
        // The same v that AddSideQuad gives ring m - 1, so the texture meets there: 0.25 for m =
        // 4.
        const float vTop = 1.0f - (float)(m - 1) / m;
        // The top band is a single triangle per segment, because ring m would have no radius and a
        // quad would collapse.
        o.Add(Ring(t, m - 1), u0, vTop);
        o.Add(Ring(t + d, m - 1), u1, vTop);
        o.Add(vApex, 1, 1);
        // k is signed because m = 1 starts it at -1, where the loop must not run; an unsigned k
        // would also never drop below 0.
        for (int32 k = (int32)m - 2; k >= 0; k--)
        {
            AddSideQuad(o, Ring, t, d, (uint32)k, m, u0, u1);
        }
        if (bBaseCap)
        {
            o.Add(Ring(t + d, 0), 0.5f + 0.5f * std::cos(t + d), 0.5f + 0.5f * std::sin(t + d));
            o.Add(Ring(t, 0), 0.5f + 0.5f * std::cos(t), 0.5f + 0.5f * std::sin(t));
            o.Add(c, 0.5f, 0.5f);
        }
    }
    return Write(pSubset, o, GFXMeshSubset::kPrimitiveTriangleList, kFinishSmooth);
}

//------------------------------------------------------------------------------
// Planes and grids
//------------------------------------------------------------------------------
bool GFXMeshGenerator::GeneratePlane(GFXMeshSubset* pSubset, const Vector3& c, const Vector3& vU, const Vector3& vV,
                                     float a, float b, float e)
{
    // A cell is at most as large as the shorter side.
    if (e > a) e = a;
    if (e > b) e = b;
    // A cell size of nothing (or not a number) makes no cells.
    if (!(e > 0.0f)) return false;
    Vector3 U = vU, V = vV;
    U.Normalize();
    V.Normalize();
    auto Count = [e](float fSize) {
        // Counts the whole cells and one more for a remainder: 2.5 at cell size 1 gives 3. A
        // remainder under 0.000001 is taken as rounding and adds no sliver.
        const double f = std::floor((double)fSize / e);
        return f + ((double)fSize - f * e >= 0.000001 ? 1.0 : 0.0);
    };
    const double fColumns = Count(a), fRows = Count(b);
    // Tested while the counts are still doubles, since a tiny cell size could give values that do
    // not fit uint32. Each cell takes 12 corners, so up to 1398101 cells pass.
    if (fColumns * fRows * 12.0 > kMaxVertices) return false;
    const uint32 iColumns = (uint32)fColumns, iRows = (uint32)fRows;
    // c is the middle of the plane, so the grid starts half of each side away from it.
    const Vector3 vStart = c - U * (a * 0.5f) - V * (b * 0.5f);
    Corners o;
    o.Reserve(iColumns * iRows * 12);
    for (uint32 x = 0; x < iColumns; x++)
        for (uint32 y = 0; y < iRows; y++)
        {
            // The last cell ends exactly at the side's length: a = 2.5 with cell size 1 gives 0 to
            // 1, 1 to 2 and 2 to 2.5.
            const float u0 = x * e, u1 = (x + 1 == iColumns) ? a : (x + 1) * e;
            const float v0 = y * e, v1 = (y + 1 == iRows) ? b : (y + 1) * e;
            const Vector3 LL = vStart + U * u0 + V * v0, RL = vStart + U * u1 + V * v0;
            const Vector3 RH = vStart + U * u1 + V * v1, LH = vStart + U * u0 + V * v1;
            // Four triangles meet at the cell's centre. The texture runs from 0 to 1 over each
            // cell, also over a shorter last one.
            const Vector3 C = (LL + RH) * 0.5f;
            o.Add(RL, 1, 0);
            o.Add(C, 0.5f, 0.5f);
            o.Add(LL, 0, 0);
            o.Add(RH, 1, 1);
            o.Add(C, 0.5f, 0.5f);
            o.Add(RL, 1, 0);
            o.Add(LH, 0, 1);
            o.Add(C, 0.5f, 0.5f);
            o.Add(RH, 1, 1);
            o.Add(LL, 0, 0);
            o.Add(C, 0.5f, 0.5f);
            o.Add(LH, 0, 1);
        }
    return Write(pSubset, o, GFXMeshSubset::kPrimitiveTriangleList, kFinishFlat);
}

bool GFXMeshGenerator::GenerateQuad(GFXMesh* pMesh)
{
    if (!pMesh) return false;
    // Side lengths and cell size of 1 make a single cell, so the quad has four triangles around
    // its centre.
    return GeneratePlane(pMesh->CreateSubset(), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 1, 1, 1);
}

bool GFXMeshGenerator::GeneratePerspectiveCorrectionPlane(GFXMesh* pMesh)
{
    if (!pMesh) return false;
    auto g = [](int32 t) { return (float)t + std::sin(kTwoPi * (float)t / 16.0f); };
    auto Add = [&](Corners& o, int32 k, int32 i) {
        // Texture coordinates follow the even grid and not the shifted positions, so the image is
        // stretched along with the cells.
        o.Add(Vector3(g(k - 8), g(i - 8), 0), (float)k / 16.0f, 1.0f - (float)i / 16.0f);
    };
    Corners o;
    // 16 * 16 cells of six corners.
    o.Reserve(1536);
    for (int32 i = 0; i < 16; i++)
        for (int32 k = 0; k < 16; k++)
        {
            Add(o, k + 1, i + 1);
            Add(o, k, i + 1);
            Add(o, k, i);
            Add(o, k + 1, i);
            Add(o, k + 1, i + 1);
            Add(o, k, i);
        }
    return Write(pMesh->CreateSubset(), o, GFXMeshSubset::kPrimitiveTriangleList, kFinishFlat);
}

bool GFXMeshGenerator::GenerateHeightMap(GFXMesh* pMesh, const Vector3& s, uint32 w, uint32 d, const uint8* pSamples,
                                         uint32 t)
{
    if (!pMesh || w == 0 || d == 0 || t == 0 || !pSamples) return false;
    // The product is formed in 64 bits so that large sizes cannot wrap round and pass the test.
    if ((uint64)w * d * 6 > kMaxVertices) return false;
    // A tile no larger than the map keeps x0 + iTileW and z0 + iTileD from overflowing when t is
    // very large.
    const uint32 iTileW = t < w ? t : w, iTileD = t < d ? t : d;
    auto Sample = [&](int64 x, int64 z) {
        x = x < 0 ? 0 : (x >= (int64)w ? w - 1 : x);
        z = z < 0 ? 0 : (z >= (int64)d ? d - 1 : z);
        return (float)pSamples[z * w + x];
    };
    auto Corner = [&](uint32 gx, uint32 gz) {
        const float fHeight = (Sample(gx - 1, gz - 1) + Sample(gx, gz - 1) + Sample(gx - 1, gz) + Sample(gx, gz)) * 0.25f;
        // w samples make w cells and w + 1 grid lines, centred on the origin: w = 4 and s.x = 2
        // run from -4 to 4.
        return Vector3(s.x * ((float)gx - w * 0.5f), s.y * fHeight, s.z * ((float)gz - d * 0.5f));
    };
    // The mesh may already hold subsets; the finishing passes start here and leave those alone.
    const uint32 iFirstSubset = pMesh->GetSubsetCount();
    SetProgressMax(w * d);
    SetProgressValue(0);
    uint32 iDone = 0;
    for (uint32 x0 = 0; x0 < w; x0 += iTileW)
        for (uint32 z0 = 0; z0 < d; z0 += iTileD)
        {
            Corners o;
            // Texture steps are based on t, not on the actual tile size, so a full tile runs from
            // 0 to 1 and a cut one ends earlier at the same scale. u follows z and v follows x.
            const float fInv = 1.0f / (float)t;
            // The second test cuts the last tile at the map's edge when w is not a multiple of the
            // tile size.
            for (uint32 x = x0; x < x0 + iTileW && x < w; x++)
                for (uint32 z = z0; z < z0 + iTileD && z < d; z++)
                {
                    const float u = (float)(z - z0) * fInv, v = (float)(x - x0) * fInv;
                    // The order of the corners makes the triangles face +Y when the scales are
                    // positive.
                    o.Add(Corner(x, z), u, v);
                    o.Add(Corner(x + 1, z + 1), u + fInv, v + fInv);
                    o.Add(Corner(x + 1, z), u, v + fInv);
                    o.Add(Corner(x, z + 1), u + fInv, v);
                    o.Add(Corner(x + 1, z + 1), u + fInv, v + fInv);
                    o.Add(Corner(x, z), u, v);
                    SetProgressValue(++iDone);
                }
            GFXMeshSubset* pSubset = pMesh->CreateSubset();
            // kFinishLines here just holds back normals and indices; the passes below supply them.
            // On failure the tiles written so far remain in the mesh.
            if (!pSubset || !Write(pSubset, o, GFXMeshSubset::kPrimitiveTriangleList, kFinishLines)) return false;
        }
    // The finishing steps run over all tiles, one step at a time.
    SetProgressMax(4);
    SetProgressValue(0);
    const uint32 iLast = pMesh->GetSubsetCount();
    // The passes keep the order Write uses for kFinishAverage: face normals, averaging, indices,
    // optimising.
    for (uint32 i = iFirstSubset; i < iLast; i++) pMesh->GetSubsetAt(i)->ComputeNormals();
    SetProgressValue(1);
    for (uint32 i = iFirstSubset; i < iLast; i++) pMesh->GetSubsetAt(i)->AverageNormals();
    SetProgressValue(2);
    for (uint32 i = iFirstSubset; i < iLast; i++) pMesh->GetSubsetAt(i)->BuildIB();
    SetProgressValue(3);
    for (uint32 i = iFirstSubset; i < iLast; i++) pMesh->GetSubsetAt(i)->OptimizeIB();
    SetProgressValue(4);
    // The ray search rejects by the mesh's sphere, so without this the new terrain could be
    // missed.
    pMesh->ComputeBoundingVolumes();
    return true;
}

//------------------------------------------------------------------------------
// The camera gizmo: our own small model of a film camera, about 0.52 wide
// (X), from -0.29 to 0.89 high (Y) and 2 long (Z, the lens toward -Z): a
// body, a lens widening to the front, and two reels on top. Flat normals.
//------------------------------------------------------------------------------
bool GFXMeshGenerator::GenerateCameraGizmo(GFXMesh* pMesh)
{
    if (!pMesh) return false;
    GFXMeshSubset* pSubset = pMesh->CreateSubset();
    if (!pSubset) return false;
    Corners o;
    const Vector3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    // Adds the same six faces as GenerateBox, but to the shared list, so the whole gizmo ends up
    // in one subset.
    auto Box = [&](const Vector3& c, const Vector3& h) {
        Face(o, c, h, Y, X, -Z);
        Face(o, c, h, -Y, X, Z);
        Face(o, c, h, -X, Z, Y);
        Face(o, c, h, X, -Z, Y);
        Face(o, c, h, Z, X, Y);
        Face(o, c, h, -Z, -X, Y);
    };
    // Body.
    Box(Vector3(0, 0.155f, 0.3f), Vector3(0.2f, 0.445f, 0.7f));
    // Lens: a frustum from the body's front (z -0.4) to the front (z -1).
    {
        const float zb = -0.4f, zf = -1.0f, hb = 0.12f, hf = 0.26f, cy = 0.155f;
        // Both rings list lower left, lower right, upper right and upper left, so an index k means
        // the same corner at the back and at the front.
        const Vector3 b[4] = {{-hb, cy - hb, zb}, {hb, cy - hb, zb}, {hb, cy + hb, zb}, {-hb, cy + hb, zb}};
        const Vector3 f[4] = {{-hf, cy - hf, zf}, {hf, cy - hf, zf}, {hf, cy + hf, zf}, {-hf, cy + hf, zf}};
        for (uint32 k = 0; k < 4; k++)
        {
            // Wraps round so that the fourth side joins corner 3 to corner 0.
            const uint32 l = (k + 1) % 4;
            // Side quad b[k], b[l], f[l], f[k], wound outward.
            o.Add(b[k]);
            o.Add(f[l]);
            o.Add(b[l]);
            o.Add(b[k]);
            o.Add(f[k]);
            o.Add(f[l]);
        }
        // Front cap, facing -Z.
        o.Add(f[0]);
        // Both cap triangles share the diagonal from f[0] to f[2] and run against the ring's
        // order, which turns them towards -Z.
        o.Add(f[2]);
        o.Add(f[1]);
        o.Add(f[0]);
        o.Add(f[3]);
        o.Add(f[2]);
    }
    // Reels: short cylinders along X standing on the body.
    for (float z : {0.0f, 0.62f})
    {
        // x = -0.1 and a length of 0.2 centre the reel across the body. Its lowest point, 0.745 -
        // 0.145 = 0.6, is the body's top, 0.155 + 0.445.
        const Vector3 c(-0.1f, 0.745f, z);
        const uint32 n = 12;
        const float r = 0.145f, fLength = 0.2f;
        for (uint32 k = 0; k < n; k++)
        {
            // Angles come from k each time, not from a running sum, so neighbouring segments use
            // the same values and leave no gap.
            const float t0 = kTwoPi * k / n, t1 = kTwoPi * (k + 1) / n;
            // Ring frame for the X axis: P = (0, 0, -1), Q = (0, 1, 0) gives
            // outward sides with the cylinder's winding.
            auto R = [&](float t, float x) { return c + Vector3(x, std::sin(t) * r, -std::cos(t) * r); };
            o.Add(R(t0, 0));
            o.Add(R(t1, 0));
            o.Add(R(t1, fLength));
            o.Add(R(t1, fLength));
            o.Add(R(t0, fLength));
            o.Add(R(t0, 0));
            // The cap at x = 0 takes t1 before t0 and the one at the far end t0 before t1, so that
            // they face opposite ways.
            o.Add(R(t1, 0));
            o.Add(R(t0, 0));
            o.Add(c);
            o.Add(R(t0, fLength));
            o.Add(R(t1, fLength));
            o.Add(c + Vector3(fLength, 0, 0));
        }
    }
    // Normals written with the corners, as the built-in model carries them.
    Corners oWithNormals;
    oWithNormals.Reserve(o.GetCount());
    for (uint32 i = 0; i + 3 <= o.GetCount(); i += 3)
    {
        // The second edge starts at the second corner. Its cross product with the first edge
        // points the same way as one taken from the first corner, so the winding rule still holds.
        Vector3 e1 = o[i + 1].p - o[i].p, e2 = o[i + 2].p - o[i + 1].p;
        // Unit edges keep the cross product from becoming very small on the gizmo's short
        // triangles.
        e1.Normalize();
        e2.Normalize();
        Vector3 n = e1.Cross(e2);
        n.Normalize();
        // All three corners share the triangle's normal, which gives the flat look. Texture
        // coordinates stay 0.
        for (uint32 k = 0; k < 3; k++) oWithNormals.Add(o[i + k].p, 0, 0, n);
    }
    // kFinishNone keeps these normals and still builds the index buffer.
    return Write(pSubset, oWithNormals, GFXMeshSubset::kPrimitiveTriangleList, kFinishNone);
}

} // namespace EngineCore
} // namespace Torvane
