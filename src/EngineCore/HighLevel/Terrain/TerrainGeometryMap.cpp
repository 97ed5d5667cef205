//------------------------------------------------------------------------------
// Terrain geometry map: samples, lookups, normals and relaxed coordinates
// computed from the heights, and the compact record.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// 0.01 as the float the steps are scaled by.
const float kStep = 0.0099999998f;

// Whether sample k of an n-sided map keeps its normal in the record. A map
// without a side has no interior, so every sample counts as border.
bool CarriesNormal(uint32 k, uint32 n, uint8 iFlags)
{
    if (!(iFlags & TerrainGeometryMap::kStorageBorderNormalsOnly) || n == 0) return true;
    const uint32 iColumn = k % n, iRow = k / n;
    return iColumn == 0 || iColumn == n - 1 || iRow == 0 || iRow == n - 1;
}

uint32 HeightBytes(uint8 iFlags)
{
    if (iFlags & TerrainGeometryMap::kStorageHeightsUInt8) return 1;
    if (iFlags & TerrainGeometryMap::kStorageHeightsUInt16) return 2;
    return 4;
}

// The layout of a record's samples, as its header gives it.
struct SampleLayout
{
    uint8 iVersion;
    uint8 iFlags;
    uint32 iSide;
    float fBase;
};

// One sample at the cursor; the caller has checked that its bytes are there.
TerrainGeometryMap::Element ReadSample(File& oFile, const SampleLayout& o, uint32 k)
{
    TerrainGeometryMap::Element e = {0.0f, 0, 0, 0};
    switch (HeightBytes(o.iFlags))
    {
    case 1:
    {
        uint8 v = 0;
        oFile >> v;
        e.fHeight = o.fBase + (float)v * kStep;
        break;
    }
    case 2:
    {
        uint16 v = 0;
        oFile >> v;
        e.fHeight = o.fBase + (float)v * kStep;
        break;
    }
    default:
        oFile >> e.fHeight;
        break;
    }
    if (!CarriesNormal(k, o.iSide, o.iFlags)) return e;
    oFile >> e.iNormalX;
    if (o.iVersion == 0) oFile >> e.iNormalY;
    oFile >> e.iNormalZ;
    if (o.iVersion != 0)
    {
        const int32 r = 16129 - (int32)e.iNormalX * e.iNormalX - (int32)e.iNormalZ * e.iNormalZ;
        e.iNormalY = r < 0 ? 0 : (int8)std::sqrt((float)r);
    }
    return e;
}

// Bytes the samples of a record take.
uint64 SampleBytes(const SampleLayout& o, uint32 iCount)
{
    const uint32 iNormalBytes = o.iVersion == 0 ? 3 : 2;
    uint64 n = (uint64)iCount * HeightBytes(o.iFlags);
    for (uint32 k = 0; k < iCount; k++)
        if (CarriesNormal(k, o.iSide, o.iFlags)) n += iNormalBytes;
    return n;
}
} // namespace

TerrainGeometryMap::TerrainGeometryMap() : iSize(0), iUnitSize(1), iStorageFlags(0), iExtraByte(0) {}

void TerrainGeometryMap::Reset()
{
    iSize = 0;
    iUnitSize = 1;
    iStorageFlags = 0;
    iExtraByte = 0;
    aElements.RemoveAll(true);
    aRelaxedUVs.RemoveAll(true);
}

//------------------------------------------------------------------------------
// Size and samples
//------------------------------------------------------------------------------
bool TerrainGeometryMap::SetSize(uint8 n)
{
    if (n == iSize) return true;
    iSize = 0;
    if (!TerrainGrid::ResizeCleared(aElements, (uint32)n * n)) return false;
    iSize = n;
    return true;
}

bool TerrainGeometryMap::SetUnitSize(uint8 iNewUnitSize)
{
    iUnitSize = iNewUnitSize;
    return true;
}

void TerrainGeometryMap::SetHeight(uint8 i, uint8 j, float fHeight)
{
    if (IsIndexInMap(i, j)) aElements[IndexOf(i, j)].fHeight = fHeight;
}

int8 TerrainGeometryMap::PackNormalComponent(float c)
{
    if (c != c) return 0;
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    return (int8)(127.0f * c);
}

