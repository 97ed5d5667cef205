//------------------------------------------------------------------------------
// Script resources: loading, saving and the text analyses.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Loads and saves the Lua text and byte code of a script, and answers questions about such text by
// searching for fixed words instead of parsing it. Load fills sText in editor mode only and tries
// the byte code in every mode; Save writes sText back. The static analyses work on the string they
// are given, not on the script's own text. Those for names and owners share FindDefinition, while
// the ones for returned values and empty bodies first run BuildStrippedText, so that comments and
// string contents cannot mislead the search.
bool IsIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Unlike IsIdentifierChar it refuses the underscore, and it takes raw bytes, as it serves the byte
// code scan.
bool IsAlphaNumeric(uint8 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Tab, line feed, carriage return or space.
bool IsBlank(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// The n characters from p must lie inside the source; with n at 0 p is not read.
String Substring(const char* p, uint32 n)
{
    String s;
    if (n) s.AddData(n, p);
    return s;
}

// The first occurrence of the word at or after iFrom; -1 when none.
int32 Find(const char* pText, uint32 iLength, const char* pWord, uint32 iFrom)
{
    const uint32 n = (uint32)strlen(pWord);
    if (n == 0 || iLength < n) return -1;
    // The test i + n <= iLength keeps memcmp inside the text, and a start beyond the end simply
    // finds nothing. The match may lie inside a longer word, so callers that need a whole word
    // test its neighbours.
    for (uint32 i = iFrom; i + n <= iLength; i++)
        if (memcmp(pText + i, pWord, n) == 0) return (int32)i;
    return -1;
}

// Reads an identifier at i (moving i past all of it), kept to the first
// kMaxIdentifierLength characters.
String ReadIdentifier(const char* p, uint32 n, uint32& i)
{
    const uint32 iStart = i;
    while (i < n && IsIdentifierChar(p[i])) i++;
    // Only the copy is cut; i is already past the whole identifier, so the rest of a long name is
    // not read as a second one. Without an identifier at i the result is empty and i has not
    // moved.
    const uint32 iKept = i - iStart < Script::kMaxIdentifierLength ? i - iStart : Script::kMaxIdentifierLength;
    return Substring(p + iStart, iKept);
}

bool AddIfNotListed(Array<String>& a, const String& s)
{
    return a.AddIfNotPresent(s);
}

// Positions in the text of "function ", of the dot after it and of the "("
// after the dot, or -1. The name ends at the first space or "(" after the
// dot.
struct Definition
{
    // Filled from top to bottom, and the search stops at the first part it does not find. A
    // parenthesis that is not -1 therefore means that the other three are valid too.
    int32 iFunction = -1;
    int32 iDot = -1;
    int32 iParenthesis = -1;
    int32 iNameEnd = -1;
};

Definition FindDefinition(const String& s)
{
    Definition o;
    const char* p = s.GetBuffer();
    const uint32 n = s.GetCharCount();
    o.iFunction = Find(p, n, "function ", 0);
    if (o.iFunction < 0) return o;
    // 9 is the length of "function " with its space. In "function A.B (x)" iFunction is 0, iDot
    // 10, iParenthesis 13 and iNameEnd 12, the space after B.
    o.iDot = Find(p, n, ".", (uint32)o.iFunction + 9);
    if (o.iDot < 0) return o;
    o.iParenthesis = Find(p, n, "(", (uint32)o.iDot + 1);
    if (o.iParenthesis < 0) return o;
    const int32 iSpace = Find(p, n, " ", (uint32)o.iDot + 1);
    // A space counts only in front of the parenthesis: in "function A.B( x)" the first space comes
    // after it, so the name ends at the parenthesis.
    o.iNameEnd = iSpace >= 0 && iSpace < o.iParenthesis ? iSpace : o.iParenthesis;
    return o;
}

// The text with [iFrom, iTo) replaced.
String Spliced(const String& s, uint32 iFrom, uint32 iTo, const String& sWith)
{
    // Needs iFrom <= iTo <= the character count, or the length of the tail would wrap around. The
    // result is a new string, so callers can assign it to the source.
    const char* p = s.GetBuffer();
    String sOut = Substring(p, iFrom);
    sOut += sWith;
    sOut += Substring(p + iTo, s.GetCharCount() - iTo);
    return sOut;
}

} // namespace

//------------------------------------------------------------------------------
// Resource
//------------------------------------------------------------------------------
Script::~Script()
{
    oByteCode.Empty(true);
    sText.Empty();
}

bool Script::Create(Script** ppScript)
{
    *ppScript = nullptr;
    if (!QEL_ALLOC(*ppScript, true, 11) || !*ppScript)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate script");
        return false;
    }
    return true;
}

