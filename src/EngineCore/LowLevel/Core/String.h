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
    // Format works through a bounded buffer of this size.
    static constexpr uint32 kScratchSize = 2048;
    static constexpr uint32 kNoPosition = 0xFFFFFFFF;

    String() : iLength(0), pBuffer(nullptr) {}
    String(const char* pText);
    String(const String& o);
    explicit String(int32 iValue);
    String(uint32 iValue, uint8 iBase);
    explicit String(float fValue);
    ~String()
    {
        if (iLength) Empty();
    }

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
    String& AddData(uint32 iCount, const char* pBytes)
    {
        if (!pBytes || iCount == 0 || pBytes[0] == 0) return *this;
        return Append(iCount, pBytes);
    }
    // Replaces the text by iCount bytes (none of them zero); the buffer is
    // kept when the length stays.
    String& SetData(uint32 iCount, const char* pBytes);
    // As SetData; a new buffer is a bulk buffer of the string manager where
    // it gives one (the many short strings of a tree read at once).
    String& SetDataInBulk(uint32 iCount, const char* pBytes);
    // Takes the same text as o by holding o's buffer too, when that is a
    // bulk buffer of this thread (the same name on many elements of a tree
    // is then stored once); false, with this string unchanged, otherwise.
    // Either string stays a value of its own: one that changes its text
    // afterwards takes a buffer of its own first.
    bool ShareBuffer(const String& o);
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
    // Searching (positions are byte indices; -1 or false when not found)
    //--------------------------------------------------------------------------
    // End positions: kNoPosition means the end of the string.
    int32 FindFirst(const char* pWhat, uint32 iStart = 0, uint32 iEnd = kNoPosition,
                    bool bCaseSensitive = true, bool bWholeWord = false) const;
    // Searches downwards; an end at or beyond the length is the end.
    int32 FindLast(const char* pWhat, uint32 iStart = 0, uint32 iEnd = kNoPosition,
                   bool bCaseSensitive = true, bool bWholeWord = false) const;
    // First index in iStart .. iEnd - 1 whose byte is in the set.
    int32 FindFirstOf(const char* pSet, uint32 iStart = 0, uint32 iEnd = kNoPosition,
                      bool bCaseSensitive = true) const;
    // Last index in iStart .. iEnd (the last character by default).
    int32 FindLastOf(const char* pSet, uint32 iStart = 0, uint32 iEnd = kNoPosition,
                     bool bCaseSensitive = true) const;

    // Wildcard match of the whole rest of the string from iStart; only '*'
    // (any run of bytes) is special.
    bool Match(const char* pPattern, uint32 iStart = 0, bool bCaseSensitive = true) const;

    // Pattern search (classes, sets, quantifiers, anchors, captures and
    // back-references, %b, %f frontiers and look-behinds) in the bytes from
    // iStart to iEnd. On success the match is iOutStart .. iOutEnd - 1.
    // A malformed pattern fails the attempt at hand with a warning and the
    // search goes on; a pattern too deep or too costly to match fails the
    // search with an error.
    bool FindFirstMatching(const char* pPattern, uint32& iOutStart, uint32& iOutEnd, uint32 iStart = 0,
                           uint32 iEnd = kNoPosition) const;

    // Shared with StaticString: iLength counts the terminator.
    static int32 FindFirstIn(const char* pText, uint32 iLength, const char* pWhat, uint32 iStart, uint32 iEnd,
                             bool bCaseSensitive, bool bWholeWord);

    //--------------------------------------------------------------------------
    // Extraction (counts beyond the string are cut at its end)
    //--------------------------------------------------------------------------
    String Left(uint32 iCount) const;
    String Mid(uint32 iPosition, uint32 iCount) const;
    String Right(uint32 iCount) const;
    // The text before the last '/', with that slash unless bWithoutSlash;
    // without any '/', empty when bEmptyIfNone, else the whole string.
    String TrimAfterLastSlash(bool bWithoutSlash = false, bool bEmptyIfNone = false) const;
    // False (outputs untouched) without '/'; else the folder as above and the
    // name after the slash.
    bool SplitAfterLastSlash(String& oDirectory, String& oName, bool bWithoutSlash = false) const;

    //--------------------------------------------------------------------------
    // Editing
    //--------------------------------------------------------------------------
    // In place.
    String& Replace(char cFrom, char cTo);
    String& ToLower();
    String& Reverse();
    // Overwrites the last characters with the last characters of o, as many
    // as the shorter holds; nothing when either has fewer than two.
    String& ReplaceEndChars(const String& o);

    String& TrimLeft(const char* pSet);
    String& TrimRight(const char* pSet);
    String& RemoveData(uint32 iPosition, uint32 iCount);
    String& InsertData(const String& o, uint32 iPosition);
    // Replaces the occurrences of oFrom by oTo, left to right. With
    // bKeepBesideSeparators, an occurrence with a byte of oSeparators just
    // before or just after it stays as it is.
    String& Replace(const String& oFrom, const String& oTo, bool bKeepBesideSeparators = false,
                    const String& oSeparators = String());

    String& URLEncode();
    String& URLDecode();
    String& HTMLEncode();
    String& HTMLDecode();

    //--------------------------------------------------------------------------
    // Conversions (each out pointer may be null)
    //--------------------------------------------------------------------------
    bool IsBoolean(bool* pOut = nullptr) const;
    bool IsUint(uint32* pOut = nullptr) const;
    bool IsFloat(float* pOut = nullptr) const;
    // The same on n bytes of a text held elsewhere, without copying it.
    static bool IsFloat(const char* pText, uint32 n, float* pOut);

    //--------------------------------------------------------------------------
    // Formatting
    //--------------------------------------------------------------------------
    // Results longer than kScratchSize - 1 bytes are truncated.
    String& Format(const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

private:
    // Replaces the buffer by one of iNewLength bytes (0: none). False, with
    // the string left empty, when no buffer could be had.
    bool Resize(uint32 iNewLength);
    // Appends iCount bytes (at least one) through a new buffer.
    String& Append(uint32 iCount, const char* pBytes);
    // Takes over o's buffer and gives ours to o.
    void Swap(String& o);
    // Whether the text may be changed in place: a buffer that other strings
    // hold too may not.
    bool IsWritable() const;
    // Before a change in place: a shared buffer is replaced by a copy.
    // False when no copy could be had (the string is unchanged then).
    bool MakeWritable();
    // Replaces the text by iCount bytes, which may lie in our own buffer.
    void Assign(const char* pBytes, uint32 iCount);
    // Runs fWrite twice over a writer: once to size the result, once to fill
    // a buffer of exactly that size, which then replaces ours. False (string
    // unchanged) when the result would not fit a length.
    template <typename F>
    bool Rebuild(F fWrite);

    uint32 iLength;
    char* pBuffer;
};

} // namespace EngineCore
} // namespace Torvane
