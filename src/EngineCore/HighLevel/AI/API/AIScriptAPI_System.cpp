//------------------------------------------------------------------------------
// The system package: the device and the host as a script sees them.
//
// Index:
//   client and system     getClientType ... getDeviceUniqueIdentifier
//   graphics and screen   GPU strings and capabilities, display modes
//   folders and files     home, documents, pictures, directory listings
//   date and time         timestamp, local calendar fields
//   location and heading  the kernel's location service
//   host services         open URL, packs, clipboard, wake lock, storage
//
// The bindings keep no state.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/Kernel/LocationManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstdio>
#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

// Gives each binding the same C signature and an unmangled name: QEL_SYSTEM_BINDING(getOSType)
// defines QelX_AIScriptAPI_system_getOSType. The parameters are marked maybe_unused because many
// bindings read no argument or write no result. The int returned is the number of results: 0 where
// pOut is left alone, 2 where two values are set.
#define QEL_SYSTEM_BINDING(function)                                                                        \
    extern "C" int QelX_AIScriptAPI_system_##function([[maybe_unused]] int iArgumentCount,                 \
                                                       [[maybe_unused]] const QelX::AIVariable* pIn,        \
                                                       [[maybe_unused]] QelX::AIVariable* pOut)

namespace
{

// The kernel is used without a test, so it must exist before a script runs. The device itself may
// be null, and the callers check for that.
const GFXDevice* Device()
{
    return Kernel::GetInstance()->GetGFXDevice();
}

// May be null as well; the callers then answer as if the service were unsupported or switched off.
LocationManager* Location()
{
    return Kernel::GetInstance()->GetLocationManager();
}

// The folder is taken by value, so the separators are changed in a private copy. Scripts see
// forward slashes on every platform: "C:\Users\a" becomes "C:/Users/a".
int WriteFolder(QelX::AIVariable& o, String s)
{
    s.Replace('\\', '/');
    // A string that holds no text may have a null buffer; the script gets "" for it.
    return WriteString(o, s.GetBuffer() ? s.GetBuffer() : "");
}

// Appends the names to the table; true when one was appended.
bool AppendNames(AIVariableArray* pTable, const Array<String>& aNames)
{
    bool bAppended = false;
    // The table is tested in the loop condition, so a null table appends nothing and gives false,
    // as an empty list of names does.
    for (uint32 i = 0; pTable && i < aNames.GetCount(); i++)
    {
        AIVariable v;
        v.SetStringValue(aNames[i]);
        // A negative result from Add means the name was not taken. The loop still tries the rest,
        // and one success is enough for true. Entries already in the table stay, since nothing
        // clears it.
        if (pTable->Add(v) >= 0) bAppended = true;
    }
    return bAppended;
}

// A calendar field of the local time now; 0 when it cannot be read.
template <typename F>
int WriteLocalTime(QelX::AIVariable& o, F fField)
{
    SystemUtils::LocalTime t;
    // The field function runs only after the time was read, so t is never used unfilled. Each call
    // reads the clock anew: fields fetched by separate bindings may belong to different moments.
    return WriteNumber(o, SystemUtils::GetLocalTime(t) ? (float)fField(t) : 0.0f);
}

} // namespace

//------------------------------------------------------------------------------
// Client and operating system
//------------------------------------------------------------------------------
QEL_SYSTEM_BINDING(getClientType)
{
    const Kernel* pKernel = Kernel::GetInstance();
    // The editor is tested first, so it answers 2 whatever the client kind is. Outside the editor,
    // kind 1 gives 1 and all other kinds give 0.
    if (pKernel->GetMode() == Kernel::kModeEditor) return WriteNumber(pOut[0], 2.0f);
    return WriteNumber(pOut[0], pKernel->GetClientKind() == 1 ? 1.0f : 0.0f);
}

QEL_SYSTEM_BINDING(getOSType)
{
    // The enumeration's value goes out as a plain number, so renumbering it would change what
    // existing scripts compare against. The same holds for getOSLanguage.
    return WriteNumber(pOut[0], (float)SystemUtils::GetType());
}

