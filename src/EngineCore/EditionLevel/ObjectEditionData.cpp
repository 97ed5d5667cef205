//------------------------------------------------------------------------------
// Object edition data and its shape record: copies and the object record's
// edition section.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/ObjectEditionData.h"

#include "EngineCore/EditionLevel/EditionSection.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// Shape record
//------------------------------------------------------------------------------
void ObjectShapeEditionData::SetLODCount(uint8 n)
{
    while (aLODs.GetCount() > n) aLODs.RemoveLast();
    // Only appended levels get the defaults: going from 2 levels to 4 keeps the first two as set.
    const LODInfo oDefault = {kDefaultLODValue, kDefaultLODValue};
    // A failed Add must end the loop, since the count would stop growing and never reach n. The
    // record is then left with fewer levels than asked for.
    while (aLODs.GetCount() < n)
        if (aLODs.Add(oDefault) < 0) return;
}

void ObjectShapeEditionData::SetLODScreenSizeAt(uint8 i, uint8 iValue)
{
    if (i < aLODs.GetCount()) aLODs[i].iScreenSize = iValue;
}

void ObjectShapeEditionData::SetLODFactorAt(uint8 i, uint8 iValue)
{
    if (i < aLODs.GetCount()) aLODs[i].iFactor = iValue;
}

bool ObjectShapeEditionData::Copy(const ObjectShapeEditionData& oOther)
{
    aLODs.RemoveAll(false);
    for (uint32 i = 0; i < oOther.aLODs.GetCount(); i++) aLODs.Add(oOther.aLODs[i]);
    iFlags = oOther.iFlags;
    iCustomLightmapWidth = oOther.iCustomLightmapWidth;
    iCustomLightmapHeight = oOther.iCustomLightmapHeight;
    return true;
}

bool ObjectShapeEditionData::Save(File& oFile) const
{
    // SetLODCount takes a byte: the count always fits.
    oFile << kVersion << (uint8)aLODs.GetCount();
    for (uint32 i = 0; i < aLODs.GetCount(); i++) oFile << aLODs[i].iScreenSize << aLODs[i].iFactor;
    // Load reads these in the same order, flags first, so the two must change together.
    oFile << iFlags << iCustomLightmapWidth << iCustomLightmapHeight;
    return true;
}

bool ObjectShapeEditionData::Load(File& oFile)
{
    using EditionSection::Read;
    uint8 iVersion = 0;
    // A version 1 record holds nothing more, so the levels, flags and lightmap size stay as they
    // are.
    if (!Read(oFile, iVersion) || iVersion < 2) return true;
    uint8 iCount = 0;
    if (!Read(oFile, iCount)) return true;
    for (uint32 i = 0; i < iCount; i++)
    {
        LODInfo o;
        // A level is added only once both its bytes are read. With a count of 3 and five bytes
        // left, two levels are added and the odd byte is dropped.
        if (!Read(oFile, o.iScreenSize) || !Read(oFile, o.iFactor)) return true;
        aLODs.Add(o);
    }
    if (iVersion < 3) return true;
    uint32 iNewFlags = 0;
    uint16 iWidth = 0, iHeight = 0;
    // Each value is stored as soon as it is read, so a record ending after the flags still sets
    // them and leaves the lightmap size alone.
    if (!Read(oFile, iNewFlags)) return true;
    iFlags = iNewFlags;
    if (!Read(oFile, iWidth)) return true;
    iCustomLightmapWidth = iWidth;
    if (!Read(oFile, iHeight)) return true;
    iCustomLightmapHeight = iHeight;
    return true;
}

//------------------------------------------------------------------------------
// Object edition data
//------------------------------------------------------------------------------
ObjectEditionData::ObjectEditionData()
    : iToolConstraints(0), iLayer(kNoLayer), iFlags(0), sName("Unknown"), pShapeEditionData(nullptr)
{
    // A failed allocation must leave the pointer null, because the destructor, Copy, Save and Load
    // all test it before use.
    if (!QEL_ALLOC(pShapeEditionData, true, 0)) pShapeEditionData = nullptr;
}

ObjectEditionData::~ObjectEditionData()
{
    // The record belongs to this object, so a pointer taken from GetShapeEditionData must not
    // outlive it.
    if (pShapeEditionData) Memory::Free(pShapeEditionData);
}

bool ObjectEditionData::Copy(const ObjectEditionData& oOther)
{
    iToolConstraints = oOther.iToolConstraints;
    iLayer = oOther.iLayer;
    // Clears the low three bits and keeps the rest: flags 0xB become 0x8.
    iFlags = oOther.iFlags & ~0x7u;
    sName = oOther.sName;
    // Copies the contents, not the pointer, as each object frees its own record. If either side
    // has none, the shape settings here stay unchanged.
    if (pShapeEditionData && oOther.pShapeEditionData) pShapeEditionData->Copy(*oOther.pShapeEditionData);
    return true;
}

bool ObjectEditionData::Save(File& oFile) const
{
    oFile << kVersion << iFlags << sName;
    if (pShapeEditionData)
        pShapeEditionData->Save(oFile);
    else
    {
        // What a new shape record writes.
        ObjectShapeEditionData oDefault;
        // A version 3 section must hold a shape record after the name, so one with no levels, no
        // flags and a 0 by 0 lightmap is written in its place.
        oDefault.Save(oFile);
    }
    return true;
}

bool ObjectEditionData::Load(File& oFile)
{
    using EditionSection::Read;
    uint8 iVersion = 0;
    uint32 iNewFlags = 0;
    // An empty section, as saved for an object without edition data, ends here with the values
    // unchanged and counts as success.
    if (!Read(oFile, iVersion) || !Read(oFile, iNewFlags)) return true;
    iFlags = iNewFlags;
    if (iVersion < 2) return true;
    String sNewName;
    // When the name does not fit, the cursor still stands before it, so going on would read its
    // bytes as a shape record. The present name is kept.
    if (!EditionSection::ReadString(oFile, sNewName)) return true;
    sName = sNewName;
    // The shape record comes last in the section, so skipping it leaves no later field misread.
    if (iVersion >= 3 && pShapeEditionData) pShapeEditionData->Load(oFile);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
