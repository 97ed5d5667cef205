//------------------------------------------------------------------------------
// The log package: a script's values joined into one line of the engine log,
// at the message, warning or error level, in the "Scripting" category.
//
// A single string is logged as it is, whatever its length; any other list of
// values goes through the formatter, which joins them without separators
// into one line buffer and cuts the line at the buffer's end. Control bytes
// in script text (new lines above all) are written as escapes, so that a
// script's text cannot start a line of its own that reads like the engine's.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

// The line buffer: 2,047 characters and the terminator.
const size_t kLineSize = 2048;
// A string argument among others gives at most this many characters.
const size_t kMaxStringArgument = 512;

// Bytes that would break the line or talk to a terminal; a tab stays.
bool IsControlByte(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

// The escape that stands for a control byte; its length.
int EscapeOf(unsigned char c, char aOut[5])
{
    if (c == '\n') return snprintf(aOut, 5, "\\n");
    if (c == '\r') return snprintf(aOut, 5, "\\r");
    return snprintf(aOut, 5, "\\x%02x", (unsigned)c);
}

// The line being built. The first append that does not fit whole is cut
// at the buffer's end (an escape is left out whole) and ends the line.
class Line
{
public:
    Line() { Reset(); }
    void Reset()
    {
        aText[0] = 0;
        iLength = 0;
        bFull = false;
    }

    void Append(const char* p, size_t n)
    {
        for (size_t i = 0; i < n && p[i] && !bFull; i++) AppendEscaped((unsigned char)p[i]);
    }
    void AppendF(const char* pFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        if (bFull) return;
        va_list a;
        va_start(a, pFormat);
        const int n = vsnprintf(aText + iLength, kLineSize - iLength, pFormat, a);
        va_end(a);
        if (n < 0)
        {
            aText[iLength] = 0;
            return;
        }
        if ((size_t)n >= kLineSize - iLength)
        {
            iLength = kLineSize - 1;
            bFull = true;
            return;
        }
        iLength += (size_t)n;
    }
    const char* Get() const { return aText; }

private:
    void AppendEscaped(unsigned char c)
    {
        char aEscape[5];
        int n = 1;
        if (IsControlByte(c))
            n = EscapeOf(c, aEscape);
        else
            aEscape[0] = (char)c;
        if (iLength + (size_t)n >= kLineSize)
        {
            bFull = true;
            return;
        }
        memcpy(aText + iLength, aEscape, (size_t)n);
        iLength += (size_t)n;
        aText[iLength] = 0;
    }

    char aText[kLineSize];
    size_t iLength = 0;
    bool bFull = false;
};

void AppendHandle(Line& oLine, const QelX::AIVariable& v)
{
    const AIStack* pStack = GetStack();
    const AIStack::Handle* pHandle = pStack ? pStack->GetTemporaryHandle(v.iHandle) : nullptr;
    const uint32 iKind = pHandle ? (pHandle->iKind & 0xFF) : 0;
    if (iKind == AIStack::kHandleObject)
    {
        const Object* pObject = static_cast<const Object*>(pHandle->pPointer);
        if (const ObjectEditionData* pEdition = pObject->GetEditionData())
            oLine.Append(pEdition->GetName().GetBuffer(), pEdition->GetName().GetCharCount());
        else
            oLine.AppendF("%#.8x", pObject->GetID());
    }
    else if (iKind == AIStack::kHandleScene)
    {
        const Scene* pScene = static_cast<const Scene*>(pHandle->pPointer);
        oLine.Append(pScene->GetName().GetBuffer(), pScene->GetName().GetCharCount());
    }
    else
        oLine.AppendF("%p", pHandle ? pHandle->pPointer : nullptr);
}

// The formatter: every value by its type, joined.
void Format(Line& oLine, int iCount, const QelX::AIVariable* pIn)
{
    for (int i = 1; pIn && i <= iCount; i++)
    {
        const QelX::AIVariable& v = pIn[i - 1];
        switch (__AI_API_ARGUMENT_GET_TYPE_QelX(pIn, i))
        {
        case kAIArgumentNil:
            oLine.Append("nil", 3);
            break;
        case kAIArgumentBoolean:
            oLine.AppendF("%s", v.bBoolean ? "true" : "false");
            break;
        case kAIArgumentNumber:
            oLine.AppendF("%g", (double)v.fNumber);
            break;
        case kAIArgumentString:
            if (v.pString) oLine.Append(v.pString, kMaxStringArgument);
            break;
        case kAIArgumentHandle:
            AppendHandle(oLine, v);
            break;
        default:
            break;
        }
    }
}

typedef void (*LogFunction)(int32 iCategory, const char* pText);

void LogValues(LogFunction pLog, int iCount, const QelX::AIVariable* pIn)
{
    if (iCount == 1 && pIn && pIn[0].iType == QelX::AIVariable::kTypeString)
    {
        const char* p = pIn[0].pString ? pIn[0].pString : "";
        bool bClean = true;
        for (const char* q = p; *q && bClean; q++) bClean = !IsControlByte((unsigned char)*q);
        if (bClean)
        {
            pLog(Log::kCategoryScripting, p);
            return;
        }
        // Whole, with its control bytes escaped.
        String sEscaped;
        for (const char* q = p; *q; q++)
        {
            const unsigned char c = (unsigned char)*q;
            if (!IsControlByte(c))
            {
                sEscaped.AddData(1, q);
                continue;
            }
            char aEscape[5];
            const int n = EscapeOf(c, aEscape);
            sEscaped.AddData((uint32)n, aEscape);
        }
        pLog(Log::kCategoryScripting, sEscaped.GetBuffer() ? sEscaped.GetBuffer() : "");
        return;
    }
    static Line oLine;
    oLine.Reset();
    Format(oLine, iCount, pIn);
    pLog(Log::kCategoryScripting, oLine.Get());
}

} // namespace

extern "C" int QelX_AIScriptAPI_log_message(int iArgumentCount, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    LogValues(Log::Message, iArgumentCount, pIn);
    return 0;
}

extern "C" int QelX_AIScriptAPI_log_warning(int iArgumentCount, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    LogValues(Log::Warning, iArgumentCount, pIn);
    return 0;
}

extern "C" int QelX_AIScriptAPI_log_error(int iArgumentCount, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    LogValues(Log::Error, iArgumentCount, pIn);
    return 0;
}