QEL_SYSTEM_BINDING(getOSVersion)
{
    uint32 iMajor = 0, iMinor = 0, iRevision = 0;
    // A failed query may have filled some of the parts; clearing all three makes the answer 0, 0,
    // 0 and not a mixture.
    if (!SystemUtils::GetVersion(iMajor, iMinor, iRevision)) iMajor = iMinor = iRevision = 0;
    return WriteNumbers(pOut, (float)iMajor, (float)iMinor, (float)iRevision);
}

QEL_SYSTEM_BINDING(getOSVersionString)
{
    return WriteString(pOut[0], SystemUtils::GetVersionString());
}

QEL_SYSTEM_BINDING(getOSLanguage)
{
    return WriteNumber(pOut[0], (float)SystemUtils::GetLanguage());
}

QEL_SYSTEM_BINDING(getDeviceName)
{
    return WriteString(pOut[0], SystemUtils::GetDeviceName());
}

QEL_SYSTEM_BINDING(getDeviceModel)
{
    return WriteString(pOut[0], SystemUtils::GetDeviceModel());
}

QEL_SYSTEM_BINDING(getDeviceUniqueIdentifier)
{
    return WriteString(pOut[0], SystemUtils::GetDeviceUniqueIdentifier());
}

//------------------------------------------------------------------------------
// Graphics and screen
//------------------------------------------------------------------------------
QEL_SYSTEM_BINDING(getGPUModelDescription)
{
    const GFXDevice* p = Device();
    // The text is read only from an initialized device; before that, or without a device, the
    // script gets "".
    return WriteString(pOut[0], p && p->IsInitialized() ? p->aRenderer : "");
}

QEL_SYSTEM_BINDING(getGPUDriverDescription)
{
    const GFXDevice* p = Device();
    return WriteString(pOut[0], p && p->IsInitialized() ? p->aVersion : "");
}

namespace
{
// The device's capability flags by the letters the capability table uses.
struct CapabilityFlags
{
    bool a, b, c, d, e, f, g;
    bool bFramebufferObjects, bDepthTextures, bTextureNPOT;
};

// Copies the device's flags into a struct that has no default values, so a member added there must
// be assigned here too, or AnswerCapability would read an undefined value.
CapabilityFlags ReadCapabilityFlags(const GFXDevice& o)
{
    CapabilityFlags c;
    c.a = o.bFixedFunction;
    c.b = o.bVertexPrograms;
    c.c = o.bFragmentPrograms;
    c.d = o.bHardwareRendering;
    c.e = o.bTextureDepth24;
    c.f = o.bTextureRectangle;
    c.g = o.bVendorIsImagination;
    c.bFramebufferObjects = o.bFramebufferObjects;
    c.bDepthTextures = o.bDepthTextures;
    c.bTextureNPOT = o.bTextureNPOT;
    return c;
}

bool AnswerCapability(const CapabilityFlags& c, uint32 iCapability)
{
    // A screen's size is seldom a power of two (1920 by 1080 is not), so either rectangle textures
    // or non-power-of-two textures are needed to hold one.
    const bool bScreenSizedTextures = c.f || c.bTextureNPOT;
    switch (iCapability)
    {
    case 0:
        return c.a;
    case 1:
        return c.b;
    case 2:
        return c.c;
    case 5:
        return c.bFramebufferObjects;
    case 9:
        return c.d;
    case 7:
    case 11:
    case 13:
        // The strictest group: all that the group below needs, plus depth textures and 24-bit
        // depth, and not on an Imagination GPU. A device with framebuffer objects, fragment
        // programs and non-power-of-two textures but no depth textures answers false for 7 and
        // true for 3.
        return c.bFramebufferObjects && c.c && c.bDepthTextures && c.e && bScreenSizedTextures && !c.g;
    case 3:
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
    case 15:
        return c.bFramebufferObjects && c.c && bScreenSizedTextures;
    // Number 14 and everything from 16 up land here, so an unknown capability reads as absent.
    default:
        return false;
    }
}
} // namespace