void Script::Release()
{
    // The object is freed when the count reaches 0, so a caller must not use the script after
    // giving up its own reference.
    if (--iRefCount > 0) return;
    Script* pThis = this;
    Memory::Free(pThis);
}

String Script::BuildSourcePath() const
{
    const ResourceFactory* pFactory = GetFactory();
    String sDirectory, sFile;
    // A name without a slash is the file name as a whole.
    if (!GetName().SplitAfterLastSlash(sDirectory, sFile)) sFile = GetName();
    String sPath = Kernel::GetInstance()->GetWorkPath() + sDirectory;
    if (pFactory) sPath += pFactory->GetResourceDirectory() + pFactory->GetDirectory(kTypeScript);
    return sPath + sFile + ".lua";
}

bool Script::Load()
{
    String sPath = BuildSourcePath();
    // Outside the editor the source is not read and sText stays as it was.
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
    {
        File oFile;
        if (FileUtils::FileExists(sPath) && oFile.OpenForLoad(sPath.GetBuffer(), true))
        {
            // Refers to the file's own stream, so the bytes have to be copied before the file is
            // closed.
            const Buffer& oData = oFile.GetStream();
            sText.Empty();
            if (oData.GetSize()) sText.AddData(oData.GetSize(), reinterpret_cast<const char*>(oData.GetData()));
            oFile.Close();
        }
    }
    // lua becomes lub.
    String sByteCodePath = Substring(sPath.GetBuffer(), sPath.GetCharCount() - 1) + "b";
    // The result is not used: a script without byte code still counts as loaded, with oByteCode
    // empty.
    LoadByteCode(sByteCodePath);
    return true;
}

bool Script::Reload()
{
    // Load leaves sText alone when it reads no source, so without this the old text would survive
    // the disappearance of its file.
    sText.Empty();
    oByteCode.Empty(true);
    return Load();
}

bool Script::LoadByteCode(const String& sPath)
{
    // Emptied before any check, so after a failure no byte code from an earlier load remains.
    oByteCode.Empty(true);
    if (!FileUtils::FileExists(sPath)) return false;
    File oFile;
    if (!oFile.OpenForLoad(sPath.GetBuffer(), true)) return false;
    const Buffer& oData = oFile.GetStream();
    if (oData.GetSize()) oByteCode.AddData(oData.GetSize(), oData.GetData());
    oFile.Close();
    return true;
}

bool Script::Save()
{
    File oFile;
    if (!OpenForSave(oFile, true))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Could not save script '%s'", GetName().GetBuffer());
        return false;
    }
    if (sText.GetCharCount()) oFile.WriteBuffer(sText.GetBuffer(), 1, sText.GetCharCount());
    // Closing can fail as well, and the script is marked unmodified only after it has succeeded;
    // until then the changes still count as unsaved.
    if (!oFile.Close())
    {
        Log::WarningF(Log::kCategoryLoadSave, "Could not save script '%s'", GetName().GetBuffer());
        return false;
    }
    SetModified(false);
    return true;
}

//------------------------------------------------------------------------------
// Stripping. The whole text is examined, its last character included.
//------------------------------------------------------------------------------
String Script::BuildStrippedText(bool bEmptyStrings, bool bStripNewlines) const
{
    return BuildStrippedText(sText, bEmptyStrings, bStripNewlines);
}

