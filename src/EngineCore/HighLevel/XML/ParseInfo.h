//------------------------------------------------------------------------------
// Settings of an XML parse and the first error it met.
//
// A parse records only its first error; later ones leave it as it is until
// ClearError. The error position is an address in the text that was parsed,
// valid only while that text lives.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

namespace Torvane
{
namespace EngineCore
{

struct ParseInfo
{
    enum ErrorCode : uint32
    {
        kErrorNone = 0,
        kErrorNotClosed = 2,
        kErrorNotWellFormed = 3,
        kErrorAttribute = 4,
        // Elements nested deeper than the parser's limit.
        kErrorTooDeep = 5,
    };

    ParseInfo()
        : bTrimSpaces(false), bConvertEntities(true), pEntityTable(&XMLEntityTable::GetEmpty()),
          cEscape('\\'), bAcceptMismatchedEndTags(false), iReserved(0), bErrorOccurred(false),
          pErrorPosition(nullptr), iErrorCode(kErrorNone)
    {
    }
    ~ParseInfo() { sErrorMessage.Empty(); }

    void ClearError()
    {
        bErrorOccurred = false;
        pErrorPosition = nullptr;
        iErrorCode = kErrorNone;
        sErrorMessage = "no error occurs";
    }
    // Keeps the first error only.
    void RaiseError(uint32 iCode, const char* pPosition, const char* pMessage)
    {
        if (bErrorOccurred) return;
        bErrorOccurred = true;
        pErrorPosition = pPosition;
        iErrorCode = iCode;
        sErrorMessage = pMessage;
    }

    // Values also lose leading and trailing blanks.
    bool bTrimSpaces;
    // References in values are replaced through the entity table.
    bool bConvertEntities;
    const XMLEntityTable* pEntityTable;
    // Makes the next character of element text or a quoted value ordinary.
    char cEscape;
    // An end tag naming another element is skipped instead of failing.
    bool bAcceptMismatchedEndTags;
    uint32 iReserved;
    bool bErrorOccurred;
    const char* pErrorPosition;
    uint32 iErrorCode;
    String sErrorMessage;
};

} // namespace EngineCore
} // namespace Torvane
