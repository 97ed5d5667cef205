//------------------------------------------------------------------------------
// Options manager: the configuration file's keys, the log file, the built-in
// texts and the display modes.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/OptionsManager.h"

#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::GFXDevice;
using EngineCore::Log;

namespace
{
// A level outside 0 to iMax gives iDefault, not the nearest end: an AALevel of 7 with a maximum of
// 3 becomes 0, and a RenderLevel of 7 becomes 2.
int32 LevelOrDefault(int32 iValue, int32 iMax, int32 iDefault)
{
    return iValue >= 0 && iValue <= iMax ? iValue : iDefault;
}

// A negative level counts by its size; above 100 is 100.
int32 Percentage(int32 iValue)
{
    // Widened to 64 bits before the sign changes, because negating the smallest int32 would
    // overflow: -2147483648 becomes 2147483648, which is then held at 100, while -30 becomes 30.
    const int64_t iSize = iValue < 0 ? -(int64_t)iValue : iValue;
    return iSize > 100 ? 100 : (int32)iSize;
}

int32 ReadInt(const Config& oConfig, const char* pKey, int32 iDefault)
{
    // The default goes in first, so a key for which GetIntValue stores nothing keeps it.
    int32 iValue = iDefault;
    oConfig.GetIntValue(pKey, iValue);
    return iValue;
}
} // namespace

//------------------------------------------------------------------------------
// Tools options
//------------------------------------------------------------------------------
void ToolsOptions::OpenLog(const String& sPath)
{
    // This return comes before CloseLog, so a call with the log hidden or without a path leaves an
    // already open file in use.
    if (!bShowLog || sPath.IsEmpty()) return;
    CloseLog();
    pLogFile = fopen(sPath.GetBuffer(), "w");
    Log::SetOutputFile(pLogFile);
}

void ToolsOptions::CloseLog()
{
    if (!pLogFile) return;
    // The log lets go of the file before fclose, so no message can be written to a closed file.
    Log::SetOutputFile(nullptr);
    fclose(pLogFile);
    // Null makes a further call do nothing, such as the one from the ToolsOptions destructor after
    // an explicit CloseLog.
    pLogFile = nullptr;
}

//------------------------------------------------------------------------------
// Options manager
//------------------------------------------------------------------------------
OptionsManager::OptionsManager() : pKernel(nullptr) {}

OptionsManager::~OptionsManager()
{
    // The members still hold their values in the destructor body, so the getters used for saving
    // work here. Without force, a run that never named a file writes nothing.
    SaveRegistryState(sConfigFileName, false);
}

bool OptionsManager::Init(EngineCore::Kernel* pTheKernel)
{
    // Comes before OpenLog, because the ShowLog value read here decides whether the log file is
    // opened.
    LoadRegistryState(String());
    pKernel = pTheKernel;
    OpenLog();

    // Without a kernel or a table only the texts are skipped; the display modes are still
    // detected.
    if (EngineCore::Localization* pLocalization = pKernel ? pKernel->GetLocalization() : nullptr)
    {
        // Language 0 stands while the rows are added, each row naming its own language.
        // FindLanguage is asked only once the rows are in the table.
        LocalizationOptions::SetLocalization(pLocalization, 0);
        LocalizationOptions::BuildLocalization();
        LocalizationOptions::SetLocalization(pLocalization, pLocalization->FindLanguage());
    }

    GFXDevice::DetectValidDisplayModes(oGraphicOptions.aDisplayModes);
    // The mode stored here is what GetFullWidth and GetFullHeight fall back on; until then that
    // fallback is 0 by 0.
    return GFXDevice::DetectCurrentDisplayMode(oGraphicOptions.oCurrentMode);
}

void OptionsManager::SetFullScreenState(bool b)
{
    oGraphicOptions.bFullScreen = b;
    EngineCore::GameFactory* pFactory = pKernel ? pKernel->GetGameFactory() : nullptr;
    // The request is already stored above, so it is kept even when no kernel, factory or game
    // exists yet.
    if (EngineCore::Game* pGame = pFactory ? pFactory->GetGameAt(0) : nullptr) pGame->SetOption(0, b ? 1 : 0, false);
}

void OptionsManager::SetSpecifigConfig(const String& sFileName)
{
    // An empty name is stored too: it reads nothing, and the destructor then has no file to save
    // into.
    sConfigFileName = sFileName;
    if (!sFileName.IsEmpty()) LoadRegistryState(sFileName);
}

void OptionsManager::LoadRegistryState(const String& sFileName, bool)
{
    const Config oConfig(true, sFileName.IsEmpty() ? sConfigFileName : sFileName);
    // Only a load from the stored name stops when there are no entries, leaving the current values
    // alone. A file named by the caller goes on even then and resets each value below to its
    // default.
    if (oConfig.GetEntryCount() < 1 && sFileName.IsEmpty()) return;

    SetFullWidth((uint16)ReadInt(oConfig, "ResWidth", 0));
    SetFullHeight((uint16)ReadInt(oConfig, "ResHeight", 0));
    SetRenderLevel(LevelOrDefault(ReadInt(oConfig, "RenderLevel", 2), 2, 2));
    SetAALevel(LevelOrDefault(ReadInt(oConfig, "AALevel", 0), 3, 0));
    SetPostRELevel(LevelOrDefault(ReadInt(oConfig, "PostRELevel", 0), 1, 0));
    SetShadowLevel(LevelOrDefault(ReadInt(oConfig, "ShadowLevel", 0), 1, 0));
    SetReflectLevel(LevelOrDefault(ReadInt(oConfig, "ReflectLevel", 0), 1, 0));
    SetSoundLevel(Percentage(ReadInt(oConfig, "SoundLevel", 100)));
    SetMusicLevel(Percentage(ReadInt(oConfig, "MusicLevel", 100)));
    // Any positive ShowLog turns the log on, and so does an absent key, while EmptyCacheOnQuit
    // must be exactly 1.
    SetShowLog(ReadInt(oConfig, "ShowLog", 1) > 0);
    SetEmptyCacheOnQuit(ReadInt(oConfig, "EmptyCacheOnQuit", 0) == 1);
}

