//------------------------------------------------------------------------------
// Game native plug-ins: the plug-in table, registration of the statically
// linked plug-ins and of those the game file names, their manifests, and the
// engine events they hear.
//
// A named plug-in lives in "<plug-in directory><name>/": its "Manifest.xml"
// and, under "Contents/Palm/", the library the manifest names for this
// platform. No manifest entry designates this platform, and no library is
// ever opened here: code from a pack's plug-in folder would run unchecked.
// A named plug-in therefore never registers; its manifest is still read, and
// refused with the reason.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXPlugin.h"
#include "EngineCore/HighLevel/Game/StaticallyLinkedPlugins.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
const int32 kLog = Log::kCategoryLoadSave;

const char* const kManifestFileName = "Manifest.xml";
const char* const kContentsFolder = "Contents";

bool IsEngineEvent(uint32 iEvent)
{
    switch (iEvent)
    {
    case Game::kPluginEventRun:
    case Game::kPluginEventStop:
    case Game::kPluginEventPause:
    case Game::kPluginEventResume:
    case Game::kPluginEventFrameBegin:
    case Game::kPluginEventFrameEnd:
    case Game::kPluginEventRenderBegin:
    case Game::kPluginEventRenderEnd:
        return true;
    default:
        return false;
    }
}
} // namespace

//------------------------------------------------------------------------------
// Registration
//------------------------------------------------------------------------------
bool Game::RegisterAllNativePlugins()
{
    const uint32 iStaticCount = GetStaticallyLinkedPluginCount();
    Log::MessageF(kLog, "Found %d statically linked native plugin", (int)iStaticCount);
    bool bResult = true;
    for (uint32 i = 0; i < iStaticCount; i++)
    {
        if (!RegisterStaticallyLinkedNativePluginAt(i)) bResult = false;
    }
    for (uint32 i = 0; i < aNativePluginReferences.GetCount(); i++)
    {
        if (!RegisterNativePlugin(aNativePluginReferences[i])) bResult = false;
    }
    return bResult;
}

void Game::PreparePlugin(QelX::Plugin* pPlugin, const String& sContentsDirectory)
{
    pPlugin->SetContentsDirectory(sContentsDirectory.GetBuffer());
    const uint32 iVersion = pPlugin->GetSDKVersion();
    if (iVersion > QelX::Plugin::kSDKVersionJavaVM) pPlugin->SetJavaVM(SystemUtils::GetJavaVM());
    if (iVersion > QelX::Plugin::kSDKVersionDevices)
    {
        Kernel* pKernel = Kernel::GetInstance();
        pPlugin->SetDirect3DDevice(pKernel->GetGFXDevice() ? pKernel->GetGFXDevice()->GetDirect3DDevice()
                                                           : nullptr);
        // This platform's sound device has no XAudio2 object to share.
        pPlugin->SetXAudio2(nullptr);
    }
}

bool Game::RegisterStaticallyLinkedNativePluginAt(uint32 iIndex)
{
    const char* pName = GetStaticallyLinkedPluginNameAt(iIndex);
    QelX::Plugin* pPlugin = GetStaticallyLinkedPluginAt(iIndex);
    if (!pName)
    {
        Log::MessageF(kLog, "Failed to register statically linked native plugin %d : no identifier found.",
                      (int)iIndex);
        return false;
    }
    if (!pPlugin)
    {
        Log::MessageF(kLog, "Failed to register statically linked native plugin %d (%s) : no instance found.",
                      (int)iIndex, pName);
        return false;
    }
    if (pPlugin->GetSDKVersion() > QelX::Plugin::kSDKVersionCurrent)
        Log::WarningF(kLog,
                      "Statically linked native plugin file %d (%s) has been compiled with a more recent SDK "
                      "version",
                      (int)iIndex, pName);

    PreparePlugin(pPlugin, sPluginDirectory + pName + "/" + kContentsFolder);

    bool bRegistered = pAIStack && pAIStack->RegisterNativePlugin(pPlugin);
    if (bRegistered)
    {
        const String sName(pName);
        PluginInfo* pInfo = nullptr;
        // A name already in the table keeps its entry; this one is not added.
        bRegistered = !oPlugins.Contains(sName) && QEL_ALLOC(pInfo, true, 0) && pInfo;
        if (bRegistered)
        {
            pInfo->pPlugin = pPlugin;
            pInfo->sName = sName;
            bRegistered = oPlugins.Add(sName, pInfo);
            if (!bRegistered) Memory::Free(pInfo);
        }
    }
    if (!bRegistered)
    {
        Log::MessageF(kLog, "Could not register statically linked native plugin %d (%s)", (int)iIndex, pName);
        return false;
    }
    Log::MessageF(kLog, "Registered statically linked native plugin %d (%s)", (int)iIndex, pName);
    return true;
}

