//------------------------------------------------------------------------------
// Editor-side data of an object: the tool constraints it imposes while
// selected, the editor layer that lists it, its selection flags, its editor
// name and the editor settings of its shape. Objects make it only in editor
// mode; in the player no object has one, and an object's name reads as
// empty.
//
// Its section of the object record (written only for an object that has
// edition data, empty otherwise):
//   version         uint8, 3 written
//   flags           uint32, the selection bits included      version 1 on
//   name            string                                   version 2 on
//   shape record                                             version 3 on
// The shape record:
//   version         uint8, 3 written
//   level count     uint8, then a screen size and a factor   version 2 on
//                   (uint8 each) per level of detail
//   flags           uint32                                   version 3 on
//   custom lightmap width and height, uint16 each            version 3 on
// The tool constraints and the layer are not stored. A body shorter than its
// version says keeps what it holds; the rest stays at its defaults.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class File;

class ObjectShapeEditionData
{
public:
    static constexpr uint8 kVersion = 3;
    static constexpr uint8 kDefaultLODValue = 127;

    enum Flag : uint32
    {
        kFlagCustomLightmapTexCoords = 0x1,
    };

    struct LODInfo
    {
        uint8 iScreenSize;
        uint8 iFactor;
    };

    ObjectShapeEditionData() : iFlags(0), iCustomLightmapWidth(0), iCustomLightmapHeight(0) {}
    ~ObjectShapeEditionData() {}

    // Appends 127/127 levels, or drops levels from the end, to that count.
    void SetLODCount(uint8 n);
    uint32 GetLODCount() const { return aLODs.GetCount(); }
    // Indices at or past the end are ignored.
    void SetLODScreenSizeAt(uint8 i, uint8 iValue);
    void SetLODFactorAt(uint8 i, uint8 iValue);
    const LODInfo& GetLODAt(uint32 i) const { return aLODs[i]; }

    uint32 GetFlags() const { return iFlags; }
    void SetFlags(uint32 i) { iFlags = i; }
    bool UseCustomLightmapTexCoords() const { return (iFlags & kFlagCustomLightmapTexCoords) != 0; }
    void SetCustomLightmapTexCoords(bool b)
    {
        iFlags = b ? (iFlags | kFlagCustomLightmapTexCoords) : (iFlags & ~(uint32)kFlagCustomLightmapTexCoords);
    }
    uint16 GetCustomLightmapWidth() const { return iCustomLightmapWidth; }
    uint16 GetCustomLightmapHeight() const { return iCustomLightmapHeight; }
    void SetCustomLightmapWidth(uint16 i) { iCustomLightmapWidth = i; }
    void SetCustomLightmapHeight(uint16 i) { iCustomLightmapHeight = i; }

    // Takes the other's levels, flags and lightmap size. True.
    bool Copy(const ObjectShapeEditionData& oOther);

    // The shape record. True.
    bool Save(File& oFile) const;
    // Appends the levels the record holds.
    bool Load(File& oFile);

private:
    ObjectShapeEditionData(const ObjectShapeEditionData&) = delete;
    ObjectShapeEditionData& operator=(const ObjectShapeEditionData&) = delete;

    uint32 iFlags;
    Array<LODInfo> aLODs;
    uint16 iCustomLightmapWidth;
    uint16 iCustomLightmapHeight;
};

class ObjectEditionData
{
public:
    static constexpr uint8 kVersion = 3;
    static constexpr uint16 kNoLayer = 0xFFFF;
    // Bits 0 to 8: each allows one of the editor's nine tool constraints.
    static constexpr uint16 kAllToolConstraints = 0x01FF;

    enum Flag : uint32
    {
        kFlagSelected = 0x1,
        kFlagSelectedWithGroup = 0x2,
    };

    // The shape record is made with it; GetShapeEditionData is null when
    // that allocation failed (and the owner then drops the record).
    ObjectEditionData();
    ~ObjectEditionData();

    uint16 GetToolConstraints() const { return iToolConstraints; }
    void SetToolConstraints(uint16 i) { iToolConstraints = i; }
    uint16 GetLayer() const { return iLayer; }
    void SetLayer(uint16 i) { iLayer = i; }
    uint32 GetFlags() const { return iFlags; }
    void SetFlags(uint32 i) { iFlags = i; }
    const String& GetName() const { return sName; }
    void SetName(const String& s) { sName = s; }
    ObjectShapeEditionData* GetShapeEditionData() const { return pShapeEditionData; }

    // Takes everything of the other; a copy is never selected (flag bits 0
    // to 2 clear). True.
    bool Copy(const ObjectEditionData& oOther);

    // The section's contents. True.
    bool Save(File& oFile) const;
    bool Load(File& oFile);

private:
    ObjectEditionData(const ObjectEditionData&) = delete;
    ObjectEditionData& operator=(const ObjectEditionData&) = delete;

    uint16 iToolConstraints;
    uint16 iLayer;
    uint32 iFlags;
    String sName;
    ObjectShapeEditionData* pShapeEditionData;
};

} // namespace EngineCore
} // namespace Torvane