void OptionsManager::SaveRegistryState(const String& sFileName, bool bForce)
{
    const String& sName = sFileName.IsEmpty() ? sConfigFileName : sFileName;
    if (!bForce && sName.IsEmpty()) return;
    Config oConfig(true, sName);
    // Counted before the keys are set below, so the number is that of the existing file and not of
    // what this call adds.
    if (!bForce && oConfig.GetEntryCount() < 1) return;

    // The size and render level written are the derived ones: a width stored as 0 is saved as the
    // current mode's width, for example 1920, and the next load then reads 1920 as a configured
    // width.
    oConfig.SetIntValue("ResWidth", GetFullWidth());
    oConfig.SetIntValue("ResHeight", GetFullHeight());
    oConfig.SetIntValue("RenderLevel", GetRenderLevel());
    oConfig.SetIntValue("AALevel", GetAALevel());
    oConfig.SetIntValue("ShadowLevel", GetShadowLevel());
    oConfig.SetIntValue("PostRELevel", GetPostRELevel());
    oConfig.SetIntValue("ReflectLevel", GetReflectLevel());
    oConfig.SetIntValue("MusicLevel", GetMusicLevel());
    oConfig.SetIntValue("SoundLevel", GetSoundLevel());
    oConfig.SetIntValue("EmptyCacheOnQuit", GetEmptyCacheOnQuit() ? 1 : 0);
    oConfig.SetIntValue("CacheSize", GetCacheSizeInMB());
    oConfig.Save();
}

//------------------------------------------------------------------------------
// Derived values
//------------------------------------------------------------------------------
uint16 OptionsManager::GetFullWidth() const
{
    return oGraphicOptions.iFullWidth ? oGraphicOptions.iFullWidth : oGraphicOptions.oCurrentMode.iWidth;
}

uint16 OptionsManager::GetFullHeight() const
{
    return oGraphicOptions.iFullHeight ? oGraphicOptions.iFullHeight : oGraphicOptions.oCurrentMode.iHeight;
}

int32 OptionsManager::GetRenderLevel() const
{
    // Software rendering wins over failsafe, and failsafe only lowers the level: 2 becomes 1,
    // while 0 stays 0.
    if (oGraphicOptions.bForceSoftRender) return GraphicOptions::kRenderSoftware;
    if (oGraphicOptions.bForceFailsafe && oGraphicOptions.eRender > GraphicOptions::kRenderFailsafe)
        return GraphicOptions::kRenderFailsafe;
    return oGraphicOptions.eRender;
}

int32 OptionsManager::GetAppAALevel() const
{
    // An application level of -1 overrides the user's choice as well, so this test must come
    // before the one below. The message is logged on each such call.
    if (oGraphicOptions.iAppAA == -1)
    {
        Log::Message(Log::kCategoryNone,
                     "Antialias disabled to enable Post Render Effects based on Zbuffer.");
        return 1;
    }
    // The user's level wins unless it is 0, which leaves the choice to the application: user 0 and
    // application 2 give 2, user 3 and application 2 give 3. The three getters below follow the
    // same rule.
    return oGraphicOptions.eAA != 0 ? oGraphicOptions.eAA : oGraphicOptions.iAppAA;
}

int32 OptionsManager::GetAppShadowLevel() const
{
    return oGraphicOptions.eShadow != 0 ? oGraphicOptions.eShadow : oGraphicOptions.iAppShadow;
}

int32 OptionsManager::GetAppPostRELevel() const
{
    return oGraphicOptions.ePostRE != 0 ? oGraphicOptions.ePostRE : oGraphicOptions.iAppPostRE;
}

int32 OptionsManager::GetAppReflectLevel() const
{
    return oGraphicOptions.eReflection != 0 ? oGraphicOptions.eReflection : oGraphicOptions.iAppReflection;
}

void OptionsManager::SetClearColor(uint8 iRed, uint8 iGreen, uint8 iBlue)
{
    // Red 0x12, green 0x34 and blue 0x56 over an alpha of 0xFF give 0x123456FF. The casts keep a
    // red of 128 or more from being shifted into the sign bit of an int.
    oGraphicOptions.iClearColor = ((uint32)iRed << 24) | ((uint32)iGreen << 16) | ((uint32)iBlue << 8) |
                                  (oGraphicOptions.iClearColor & 0xFF);
}

//------------------------------------------------------------------------------
// Game options
//------------------------------------------------------------------------------
void OptionsManager::SetGameOption(uint32 iOption, uint32 iValue)
{
    // Add runs only when Set answers false, so setting an option again replaces its value instead
    // of adding a second entry.
    if (!oGameOptions.Set(iOption, iValue)) oGameOptions.Add(iOption, iValue);
}

bool OptionsManager::GetGameOption(uint32 iOption, uint32& iValue) const
{
    const uint32* p = oGameOptions.Get(iOption);
    // iValue is left untouched when the option was not set, so the caller must test the result
    // before using it.
    if (!p) return false;
    iValue = *p;
    return true;
}

} // namespace ClientCore
} // namespace Torvane
