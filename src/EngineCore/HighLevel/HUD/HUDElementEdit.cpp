//------------------------------------------------------------------------------
// HUD component: the edit field's text, cursor and selection.
//
// The cursor is a byte index. With the UTF-8 encoding it steps over whole
// sequences, by the length its lead byte gives; a byte that leads nothing
// (a continuation byte, 0xFE, 0xFF) steps nowhere. A text may still end
// inside a sequence (one cut while single-byte and read as UTF-8 later, or
// written by an action): every step and every removal stops at the end of
// the bytes there are.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDElement.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The bytes of the UTF-8 sequence a lead byte starts; 0 for any other byte.
uint32 SequenceLength(uint8 b)
{
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    if ((b & 0xFC) == 0xF8) return 5;
    if ((b & 0xFE) == 0xFC) return 6;
    return 0;
}

// Where a step back ends: a one-byte character or a lead byte.
bool StartsCharacter(uint8 b)
{
    return b < 0x80 || (b >= 0xC0 && b <= 0xFD);
}

// Where a UTF-8 text of n bytes may be cut at or before iCut: a sequence
// the cut would split goes whole, so the text keeps whole characters.
uint32 WholeCharactersCut(const char* p, uint32 n, uint32 iCut)
{
    if (iCut >= n) return n;
    const auto Byte = [p](uint32 i) { return (uint8)p[i]; };
    // Back from the first byte dropped to the lead of its sequence.
    uint32 i = iCut;
    for (uint32 k = 0; k < 5 && i > 0 && (Byte(i) & 0xC0) == 0x80; k++) i--;
    if (i == iCut) return iCut;
    return i + SequenceLength(Byte(i)) > iCut ? i : iCut;
}
} // namespace

void HUDElement::EditSetText(const String& s)
{
    if (s == sText) return;
    const uint32 n = s.GetCharCount();
    if (n < iEditMaxLength)
        sText = s;
    else if (iTextEncoding == kEncodingAscii)
        sText = s.Left(iEditMaxLength);
    else
    {
        // Every other encoding is drawn as UTF-8: half a character would
        // show as a stray glyph and end the text inside a sequence.
        sText = s.Left(WholeCharactersCut(s.GetBuffer(), n, iEditMaxLength));
    }
    iEditCursorPos = (uint16)EditByteCount();
    MarkTextLayoutStale();
}

void HUDElement::EditSetTextEncoding(uint8 iEncoding)
{
    if (iEncoding != iTextEncoding) MarkTextLayoutStale();
    iTextEncoding = iEncoding;
}

void HUDElement::EditSetSecure(bool b)
{
    if (b != EditIsSecure()) MarkTextLayoutStale();
    SetKindFlag(kEditSecure, b);
}

//------------------------------------------------------------------------------
// Cursor
//------------------------------------------------------------------------------
uint32 HUDElement::EditCursorByte() const
{
    const uint32 n = EditByteCount();
    return iEditCursorPos < n ? iEditCursorPos : n;
}

uint16 HUDElement::EditGetCursorPos(bool bInCharacters) const
{
    if (!bInCharacters || iTextEncoding != kEncodingUTF8) return iEditCursorPos;
    const uint32 iEnd = EditCursorByte();
    uint32 iCharacters = 0;
    for (uint32 i = 0; i < iEnd; iCharacters++)
    {
        const uint32 iStep = SequenceLength(EditByteAt(i));
        if (iStep == 0) break;
        i += iStep;
    }
    return (uint16)iCharacters;
}

void HUDElement::EditSetCursorPos(uint16 iPos, bool bInCharacters)
{
    if (bInCharacters && iTextEncoding == kEncodingUTF8)
    {
        iEditCursorPos = 0;
        for (uint32 i = 0; i < iPos; i++)
        {
            const uint16 iBefore = iEditCursorPos;
            EditIncreaseCursorPos();
            if (iEditCursorPos == iBefore) break;
        }
        return;
    }
    const uint32 n = EditByteCount();
    iEditCursorPos = (uint16)(iPos < n ? iPos : n);
}

void HUDElement::EditIncreaseCursorPos()
{
    const uint32 n = EditByteCount();
    if (n == 0 || iEditCursorPos >= n) return;
    if (iTextEncoding == kEncodingAscii)
    {
        EditSetCursorPos((uint16)(iEditCursorPos + 1), false);
        return;
    }
    // The last sequence may be cut: the cursor stops at the end.
    const uint32 iNext = iEditCursorPos + SequenceLength(EditByteAt(iEditCursorPos));
    iEditCursorPos = (uint16)(iNext < n ? iNext : n);
}

void HUDElement::EditDecreaseCursorPos()
{
    if (iEditCursorPos == 0 || EditByteCount() == 0) return;
    uint32 i = EditCursorByte();
    if (iTextEncoding == kEncodingAscii)
    {
        iEditCursorPos = (uint16)(i - 1);
        return;
    }
    do i--;
    while (i > 0 && !StartsCharacter(EditByteAt(i)));
    iEditCursorPos = (uint16)i;
}

void HUDElement::EditSetSelectionStart(uint16 i)
{
    const uint32 n = EditByteCount();
    iEditSelectionStart = (uint16)(i > n ? n + 1 : i);
}

void HUDElement::EditSetSelectionEnd(uint16 i)
{
    const uint32 n = EditByteCount();
    iEditSelectionEnd = (uint16)(i > n ? n + 1 : i);
}

//------------------------------------------------------------------------------
// Editing
//------------------------------------------------------------------------------
void HUDElement::EditAddCharAfterCursor(char c)
{
    EditAddCharAfterCursor(reinterpret_cast<const uint8*>(&c), 1);
}

void HUDElement::EditAddCharAfterCursor(const uint8* pBytes, uint8 iCount)
{
    if (!pBytes || iCount == 0 || (uint32)EditByteCount() + iCount > iEditMaxLength) return;
    // A text holds no zero byte.
    for (uint32 i = 0; i < iCount; i++)
        if (pBytes[i] == 0) return;
    const uint32 n = EditByteCount();
    const uint32 iAt = iEditCursorPos < n ? iEditCursorPos : n;
    sText.InsertData(String().SetData(iCount, reinterpret_cast<const char*>(pBytes)), iAt);
    MarkTextLayoutStale();
    EditIncreaseCursorPos();
}

void HUDElement::EditRemoveCharAfterCursor()
{
    const uint32 n = EditByteCount();
    if (n == 0 || iEditCursorPos >= n) return;
    uint32 iBytes = iTextEncoding == kEncodingAscii ? 1 : SequenceLength(EditByteAt(iEditCursorPos));
    // A cut last sequence has fewer bytes than its lead byte says.
    if (iBytes > n - iEditCursorPos) iBytes = n - iEditCursorPos;
    if (iBytes == 0) return;
    sText.RemoveData(iEditCursorPos, iBytes);
    MarkTextLayoutStale();
}

void HUDElement::EditRemoveCharBeforeCursor()
{
    if (EditByteCount() == 0 || iEditCursorPos == 0) return;
    EditDecreaseCursorPos();
    EditRemoveCharAfterCursor();
}

String HUDElement::EditGetTextBeforeCursor() const
{
    return sText.Left(EditCursorByte());
}

String HUDElement::EditGetTextAfterCursor() const
{
    const uint32 n = EditByteCount();
    if (iEditCursorPos >= n) return String();
    return sText.Right(n - iEditCursorPos);
}

} // namespace EngineCore
} // namespace Torvane