// Goes through the text once, one character at a time, with eState telling whether it is in code,
// a comment or a string. Comments go, blanks go unless they part two identifier characters, and
// quotes stay even when bEmptyStrings drops what is between them.
String Script::BuildStrippedText(const String& sSource, bool bEmptyStrings, bool bStripNewlines)
{
    enum State
    {
        kCode,
        kLineComment,
        kBlockComment,
        kSingleQuoted,
        kDoubleQuoted,
    };
    const char* p = sSource.GetBuffer();
    const uint32 n = sSource.GetCharCount();
    Buffer oOut;
    // No character is copied more than once, so the output cannot outgrow n.
    oOut.Reserve(n + 1);
    State eState = kCode;
    // The last character copied outside comments.
    char cLast = 0;
    auto Put = [&](char c) { oOut.AddData(1, &c); };
    for (uint32 i = 0; i < n; i++)
    {
        const char c = p[i];
        // 0 at the end of the text is no identifier character, so a blank in last place is
        // dropped.
        const char cNext = i + 1 < n ? p[i + 1] : 0;
        switch (eState)
        {
        case kLineComment:
            if (c == '\n')
            {
                eState = kCode;
                if (!bStripNewlines)
                {
                    Put(c);
                    cLast = c;
                }
            }
            break;
        case kBlockComment:
            // Line breaks inside a block comment are kept unless newlines are stripped, so the
            // lines after it keep their numbers.
            if (c == '\n' && !bStripNewlines) Put(c);
            if (c == ']' && cNext == ']')
            {
                eState = kCode;
                i++;
            }
            break;
        case kSingleQuoted:
        case kDoubleQuoted:
        {
            const char cQuote = eState == kSingleQuoted ? '\'' : '"';
            if (c == cQuote && (i == 0 || p[i - 1] != '\\'))
            {
                Put(c);
                cLast = c;
                eState = kCode;
            }
            else if (!bEmptyStrings)
            {
                // With bEmptyStrings f("a,b") becomes f(""), which hides the comma from a caller
                // that counts commas.
                Put(c);
                cLast = c;
            }
            break;
        }
        case kCode:
            if (c == '\'' || c == '"')
            {
                Put(c);
                cLast = c;
                eState = c == '\'' ? kSingleQuoted : kDoubleQuoted;
            }
            else if (c == '-' && cNext == '-')
            {
                if (i + 3 < n && p[i + 2] == '[' && p[i + 3] == '[')
                {
                    eState = kBlockComment;
                    // Passes over three of the four characters of the opening; the loop's own i++
                    // passes the fourth.
                    i += 3;
                }
                else
                {
                    eState = kLineComment;
                    i++;
                }
            }
            else if (c == ' ' || c == '\t' || c == '\r' || (c == '\n' && bStripNewlines))
            {
                // Reduces a run of blanks to one space. In "a  b" the first space is followed by a
                // space and dropped; the second has a before it in cLast and b after it, and is
                // put out.
                if (IsIdentifierChar(cLast) && IsIdentifierChar(cNext))
                {
                    Put(' ');
                    cLast = ' ';
                }
            }
            else
            {
                Put(c);
                cLast = c;
            }
            break;
        }
    }
    String sOut;
    if (oOut.GetSize()) sOut.AddData(oOut.GetSize(), reinterpret_cast<const char*>(oOut.GetData()));
    return sOut;
}

//------------------------------------------------------------------------------
// Name, owner and their replacement
//------------------------------------------------------------------------------
bool Script::FindFunctionName(const String& sSource, String& sName)
{
    // Cleared before the source is read, so sName must not be the same object as sSource.
    sName.Empty();
    const Definition o = FindDefinition(sSource);
    if (o.iParenthesis < 0) return false;
    // For "function A.B(x)" iDot is 10 and iNameEnd 12, so one character is taken from position
    // 11: "B".
    sName = Substring(sSource.GetBuffer() + o.iDot + 1, (uint32)(o.iNameEnd - o.iDot - 1));
    return !sName.IsEmpty();
}

bool Script::FindFunctionMetatable(const String& sSource, String& sOwner)
{
    sOwner.Empty();
    const Definition o = FindDefinition(sSource);
    // The owner ends at the dot, so unlike the name it is found without a parenthesis.
    if (o.iDot < 0) return false;
    sOwner = Substring(sSource.GetBuffer() + o.iFunction + 9, (uint32)(o.iDot - o.iFunction - 9));
    return !sOwner.IsEmpty();
}

bool Script::ReplaceFunctionName(String& sSource, const String& sName)
{
    if (sSource.IsEmpty()) return false;
    const Definition o = FindDefinition(sSource);
    if (o.iParenthesis < 0) return false;
    // Replaces only the name in the definition: with "C", "function A.B(x)" becomes "function
    // A.C(x)". Uses of the old name in the body stay.
    sSource = Spliced(sSource, (uint32)o.iDot + 1, (uint32)o.iNameEnd, sName);
    return true;
}

bool Script::ReplaceFunctionMetatable(String& sSource, const String& sOwner)
{
    if (sSource.IsEmpty()) return false;
    const Definition o = FindDefinition(sSource);
    if (o.iDot < 0) return false;
    sSource = Spliced(sSource, (uint32)o.iFunction + 9, (uint32)o.iDot, sOwner);
    return true;
}

