//------------------------------------------------------------------------------
// Editor-side data of an object: the tool constraints it imposes while
// selected, the editor layer that lists it, its selection flags and its
// editor name. Objects make it only in editor mode; in the player no object
// has one, and an object's name reads as empty.
//
// Its section of the object record (written only for an object that has
// edition data, empty otherwise):
//   version         uint8, 3 written
//   flags           uint32, the selection bits included
//   name            string                         version 2 on
//   shape record    version uint8 (3), level count  version 3 on
//                   uint8 and two uint8 per level,
//                   flags uint32, custom lightmap
//                   width and height uint16
// The tool constraints and the layer are not stored. The shape's editor
// settings are not kept yet: an empty shape record is written and a read
// one is passed over.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class File;

class ObjectEditionData
{
public:
    static constexpr uint16 kNoLayer = 0xFFFF;
    // Bits 0 to 8: each allows one of the editor's nine tool constraints.
    static constexpr uint16 kAllToolConstraints = 0x01FF;

    enum Flag : uint32
    {
        kFlagSelected = 0x1,
        kFlagSelectedWithGroup = 0x2,
    };

    ObjectEditionData() : iToolConstraints(0), iLayer(kNoLayer), iFlags(0), sName("Unknown") {}
    ~ObjectEditionData() {}

    uint16 GetToolConstraints() const { return iToolConstraints; }
    void SetToolConstraints(uint16 i) { iToolConstraints = i; }
    uint16 GetLayer() const { return iLayer; }
    void SetLayer(uint16 i) { iLayer = i; }
    uint32 GetFlags() const { return iFlags; }
    void SetFlags(uint32 i) { iFlags = i; }
    const String& GetName() const { return sName; }
    void SetName(const String& s) { sName = s; }

    // Takes everything of the other; a copy is never selected. True.
    bool Copy(const ObjectEditionData& oOther)
    {
        iToolConstraints = oOther.iToolConstraints;
        iLayer = oOther.iLayer;
        iFlags = oOther.iFlags & ~0x7u;
        sName = oOther.sName;
        return true;
    }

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
};

} // namespace EngineCore
} // namespace Torvane
