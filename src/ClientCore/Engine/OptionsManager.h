//------------------------------------------------------------------------------
// Every setting of the client, with its four groups: graphics (window and
// full-screen geometry, render, anti-aliasing, shadow, post-render-effect and
// reflection levels, clear colour, display modes), sound, tools (the log
// file) and cache; plus the game options the host keeps for the next game.
//
// The settings are read from and written to QelClient.cfg through Config.
// Setters store what they are given; reading the file is where values are
// checked.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstdio>

namespace Torvane
{
namespace EngineCore
{
class Kernel;
}

namespace ClientCore
{

using EngineCore::Array;
using EngineCore::int16;
using EngineCore::int32;
using EngineCore::String;
using EngineCore::uint16;
using EngineCore::uint32;
using EngineCore::uint8;

class GraphicOptions
{
public:
    // Render levels.
    static const int32 kRenderSoftware = 0;
    static const int32 kRenderFailsafe = 1;
    static const int32 kRenderFull = 2;

    int16 iPosX = 0;
    int16 iPosY = 0;
    uint16 iWidth = 0;
    uint16 iHeight = 0;
    // 0 stands for the current display mode's size.
    uint16 iFullWidth = 0;
    uint16 iFullHeight = 0;
    // Codes 0 to 3.
    int32 iViewportRotation = 0;
    bool bFullScreen = false;
    bool bFullScreenAllowed = true;
    bool bForceFailsafe = false;
    bool bForceSoftRender = false;
    int32 eRender = kRenderFull;
    // Levels chosen by the user, from the configuration.
    int32 eAA = 0;
    int32 eShadow = 0;
    int32 ePostRE = 0;
    int32 eReflection = 0;
    // Levels asked by the application, set by the host.
    int16 iAppAA = 1;
    int32 iAppShadow = 0;
    int32 iAppPostRE = 0;
    int32 iAppReflection = 0;
    // Red in the most significant byte, alpha in the least.
    uint32 iClearColor = 0x000000FF;
    Array<EngineCore::GFXDevice::DisplayMode> aDisplayModes;
    EngineCore::GFXDevice::DisplayMode oCurrentMode = {0, 0};
};

class SoundOptions
{
public:
    // Percent.
    int32 iMusicLevel = 100;
    int32 iSoundLevel = 100;
};

class ToolsOptions
{
public:
    ToolsOptions() {}
    ~ToolsOptions() { CloseLog(); }

    // Only with the log shown and a path: (re)opens the file, truncating it,
    // and makes it the log's output, even when it could not be opened.
    void OpenLog(const String& sPath);
    void CloseLog();

    String sLogPath;
    bool bShowLog = false;
    FILE* pLogFile = nullptr;

private:
    ToolsOptions(const ToolsOptions&) = delete;
    ToolsOptions& operator=(const ToolsOptions&) = delete;
};

class CacheOptions
{
public:
    bool bEmptyCacheOnQuit = false;
    uint16 iCacheSizeInMB = 100;
    uint16 iDownloadChannel = 1;
};

class OptionsManager
{
public:
    OptionsManager();
    // Saves into the last named file, when that file already holds entries.
    ~OptionsManager();

    // Reads the configuration, opens the log, fills the kernel's
    // localization with the client's texts and detects the display modes;
    // the result of detecting the current mode.
    bool Init(EngineCore::Kernel* pKernel);

    // Stores the name and, when it is not empty, reads that file at once.
    void SetSpecifigConfig(const String& sFileName);
    // A named file, or a file with entries, sets every configured value, an
    // absent key giving its default. The flag is not used.
    void LoadRegistryState(const String& sFileName, bool bFlag = false);
    // With force, or into a file that already holds entries, writes the
    // eleven keys (existing keys keep their place).
    void SaveRegistryState(const String& sFileName, bool bForce);
    void OpenLog() { oToolsOptions.OpenLog(oToolsOptions.sLogPath); }
    void CloseLog() { oToolsOptions.CloseLog(); }

    //--------------------------------------------------------------------------
    // Derived values
    //--------------------------------------------------------------------------
    uint16 GetFullWidth() const;
    uint16 GetFullHeight() const;
    bool GetFullScreenState() const
    {
        return oGraphicOptions.bFullScreenAllowed && oGraphicOptions.bFullScreen;
    }
    int32 GetRenderLevel() const;
    int32 GetAppAALevel() const;
    int32 GetAppShadowLevel() const;
    int32 GetAppPostRELevel() const;
    int32 GetAppReflectLevel() const;
    uint32 GetClearColor() const { return oGraphicOptions.iClearColor; }
    // Sets the three colour bytes; alpha stays.
    void SetClearColor(uint8 iRed, uint8 iGreen, uint8 iBlue);

