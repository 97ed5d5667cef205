//------------------------------------------------------------------------------
// The log package: a script's values joined into one line of the engine log,
// at the message, warning or error level, in the "Scripting" category.
//
// A single string is logged as it is, whatever its length; any other list of
// values goes through the formatter, which joins them without separators
// into one line buffer and cuts the line at the buffer's end. Control bytes
// in script text (new lines above all) are written as escapes, so that a
// script's text cannot start a line of its own that reads like the engine's
// (the log itself escapes a single string); cuts fall between characters.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogText.h"
#include "EngineCore/LowLevel/Core/Unicode.h"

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

// The line being built. The first append that does not fit whole is cut
// at the buffer's end (an escape or a character is left out whole) and ends
// the line.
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

    // At most n bytes of the text, cut between characters.
    void Append(const char* p, size_t n)
    {
        if (bFull) return;
        const size_t iText = strnlen(p, n);
        const uint32 iTake = iText < n || !p[n]
                                 ? (uint32)iText
                                 : Unicode::UTF8CutLength(reinterpret_cast<const uint8*>(p), (uint32)n);
        uint32 iRead = 0;
        iLength += LogText::Escape(p, iTake, aText + iLength, (uint32)(kLineSize - iLength), &iRead);
        if (iRead < iTake) bFull = true;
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
    char aText[kLineSize];
    size_t iLength = 0;
    bool bFull = false;
};

void AppendHandle(Line& oLine, const QelX::AIVariable& v)
{
    const AIStack* pStack = GetStack();
    const AIStack::Handle oHandle = pStack ? pStack->GetTemporaryHandle(v.iHandle) : AIStack::Handle();
    const uint32 iKind = oHandle.iKind;
    if (iKind == AIStack::kHandleObject)
    {
        const Object* pObject = static_cast<const Object*>(oHandle.pPointer);
        if (const ObjectEditionData* pEdition = pObject->GetEditionData())
            oLine.Append(pEdition->GetName().GetBuffer(), pEdition->GetName().GetCharCount());
        else
            oLine.AppendF("%#.8x", pObject->GetID());
    }
    else if (iKind == AIStack::kHandleScene)
    {
        const Scene* pScene = static_cast<const Scene*>(oHandle.pPointer);
        oLine.Append(pScene->GetName().GetBuffer(), pScene->GetName().GetCharCount());
    }
    else
        oLine.AppendF("%p", oHandle.pPointer);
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
    // The log writes the control bytes of any text as escapes.
    if (iCount == 1 && pIn && pIn[0].iType == QelX::AIVariable::kTypeString)
    {
        pLog(Log::kCategoryScripting, pIn[0].pString ? pIn[0].pString : "");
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
