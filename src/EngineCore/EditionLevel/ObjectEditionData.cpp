//------------------------------------------------------------------------------
// Object edition data: its section of the object record.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/ObjectEditionData.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
const uint8 kSectionVersion = 3;
const uint8 kShapeRecordVersion = 3;
} // namespace

bool ObjectEditionData::Save(File& oFile) const
{
    oFile << kSectionVersion << iFlags << sName;
    // The shape record: no levels of detail, no custom lightmap.
    oFile << kShapeRecordVersion << (uint8)0 << (uint32)0 << (uint16)0 << (uint16)0;
    return true;
}

bool ObjectEditionData::Load(File& oFile)
{
    uint8 iVersion = 0;
    oFile >> iVersion >> iFlags;
    if (iVersion >= 2) oFile >> sName;
    // The shape record is left to the end of the section.
    return true;
}

} // namespace EngineCore
} // namespace Torvane
