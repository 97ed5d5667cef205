//------------------------------------------------------------------------------
// The device's last known position and compass heading, for the game's scripts.
//
// Location and heading share the platform's one tracking switch: it runs while
// either kind of update is on. An embedding host may supply the values and
// switches instead through the External entry points.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class LocationManager
{
public:
    // A host's switch for one kind of update: (enable, user data) -> success.
    typedef bool (*EnableCallback)(bool bEnable, void* pUserData);

    LocationManager();
    ~LocationManager();

    void Init();
    // Both answer whether that kind of update is on afterwards.
    bool EnableLocation(bool bEnable);
    bool EnableHeading(bool bEnable);
    // Once per kernel frame: takes the platform's fix while updates are on.
    void Update();
    void Shutdown();

    void ExternalSetEnableLocationCallback(EnableCallback pCallback, void* pUserData);
    void ExternalSetEnableHeadingCallback(EnableCallback pCallback, void* pUserData);
    void ExternalUpdateLocation(float fLatitude, float fLongitude, float fAltitude);
    void ExternalUpdateHeading(float fHeading, float fTrueHeading);
    void ExternalSetLocationSupported(bool bSupported) { bLocationSupported = bSupported; }
    void ExternalSetHeadingSupported(bool bSupported) { bHeadingSupported = bSupported; }

    float GetLatitude() const { return fLatitude; }
    float GetLongitude() const { return fLongitude; }
    float GetAltitude() const { return fAltitude; }
    float GetHeading() const { return fHeading; }
    float GetTrueHeading() const { return fTrueHeading; }
    bool IsLocationSupported() const { return bLocationSupported; }
    bool IsHeadingSupported() const { return bHeadingSupported; }
    bool IsLocationEnabled() const { return bLocationEnabled; }
    bool IsHeadingEnabled() const { return bHeadingEnabled; }

private:
    // Switches one kind; the other kind's flag says whether tracking runs.
    static bool Enable(bool bEnable, bool& bThis, bool bOther);

    float fLatitude;
    float fLongitude;
    float fAltitude;
    float fHeading;
    float fTrueHeading;
    bool bLocationSupported;
    bool bHeadingSupported;
    bool bLocationEnabled;
    bool bHeadingEnabled;
    EnableCallback pEnableLocationCallback;
    void* pEnableLocationUserData;
    EnableCallback pEnableHeadingCallback;
    void* pEnableHeadingUserData;
};

} // namespace EngineCore
} // namespace Torvane