    //--------------------------------------------------------------------------
    // Plain fields
    //--------------------------------------------------------------------------
    int16 GetPosX() const { return oGraphicOptions.iPosX; }
    int16 GetPosY() const { return oGraphicOptions.iPosY; }
    uint16 GetWidth() const { return oGraphicOptions.iWidth; }
    uint16 GetHeight() const { return oGraphicOptions.iHeight; }
    int32 GetViewportRotation() const { return oGraphicOptions.iViewportRotation; }
    bool GetFullScreenAllow() const { return oGraphicOptions.bFullScreenAllowed; }
    bool GetFailsafe() const { return oGraphicOptions.bForceFailsafe; }
    bool GetForceSoftRender() const { return oGraphicOptions.bForceSoftRender; }
    int32 GetAALevel() const { return oGraphicOptions.eAA; }
    int32 GetShadowLevel() const { return oGraphicOptions.eShadow; }
    int32 GetPostRELevel() const { return oGraphicOptions.ePostRE; }
    int32 GetReflectLevel() const { return oGraphicOptions.eReflection; }
    int32 GetMusicLevel() const { return oSoundOptions.iMusicLevel; }
    int32 GetSoundLevel() const { return oSoundOptions.iSoundLevel; }
    const String& GetConfigFileName() const { return sConfigFileName; }
    const String& GetLogPath() const { return oToolsOptions.sLogPath; }
    bool GetShowLog() const { return oToolsOptions.bShowLog; }
    bool GetEmptyCacheOnQuit() const { return oCacheOptions.bEmptyCacheOnQuit; }
    uint16 GetCacheSizeInMB() const { return oCacheOptions.iCacheSizeInMB; }
    uint16 GetDownloadChannel() const { return oCacheOptions.iDownloadChannel; }
    const Array<EngineCore::GFXDevice::DisplayMode>& GetDisplayModes() const
    {
        return oGraphicOptions.aDisplayModes;
    }
    EngineCore::Kernel* GetCoreKernel() const { return pKernel; }

    void SetPosX(int16 i) { oGraphicOptions.iPosX = i; }
    void SetPosY(int16 i) { oGraphicOptions.iPosY = i; }
    void SetWidth(uint16 i) { oGraphicOptions.iWidth = i; }
    void SetHeight(uint16 i) { oGraphicOptions.iHeight = i; }
    void SetFullWidth(uint16 i) { oGraphicOptions.iFullWidth = i; }
    void SetFullHeight(uint16 i) { oGraphicOptions.iFullHeight = i; }
    void SetViewportRotation(int32 i) { oGraphicOptions.iViewportRotation = i; }
    void SetAllowFullScreen(bool b) { oGraphicOptions.bFullScreenAllowed = b; }
    void SetForceFailsafe(bool b) { oGraphicOptions.bForceFailsafe = b; }
    void SetForceSoftRender(bool b) { oGraphicOptions.bForceSoftRender = b; }
    void SetRenderLevel(int32 i) { oGraphicOptions.eRender = i; }
    void SetAALevel(int32 i) { oGraphicOptions.eAA = i; }
    void SetShadowLevel(int32 i) { oGraphicOptions.eShadow = i; }
    void SetPostRELevel(int32 i) { oGraphicOptions.ePostRE = i; }
    void SetReflectLevel(int32 i) { oGraphicOptions.eReflection = i; }
    void SetAppAALevel(int16 i) { oGraphicOptions.iAppAA = i; }
    void SetAppShadowLevel(int32 i) { oGraphicOptions.iAppShadow = i; }
    void SetAppPostRELevel(int32 i) { oGraphicOptions.iAppPostRE = i; }
    void SetAppReflectLevel(int32 i) { oGraphicOptions.iAppReflection = i; }
    void SetMusicLevel(int32 i) { oSoundOptions.iMusicLevel = i; }
    void SetSoundLevel(int32 i) { oSoundOptions.iSoundLevel = i; }
    void SetShowLog(bool b) { oToolsOptions.bShowLog = b; }
    void SetEmptyCacheOnQuit(bool b) { oCacheOptions.bEmptyCacheOnQuit = b; }
    void SetCacheSizeInMB(uint16 i) { oCacheOptions.iCacheSizeInMB = i; }
    void SetDownloadChannel(uint16 i) { oCacheOptions.iDownloadChannel = i; }
    void SetLogPath(const String& s) { oToolsOptions.sLogPath = s; }
    // Stores the request, and in the running game's option 0 without
    // applying it: the caller switches the device itself.
    void SetFullScreenState(bool b);

    //--------------------------------------------------------------------------
    // Game options kept for the next game, in ascending option order
    //--------------------------------------------------------------------------
    void SetGameOption(uint32 iOption, uint32 iValue);
    bool GetGameOption(uint32 iOption, uint32& iValue) const;
    uint32 GetGameOptionCount() const { return oGameOptions.GetCount(); }
    uint32 GetGameOptionKeyAt(uint32 i) const { return oGameOptions.GetKeyAt(i); }
    uint32 GetGameOptionValueAt(uint32 i) const { return oGameOptions.GetAt(i); }

private:
    OptionsManager(const OptionsManager&) = delete;
    OptionsManager& operator=(const OptionsManager&) = delete;

    EngineCore::Kernel* pKernel;
    GraphicOptions oGraphicOptions;
    SoundOptions oSoundOptions;
    ToolsOptions oToolsOptions;
    CacheOptions oCacheOptions;
    String sConfigFileName;
    EngineCore::IntegerHashTable<uint32> oGameOptions;
};

} // namespace ClientCore
} // namespace Torvane