void TerrainGeometryMap::SetNormal(uint8 i, uint8 j, const Vector3& v)
{
    if (!IsIndexInMap(i, j)) return;
    Element& e = aElements[IndexOf(i, j)];
    e.iNormalX = PackNormalComponent(v.x);
    e.iNormalY = PackNormalComponent(v.y);
    e.iNormalZ = PackNormalComponent(v.z);
}

void TerrainGeometryMap::SetRelaxedUV(uint8 i, uint8 j, const Vector2& vUV)
{
    if (IsIndexInMap(i, j) && aRelaxedUVs.GetCount() == aElements.GetCount()) aRelaxedUVs[IndexOf(i, j)] = vUV;
}

void TerrainGeometryMap::Clear(float fHeight, const Vector3& vNormal)
{
    const Element e = {fHeight, PackNormalComponent(vNormal.x), PackNormalComponent(vNormal.y),
                       PackNormalComponent(vNormal.z)};
    for (uint32 k = 0; k < aElements.GetCount(); k++) aElements[k] = e;
}

float TerrainGeometryMap::GetHeight(uint8 i, uint8 j) const
{
    return IsIndexInMap(i, j) ? aElements[IndexOf(i, j)].fHeight : 0.0f;
}

Vector3 TerrainGeometryMap::RawNormal(uint32 k) const
{
    const Element& e = aElements[k];
    return Vector3((float)e.iNormalX, (float)e.iNormalY, (float)e.iNormalZ);
}

Vector3 TerrainGeometryMap::UnpackNormal(uint32 k) const
{
    const Element& e = aElements[k];
    return Vector3(UnpackNormalComponent(e.iNormalX), UnpackNormalComponent(e.iNormalY),
                   UnpackNormalComponent(e.iNormalZ));
}

Vector3 TerrainGeometryMap::GetNormal(uint8 i, uint8 j) const
{
    return IsIndexInMap(i, j) ? UnpackNormal(IndexOf(i, j)) : Vector3();
}

//------------------------------------------------------------------------------
// Lookups
//------------------------------------------------------------------------------
namespace
{
// ((1 - ti) V00 + ti V10) (1 - tj) + ((1 - ti) V01 + ti V11) tj, for floats
// and vectors alike.
template <typename T, typename Sample>
T Bilinear(float a, float b, uint32 n, const Sample& fSample)
{
    const TerrainGrid::Step si = TerrainGrid::CornerStep(a, n);
    const TerrainGrid::Step sj = TerrainGrid::CornerStep(b, n);
    const uint32 k00 = si.i0 + sj.i0 * n, k10 = si.i1 + sj.i0 * n;
    const uint32 k01 = si.i0 + sj.i1 * n, k11 = si.i1 + sj.i1 * n;
    return (fSample(k00) * (1.0f - si.t) + fSample(k10) * si.t) * (1.0f - sj.t) +
           (fSample(k01) * (1.0f - si.t) + fSample(k11) * si.t) * sj.t;
}
} // namespace

float TerrainGeometryMap::GetInterpolatedHeight(float a, float b) const
{
    if (iSize == 0) return 0.0f;
    return Bilinear<float>(a, b, iSize, [this](uint32 k) { return aElements[k].fHeight; });
}

Vector3 TerrainGeometryMap::GetInterpolatedNormal(float a, float b) const
{
    if (iSize == 0) return Vector3(0.0f, 1.0f, 0.0f);
    // The packed components as they are: the scale goes with the normalising.
    Vector3 v = Bilinear<Vector3>(a, b, iSize, [this](uint32 k) { return RawNormal(k); });
    return v.Normalize();
}