QEL_SYSTEM_BINDING(getGPUCapability)
{
    const GFXDevice* p = Device();
    // The test of p must stay in front, since the right side dereferences it to copy the flags.
    return WriteBoolean(pOut[0], p && AnswerCapability(ReadCapabilityFlags(*p), ReadIndex(pIn[0])));
}

QEL_SYSTEM_BINDING(getSupportedScreenResolutionCount)
{
    Array<GFXDevice::DisplayMode> aModes;
    // The modes are detected on each call and not cached. The call is static, so the count is
    // available without a device.
    GFXDevice::DetectValidDisplayModes(aModes);
    return WriteNumber(pOut[0], (float)aModes.GetCount());
}

QEL_SYSTEM_BINDING(getSupportedScreenResolutionAt)
{
    Array<GFXDevice::DisplayMode> aModes;
    GFXDevice::DetectValidDisplayModes(aModes);
    const uint32 i = ReadIndex(pIn[0]);
    // Indices count from 0, so with 3 modes the last valid one is 2. Past the end both results are
    // nil, which keeps the result count at 2.
    if (i >= aModes.GetCount()) return WriteNilResults(pOut, 2);
    pOut[0].SetNumberValue((float)aModes[i].iWidth);
    pOut[1].SetNumberValue((float)aModes[i].iHeight);
    return 2;
}

QEL_SYSTEM_BINDING(getCurrentScreenResolution)
{
    GFXDevice::DisplayMode oMode;
    // Failure gives two nils and not zeros, so a script can tell an unknown screen from a size.
    if (!GFXDevice::DetectCurrentDisplayMode(oMode)) return WriteNilResults(pOut, 2);
    pOut[0].SetNumberValue((float)oMode.iWidth);
    pOut[1].SetNumberValue((float)oMode.iHeight);
    return 2;
}

//------------------------------------------------------------------------------
// Folders and files
//------------------------------------------------------------------------------
QEL_SYSTEM_BINDING(getHomeDirectory)
{
    String s;
    // The string starts empty, so a lookup that leaves it untouched ends as "" in WriteFolder.
    SystemUtils::GetCurrentUserHomeDirectory(s);
    return WriteFolder(pOut[0], s);
}

QEL_SYSTEM_BINDING(getDocumentsDirectory)
{
    String s;
    SystemUtils::GetCurrentUserDocumentsDirectory(s);
    return WriteFolder(pOut[0], s);
}

QEL_SYSTEM_BINDING(getPicturesDirectory)
{
    String s;
    SystemUtils::GetCurrentUserPicturesDirectory(s);
    return WriteFolder(pOut[0], s);
}

QEL_SYSTEM_BINDING(findDirectories)
{
    // The cast relies on the handle kind asked for here: only a table handle may resolve to a
    // non-null pointer.
    AIVariableArray* pTable = static_cast<AIVariableArray*>(ResolveHandle(pIn[0], AIStack::kHandleTable));
    if (!pTable) return WriteBoolean(pOut[0], false);
    String sPath(ReadString(pIn[1]));
    FileUtils::ConvertToValidFileName(sPath);
    Array<String> aNames;
    FileUtils::FindDirectories(sPath, aNames);
    // True means at least one name was appended. A folder without subfolders therefore gives
    // false, as an invalid table does.
    return WriteBoolean(pOut[0], AppendNames(pTable, aNames));
}

QEL_SYSTEM_BINDING(findFiles)
{
    AIVariableArray* pTable = static_cast<AIVariableArray*>(ResolveHandle(pIn[0], AIStack::kHandleTable));
    if (!pTable) return WriteBoolean(pOut[0], false);
    // The filter names entries of the folder given; a filter with a folder
    // part of its own would list another folder ("../../etc/*").
    const char* pFilter = ReadString(pIn[2]);
    // strchr needs a real string, so a filter that has no text is made "" before the separator
    // test.
    if (!pFilter) pFilter = "";
    if (strchr(pFilter, '/') || strchr(pFilter, '\\')) return WriteBoolean(pOut[0], false);
    String sPath(ReadString(pIn[1]));
    sPath += "/";
    sPath += pFilter;
    FileUtils::ConvertToValidFileName(sPath);
    Array<String> aNames;
    FileUtils::FindFiles(sPath, aNames);
    return WriteBoolean(pOut[0], AppendNames(pTable, aNames));
}

