//------------------------------------------------------------------------------
// Settings of the XML printer: tab indentation, quote character, entity
// conversion, and the depth the printed text starts at.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

namespace Torvane
{
namespace EngineCore
{

struct DisplayOptions
{
    DisplayOptions()
        : bIndent(true), bConvertEntities(true), cQuote('"'), pEntityTable(&XMLEntityTable::GetEmpty()),
          iLevel(0)
    {
    }

    bool bIndent;
    bool bConvertEntities;
    char cQuote;
    const XMLEntityTable* pEntityTable;
    // Indentation depth of the node printed first. The printer keeps its
    // own running depth, so printing never changes the options.
    int32 iLevel;
};

} // namespace EngineCore
} // namespace Torvane
