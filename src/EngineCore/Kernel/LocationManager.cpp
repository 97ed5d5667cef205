//------------------------------------------------------------------------------
// Location service over the platform's location tracking.
//------------------------------------------------------------------------------
#include "EngineCore/Kernel/LocationManager.h"

#include "Platform/PDL.h"

namespace Torvane
{
namespace EngineCore
{

// Both headings hold -1 until a first value arrives through Update or ExternalUpdateHeading.
LocationManager::LocationManager()
    : fLatitude(0.0f), fLongitude(0.0f), fAltitude(0.0f), fHeading(-1.0f), fTrueHeading(-1.0f),
      bLocationSupported(false), bHeadingSupported(false), bLocationEnabled(false), bHeadingEnabled(false),
      pEnableLocationCallback(nullptr), pEnableLocationUserData(nullptr), pEnableHeadingCallback(nullptr),
      pEnableHeadingUserData(nullptr)
{
    Init();
}

LocationManager::~LocationManager()
{
    Shutdown();
}

void LocationManager::Init()
{
    bLocationSupported = true;
    bHeadingSupported = true;
}

// Location and heading share one platform tracker: the first kind switched on starts it, and it
// stops when neither is left. With location on, enabling heading only sets its flag; disabling
// location then leaves tracking running for heading. The result is the new state of this kind, so
// disabling returns false.
bool LocationManager::Enable(bool bEnable, bool& bThis, bool bOther)
{
    if (bEnable)
    {
        if (bThis) return true;
        // With the other kind on, tracking already runs.
        if (bOther || PDL_EnableLocationTracking(true) == PDL_NOERROR) bThis = true;
        return bThis;
    }
    if (!bOther) PDL_EnableLocationTracking(false);
    bThis = false;
    return false;
}

bool LocationManager::EnableLocation(bool bEnable)
{
    return Enable(bEnable, bLocationEnabled, bHeadingEnabled);
}

bool LocationManager::EnableHeading(bool bEnable)
{
    return Enable(bEnable, bHeadingEnabled, bLocationEnabled);
}

// A failed read keeps the previous fix. A good one refreshes all five values, even when only one
// kind is enabled.
void LocationManager::Update()
{
    if (!bLocationEnabled && !bHeadingEnabled) return;
    PDL_Location oFix;
    if (PDL_GetLocation(&oFix) != PDL_NOERROR) return;
    fLatitude = (float)oFix.fLatitude;
    fLongitude = (float)oFix.fLongitude;
    fAltitude = (float)oFix.fAltitude;
    // The platform has one heading; it serves as the true heading too.
    fHeading = (float)oFix.fHeading;
    fTrueHeading = (float)oFix.fHeading;
}

// Both flags are cleared, so a second call, such as the destructor's after an explicit shutdown,
// does not reach the platform again.
void LocationManager::Shutdown()
{
    if (bLocationEnabled || bHeadingEnabled) PDL_EnableLocationTracking(false);
    bLocationEnabled = false;
    bHeadingEnabled = false;
}

void LocationManager::ExternalSetEnableLocationCallback(EnableCallback pCallback, void* pUserData)
{
    pEnableLocationCallback = pCallback;
    pEnableLocationUserData = pUserData;
}

void LocationManager::ExternalSetEnableHeadingCallback(EnableCallback pCallback, void* pUserData)
{
    pEnableHeadingCallback = pCallback;
    pEnableHeadingUserData = pUserData;
}

// These values stay until the next successful Update, which writes over them while either kind is
// enabled.
void LocationManager::ExternalUpdateLocation(float fNewLatitude, float fNewLongitude, float fNewAltitude)
{
    fLatitude = fNewLatitude;
    fLongitude = fNewLongitude;
    fAltitude = fNewAltitude;
}

void LocationManager::ExternalUpdateHeading(float fNewHeading, float fNewTrueHeading)
{
    fHeading = fNewHeading;
    fTrueHeading = fNewTrueHeading;
}

} // namespace EngineCore
} // namespace Torvane