bool Game::RegisterNativePlugin(const String& sName)
{
    if (oPlugins.Contains(sName)) return true;
    PluginInfo* pInfo = nullptr;
    if (!QEL_ALLOC(pInfo, true, 0) || !pInfo) return false;
    if (!oPlugins.Add(sName, pInfo))
    {
        Memory::Free(pInfo);
        return false;
    }

    const String sFolder = sPluginDirectory + sName;
    const String sContents = sFolder + "/" + kContentsFolder;
    const String sManifest = sFolder + "/" + kManifestFileName;
    String sPluginName, sLibraryFile;
    if (!ParseAndValidateNativePluginManifest(sManifest, sPluginName, sLibraryFile))
    {
        RemovePluginEntry(sName);
        return false;
    }

    // Only reached by a manifest that names a library for this platform,
    // which none does. Its library is not opened: this platform loads no
    // code from a plug-in folder.
    const String sLibrary = sContents + "/" + "Palm" + "/" + sLibraryFile;
    Log::WarningF(kLog, "Could not open native plugin file : %s", sLibrary.GetBuffer());
    RemovePluginEntry(sName);
    return false;
}

bool Game::ParseAndValidateNativePluginManifest(const String& sPath, String& sPluginName,
                                                String& sLibraryFile)
{
    XMLObject oManifest;
    if (!oManifest.CreateFromFile(sPath.GetBuffer()))
    {
        Log::WarningF(kLog, "Could not open or parse native plugin manifest file : %s", sPath.GetBuffer());
        return false;
    }
    const XMLNode* pRoot = oManifest.RootElement();
    const XMLNode* pPlugin =
        pRoot && pRoot->GetName() == "manifest" ? pRoot->FirstChildElement("plugin") : nullptr;
    const char* pName = pPlugin ? pPlugin->Attribute("name") : nullptr;
    const XMLNode* pFiles = pPlugin ? pPlugin->FirstChildElement("files") : nullptr;
    if (!pName || !pFiles)
    {
        Log::WarningF(kLog, "Malformed native plugin manifest file : %s", sPath.GetBuffer());
        return false;
    }
    sPluginName = pName;

    // No platform type designates this one: each entry is looked at and
    // none is taken.
    for (const XMLNode* p = pFiles->FirstChildElement("platform"); p; p = p->NextSiblingElement("platform"))
        (void)p->Attribute("type");
    sLibraryFile.Empty();
    Log::WarningF(kLog, "No native library file found for this platform in native plugin manifest file : %s",
                  sPath.GetBuffer());
    return false;
}

void Game::RemovePluginEntry(const String& sName)
{
    uint32 iIndex;
    if (!oPlugins.SearchIndex(sName, iIndex)) return;
    PluginInfo* pInfo = oPlugins.GetAt(iIndex);
    oPlugins.RemoveAt(iIndex);
    if (pInfo) Memory::Free(pInfo);
}

void Game::UnregisterAllNativePlugins()
{
    if (iPluginsForcedLoaded) return;
    if (pAIStack) pAIStack->UnregisterAllNativePlugins();
    for (uint32 i = 0; i < oPlugins.GetCount(); i++)
    {
        PluginInfo* pInfo = oPlugins.GetAt(i);
        if (!pInfo) continue;
        // Its library was never opened: freeing the entry closes nothing.
        Log::MessageF(kLog, "Unregistered native plugin file : %s", pInfo->sName.GetBuffer());
        Memory::Free(pInfo);
    }
    oPlugins.RemoveAll();
}

bool Game::ForceAllNativePluginsToBeLoaded(bool bForce)
{
    if ((iPluginsForcedLoaded != 0) == bForce) return iPluginsForcedLoaded != 0;
    if (bForce)
        iPluginsForcedLoaded = RegisterAllNativePlugins() ? 1 : 0;
    else
    {
        iPluginsForcedLoaded = 0;
        if (!bRunning && !bPaused) UnregisterAllNativePlugins();
    }
    return iPluginsForcedLoaded != 0;
}

//------------------------------------------------------------------------------
// Events
//------------------------------------------------------------------------------
void Game::SendPluginEvent(uint32 iEvent)
{
    if (!IsEngineEvent(iEvent)) return;
    for (uint32 i = 0; i < oPlugins.GetCount(); i++)
    {
        const PluginInfo* pInfo = oPlugins.GetAt(i);
        QelX::Plugin* pPlugin = pInfo ? pInfo->pPlugin : nullptr;
        if (pPlugin && pPlugin->GetSDKVersion() > QelX::Plugin::kSDKVersionDevices)
            pPlugin->OnEngineEvent(iEvent, 0, nullptr);
    }
}

} // namespace EngineCore
} // namespace Torvane
