//------------------------------------------------------------------------------
// The engine's byte string.
//
// Length counts the terminating zero: 0 for the empty string (no buffer),
// n + 1 for n characters. Buffers come from the StringManager; changing
// operations build a buffer of the exact new size and give the old one back.
// A string made on the main thread is emptied or destroyed there too.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class String
{
public:
    // Format and Reverse work through a scratch buffer of this size.
    static const uint32 kScratchSize = 2048;
    static const uint32 kNoPosition = 0xFFFFFFFF;

    String() : iLength(0), pBuffer(nullptr) {}
    String(const char* pText);
    String(const String& o);
    explicit String(int32 iValue);
    String(uint32 iValue, uint8 iBase);
    explicit String(float fValue);
    ~String() { Empty(); }

    String& operator=(const char* pText);
    String& operator=(const String& o);
    void Empty();

    uint32 GetLength() const { return iLength; }
    // Characters, without the terminator.
    uint32 GetCharCount() const { return iLength > 1 ? iLength - 1 : 0; }
    bool IsEmpty() const { return iLength <= 1; }
    const char* GetBuffer() const { return iLength ? pBuffer : ""; }

    //--------------------------------------------------------------------------
    // Appending
    //--------------------------------------------------------------------------
    String& operator+=(char c);
    String& operator+=(const String& o);
    String& operator+=(const char* pText);
    String& AddData(const char* pText);
    String& AddData(uint32 iCount, const char* pBytes);
    String operator+(const String& o) const;
    String operator+(const char* pText) const;
    String operator+(char c) const;

    //--------------------------------------------------------------------------
    // Comparison
    //--------------------------------------------------------------------------
    bool operator==(const String& o) const;
    bool operator!=(const String& o) const { return !(*this == o); }
    bool operator==(const char* pText) const;
    bool operator!=(const char* pText) const { return !(*this == pText); }
    int32 CompareFast(const String& o) const;
    int32 Compare(const String& o, bool bCaseSensitive = true) const;
    bool BeginsBy(const String& o) const;
    bool EndsBy(const String& o) const;
    bool Contains(const String& o) const;

    //--------------------------------------------------------------------------
    // Searching (positions are byte indices; -1 when not found)
    //--------------------------------------------------------------------------
    int32 FindFirst(const char* pWhat, uint32 iStart = 0, uint32 iEnd = kNoPosition, bool bCaseSensitive = true,
                    bool bWholeWord = false) const;

    // Shared with StaticString: iLength counts the terminator.
    static int32 FindFirstIn(const char* pText, uint32 iLength, const char* pWhat, uint32 iStart, uint32 iEnd,
                             bool bCaseSensitive, bool bWholeWord);

    //--------------------------------------------------------------------------
    // Formatting
    //--------------------------------------------------------------------------
    String& Format(const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

private:
    // Replaces the buffer by one of iNewLength bytes (0: none).
    void Resize(uint32 iNewLength);

    uint32 iLength;
    char* pBuffer;
};

} // namespace EngineCore
} // namespace Torvane
