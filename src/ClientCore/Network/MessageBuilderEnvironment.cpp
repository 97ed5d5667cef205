//------------------------------------------------------------------------------
// A player's environment as a document:
//
//   <VE i="7" n="kpsave"><V t="1" n="score" >12.000000</V>...</VE>
//
// Types: 1 number, 2 string, 3 boolean ("true"/"false"), 4 table (one
// unnamed element per item). Names and texts are escaped for XML and read
// back unescaped, so any string survives the trip. A number is written with
// six decimals when that gives back the very same 32-bit float, otherwise
// with the nine significant digits that always do.
//------------------------------------------------------------------------------
#include "ClientCore/Network/MessageBuilder.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::AIVariable;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::XMLNode;

namespace
{

// The locale object is made on the first call and kept for the life of the program, since C++
// initialises a static local once even when threads race for it. It is null when newlocale fails,
// so callers test it before use.
locale_t CLocale()
{
    static const locale_t o = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    return o;
}

// Prints in the "C" locale whatever the program's locale says.
void PrintNumber(float f, char* pOut, size_t iSize)
{
    // uselocale switches the calling thread only, so other threads keep their own number format.
    // If the "C" locale could not be made, oPrevious stays null and the number is printed in
    // whatever locale is current.
    const locale_t oPrevious = CLocale() ? uselocale(CLocale()) : (locale_t)0;
    snprintf(pOut, iSize, "%f", (double)f);
    // The text is read back to see whether six decimals were enough. 12 gives "12.000000" and
    // stays, while 1e-7 gives "0.000000", which reads as 0, so it is printed again as
    // "1.00000001e-07". The f == f test keeps NaN out, as it never equals itself. The read must
    // come before the locale is restored, or a decimal comma would stop strtof at the point.
    if (strtof(pOut, nullptr) != f && f == f) snprintf(pOut, iSize, "%.9g", (double)f);
    if (oPrevious) uselocale(oPrevious);
}

// strtod_l takes the locale as an argument, so reading needs no switch of the thread's locale as
// printing does. Text that does not begin with a number gives 0.
float ReadNumber(const char* pText)
{
    return CLocale() ? (float)strtod_l(pText, nullptr, CLocale()) : (float)strtod(pText, nullptr);
}

// Adds the characters without the terminating zero, so the pieces join into one text and the
// buffer's size is the text's length. The text must not be null.
void Append(MessageBuilder::Buffer* pOut, const char* pText)
{
    pOut->AddData((MessageBuilder::uint32)strlen(pText), pText);
}

// The five XML entities, and the backslash as a character reference: the
// engine's XML reader takes a backslash as an escape and drops it.
void AppendEscaped(MessageBuilder::Buffer* pOut, const char* pText)
{
    // Start of the plain bytes not yet copied. They go out as one run when a special character or
    // the end is met: "a<b" is added as "a", "&lt;" and "b".
    const char* pRun = pText;
    for (const char* p = pText;; p++)
    {
        const char* pReference = nullptr;
        switch (*p)
        {
        case '&': pReference = "&amp;"; break;
        case '<': pReference = "&lt;"; break;
        case '>': pReference = "&gt;"; break;
        case '"': pReference = "&quot;"; break;
        case '\\': pReference = "&#92;"; break;
        default: break;
        }
        // The terminating zero has no reference either but must get past this line, so that the
        // last run is written before the loop ends.
        if (!pReference && *p) continue;
        if (p > pRun) pOut->AddData((MessageBuilder::uint32)(p - pRun), pRun);
        if (!*p) break;
        Append(pOut, pReference);
        pRun = p + 1;
    }
}

// Entity and character references back to their bytes (a numeric one
// within 1 .. 255); anything else is kept as it is.
MessageBuilder::String Unescaped(const char* pText)
{
    // The names include their semicolon, so "&lt" without one is not taken for an entity. None is
    // the beginning of another, so their order does not matter.
    static const struct
    {
        const char* pName;
        char c;
    } kEntities[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    MessageBuilder::String s;
    // A single pass: a decoded character is never looked at again. "&amp;lt;" therefore becomes
    // the text "&lt;" and not "<", which undoes exactly one round of escaping.
    for (const char* p = pText; *p;)
    {
        if (*p == '&')
        {
            bool bDone = false;
            for (const auto& e : kEntities)
            {
                const size_t n = strlen(e.pName);
                if (strncmp(p + 1, e.pName, n) == 0)
                {
                    s += e.c;
                    p += n + 1;
                    bDone = true;
                    break;
                }
            }
            // The bDone test must come first: after a named entity p has already moved on, and may
            // stand on the terminating zero.
            if (!bDone && p[1] == '#')
            {
                const bool bHex = p[2] == 'x' || p[2] == 'X';
                const char* q = p + (bHex ? 3 : 2);
                unsigned iValue = 0, iDigits = 0;
                // Six digits at most keep the value far from overflow (0xFFFFFF in hexadecimal).
                // With a seventh, q does not stand on the semicolon and the reference stays as
                // text.
                for (; iDigits < 6; q++, iDigits++)
                {
                    const char c = *q;
                    const int d = (c >= '0' && c <= '9')           ? c - '0'
                                  : (bHex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                  : (bHex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                   : -1;
                    if (d < 0) break;
                    iValue = iValue * (bHex ? 16 : 10) + (unsigned)d;
                }
                // For "&#92;" the value goes 9, then 92, q stops on the semicolon and a backslash
                // is added; "&#x5C;" gives the same through 5 * 16 + 12. "&#0;" and "&#256;" are
                // out of range and are copied as they stand.
                if (iDigits && *q == ';' && iValue >= 1 && iValue <= 255)
                {
                    s += (char)iValue;
                    p = q + 1;
                    bDone = true;
                }
            }
            if (bDone) continue;
        }
        s += *p++;
    }
    return s;
}

// The first of the two attributes that is present (and, with bNonEmpty,
// not empty).
const char* Attr(const XMLNode* p, const char* a, const char* b, bool bNonEmpty)
{
    const char* pA = p->Attribute(a);
    // Without bNonEmpty an empty first attribute still wins: t="" hides a filled "type", and
    // ReadVariable then reads no value.
    if (pA && (!bNonEmpty || pA[0])) return pA;
    const char* pB = p->Attribute(b);
    if (pB && (!bNonEmpty || pB[0])) return pB;
    return nullptr;
}

// A star anywhere makes the whole pattern a wildcard; without one, only the variable of exactly
// that name is taken.
bool Matches(const MessageBuilder::String& sName, const MessageBuilder::String& sPattern)
{
    if (sPattern.FindFirst("*") >= 0) return sName.Match(sPattern.GetBuffer(), 0, true);
    return sName == sPattern;
}

} // namespace

//------------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------------
void MessageBuilder::AiVariableValueToXML(const AIVariable* pVariable, const String& sName, Buffer* pOut)
{
    WriteVariable(pVariable, sName, pOut, 0);
}

// Appends one element and calls itself for the items of a table, with iDepth counting the tables
// around it. A null variable or buffer writes nothing.
void MessageBuilder::WriteVariable(const AIVariable* pVariable, const String& sName, Buffer* pOut, uint32 iDepth)
{
    if (!pVariable || !pOut) return;
    pOut->Reserve(pOut->GetSize() + 100);
    char aNumber[64];
    // The engine's type number goes into the document as it is, and ReadVariable compares it with
    // fixed texts, so changing the enum's values would break documents already saved.
    snprintf(aNumber, sizeof(aNumber), "%d", (int)pVariable->GetType());
    Append(pOut, "<V t=\"");
    Append(pOut, aNumber);
    Append(pOut, "\" ");
    // Table items come with an empty name and get no "n" attribute; their order alone identifies
    // them.
    if (!sName.IsEmpty())
    {
        Append(pOut, "n=\"");
        AppendEscaped(pOut, sName.GetBuffer());
        Append(pOut, "\" ");
    }
    Append(pOut, ">");
    switch (pVariable->GetType())
    {
    case AIVariable::kTypeNumber:
        PrintNumber(pVariable->GetNumberValue(), aNumber, sizeof(aNumber));
        Append(pOut, aNumber);
        break;
    case AIVariable::kTypeString:
        AppendEscaped(pOut, pVariable->GetStringValue());
        break;
    case AIVariable::kTypeBoolean:
        Append(pOut, pVariable->GetBooleanValue() ? "true" : "false");
        break;
    case AIVariable::kTypeTable:
        // Deeper items than a reader takes are not written either.
        if (const EngineCore::AIVariableArray* pItems = iDepth < kMaxTableDepth ? pVariable->GetTableValue() : nullptr)
        {
            // Tables at depths 0 to 31 write their items; one at depth 32 becomes an element
            // without content. ReadVariable stops at the same depth.
            for (uint32 i = 0; i < pItems->GetCount(); i++) WriteVariable(&(*pItems)[i], String(), pOut, iDepth + 1);
        }
        break;
    default:
        break;
    }
    Append(pOut, "</V>");
}

// Both save operations end here; a null pattern takes every variable. False means a null player or
// buffer only: when no name matches, the result is an empty "VE" element and true.
bool MessageBuilder::BuildEnvironment(const GamePlayer* pPlayer, const String& sEnvironment,
                                      const String* pPattern, Buffer* pOut)
{
    if (!pPlayer || !pOut) return false;
    GamePlayer& oPlayer = const_cast<GamePlayer&>(*pPlayer);
    const auto& oVariables = oPlayer.GetEnvironmentVariables();
    // A rough estimate of 100 bytes per variable and 100 for the enclosing element, so three
    // variables ask for 400 bytes beyond what the buffer already holds.
    pOut->Reserve(pOut->GetSize() + 100 * (oVariables.GetCount() + 1));
    char aID[16];
    snprintf(aID, sizeof(aID), "%d", (int)pPlayer->GetID());
    Append(pOut, "<VE i=\"");
    Append(pOut, aID);
    Append(pOut, "\" n=\"");
    AppendEscaped(pOut, sEnvironment.GetBuffer());
    Append(pOut, "\">");
    for (uint32 i = 0; i < oVariables.GetCount(); i++)
    {
        const String& sName = oVariables.GetKeyAt(i);
        if (pPattern && !Matches(sName, *pPattern)) continue;
        AiVariableValueToXML(&oVariables.GetAt(i), sName, pOut);
    }
    Append(pOut, "</VE>");
    return true;
}

bool MessageBuilder::BuildGamePlayerEnvironmentSave_XML(const GamePlayer* pPlayer, const String& sEnvironment,
                                                        Buffer* pOut)
{
    return BuildEnvironment(pPlayer, sEnvironment, nullptr, pOut);
}

bool MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(const GamePlayer* pPlayer,
                                                                const String& sEnvironment,
                                                                const String& sPattern, Buffer* pOut)
{
    return BuildEnvironment(pPlayer, sEnvironment, &sPattern, pOut);
}

//------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------
MessageBuilder::String MessageBuilder::XMLToAiVariableValue(AIVariable* pVariable, const XMLNode* pElement)
{
    return ReadVariable(pVariable, pElement, 0);
}

// The answer is the element's name, even when its type is missing or unknown and the variable was
// left alone. Callers must therefore look at the variable as well as the name.
MessageBuilder::String MessageBuilder::ReadVariable(AIVariable* pVariable, const XMLNode* pElement, uint32 iDepth)
{
    if (!pVariable || !pElement || pElement->GetKind() != XMLNode::kKindElement) return String();
    if (pElement->GetName() != "V" && pElement->GetName() != "Var") return String();
    const char* pType = Attr(pElement, "t", "type", false);
    if (pType && pType[0])
    {
        const String sText = Unescaped(pElement->GetValue().GetBuffer());
        // Numbers, strings and booleans are known by digit or by word, tables by "4" only. Any
        // boolean text other than "true" or "1" counts as false.
        if (strcmp(pType, "1") == 0 || strcmp(pType, "NUMBER") == 0)
            pVariable->SetNumberValue(ReadNumber(sText.GetBuffer()));
        else if (strcmp(pType, "2") == 0 || strcmp(pType, "STRING") == 0)
        {
            pVariable->SetType(AIVariable::kTypeString);
            pVariable->SetStringValue(sText);
        }
        else if (strcmp(pType, "3") == 0 || strcmp(pType, "BOOLEAN") == 0)
            pVariable->SetBooleanValue(sText == "true" || sText == "1");
        else if (strcmp(pType, "4") == 0)
        {
            // A new table; items nested deeper than kMaxTableDepth are left
            // out, so a remote document cannot run the reader out of stack.
            pVariable->SetType(AIVariable::kTypeNil);
            pVariable->SetType(AIVariable::kTypeTable);
            EngineCore::AIVariableArray* pItems = pVariable->GetTableValue();
            for (uint32 i = 0; pItems && iDepth < kMaxTableDepth && i < pElement->GetChildCount(); i++)
            {
                const XMLNode* pChild = pElement->GetChild(i);
                if (pChild->GetKind() != XMLNode::kKindElement) continue;
                AIVariable oItem;
                // The item's name is ignored. An element that cannot be read is still added, as a
                // freshly constructed variable, so the items after it keep their positions.
                ReadVariable(&oItem, pChild, iDepth + 1);
                // When the array refuses an item, the table keeps those already added and the
                // caller is not told.
                if (pItems->Add(oItem) < 0) break;
            }
        }
    }
    const char* pName = Attr(pElement, "n", "name", false);
    return pName ? Unescaped(pName) : String();
}

MessageBuilder::String MessageBuilder::NumberToText(float f)
{
    char aNumber[64];
    PrintNumber(f, aNumber, sizeof(aNumber));
    return String(aNumber);
}

// False means that no player was found for the element. True does not promise that a variable was
// set, as unusable children are passed over. The element's own name is not checked here, and this
// method itself removes no variable that the document lacks.
bool MessageBuilder::GamePlayerEnvironmentLoad(const XMLNode* pElement, Game* pGame)
{
    if (!pElement || !pGame) return false;
    const char* pID = Attr(pElement, "i", "userId", true);
    if (!pID) return false;
    // Read in 64 bits so that an id too large for 32 is refused; cut to 32 bits, 4294967297 would
    // select player 1.
    const unsigned long long iID = strtoull(pID, nullptr, 10);
    GamePlayer* pPlayer = iID <= 0xFFFFFFFFull ? pGame->GetPlayer((uint32)iID) : nullptr;
    if (!pPlayer) return false;
    if (const char* pName = Attr(pElement, "n", "name", true)) pPlayer->SetEnvironmentName(Unescaped(pName));
    if (pElement->GetChildCount() == 0)
    {
        pPlayer->SetEnvironmentVariable(String("__Dummy__"), AIVariable());
        return true;
    }
    for (uint32 i = 0; i < pElement->GetChildCount(); i++)
    {
        // Made anew for each child, because ReadVariable leaves it untouched for anything it does
        // not know; a shared one would carry the previous child's value over.
        AIVariable oValue;
        String sName = XMLToAiVariableValue(&oValue, pElement->GetChild(i));
        // Skips text between the elements, foreign elements and unknown types, which leave the
        // value nil, and variables without a name to store them under.
        if (oValue.GetType() == AIVariable::kTypeNil || sName.IsEmpty()) continue;
        // The status is set on the player's stored variable, not on the local value, and only when
        // the call gives one back.
        if (AIVariable* p = pPlayer->SetEnvironmentVariable(sName, oValue)) p->SetStatus(0);
    }
    return true;
}

} // namespace ClientCore
} // namespace Torvane