//------------------------------------------------------------------------------
// Date and time
//------------------------------------------------------------------------------
QEL_SYSTEM_BINDING(getUnixTimestampString)
{
    char aText[32];
    // The timestamp is given as text because script numbers are written as floats, which can't
    // hold today's seconds exactly: 1700000001 would round to 1700000000. A 64-bit long needs at
    // most 21 bytes with sign and terminator, so 32 are enough.
    snprintf(aText, sizeof(aText), "%ld", (long)SystemUtils::GetTimestamp());
    return WriteString(pOut[0], aText);
}

QEL_SYSTEM_BINDING(getTimeOfDay)
{
    return WriteLocalTime(pOut[0], [](const SystemUtils::LocalTime& t) {
        // Seconds since local midnight: 13:05:09 gives 46800 + 300 + 9 = 47109. The largest usual
        // value, 86399, is still exact as a float.
        return (uint32)t.iHour * 3600u + (uint32)t.iMinute * 60u + (uint32)t.iSecond;
    });
}

QEL_SYSTEM_BINDING(getDayOfWeek)
{
    return WriteLocalTime(pOut[0], [](const SystemUtils::LocalTime& t) { return (uint32)t.iDayOfWeek; });
}

QEL_SYSTEM_BINDING(getDayOfMonth)
{
    return WriteLocalTime(pOut[0], [](const SystemUtils::LocalTime& t) { return (uint32)t.iDay; });
}

QEL_SYSTEM_BINDING(getMonth)
{
    return WriteLocalTime(pOut[0], [](const SystemUtils::LocalTime& t) { return (uint32)t.iMonth; });
}

QEL_SYSTEM_BINDING(getYear)
{
    // The stored year counts from 1900, so 125 gives 2025. When the time can't be read the offset
    // is not added either, and the answer is 0, not 1900.
    return WriteLocalTime(pOut[0], [](const SystemUtils::LocalTime& t) { return (uint32)t.iYear + 1900u; });
}

//------------------------------------------------------------------------------
// Location and heading
//------------------------------------------------------------------------------
QEL_SYSTEM_BINDING(areLocationUpdatesSupported)
{
    const LocationManager* p = Location();
    return WriteBoolean(pOut[0], p && p->IsLocationSupported());
}

QEL_SYSTEM_BINDING(areLocationUpdatesEnabled)
{
    const LocationManager* p = Location();
    return WriteBoolean(pOut[0], p && p->IsLocationEnabled());
}

QEL_SYSTEM_BINDING(enableLocationUpdates)
{
    LocationManager* p = Location();
    if (p) p->EnableLocation(ReadBoolean(pIn[0]));
    // Answers the state read back after the request, not the value asked for, so a script that
    // passed true should still look at the result.
    return WriteBoolean(pOut[0], p && p->IsLocationEnabled());
}

QEL_SYSTEM_BINDING(getLastKnownLocation)
{
    const LocationManager* p = Location();
    // While updates are off the answer is three zeros, which are also valid coordinates. A script
    // tells the two apart with areLocationUpdatesEnabled.
    if (!p || !p->IsLocationEnabled()) return WriteNumbers(pOut, 0.0f, 0.0f, 0.0f);
    return WriteNumbers(pOut, p->GetLatitude(), p->GetLongitude(), p->GetAltitude());
}

QEL_SYSTEM_BINDING(areHeadingUpdatesSupported)
{
    const LocationManager* p = Location();
    return WriteBoolean(pOut[0], p && p->IsHeadingSupported());
}

QEL_SYSTEM_BINDING(areHeadingUpdatesEnabled)
{
    const LocationManager* p = Location();
    return WriteBoolean(pOut[0], p && p->IsHeadingEnabled());
}

