//------------------------------------------------------------------------------
// What the client layer asks about its surroundings: where the engine and its
// work files live, the file name the cache and the saved environments give a
// text, and descriptive machine texts (fixed answers on this platform).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::int32;
using EngineCore::String;
using EngineCore::uint32;

class SystemInfo
{
public:
    // The kernel's work path when it holds "QelClient.cfg", else HOME + "/".
    static String GetEngineDirectory();
    static String GetWorkDirectory();
    // 17 characters: "%.8x%.8x1" of the CRC-32 of each half of the text.
    static String ComputeKeyFileName(const String& oText);

    static void SetAppKey(const char* pKey);
    static String GetAppKey() { return String(); }

    static uint32 GetNumberOfProcessors() { return 1; }
    static String GetProcessorType(uint32) { return String("N/A"); }
    static String GetProcessorSpeed(uint32) { return String("N/A"); }
    static String GetDisplaySettings() { return String("N/A"); }
    static String GetOSVersion() { return String("N/A"); }
    static String GetTotalRAM() { return String("N/A"); }

    // No registry and no proxy on this platform.
    static bool GetIntRegKey(uint32, const char*, const char*, int32&) { return false; }
    static bool GetStringRegKey(uint32, const char*, const char*, String&) { return false; }
    static bool WriteIntRegKey(uint32, const char*, const char*, int32) { return false; }
    static bool WriteStringRegKey(uint32, const char*, const char*, const char*) { return false; }
    static bool GetProxySettings(String&, uint32&) { return false; }

private:
    // The application key's heap copy, or null.
    static char* pAppKey;
};

} // namespace ClientCore
} // namespace Torvane