void TerrainGeometryMap::GetInterpolatedHeightAndNormal(float a, float b, float& fHeight,
                                                        Vector3& vNormal) const
{
    if (iSize == 0)
    {
        fHeight = 0.0f;
        vNormal = Vector3(0.0f, 1.0f, 0.0f);
        return;
    }
    const TerrainGrid::Step si = TerrainGrid::CornerStep(a, iSize);
    const TerrainGrid::Step sj = TerrainGrid::CornerStep(b, iSize);
    const uint32 n = iSize;
    const uint32 k00 = si.i0 + sj.i0 * n, k10 = si.i1 + sj.i0 * n;
    const uint32 k01 = si.i0 + sj.i1 * n, k11 = si.i1 + sj.i1 * n;
    // The same sums as the lookups above, so that the answers are equal.
    const Element* e = aElements.GetItems();
    fHeight = (e[k00].fHeight * (1.0f - si.t) + e[k10].fHeight * si.t) * (1.0f - sj.t) +
              (e[k01].fHeight * (1.0f - si.t) + e[k11].fHeight * si.t) * sj.t;
    vNormal = (RawNormal(k00) * (1.0f - si.t) + RawNormal(k10) * si.t) * (1.0f - sj.t) +
              (RawNormal(k01) * (1.0f - si.t) + RawNormal(k11) * si.t) * sj.t;
    vNormal.Normalize();
}

Vector2 TerrainGeometryMap::GetInterpolatedRelaxedUV(float a, float b) const
{
    if (iSize == 0 || aRelaxedUVs.GetCount() != aElements.GetCount()) return Vector2();
    return Bilinear<Vector2>(a, b, iSize, [this](uint32 k) { return aRelaxedUVs[k]; });
}

//------------------------------------------------------------------------------
// Computing
//------------------------------------------------------------------------------
float TerrainGeometryMap::ComputeMinHeight() const
{
    float f = TerrainGrid::kMinStart;
    for (uint32 k = 0; k < aElements.GetCount(); k++)
        if (aElements[k].fHeight < f) f = aElements[k].fHeight;
    return f;
}

float TerrainGeometryMap::ComputeMaxHeight() const
{
    float f = TerrainGrid::kMaxStart;
    for (uint32 k = 0; k < aElements.GetCount(); k++)
        if (aElements[k].fHeight > f) f = aElements[k].fHeight;
    return f;
}