//------------------------------------------------------------------------------
// Parameters and local variables
//------------------------------------------------------------------------------
bool Script::FindFunctionParameters(const String& sSource, Array<String>& aNames)
{
    aNames.RemoveAll(true);
    const char* p = sSource.GetBuffer();
    const uint32 n = sSource.GetCharCount();
    const int32 iFunction = Find(p, n, "function ", 0);
    if (iFunction < 0) return false;
    const int32 iOpen = Find(p, n, "(", (uint32)iFunction + 9);
    if (iOpen < 0) return false;
    // Starts on the parenthesis itself, which the skipping loop then passes along with blanks and
    // commas.
    uint32 i = (uint32)iOpen;
    while (i < n)
    {
        while (i < n && (IsBlank(p[i]) || p[i] == '(' || p[i] == ',')) i++;
        if (i >= n || p[i] == ')') break;
        const String sName = ReadIdentifier(p, n, i);
        if (!sName.IsEmpty())
            aNames.Add(sName);
        else
            i++; // a character that is no part of a name ("..."): passed over
    }
    // False for an empty parameter list as well as for a text without a function. "function A.B(x,
    // ...)" gives just "x".
    return aNames.GetCount() != 0;
}

bool Script::FindLocalVariables(const String& sSource, Array<String>& aNames)
{
    aNames.RemoveAll(true);
    const char* p = sSource.GetBuffer();
    const uint32 n = sSource.GetCharCount();
    // The keyword at i stands alone: at the start or after a blank or ")",
    // and followed by the end or a blank.
    auto IsKeywordAt = [&](uint32 i, uint32 iLength)
    {
        // Keeps out words that merely end in the keyword; the next test does the same for those
        // that begin with it, such as "locals".
        if (i > 0 && !IsBlank(p[i - 1]) && p[i - 1] != ')') return false;
        return i + iLength >= n || IsBlank(p[i + iLength]);
    };
    for (int32 iAt = Find(p, n, "local", 0); iAt >= 0; iAt = Find(p, n, "local", (uint32)iAt + 1))
    {
        if (!IsKeywordAt((uint32)iAt, 5)) continue;
        uint32 i = (uint32)iAt + 5;
        for (;;)
        {
            while (i < n && p[i] == ' ') i++;
            const String sName = ReadIdentifier(p, n, i);
            if (sName.IsEmpty()) break;
            AddIfNotListed(aNames, sName);
            while (i < n && p[i] == ' ') i++;
            // A comma leads to another name, and anything else ends the list: "local a, b = 1"
            // gives a and b and stops at the equals sign.
            if (i >= n || p[i] != ',') break;
            i++;
        }
    }
    // A second pass for loop counters, so their names come after the locals: "for i = 1, 10" adds
    // i unless it is listed already.
    for (int32 iAt = Find(p, n, "for", 0); iAt >= 0; iAt = Find(p, n, "for", (uint32)iAt + 1))
    {
        if (!IsKeywordAt((uint32)iAt, 3)) continue;
        uint32 i = (uint32)iAt + 3;
        while (i < n && p[i] == ' ') i++;
        const String sName = ReadIdentifier(p, n, i);
        if (!sName.IsEmpty()) AddIfNotListed(aNames, sName);
    }
    return aNames.GetCount() != 0;
}

