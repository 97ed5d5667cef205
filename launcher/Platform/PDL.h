//------------------------------------------------------------------------------
// Device services: our stand-in for the tablet's platform library (PDL_*).
//
// The calls keep the device library's names and the contracts the engine
// relies on: a result of PDL_NOERROR (0) is success, anything else an error;
// texts are written zero-terminated into the caller's buffer and never past
// the size it gives. What the tablet knew is taken from this machine:
//
//   data folder  $QEL_DATA_DIR when set and not empty (tests point it at a
//                scratch folder), else $XDG_DATA_HOME/<application id>/ when
//                XDG_DATA_HOME is an absolute path, else
//                ~/.local/share/<application id>/; made (mode 0700) when missing
//   device name  uname's node name; hardware: uname's machine
//   OS version   uname's release read as major.minor.revision
//   unique id    /etc/machine-id (else /var/lib/dbus/machine-id), as written
//   language     the first set of LC_ALL, LC_MESSAGES, LANG without its
//                encoding or modifier ("fr_FR.UTF-8" gives "fr_FR"); the C and
//                POSIX locales give an empty tag (no preference)
//   browser      xdg-open, looked up on PATH, started detached with the
//                address as its only argument (see PDL_LaunchBrowser)
//
// Orientation, screen time-out and the music flag are only remembered; location
// tracking can be switched on but never has a fix. Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include <cstdint>

typedef int PDL_Err;

enum
{
    PDL_NOERROR = 0,
    PDL_EINVALIDINPUT = 1, // a null or malformed argument
    PDL_EBUFFERSIZE = 2,   // the answer does not fit the caller's buffer
    PDL_ESYSTEM = 3,       // the machine could not answer (errno-level failure)
    PDL_ENOTFOUND = 4,     // the program or file the call needs is missing
    PDL_ELOCATION = 5,     // location tracking is not available
    PDL_ENOFIX = 6,        // tracking runs but there is no position yet
};

// The application's id names its data folder.
#define PDL_APPLICATION_ID "com.torvane.qel"

// Orientation codes of PDL_SetOrientation: where the top of the interface is.
enum
{
    PDL_ORIENTATION_0 = 0,
    PDL_ORIENTATION_270 = 1,
    PDL_ORIENTATION_180 = 2,
    PDL_ORIENTATION_90 = 3,
};

// The record PDL_GetOSVersion fills: 268 bytes, three numbers then a name.
struct PDL_OSVersion
{
    int32_t iMajor;
    int32_t iMinor;
    int32_t iRevision;
    char aName[256];
};

// A position fix; angles in degrees, altitude in metres, heading clockwise
// from north (-1 when unknown).
struct PDL_Location
{
    double fLatitude;
    double fLongitude;
    double fAltitude;
    double fHeading;
};

//------------------------------------------------------------------------------
// Start-up and shut-down
//------------------------------------------------------------------------------
PDL_Err PDL_Init(unsigned int iFlags);
// Stops location tracking.
PDL_Err PDL_Quit();

//------------------------------------------------------------------------------
// Files and browser
//------------------------------------------------------------------------------
// The data folder followed by pFileName (empty: the folder itself, ending with
// '/'). A name that is absolute or has a ".." part is refused: files stay in
// the folder. iBufferSize counts the terminator.
PDL_Err PDL_GetDataFilePath(const char* pFileName, char* pBuffer, int iBufferSize);

// Opens the address with xdg-open: fork and exec with the argument vector
// {"xdg-open", address}; no shell sees the address. The opener runs in its
// own session with default signal handling, an empty signal mask, stdin on
// /dev/null and no descriptor of this process beyond stdout and stderr; it is
// started through an intermediate child that exits at once, so nothing is left
// to reap and the call does not wait for the browser. Refused: a null or empty
// address, and one beginning with '-' (xdg-open would read it as an option).
// PDL_ENOTFOUND when xdg-open is not on PATH (empty PATH entries, meaning the
// working directory, are not searched) or cannot be executed.
PDL_Err PDL_LaunchBrowser(const char* pAddress);

//------------------------------------------------------------------------------
// Device facts
//------------------------------------------------------------------------------
// Texts longer than the buffer are cut.
PDL_Err PDL_GetDeviceName(char* pBuffer, int iBufferSize);
// A static text that stays valid; null when the machine cannot answer.
const char* PDL_GetHardware();
PDL_Err PDL_GetOSVersion(PDL_OSVersion* pVersion);
// The whole id or PDL_EBUFFERSIZE: a cut id would be another id.
PDL_Err PDL_GetUniqueID(char* pBuffer, int iBufferSize);
PDL_Err PDL_GetLanguage(char* pBuffer, int iBufferSize);

//------------------------------------------------------------------------------
// Device controls (remembered only)
//------------------------------------------------------------------------------
// One of the PDL_ORIENTATION_ codes; others are refused.
PDL_Err PDL_SetOrientation(int iOrientation);
// true lets the screen dim and turn off after the idle time; false holds it on.
PDL_Err PDL_ScreenTimeoutEnable(bool bEnable);
PDL_Err PDL_NotifyMusicPlaying(bool bPlaying);

//------------------------------------------------------------------------------
// Location
//------------------------------------------------------------------------------
// PDL_ELOCATION when the device's location service is off (see below).
PDL_Err PDL_EnableLocationTracking(bool bEnable);
// PDL_ENOFIX while tracking has no fix (always, unless a test supplied one),
// PDL_ELOCATION when tracking is off; the record is written only on success.
PDL_Err PDL_GetLocation(PDL_Location* pLocation);

//------------------------------------------------------------------------------
// Stand-in state: what the device would show or decide. Tests read and set it;
// the engine never calls these.
//------------------------------------------------------------------------------
int PDLStandIn_GetOrientation();
bool PDLStandIn_IsScreenTimeoutEnabled();
bool PDLStandIn_IsMusicPlaying();
bool PDLStandIn_IsLocationTracking();
// Every PDL_EnableLocationTracking call counts, refused ones too.
unsigned PDLStandIn_GetLocationTrackingCallCount();
// The user's location setting; on by default. Switching it off stops tracking.
void PDLStandIn_SetLocationServiceEnabled(bool bEnabled);
// The fix PDL_GetLocation answers while tracking; null: no fix again.
void PDLStandIn_SetLocationFix(const PDL_Location* pFix);
