#include "EngineCore/LowLevel/Core/Log.h"

#include <pthread.h>

#include <atomic>
#include <cstdarg>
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

const char* const aLineFormats[kLevelCount] = {
    "[%#.2d/%#.2d %#.2d:%#.2d:%#.2d] ... %s\n",
    "[%#.2d/%#.2d %#.2d:%#.2d:%#.2d] !!! %s\n",
    "[%#.2d/%#.2d %#.2d:%#.2d:%#.2d] XXX %s\n",
};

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

void WriteLine(Level eLevel, int32 iCategory, const char* pText)
{
    if (!pText) return;
    if (Log::Callback pCallback = aCallbacks[eLevel].load()) pCallback(iCategory, pText);

    FILE* pFile = pOutputFile.load();
    if (!pFile && !bKeepPending) return;

    time_t iNow = time(nullptr);
    struct tm oLocal;
    localtime_r(&iNow, &oLocal);
    char aLine[Log::kFormatBufferSize + 64];
    int iLength = snprintf(aLine, sizeof(aLine), aLineFormats[eLevel], oLocal.tm_mon + 1, oLocal.tm_mday,
                           oLocal.tm_hour, oLocal.tm_min, oLocal.tm_sec, pText);
    if (iLength < 0) return;
    if ((size_t)iLength >= sizeof(aLine)) iLength = (int)sizeof(aLine) - 1;

    if (!pFile)
    {
        pthread_mutex_lock(&oPendingLock);
        pFile = pOutputFile.load();
        if (!pFile)
        {
            if (bKeepPending && iPendingSize + (size_t)iLength <= kPendingSize)
            {
                memcpy(aPending + iPendingSize, aLine, (size_t)iLength);
                iPendingSize += (size_t)iLength;
            }
            pthread_mutex_unlock(&oPendingLock);
            return;
        }
        pthread_mutex_unlock(&oPendingLock);
    }
    // One write per line: the stream's own lock keeps lines whole.
    fwrite(aLine, 1, (size_t)iLength, pFile);
    fflush(pFile);
}

// Each call formats into its own bounded buffer, so formatted lines may come
// from any thread and a long text is truncated instead of overflowing.
void WriteLineV(Level eLevel, int32 iCategory, const char* pFormat, va_list oArgs)
{
    if (!pFormat) return;
    char aBuffer[Log::kFormatBufferSize];
    vsnprintf(aBuffer, sizeof(aBuffer), pFormat, oArgs);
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
