//------------------------------------------------------------------------------
// The engine's diagnostic channel: messages, warnings and errors.
//
// Each line goes first to the callback of its level, then, when an output
// file is set, to that file with a time stamp, flushed at once. Lines logged
// before the first output file is set are kept (64 KB of them) and written to
// it first; Init starts keeping again, Shutdown drops them. Categories are
// plain numbers: the log keeps their names and writes neither into a line.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <cstdio>

namespace Torvane
{
namespace EngineCore
{

class Log
{
public:
    typedef void (*Callback)(int32 iCategory, const char* pText);

    // Formatted lines longer than this are truncated.
    static const uint32 kFormatBufferSize = 8192;
    static const uint32 kCategoryCount = 256;

    static void Init();
    static void Shutdown();

    static void SetOutputFile(FILE* pFile);
    static FILE* GetOutputFile();

    static void SetMessageCallback(Callback pCallback);
    static void SetWarningCallback(Callback pCallback);
    static void SetErrorCallback(Callback pCallback);
    static void SetDebugMessageCallback(Callback pCallback);
    static void SetDebugWarningCallback(Callback pCallback);
    static void SetDebugErrorCallback(Callback pCallback);

    static void RegisterCategory(int32 iCategory, const char* pName);
    static void UnregisterCategory(int32 iCategory);
    static bool IsCategoryRegistered(int32 iCategory);
    static const char* GetCategoryName(int32 iCategory);

    static void Message(int32 iCategory, const char* pText);
    static void Warning(int32 iCategory, const char* pText);
    static void Error(int32 iCategory, const char* pText);
    static void MessageF(int32 iCategory, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
    static void WarningF(int32 iCategory, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
    static void ErrorF(int32 iCategory, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

    // The debug variants log through the ordinary levels and their callbacks.
    static void DebugMessage(int32 iCategory, const char* pText);
    static void DebugWarning(int32 iCategory, const char* pText);
    static void DebugError(int32 iCategory, const char* pText);
    static void DebugMessageF(int32 iCategory, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
    static void DebugWarningF(int32 iCategory, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
    static void DebugErrorF(int32 iCategory, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

    // Log category numbers registered by the kernel.
    enum Category
    {
        kCategoryNone = 0,
        kCategoryDebug = 1,
        kCategoryRendering = 2,
        kCategoryLoadSave = 3,
        kCategoryImportExport = 4,
        kCategoryScripting = 5,
        kCategoryGame = 6,
        kCategorySound = 7,
        kCategoryHUD = 8,
        kCategoryAnimation = 9,
        kCategoryNetwork = 116,
    };
};

} // namespace EngineCore
} // namespace Torvane
