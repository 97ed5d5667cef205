#include "EngineCore/LowLevel/Core/Log.h"

#include "EngineCore/LowLevel/Core/LogText.h"
#include "EngineCore/LowLevel/Core/Unicode.h"

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Torvane
{
namespace EngineCore
{

namespace
{
enum Level
{
    kLevelMessage,
    kLevelWarning,
    kLevelError,
    kLevelCount
};

// Lines are written from worker threads too: the shared state is read and
// written atomically so that a host swapping a callback races with nobody.
std::atomic<FILE*> pOutputFile{nullptr};
std::atomic<Log::Callback> aCallbacks[kLevelCount];
std::atomic<Log::Callback> aDebugCallbacks[kLevelCount];
std::atomic<const char*> aCategoryNames[Log::kCategoryCount];

const char* const aMarkers[kLevelCount] = {"...", "!!!", "XXX"};

bool IsValidCategory(int32 iCategory)
{
    return iCategory >= 0 && iCategory < (int32)Log::kCategoryCount;
}

// Lines logged before the output file opens (the kernel's and the graphics
// device's start-up reports) are kept here, time stamps included, and written
// first when it opens. Only the earliest lines are kept once the block is
// full; after the first file has opened nothing more is kept.
const size_t kPendingSize = 64 * 1024;
char aPending[kPendingSize];
size_t iPendingSize = 0;
std::atomic<bool> bKeepPending{true};
pthread_mutex_t oPendingLock = PTHREAD_MUTEX_INITIALIZER;

bool HasControlBytes(const char* p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (LogText::IsControlByte((uint8)p[i])) return true;
    return false;
}

// The text with its control bytes escaped: the text itself when it has
// none, else a copy in the small buffer or on the heap (freed by the
// caller); when memory runs short, as much of the copy as the small buffer
// holds. A line feed that ends the text stays: it starts no line of its own
// (the engine's texts may end with one).
const char* Escaped(const char* pText, char* aSmall, uint32 iSmallSize, char*& pHeap)
{
    pHeap = nullptr;
    const size_t n = strlen(pText);
    const uint32 iFinal = n && pText[n - 1] == '\n' ? 1 : 0;
    if (!HasControlBytes(pText, n - iFinal)) return pText;
    // Each byte becomes at most four ("\xNN").
    const uint32 iLength = n - iFinal < 0x3FFFFFFEu ? (uint32)(n - iFinal) : 0x3FFFFFFEu;
    const uint32 iNeeded = iLength * 4 + 2;
    char* pOut = aSmall;
    uint32 iOutSize = iSmallSize;
    if (iNeeded > iSmallSize)
    {
        pHeap = static_cast<char*>(malloc(iNeeded));
        if (pHeap)
        {
            pOut = pHeap;
            iOutSize = iNeeded;
        }
    }
    const uint32 iWritten = LogText::Escape(pText, iLength, pOut, iOutSize - iFinal);
    if (iFinal)
    {
        pOut[iWritten] = '\n';
        pOut[iWritten + 1] = 0;
    }
    return pOut;
}

void WriteLine(Level eLevel, int32 iCategory, const char* pRawText)
{
    if (!pRawText) return;
    char aSmall[512];
    char* pHeap;
    const char* pText = Escaped(pRawText, aSmall, sizeof(aSmall), pHeap);
    struct FreeOnReturn
    {
        char* p;
        ~FreeOnReturn() { free(p); }
    } oFree{pHeap};

    if (Log::Callback pCallback = aCallbacks[eLevel].load()) pCallback(iCategory, pText);

    FILE* pFile = pOutputFile.load();
    if (!pFile && !bKeepPending) return;

    time_t iNow = time(nullptr);
    struct tm oLocal;
    localtime_r(&iNow, &oLocal);
    // "[MM/DD hh:mm:ss] MMM text\n", the text cut between characters when
    // it does not fit.
    char aLine[Log::kFormatBufferSize + 64];
    const int iPrefix =
        snprintf(aLine, sizeof(aLine), "[%.2d/%.2d %.2d:%.2d:%.2d] %s ", oLocal.tm_mon + 1, oLocal.tm_mday,
                 oLocal.tm_hour, oLocal.tm_min, oLocal.tm_sec, aMarkers[eLevel]);
    if (iPrefix < 0 || iPrefix >= 64) return;
    size_t iText = strlen(pText);
    const size_t iRoom = sizeof(aLine) - (size_t)iPrefix - 2;
    if (iText > iRoom) iText = Unicode::UTF8CutLength(reinterpret_cast<const uint8*>(pText), (uint32)iRoom);
    memcpy(aLine + iPrefix, pText, iText);
    size_t iLength = (size_t)iPrefix + iText;
    aLine[iLength++] = '\n';
    aLine[iLength] = 0;

    if (!pFile)
    {
        pthread_mutex_lock(&oPendingLock);
        pFile = pOutputFile.load();
        if (!pFile)
        {
            if (bKeepPending && iPendingSize + iLength <= kPendingSize)
            {
                memcpy(aPending + iPendingSize, aLine, iLength);
                iPendingSize += iLength;
            }
            pthread_mutex_unlock(&oPendingLock);
            return;
        }
        pthread_mutex_unlock(&oPendingLock);
    }
    // One write per line: the stream's own lock keeps lines whole.
    fwrite(aLine, 1, iLength, pFile);
    fflush(pFile);
}

// Each call formats into its own bounded buffer, so formatted lines may come
// from any thread and a long text is truncated instead of overflowing.
void WriteLineV(Level eLevel, int32 iCategory, const char* pFormat, va_list oArgs)
{
    if (!pFormat) return;
    char aBuffer[Log::kFormatBufferSize];
    const int n = vsnprintf(aBuffer, sizeof(aBuffer), pFormat, oArgs);
    if (n >= (int)sizeof(aBuffer))
        aBuffer[Unicode::UTF8CutLength(reinterpret_cast<const uint8*>(aBuffer), sizeof(aBuffer) - 1)] = 0;
    WriteLine(eLevel, iCategory, aBuffer);
}
} // namespace

void Log::Init()
{
    pthread_mutex_lock(&oPendingLock);
    if (!pOutputFile.load()) bKeepPending = true;
    pthread_mutex_unlock(&oPendingLock);
    for (auto& pName : aCategoryNames) pName.store(nullptr);
    aCategoryNames[0].store("None");
}

void Log::Shutdown()
{
    pthread_mutex_lock(&oPendingLock);
    iPendingSize = 0;
    bKeepPending = false;
    pthread_mutex_unlock(&oPendingLock);
    for (auto& pName : aCategoryNames) pName.store(nullptr);
}

void Log::SetOutputFile(FILE* pFile)
{
    pthread_mutex_lock(&oPendingLock);
    if (pFile)
    {
        if (iPendingSize)
        {
            fwrite(aPending, 1, iPendingSize, pFile);
            fflush(pFile);
        }
        iPendingSize = 0;
        bKeepPending = false;
    }
    pOutputFile.store(pFile);
    pthread_mutex_unlock(&oPendingLock);
}
FILE* Log::GetOutputFile() { return pOutputFile.load(); }

void Log::SetMessageCallback(Callback pCallback) { aCallbacks[kLevelMessage].store(pCallback); }
void Log::SetWarningCallback(Callback pCallback) { aCallbacks[kLevelWarning].store(pCallback); }
void Log::SetErrorCallback(Callback pCallback) { aCallbacks[kLevelError].store(pCallback); }
void Log::SetDebugMessageCallback(Callback pCallback) { aDebugCallbacks[kLevelMessage].store(pCallback); }
void Log::SetDebugWarningCallback(Callback pCallback) { aDebugCallbacks[kLevelWarning].store(pCallback); }
void Log::SetDebugErrorCallback(Callback pCallback) { aDebugCallbacks[kLevelError].store(pCallback); }

void Log::RegisterCategory(int32 iCategory, const char* pName)
{
    if (!IsValidCategory(iCategory)) return;
    const char* pEmpty = nullptr;
    aCategoryNames[iCategory].compare_exchange_strong(pEmpty, pName);
}

void Log::UnregisterCategory(int32 iCategory)
{
    if (IsValidCategory(iCategory)) aCategoryNames[iCategory].store(nullptr);
}

bool Log::IsCategoryRegistered(int32 iCategory)
{
    return IsValidCategory(iCategory) && aCategoryNames[iCategory].load() != nullptr;
}

const char* Log::GetCategoryName(int32 iCategory)
{
    return IsValidCategory(iCategory) ? aCategoryNames[iCategory].load() : nullptr;
}

uint32 LogText::Escape(const char* pText, uint32 iLength, char* pOut, uint32 iOutSize, uint32* pRead)
{
    uint32 iRead = 0, iWritten = 0;
    if (pOut && iOutSize)
    {
        // Raw bytes copied at the end of the output, which a cut may take back.
        uint32 iRawTail = 0;
        for (; pText && iRead < iLength && pText[iRead]; iRead++)
        {
            const uint8 c = (uint8)pText[iRead];
            char aEscape[5];
            int n = 1;
            if (!IsControlByte(c))
                aEscape[0] = (char)c;
            else if (c == '\n')
                n = snprintf(aEscape, sizeof(aEscape), "\\n");
            else if (c == '\r')
                n = snprintf(aEscape, sizeof(aEscape), "\\r");
            else
                n = snprintf(aEscape, sizeof(aEscape), "\\x%02x", (unsigned)c);
            if (iWritten + (uint32)n >= iOutSize)
            {
                // The cut: no lead byte without its continuation bytes.
                const uint32 iKept = Unicode::UTF8CutLength(
                    reinterpret_cast<const uint8*>(pOut) + iWritten - iRawTail, iRawTail);
                iRead -= iRawTail - iKept;
                iWritten -= iRawTail - iKept;
                break;
            }
            memcpy(pOut + iWritten, aEscape, (size_t)n);
            iWritten += (uint32)n;
            iRawTail = n == 1 ? iRawTail + 1 : 0;
        }
        pOut[iWritten] = 0;
    }
    if (pRead) *pRead = iRead;
    return iWritten;
}

void Log::Message(int32 iCategory, const char* pText) { WriteLine(kLevelMessage, iCategory, pText); }
void Log::Warning(int32 iCategory, const char* pText) { WriteLine(kLevelWarning, iCategory, pText); }
void Log::Error(int32 iCategory, const char* pText) { WriteLine(kLevelError, iCategory, pText); }
void Log::DebugMessage(int32 iCategory, const char* pText) { WriteLine(kLevelMessage, iCategory, pText); }
void Log::DebugWarning(int32 iCategory, const char* pText) { WriteLine(kLevelWarning, iCategory, pText); }
void Log::DebugError(int32 iCategory, const char* pText) { WriteLine(kLevelError, iCategory, pText); }

#define QEL_LOG_FORMATTED(Name, eLevel)                                                                      \
    void Log::Name(int32 iCategory, const char* pFormat, ...)                                              \
    {                                                                                                        \
        va_list oArgs;                                                                                       \
        va_start(oArgs, pFormat);                                                                            \
        WriteLineV(eLevel, iCategory, pFormat, oArgs);                                                       \
        va_end(oArgs);                                                                                       \
    }

QEL_LOG_FORMATTED(MessageF, kLevelMessage)
QEL_LOG_FORMATTED(WarningF, kLevelWarning)
QEL_LOG_FORMATTED(ErrorF, kLevelError)
QEL_LOG_FORMATTED(DebugMessageF, kLevelMessage)
QEL_LOG_FORMATTED(DebugWarningF, kLevelWarning)
QEL_LOG_FORMATTED(DebugErrorF, kLevelError)

#undef QEL_LOG_FORMATTED

} // namespace EngineCore
} // namespace Torvane
