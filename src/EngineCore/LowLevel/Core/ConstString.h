//------------------------------------------------------------------------------
// A view of text owned elsewhere: a length that counts the terminating zero
// (0 for no text) and the text pointer. Nothing is copied or freed.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

class ConstString
{
public:
    ConstString() : iLength(0), pBuffer(nullptr) {}
    ConstString(const char* pText) : iLength(pText ? (uint32)strlen(pText) + 1 : 0), pBuffer(pText) {}
    // The length counts the zero at pText[iLengthWithZero - 1].
    ConstString(const char* pText, uint32 iLengthWithZero)
        : iLength(pText ? iLengthWithZero : 0), pBuffer(iLengthWithZero ? pText : nullptr)
    {
    }

    uint32 GetLength() const { return iLength; }
    bool IsEmpty() const { return iLength <= 1; }
    // Never null: "" for no text.
    const char* GetBuffer() const { return pBuffer ? pBuffer : ""; }

    bool operator==(const char* pText) const { return strcmp(GetBuffer(), pText ? pText : "") == 0; }
    bool operator!=(const char* pText) const { return !(*this == pText); }

private:
    uint32 iLength;
    const char* pBuffer;
};

} // namespace EngineCore
} // namespace Torvane