//------------------------------------------------------------------------------
// Returned values and empty bodies
//------------------------------------------------------------------------------
bool Script::FindFunctionReturns(const String& sSource, uint32& iCount)
{
    iCount = 0;
    // Strings are emptied so that their commas are not counted; newlines are kept because they end
    // a statement below.
    const String sStripped = BuildStrippedText(sSource, true, false);
    const char* p = sStripped.GetBuffer();
    const uint32 n = sStripped.GetCharCount();
    int32 iAt = Find(p, n, "return", 0);
    while (iAt >= 0)
    {
        uint32 i = (uint32)iAt + 6;
        const char cBefore = iAt > 0 ? p[iAt - 1] : 0;
        // Tests the character in front of the word, while bBeforeOk tests the one behind it. A
        // quote or a parenthesis may follow directly, since stripping turns "return (a)" into
        // "return(a)".
        const bool bAfterOk = iAt == 0 || IsBlank(cBefore) || cBefore == ')';
        const bool bBeforeOk = i >= n || IsBlank(p[i]) || p[i] == '"' || p[i] == '(';
        if (bAfterOk && bBeforeOk)
        {
            int32 iDepth = 0;
            uint32 iCommas = 0;
            bool bValue = false;
            for (; i < n; i++)
            {
                const char c = p[i];
                if (c == '\n' || c == '\r' || c == ';') break;
                // The word "end" closes the block the statement is in.
                if (c == 'e' && i + 3 <= n && memcmp(p + i, "end", 3) == 0 && !IsIdentifierChar(p[i - 1]) &&
                    (i + 3 == n || IsBlank(p[i + 3])))
                    break;
                // Only commas outside parentheses part values: "return f(a,b),c" has one such
                // comma and so returns 2 values.
                if (c == '(') iDepth++;
                else if (c == ')') iDepth--;
                else if (c == ',' && iDepth == 0) iCommas++;
                if (c != ' ' && c != '\t') bValue = true;
            }
            const uint32 iValues = bValue ? iCommas + 1 : iCommas;
            // The largest number over the return statements wins; a bare "return" counts 0.
            if (iValues > iCount) iCount = iValues;
        }
        iAt = Find(p, n, "return", i > (uint32)iAt ? i : (uint32)iAt + 1);
    }
    return iCount != 0;
}

bool Script::FindIfBodyIsEmpty(const String& sSource, bool& bEmpty)
{
    bEmpty = false;
    if (sSource.GetCharCount() < 1) return false;
    const String sStripped = BuildStrippedText(sSource, true, true);
    const char* p = sStripped.GetBuffer();
    const uint32 n = sStripped.GetCharCount();
    const int32 iClose = Find(p, n, ")", 0);
    int32 iEnd = -1;
    // Goes on to the last match, so that the "end" of an inner block is not taken for the closing
    // one.
    for (int32 iAt = Find(p, n, "end", 0); iAt >= 0; iAt = Find(p, n, "end", (uint32)iAt + 1)) iEnd = iAt;
    // Without both marks in this order there is nothing to judge: the result is false and bEmpty
    // stays false.
    if (iClose < 0 || iEnd < 0 || iClose >= iEnd) return false;
    bEmpty = true;
    for (int32 i = iClose + 1; i < iEnd; i++)
        if (!IsBlank(p[i])) bEmpty = false;
    return true;
}

//------------------------------------------------------------------------------
// Byte code
//------------------------------------------------------------------------------
uint32 Script::FindStringsInByteCode(StringHashTable<uint32>& oStrings) const
{
    char aToken[kMaxByteCodeTokenLength + 1];
    uint32 iToken = 0;
    const uint8* p = oByteCode.GetData();
    for (uint32 i = 0; i < oByteCode.GetSize(); i++)
    {
        const uint8 c = p[i];
        // A zero byte closes a token. Other bytes that are not alphanumeric are left out without
        // closing it, so a, _, b and then 0 give "ab".
        if (c == 0)
        {
            if (iToken)
            {
                aToken[iToken] = 0;
                oStrings.Add(String(aToken), 0);
            }
            // Also reset when no token was open; characters beyond kMaxByteCodeTokenLength have
            // been dropped, which leaves room for the final 0.
            iToken = 0;
        }
        else if (IsAlphaNumeric(c) && iToken < kMaxByteCodeTokenLength)
        {
            aToken[iToken++] = (char)c;
        }
    }
    // Counts the whole table, including entries it held before the call.
    return oStrings.GetCount();
}

int32 Script::FindTextInByteCode(const String& sNeedle, uint32 iStart, int32 iLength) const
{
    const uint32 iSize = oByteCode.GetSize();
    if (iStart >= iSize) return -1;
    uint32 iRange = iSize - iStart;
    // A negative length means up to the end, and a longer one is cut to what is there, so the
    // search stays inside the byte code.
    if (iLength >= 0 && (uint32)iLength < iRange) iRange = (uint32)iLength;
    const uint32 n = sNeedle.GetCharCount();
    if (n > iRange) return -1;
    const uint8* p = oByteCode.GetData() + iStart;
    // The position returned counts from iStart, not from the start of the byte code: with iStart
    // 40, a match at byte 45 gives 5.
    for (uint32 i = 0; i + n <= iRange; i++)
        if (memcmp(p + i, sNeedle.GetBuffer(), n) == 0) return (int32)i;
    return -1;
}

} // namespace EngineCore
} // namespace Torvane