QEL_SYSTEM_BINDING(enableHeadingUpdates)
{
    LocationManager* p = Location();
    if (p) p->EnableHeading(ReadBoolean(pIn[0]));
    // As with location, the answer is the service's state after the request, and false without a
    // service.
    return WriteBoolean(pOut[0], p && p->IsHeadingEnabled());
}

QEL_SYSTEM_BINDING(getLastKnownHeading)
{
    const LocationManager* p = Location();
    // 0 is a valid heading, north, so -1 marks that no heading is available.
    return WriteNumber(pOut[0], p && p->IsHeadingEnabled() ? p->GetHeading() : -1.0f);
}

QEL_SYSTEM_BINDING(getLastKnownTrueHeading)
{
    const LocationManager* p = Location();
    // Depends on the same heading switch as getLastKnownHeading; the location switch is not
    // consulted here.
    return WriteNumber(pOut[0], p && p->IsHeadingEnabled() ? p->GetTrueHeading() : -1.0f);
}

//------------------------------------------------------------------------------
// Host services
//------------------------------------------------------------------------------
QEL_SYSTEM_BINDING(openURL)
{
    // Which addresses may reach a program is the host's open-URL callback's
    // rule: the launcher's takes web addresses only.
    Kernel::GetInstance()->OpenURL(String(ReadString(pIn[0])), String(ReadString(pIn[1])));
    // The script gets no result, so it can't learn here whether the host accepted the address.
    return 0;
}

QEL_SYSTEM_BINDING(launch)
{
    // Unlike openURL, the kernel's answer is passed back to the script as a boolean.
    return WriteBoolean(pOut[0],
                        Kernel::GetInstance()->Launch(String(ReadString(pIn[0])), String(ReadString(pIn[1]))));
}

QEL_SYSTEM_BINDING(install)
{
    Kernel::GetInstance()->Install(String(ReadString(pIn[0])));
    // Nothing is reported here; a script follows up with getInstallationStatus or isInstalled.
    return 0;
}

QEL_SYSTEM_BINDING(getInstallationStatus)
{
    return WriteNumber(pOut[0], Kernel::GetInstance()->GetInstallationStatus(String(ReadString(pIn[0]))));
}

QEL_SYSTEM_BINDING(isInstalled)
{
    return WriteBoolean(pOut[0], Kernel::GetInstance()->IsInstalled(String(ReadString(pIn[0]))));
}

QEL_SYSTEM_BINDING(setClipboardText)
{
    SystemUtils::SetClipboardText(String(ReadString(pIn[0])));
    return 0;
}

QEL_SYSTEM_BINDING(getClipboardText)
{
    String s;
    SystemUtils::GetClipboardText(s);
    // A clipboard that yields no text may leave the buffer null, and the script then gets "".
    return WriteString(pOut[0], s.GetBuffer() ? s.GetBuffer() : "");
}

QEL_SYSTEM_BINDING(setWakeLock)
{
    SystemUtils::SetWakeLock(ReadBoolean(pIn[0]));
    return 0;
}

QEL_SYSTEM_BINDING(openPersistentStorageManager)
{
    // Both arguments are optional, and HasArgument counts them from 1 while pIn counts from 0. An
    // argument left out makes no call, so this binding leaves that setting as it was.
    if (HasArgument(iArgumentCount, 1)) FileUtils::SetPersistentPoolUserID(ReadIndex(pIn[0]));
    if (HasArgument(iArgumentCount, 2)) FileUtils::SetPersistentPoolNuiSkeletonTrackingID(ReadIndex(pIn[1]));
    // The start comes last so that the IDs given above are already set when the manager opens. The
    // result is whether it started.
    return WriteBoolean(pOut[0], FileUtils::StartPersistentPoolManager());
}

QEL_SYSTEM_BINDING(hasPersistentStorageManager)
{
    return WriteBoolean(pOut[0], FileUtils::HasPersistentPoolManager());
}
