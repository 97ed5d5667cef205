//------------------------------------------------------------------------------
// Questions about the device and the operating system, and two device controls.
//
// Static functions over static buffers that cache each answer: a buffer whose
// first byte is zero has not been asked yet, so the first answer stays for the
// life of the process (a setter may overwrite it). Main thread only; the
// buffers have no lock.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class SystemUtils
{
public:
    enum Language
    {
        kLanguageNone = 0,
        kLanguageAlbanian = 1,
        kLanguageArabic = 2,
        kLanguageBahasa = 3,
        kLanguageBulgarian = 4,
        kLanguageCatalan = 5,
        kLanguageChinese = 6,
        kLanguageCzech = 7,
        kLanguageDanish = 8,
        kLanguageDutch = 9,
        kLanguageEnglish = 10,
        kLanguageFinnish = 11,
        kLanguageFrench = 12,
        kLanguageGerman = 13,
        kLanguageGreek = 14,
        kLanguageHebrew = 15,
        kLanguageHungarian = 16,
        kLanguageIcelandic = 17,
        kLanguageItalian = 18,
        kLanguageJapanese = 19,
        kLanguageKorean = 20,
        kLanguageNorwegian = 21,
        kLanguagePolish = 22,
        kLanguagePortuguese = 23,
        kLanguageRhaetoRomance = 24,
        kLanguageRomanian = 25,
        kLanguageRussian = 26,
        kLanguageSerboCroatian = 27,
        kLanguageSlovak = 28,
        kLanguageSpanish = 29,
        kLanguageSwedish = 30,
        kLanguageThai = 31,
        kLanguageTurkish = 32,
        kLanguageUrdu = 33,
        kLanguageChineseTraditional = 34,
    };

    // Calendar fields as the C library gives them: the year counts from 1900.
    struct LocalTime
    {
        uint16 iYear;
        uint16 iMonth;
        uint16 iDayOfWeek;
        uint16 iDay;
        uint16 iHour;
        uint16 iMinute;
        uint16 iSecond;
        uint16 iMillisecond;
    };

    // The system-type code of this platform.
    static const int32 kSystemType = 12;
    static const uint32 kTextSize = 255;
    static const uint32 kFolderSize = 512;
    // Put in front of the platform's identifier before hashing, so that the
    // identifier the engine hands out differs from the device's own.
    static constexpr const char* kUniqueIdentifierMarker = "@Qel#";

    //--------------------------------------------------------------------------
    // System and device
    //--------------------------------------------------------------------------
    static int32 GetType() { return kSystemType; }
    static uint32 GetDeviceProcessorCount() { return 1; }
    static uint32 GetDeviceVideoMemorySize() { return 0; }
    static const char* GetDeviceVideoDriverVersionString() { return ""; }
    // "YYYYMMDD.hhmmss" of the moment this file was compiled.
    static const char* GetEngineBuildString();
    // The same stamp from compiler date and time texts ("Mar  8 2011",
    // "19:54:28"); false, with aOut empty, when they are not of that form.
    static bool MakeEngineBuildString(const char* pDate, const char* pTime, char aOut[16]);

    static const char* GetDeviceName();
    static void SetDeviceName(const char* pName);
    static const char* GetDeviceModel();
    static void SetDeviceModel(const char* pModel);
    static const char* GetVersionString();
    static void SetVersionString(const char* pVersion);
    static bool GetVersion(uint32& iMajor, uint32& iMinor, uint32& iRevision);
    // 32 lower-case hexadecimal digits; empty while the platform gives no id.
    static const char* GetDeviceUniqueIdentifier();
    static void SetDeviceUniqueIdentifier(const char* pPlatformIdentifier);

    //--------------------------------------------------------------------------
    // User folders: true when the output is non-empty afterwards
    //--------------------------------------------------------------------------
    static bool GetCurrentUserHomeDirectory(String& oOut);
    static bool GetCurrentUserTemporaryDirectory(String& oOut);
    static bool GetCurrentUserDocumentsDirectory(String&) { return false; }
    static bool GetCurrentUserPicturesDirectory(String&) { return false; }

    //--------------------------------------------------------------------------
    // Clipboard (none on this platform)
    //--------------------------------------------------------------------------
    static void SetClipboardText(const String&) {}
    static bool GetClipboardText(String&) { return false; }

    //--------------------------------------------------------------------------
    // Device controls
    //--------------------------------------------------------------------------
    // 0, 90, 180 or -90 degrees; other angles are ignored.
    static void SetUserInterfaceRotation(int32 iDegrees);
    // true holds the screen on.
    static void SetWakeLock(bool bOn);
    static bool GetWakeLock() { return bWakeLock; }

    //--------------------------------------------------------------------------
    // Time
    //--------------------------------------------------------------------------
    // Seconds since 1970-01-01 UTC.
    static int64 GetTimestamp();
    // Where the timestamp comes from: the system clock, or (for tests that
    // need a known date) the function given; null restores the system clock.
    typedef int64 (*Clock)();
    static void SetClock(Clock pClock) { pTimestampClock = pClock; }
    static bool GetLocalTime(LocalTime& oOut);
    // The local calendar fields of a timestamp.
    static bool GetLocalTime(int64 iTimestamp, LocalTime& oOut);

    //--------------------------------------------------------------------------
    // Language
    //--------------------------------------------------------------------------
    // Asks the platform while the language is still kLanguageNone.
    static Language GetLanguage();
    // Maps a tag such as "fr_FR" or "zh-Hant-TW" by its prefix.
    static void SetLanguage(const char* pTag);
    static void SetLanguage(Language eValue) { eLanguage = eValue; }

    //--------------------------------------------------------------------------
    // Host virtual machine (none on this platform)
    //--------------------------------------------------------------------------
    static void* GetJavaVM() { return pJavaVM; }
    static void SetJavaVM(void* pVM) { pJavaVM = pVM; }

    //--------------------------------------------------------------------------
    // The cached answers
    //--------------------------------------------------------------------------
    static Clock pTimestampClock;
    static char aDeviceName[kTextSize];
    static char aDeviceModel[kTextSize];
    static char aDeviceUniqueIdentifier[kTextSize];
    static char aSystemName[kTextSize];
    static char aSystemVersion[kTextSize];
    static char aUserHomeDirectory[kFolderSize];
    static char aUserDocumentsDirectory[kFolderSize];
    static char aUserPicturesDirectory[kFolderSize];
    static char aUserTemporaryDirectory[kFolderSize];
    static bool bWakeLock;
    static Language eLanguage;
    static void* pJavaVM;
};

} // namespace EngineCore
} // namespace Torvane
