//------------------------------------------------------------------------------
// Terrain road layer: defaults, copy and record.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Sets up, copies, saves and loads a road layer and its curves. Load empties both lists, reads the
// fixed items, then the curves, then the indices, in the order Save writes them, so the two must
// change together. Each count is checked against the bytes left before storage is reserved for it,
// and the first failure logs an error under this name and ends the load.
const char* const kRecord = "Terrain road layer record";

// False, with the error, when iCount items of iSize bytes cannot fit in what
// the record has left.
bool CountFits(const File& oFile, uint32 iCount, uint32 iSize, const char* pWhat)
{
    // Multiplied in 64 bits, so that a huge count cannot wrap round to a small size and pass.
    if ((uint64)iCount * iSize <= TerrainGrid::BytesLeft(oFile)) return true;
    Log::ErrorF(Log::kCategoryLoadSave, "%s: %u %s do not fit in the record", kRecord, iCount, pWhat);
    return false;
}

// Returns false so that a loader can log and fail in one statement.
bool OutOfMemory()
{
    Log::ErrorF(Log::kCategoryLoadSave, "%s: not enough memory to load it", kRecord);
    return false;
}
} // namespace

TerrainRoadLayer::TerrainRoadLayer()
    : iValue(0), iFlags(0), aTextures{nullptr, nullptr}, cColor(0xFFFFFFFFu), fValue(0.0f), fInnerWidth(2.0f),
      fOuterWidth(8.0f)
{
}

TerrainRoadLayer::~TerrainRoadLayer()
{
    for (Resource*& p : aTextures)
    {
        if (p) p->Release();
        p = nullptr;
    }
}

// aTextures is left alone, since both destructors would otherwise release the same pointers.
void TerrainRoadLayer::Copy(const TerrainRoadLayer& o)
{
    if (&o == this) return;
    sName = o.sName;
    iValue = o.iValue;
    iFlags = o.iFlags;
    cColor = o.cColor;
    sFirstMapName = o.sFirstMapName;
    sSecondMapName = o.sSecondMapName;
    fValue = o.fValue;
    fInnerWidth = o.fInnerWidth;
    fOuterWidth = o.fOuterWidth;
    // Curve assignment copies the type, bounds and every point with its
    // arc-length data.
    aCurves.Copy(o.aCurves);
    aIndices.Copy(o.aIndices);
}

bool TerrainRoadLayer::Save(File& oFile)
{
    oFile << sName << iValue << iFlags << sFirstMapName << sSecondMapName << fValue << cColor << fInnerWidth
          << fOuterWidth;
    oFile << (uint16)aCurves.GetCount();
    for (uint32 i = 0; i < aCurves.GetCount(); i++)
    {
        const Curve3& oCurve = aCurves[i];
        oFile << oCurve.GetType() << (uint16)oCurve.GetPointCount();
        for (uint32 k = 0; k < oCurve.GetPointCount(); k++) oFile << oCurve.GetPointAt(k).oPosition;
    }
    oFile << (uint16)aIndices.GetCount();
    for (uint32 i = 0; i < aIndices.GetCount(); i++) oFile << (uint16)aIndices[i];
    return true;
}

bool TerrainRoadLayer::Load(File& oFile, uint8 iVersion)
{
    // Emptied first, so that loading replaces the lists. A failed load keeps the curves read up to
    // that point.
    aCurves.RemoveAll(true);
    aIndices.RemoveAll(true);
    oFile >> sName >> iValue >> iFlags >> sFirstMapName >> sSecondMapName >> fValue >> cColor;
    // Older records have no widths; the layer keeps its own, 2 and 8 when it is new.
    if (iVersion > 34) oFile >> fInnerWidth >> fOuterWidth;
    return LoadCurves(oFile) && LoadIndices(oFile);
}

bool TerrainRoadLayer::LoadCurves(File& oFile)
{
    uint16 iCount = 0;
    oFile >> iCount;
    // A type byte and a point count at least.
    if (!CountFits(oFile, iCount, 3, "curves")) return false;
    if (!aCurves.Reserve(iCount)) return OutOfMemory();
    for (uint32 i = 0; i < iCount; i++)
    {
        // Read only to step past the byte; every curve is made Catmull-Rom below.
        uint8 iStoredType = 0;
        uint16 iPoints = 0;
        oFile >> iStoredType >> iPoints;
        // A point is three floats, 12 bytes, so 10 points need 120 bytes.
        if (!CountFits(oFile, iPoints, 12, "curve points")) return false;
        if (aCurves.AddEmpty(1) < 0) return OutOfMemory();
        // The reference holds through the point loop because aCurves does not grow there.
        Curve3& oCurve = aCurves.GetLast();
        oCurve.SetType(Curve3::kTypeCatmullRom);
        for (uint32 k = 0; k < iPoints; k++)
        {
            Vector3 v;
            oFile >> v;
            if (!oCurve.AddPoint(v)) return OutOfMemory();
        }
    }
    return true;
}

bool TerrainRoadLayer::LoadIndices(File& oFile)
{
    uint16 iCount = 0;
    oFile >> iCount;
    if (!CountFits(oFile, iCount, 2, "indices")) return false;
    if (!aIndices.Reserve(iCount)) return OutOfMemory();
    for (uint32 i = 0; i < iCount; i++)
    {
        // Indices take 16 bits in the record and are widened to uint32 in the array.
        uint16 iIndex = 0;
        oFile >> iIndex;
        aIndices.Add(iIndex);
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
