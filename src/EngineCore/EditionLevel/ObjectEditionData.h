//------------------------------------------------------------------------------
// Editor-side data of an object: the tool constraints it imposes while
// selected, the editor layer that lists it, its selection flags and its
// editor name. Objects make it only in editor mode; in the player no object
// has one, and an object's name reads as empty.
//
// So far the record holds these fields and copies them; its section of the
// object record comes with the editor's files.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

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
