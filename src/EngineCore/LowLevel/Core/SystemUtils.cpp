//------------------------------------------------------------------------------
// Device and system questions: the device facts come from the platform layer,
// the rest from the environment and the clock.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include "EngineCore/LowLevel/Core/Md5.h"
#include "Platform/PDL.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Torvane
{
namespace EngineCore
{

// Static storage starts zero-filled, so these buffers read as empty before any code has run. The
// getters below rely on that as their sign to go and ask.
char SystemUtils::aDeviceName[kTextSize];
char SystemUtils::aDeviceModel[kTextSize];
char SystemUtils::aDeviceUniqueIdentifier[kTextSize];
char SystemUtils::aSystemName[kTextSize];
char SystemUtils::aSystemVersion[kTextSize];
char SystemUtils::aUserHomeDirectory[kFolderSize];
char SystemUtils::aUserDocumentsDirectory[kFolderSize];
char SystemUtils::aUserPicturesDirectory[kFolderSize];
char SystemUtils::aUserTemporaryDirectory[kFolderSize];
bool SystemUtils::bWakeLock = true;
SystemUtils::Language SystemUtils::eLanguage = SystemUtils::kLanguageNone;
void* SystemUtils::pJavaVM = nullptr;

namespace
{

// Language tags by prefix, tested in this order; "zh" is told apart after.
const struct
{
    // Must be lower case: SetLanguage lowers the tag before it compares.
    const char* pPrefix;
    SystemUtils::Language eLanguage;
} aLanguagePrefixes[] = {
    {"al", SystemUtils::kLanguageAlbanian},   {"ar", SystemUtils::kLanguageArabic},
    {"bg", SystemUtils::kLanguageBulgarian},  {"ca", SystemUtils::kLanguageCatalan},
    {"cs", SystemUtils::kLanguageCzech},      {"da", SystemUtils::kLanguageDanish},
    {"nl", SystemUtils::kLanguageDutch},      {"en", SystemUtils::kLanguageEnglish},
    {"fi", SystemUtils::kLanguageFinnish},    {"fr", SystemUtils::kLanguageFrench},
    {"de", SystemUtils::kLanguageGerman},     {"el", SystemUtils::kLanguageGreek},
    {"he", SystemUtils::kLanguageHebrew},     {"hu", SystemUtils::kLanguageHungarian},
    {"is", SystemUtils::kLanguageIcelandic},  {"it", SystemUtils::kLanguageItalian},
    {"ja", SystemUtils::kLanguageJapanese},   {"ko", SystemUtils::kLanguageKorean},
    {"no", SystemUtils::kLanguageNorwegian},  {"pl", SystemUtils::kLanguagePolish},
    {"pt", SystemUtils::kLanguagePortuguese}, {"ro", SystemUtils::kLanguageRomanian},
    {"ru", SystemUtils::kLanguageRussian},    {"sh", SystemUtils::kLanguageSerboCroatian},
    {"sk", SystemUtils::kLanguageSlovak},     {"es", SystemUtils::kLanguageSpanish},
    {"sv", SystemUtils::kLanguageSwedish},    {"th", SystemUtils::kLanguageThai},
    {"tr", SystemUtils::kLanguageTurkish},    {"ur", SystemUtils::kLanguageUrdu},
};

// The position gives the month number, index plus one, so the order must stay that of the
// calendar.
const char* const aMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Names are display texts: a long one is cut.
void CopyText(char* pBuffer, const char* pText)
{
    // The buffer must hold kTextSize bytes and the text must not be null. At most 254 characters
    // are kept, and the result is terminated even when cut.
    snprintf(pBuffer, SystemUtils::kTextSize, "%s", pText);
}

// A folder that does not fit is not taken: a cut path names another folder.
void CopyFolderFromEnvironment(char* pBuffer, const char* pVariable)
{
    // The first value taken stays; later changes of the environment variable are not seen. While
    // the buffer is empty, the variable is read again on the next call.
    if (pBuffer[0]) return;
    const char* pValue = getenv(pVariable);
    // The strict comparison leaves room for the terminator: 511 characters fit, 512 do not.
    if (pValue && strlen(pValue) < SystemUtils::kFolderSize) strcpy(pBuffer, pValue);
}

// With an empty buffer the output keeps what the caller had in it, so a preset fallback also
// answers true.
bool AnswerFolder(const char* pBuffer, String& oOut)
{
    if (pBuffer[0]) oOut = pBuffer;
    return !oOut.IsEmpty();
}

// Both the platform query and the setter come through here, so the same platform identifier gives
// the same digest by either way.
void StoreIdentifierOf(const char* pPlatformIdentifier)
{
    // The marker goes first. Changing it or the order changes the identifier of devices that
    // already have one.
    String oText(SystemUtils::kUniqueIdentifierMarker);
    oText += pPlatformIdentifier;
    String oDigest = Md5::Compute(oText);
    CopyText(SystemUtils::aDeviceUniqueIdentifier, oDigest.GetBuffer());
}

// A space counts as a digit because the compiler pads a one-digit day with a space, as in "Mar  8
// 2011".
bool IsDigitOrSpace(char c)
{
    return c == ' ' || (c >= '0' && c <= '9');
}

} // namespace

//------------------------------------------------------------------------------
// System and device
//------------------------------------------------------------------------------
bool SystemUtils::MakeEngineBuildString(const char* pDate, const char* pTime, char aOut[16])
{
    // Emptied before the checks, so each early return leaves an empty string.
    aOut[0] = 0;
    // "Mmm dd yyyy" and "hh:mm:ss"
    if (!pDate || !pTime || strlen(pDate) != 11 || strlen(pTime) != 8) return false;
    int iMonth = 0;
    while (iMonth < 12 && strncmp(pDate, aMonths[iMonth], 3) != 0) iMonth++;
    // The fixed indexes are in range here because both lengths were checked above.
    if (iMonth == 12 || pDate[3] != ' ' || pDate[6] != ' ' || pTime[2] != ':' || pTime[5] != ':')
        return false;
    // Day at 4 and 5, year from 7 to 10; the other positions hold the month name and the spaces.
    static const int aDateDigits[] = {4, 5, 7, 8, 9, 10};
    static const int aTimeDigits[] = {0, 1, 3, 4, 6, 7};
    for (int i : aDateDigits)
        if (!IsDigitOrSpace(pDate[i])) return false;
    for (int i : aTimeDigits)
        if (!IsDigitOrSpace(pTime[i])) return false;

    // "Mar  8 2011" and "19:54:28" give "201103 8.195428" here, and the loop below turns the space
    // into a zero: "20110308.195428". That is 15 characters, which with the terminator fill the 16
    // bytes exactly.
    snprintf(aOut, 16, "%.4s%02d%.2s.%.2s%.2s%.2s", pDate + 7, iMonth + 1, pDate + 4, pTime, pTime + 3,
             pTime + 6);
    for (int i = 0; i < 15; i++)
        if (aOut[i] == ' ') aOut[i] = '0';
    return true;
}

const char* SystemUtils::GetEngineBuildString()
{
    // Static, so the pointer returned stays valid after the call; each call writes the same text
    // again.
    static char aBuild[16];
    MakeEngineBuildString(__DATE__, __TIME__, aBuild);
    return aBuild;
}

const char* SystemUtils::GetDeviceName()
{
    if (!aDeviceName[0])
    {
        PDL_GetDeviceName(aDeviceName, kTextSize - 1);
        // Terminates the name whatever the platform wrote. If the buffer is still empty, the next
        // call asks again.
        aDeviceName[kTextSize - 1] = 0;
    }
    return aDeviceName;
}

void SystemUtils::SetDeviceName(const char* pName)
{
    // Null changes nothing. An empty name clears the cache, so the next GetDeviceName asks the
    // platform again.
    if (pName) CopyText(aDeviceName, pName);
}

const char* SystemUtils::GetDeviceModel()
{
    if (!aDeviceModel[0])
    {
        const char* pHardware = PDL_GetHardware();
        // Without a hardware text the buffer stays empty and the query is repeated next time.
        if (pHardware) CopyText(aDeviceModel, pHardware);
    }
    return aDeviceModel;
}

void SystemUtils::SetDeviceModel(const char* pModel)
{
    if (pModel) CopyText(aDeviceModel, pModel);
}

const char* SystemUtils::GetVersionString()
{
    if (!aSystemName[0]) CopyText(aSystemName, "Palm WebOS");
    return aSystemName;
}

void SystemUtils::SetVersionString(const char* pVersion)
{
    if (pVersion) CopyText(aSystemVersion, pVersion);
}

bool SystemUtils::GetVersion(uint32& iMajor, uint32& iMinor, uint32& iRevision)
{
    PDL_OSVersion oVersion;
    // On failure the three outputs keep the caller's values.
    if (PDL_GetOSVersion(&oVersion) != PDL_NOERROR) return false;
    iMajor = (uint32)oVersion.iMajor;
    iMinor = (uint32)oVersion.iMinor;
    iRevision = (uint32)oVersion.iRevision;
    return true;
}

const char* SystemUtils::GetDeviceUniqueIdentifier()
{
    if (aDeviceUniqueIdentifier[0]) return aDeviceUniqueIdentifier;
    // Without a platform identifier the buffer stays empty and the platform is
    // asked again: a digest of the marker alone would be one id for every
    // device that cannot answer.
    char aPlatform[64];
    memset(aPlatform, 0, sizeof(aPlatform));
    if (PDL_GetUniqueID(aPlatform, sizeof(aPlatform)) != PDL_NOERROR) return aDeviceUniqueIdentifier;
    // Ends the text inside the buffer before it is read as a string.
    aPlatform[sizeof(aPlatform) - 1] = 0;
    if (aPlatform[0]) StoreIdentifierOf(aPlatform);
    return aDeviceUniqueIdentifier;
}

void SystemUtils::SetDeviceUniqueIdentifier(const char* pPlatformIdentifier)
{
    // Null or empty input keeps the identifier already held. The argument is the raw platform
    // text, not a finished digest, as it is hashed here.
    if (pPlatformIdentifier && pPlatformIdentifier[0]) StoreIdentifierOf(pPlatformIdentifier);
}

//------------------------------------------------------------------------------
// User folders
//------------------------------------------------------------------------------
bool SystemUtils::GetCurrentUserHomeDirectory(String& oOut)
{
    CopyFolderFromEnvironment(aUserHomeDirectory, "HOME");
    return AnswerFolder(aUserHomeDirectory, oOut);
}

bool SystemUtils::GetCurrentUserTemporaryDirectory(String& oOut)
{
    CopyFolderFromEnvironment(aUserTemporaryDirectory, "TEMP");
    return AnswerFolder(aUserTemporaryDirectory, oOut);
}

//------------------------------------------------------------------------------
// Device controls
//------------------------------------------------------------------------------
void SystemUtils::SetUserInterfaceRotation(int32 iDegrees)
{
    switch (iDegrees)
    {
    case 0:
        PDL_SetOrientation(PDL_ORIENTATION_0);
        break;
    case 90:
        PDL_SetOrientation(PDL_ORIENTATION_90);
        break;
    case 180:
        PDL_SetOrientation(PDL_ORIENTATION_180);
        break;
    // A quarter turn back equals three quarters forward: -90 + 360 = 270. The argument 270 itself
    // falls to the default case.
    case -90:
        PDL_SetOrientation(PDL_ORIENTATION_270);
        break;
    default:
        break;
    }
}

void SystemUtils::SetWakeLock(bool bOn)
{
    // The sense is reversed: holding the screen on means switching its timeout off.
    PDL_ScreenTimeoutEnable(!bOn);
    bWakeLock = bOn;
}

//------------------------------------------------------------------------------
// Time
//------------------------------------------------------------------------------
SystemUtils::Clock SystemUtils::pTimestampClock = nullptr;

int64 SystemUtils::GetTimestamp()
{
    return pTimestampClock ? pTimestampClock() : (int64)time(nullptr);
}

bool SystemUtils::GetLocalTime(LocalTime& oOut)
{
    // Goes through GetTimestamp, so a clock given to SetClock also decides the calendar fields.
    return GetLocalTime(GetTimestamp(), oOut);
}

bool SystemUtils::GetLocalTime(int64 iTimestamp, LocalTime& oOut)
{
    time_t iTime = (time_t)iTimestamp;
    struct tm oTime;
    // A timestamp the C library cannot break down gives zero in each field instead of leftover
    // stack contents.
    if (!localtime_r(&iTime, &oTime)) memset(&oTime, 0, sizeof(oTime));
    oOut.iYear = (uint16)oTime.tm_year;
    // Months count from zero, so March is 2.
    oOut.iMonth = (uint16)oTime.tm_mon;
    oOut.iDayOfWeek = (uint16)oTime.tm_wday;
    oOut.iDay = (uint16)oTime.tm_mday;
    oOut.iHour = (uint16)oTime.tm_hour;
    oOut.iMinute = (uint16)oTime.tm_min;
    oOut.iSecond = (uint16)oTime.tm_sec;
    // The timestamp has whole seconds only.
    oOut.iMillisecond = 0;
    return true;
}

//------------------------------------------------------------------------------
// Language
//------------------------------------------------------------------------------
SystemUtils::Language SystemUtils::GetLanguage()
{
    if (eLanguage != kLanguageNone) return eLanguage;
    char aTag[64];
    // Zeroed so that a query that writes nothing leaves an empty tag. SetLanguage then keeps
    // kLanguageNone, and the next call asks again.
    memset(aTag, 0, sizeof(aTag));
    PDL_GetLanguage(aTag, sizeof(aTag));
    aTag[sizeof(aTag) - 1] = 0;
    SetLanguage(aTag);
    return eLanguage;
}

void SystemUtils::SetLanguage(const char* pTag)
{
    // Cleared first, so a null, empty or unknown tag ends as kLanguageNone instead of keeping the
    // former language.
    eLanguage = kLanguageNone;
    if (!pTag || !pTag[0]) return;
    char aTag[64];
    snprintf(aTag, sizeof(aTag), "%s", pTag);
    // The cast matters: tolower is undefined for negative char values other than EOF.
    for (char* p = aTag; *p; p++) *p = (char)tolower((unsigned char)*p);

    for (const auto& oEntry : aLanguagePrefixes)
    {
        // Only the prefix counts and the first match wins: "fr_FR" becomes "fr_fr" and matches
        // "fr".
        if (strncmp(aTag, oEntry.pPrefix, strlen(oEntry.pPrefix)) == 0)
        {
            eLanguage = oEntry.eLanguage;
            return;
        }
    }
    // "zh-Hant-TW" is "zh-hant-tw" by now and gives traditional Chinese; "zh_CN" has neither mark
    // and gives kLanguageChinese.
    if (strncmp(aTag, "zh", 2) == 0)
        eLanguage =
            strstr(aTag, "tw") || strstr(aTag, "hant") ? kLanguageChineseTraditional : kLanguageChinese;
}

} // namespace EngineCore
} // namespace Torvane