void TerrainGeometryMap::ComputeNormals(bool bInteriorOnly)
{
    const int32 n = iSize;
    if (n == 0) return;
    const float u = (float)iUnitSize;
    const int32 iFirst = bInteriorOnly ? 1 : 0;
    const int32 iLast = bInteriorOnly ? n - 2 : n - 1;
    // Ring order around the sample; each even entry is a diagonal.
    static const int32 aRing[8][2] = {{-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};

    for (int32 j = iFirst; j <= iLast; j++)
    {
        for (int32 i = iFirst; i <= iLast; i++)
        {
            const float h0 = aElements[(uint32)(i + j * n)].fHeight;
            Vector3 aVectors[8];
            for (int32 r = 0; r < 8; r++)
            {
                const int32 di = aRing[r][0], dj = aRing[r][1];
                int32 ni = i + di, nj = j + dj;
                ni = ni < 0 ? 0 : (ni > n - 1 ? n - 1 : ni);
                nj = nj < 0 ? 0 : (nj > n - 1 ? n - 1 : nj);
                aVectors[r] = Vector3((float)di * u, aElements[(uint32)(ni + nj * n)].fHeight - h0, (float)dj * u);
                aVectors[r].Normalize();
            }
            // Each diagonal neighbour that exists adds the two products
            // around it.
            const bool aQuadrant[4] = {i > 0 && j < n - 1, i < n - 1 && j < n - 1, i < n - 1 && j > 0,
                                       i > 0 && j > 0};
            Vector3 vSum;
            for (int32 q = 0; q < 4; q++)
            {
                if (!aQuadrant[q]) continue;
                const int32 d = 2 * q;
                vSum += aVectors[(d + 7) % 8].Cross(aVectors[d]);
                vSum += aVectors[d].Cross(aVectors[d + 1]);
            }
            vSum.Normalize();
            // The local frame has x along i: world x is along j.
            SetNormal((uint8)i, (uint8)j, Vector3(vSum.z, vSum.y, vSum.x));
        }
    }
}

void TerrainGeometryMap::ComputeRelaxedUVs(uint16 iIterations)
{
    const uint32 n = iSize, iCount = n * n;
    aRelaxedUVs.RemoveAll(false);
    if (!aRelaxedUVs.Reserve(iCount)) return;
    for (uint32 k = 0; k < iCount; k++) aRelaxedUVs.Add(Vector2());
    // Arc lengths divide by the grid's extent and the slopes by the unit:
    // without either there is nothing to stretch.
    if (n < 2 || iUnitSize == 0) return;

    struct Triple
    {
        float u, v, s;
    };
    Array<Triple> P, W;
    if (!P.Reserve(iCount) || !W.Reserve(iCount)) return;
    P.AddEmpty(iCount, false);

    const float fUnit = (float)iUnitSize;
    float fMin = 9999.0f;
    for (uint32 k = 0; k < iCount; k++)
    {
        P[k].s = aElements[k].fHeight / fUnit;
        if (P[k].s < fMin) fMin = P[k].s;
    }
    for (uint32 k = 0; k < iCount; k++) P[k].s -= fMin;

    // Arc lengths along i within each row j, and along j within each column.
    auto Arc = [&](uint32 k0, uint32 k1) {
        const float d = P[k1].s - P[k0].s;
        return std::sqrt(1.0f + d * d);
    };
    for (uint32 j = 0; j < n; j++)
    {
        float fTotal = 0.0f;
        for (uint32 k = 1; k < n; k++) fTotal += Arc(k - 1 + j * n, k + j * n);
        float fSum = 0.0f;
        P[j * n].u = 0.0f;
        for (uint32 i = 1; i < n; i++)
        {
            fSum += Arc(i - 1 + j * n, i + j * n);
            P[i + j * n].u = fSum / fTotal;
        }
    }
    for (uint32 i = 0; i < n; i++)
    {
        float fTotal = 0.0f;
        for (uint32 k = 1; k < n; k++) fTotal += Arc(i + (k - 1) * n, i + k * n);
        float fSum = 0.0f;
        P[i].v = 0.0f;
        for (uint32 j = 1; j < n; j++)
        {
            fSum += Arc(i + (j - 1) * n, i + j * n);
            P[i + j * n].v = fSum / fTotal;
        }
    }
    for (uint32 k = 0; k < iCount; k++) P[k].s = 1.0f - UnpackNormal(k).y;

    W.Copy(P);
    for (uint32 iStep = 0; iStep < iIterations; iStep++)
    {
        for (uint32 i = 1; i + 1 < n; i++)
        {
            for (uint32 j = 1; j + 1 < n; j++)
            {
                const Triple& L = P[i - 1 + j * n];
                const Triple& R = P[i + 1 + j * n];
                const Triple& D = P[i + (j - 1) * n];
                const Triple& U = P[i + (j + 1) * n];
                Triple& w = W[i + j * n];
                const float dx = R.s - L.s, dy = U.s - D.s;
                const float a = dx * std::fabs(dx), b = dy * std::fabs(dy);
                w.u = (2.0f * w.u + ((1.0f + a) * R.u + (1.0f - a) * L.u) * 0.5f) / 3.0f;
                w.s = (2.0f * w.s + ((1.0f + a) * R.s + (1.0f - a) * L.s + (1.0f - b) * D.s + (1.0f + b) * U.s) * 0.25f) /
                      3.0f;
                w.v = (2.0f * w.v + ((1.0f + b) * U.v + (1.0f - b) * D.v) * 0.5f) / 3.0f;
            }
        }
        P.Copy(W);
    }
    for (uint32 k = 0; k < iCount; k++)
        aRelaxedUVs[k] = Vector2(Math::Clamp(P[k].u, 0.0f, 1.0f), Math::Clamp(P[k].v, 0.0f, 1.0f));
}

//------------------------------------------------------------------------------
// Record
//------------------------------------------------------------------------------
bool TerrainGeometryMap::Save(File& oFile)
{
    oFile << kRecordVersion;

    // Heights go to 0.01 in place (a fraction of exactly one half rounds
    // down); one too large for that keeps its value.
    float fMin = TerrainGrid::kMinStart, fMax = TerrainGrid::kMaxStart;
    bool bFinite = true;
    for (uint32 k = 0; k < aElements.GetCount(); k++)
    {
        float& h = aElements[k].fHeight;
        const float c = h * 100.0f;
        if (std::isfinite(c))
        {
            float f = std::floor(c);
            if (c - f > 0.5f) f += 1.0f;
            // A negative zero goes as zero, as it loads back.
            h = f / 100.0f + 0.0f;
        }
        bFinite = bFinite && std::isfinite(h);
        if (h < fMin) fMin = h;
        if (h > fMax) fMax = h;
    }

    // The width of the steps. The span is compared as a float, never
    // converted: a span beyond any integer, or heights that are not finite,
    // go as floats. An empty map's span is negative and takes bytes.
    const float fSpan = (fMax - fMin) * 100.0f;
    iStorageFlags &= (uint8) ~(kStorageHeightsUInt8 | kStorageHeightsUInt16);
    if (bFinite && fSpan < 255.0f) iStorageFlags |= kStorageHeightsUInt8;
    else if (bFinite && fSpan < 65535.0f) iStorageFlags |= kStorageHeightsUInt16;

    oFile << iSize << iUnitSize << iStorageFlags << iExtraByte;
    const uint32 iHeightBytes = HeightBytes(iStorageFlags);
    if (iHeightBytes != 4) oFile << fMin;
    const uint32 iCount = aElements.GetCount();
    oFile << (uint16)iCount;
    for (uint32 k = 0; k < iCount; k++)
    {
        const Element& e = aElements[k];
        if (iHeightBytes == 4) oFile << e.fHeight;
        else
        {
            // The nearest step: a difference of rounded heights lands a hair
            // off its whole number, and truncating it would lose a step on
            // every save. Within 0 .. span: the conversion is in range.
            const uint32 v = (uint32)((e.fHeight - fMin) * 100.0f + 0.5f);
            if (iHeightBytes == 1) oFile << (uint8)v;
            else oFile << (uint16)v;
        }
        if (CarriesNormal(k, iSize, iStorageFlags)) oFile << e.iNormalX << e.iNormalZ;
    }
    return true;
}

bool TerrainGeometryMap::Load(File& oFile)
{
    Reset();
    if (TerrainGrid::BytesLeft(oFile) < 5)
    {
        Log::Error(Log::kCategoryLoadSave, "Terrain geometry map record is cut short");
        return false;
    }
    SampleLayout o = {0, 0, 0, 0.0f};
    uint8 iSide = 0, iUnit = 0, iExtra = 0;
    oFile >> o.iVersion >> iSide >> iUnit >> o.iFlags >> iExtra;
    o.iSide = iSide;
    const bool bBase = HeightBytes(o.iFlags) != 4;
    if (TerrainGrid::BytesLeft(oFile) < (bBase ? 6u : 2u))
    {
        Log::Error(Log::kCategoryLoadSave, "Terrain geometry map record is cut short");
        return false;
    }
    if (bBase) oFile >> o.fBase;
    uint16 iCount = 0;
    oFile >> iCount;
    if (SampleBytes(o, iCount) > TerrainGrid::BytesLeft(oFile))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Terrain geometry map record is cut short: %u samples do not fit",
                    (uint32)iCount);
        return false;
    }

    if (iCount != o.iSide * o.iSide)
    {
        // The samples are read past so that the record around the map stays
        // in step.
        Log::ErrorF(Log::kCategoryLoadSave, "Terrain geometry map record holds %u samples for a side of %u",
                    (uint32)iCount, o.iSide);
        for (uint32 k = 0; k < iCount; k++) ReadSample(oFile, o, k);
        return true;
    }

    if (!SetSize(iSide))
    {
        Log::Error(Log::kCategoryLoadSave, "Not enough memory to load a terrain geometry map");
        return false;
    }
    iUnitSize = iUnit;
    iStorageFlags = o.iFlags;
    iExtraByte = iExtra;
    for (uint32 k = 0; k < iCount; k++) aElements[k] = ReadSample(oFile, o, k);
    if (iStorageFlags & kStorageBorderNormalsOnly) ComputeNormals(true);
    return true;
}

void TerrainGeometryMap::Copy(const TerrainGeometryMap& oSource)
{
    if (&oSource == this) return;
    aElements.Copy(oSource.aElements);
    // A copy that could not get its storage leaves an empty map.
    const bool bWhole = aElements.GetCount() == oSource.aElements.GetCount();
    iSize = bWhole ? oSource.iSize : 0;
    if (!bWhole) aElements.RemoveAll(true);
    iUnitSize = oSource.iUnitSize;
    iStorageFlags = oSource.iStorageFlags;
    iExtraByte = oSource.iExtraByte;
}

} // namespace EngineCore
} // namespace Torvane
