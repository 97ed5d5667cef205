//------------------------------------------------------------------------------
// The kernel's host services: cache files, packs, pages and the network
// through the host's callbacks, the pack-name stack, the last AI error and
// the debugger and editor hooks.
//------------------------------------------------------------------------------
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kCacheNotAvailable = "Cache system not available...";
const char* const kPackInstallNotAvailable = "Pack install system not available...";
const char* const kOpenURLNotAvailable = "OpenURL system not available...";
const char* const kNetworkNotAvailable = "Networking system not available...";

// "name.ext": at least five characters, a "." fourth from the end.
bool IsValidCacheFileName(const String& sName)
{
    // The length test comes first because n - 4 is unsigned and would wrap for shorter names.
    // "a.tga" has n = 5 and a '.' at index 1, so it passes; ".tga" is too short, and "a.jpeg" has
    // a 'j' where the dot must stand.
    const char* p = sName.GetBuffer();
    const size_t n = strlen(p);
    return n >= 5 && p[n - 4] == '.';
}

// The last three characters, lower-cased.
String LowerExtension(const String& sName)
{
    // The name must hold at least three characters, or the start pointer falls before the buffer.
    // Callers here run this only on a name that IsValidCacheFileName has accepted. Lower-casing
    // lets "Hall.SCN" match the lower-case comparisons that follow.
    String s(sName.GetBuffer() + sName.GetCharCount() - 3);
    s.ToLower();
    return s;
}

// Each host service is a slot: a function and the user data handed back to it as the last
// argument. F is deduced from the slot alone, since decltype takes no part in deduction, so a
// plain nullptr can be passed as the function. That empties the slot, and the methods below then
// take their path for a missing service.
template <typename F>
void SetSlot(F& oSlot, decltype(oSlot.pFunction) pFunction, void* pUserData)
{
    oSlot.pFunction = pFunction;
    oSlot.pUserData = pUserData;
}
} // namespace

//------------------------------------------------------------------------------
// Installing callbacks
//------------------------------------------------------------------------------
void Kernel::SetCacheAddFileCallback(CacheAddFileCallback p, void* pUser)
{
    // Install uses this slot too, so one host function receives both cache files and packs; a pack
    // arrives with an empty file name.
    SetSlot(oCacheAddFile, p, pUser);
}
// GetInstallationStatus and IsInstalled ask through this slot as well, with the pack name as
// given. A result of 1.0 or more counts as complete in IsInstalled and in CancelCacheFileReceive.
void Kernel::SetCacheGetFileStatusCallback(CacheFileStatusCallback p, void* pUser)
{
    SetSlot(oCacheGetFileStatus, p, pUser);
}
void Kernel::SetCachePauseFileReceiveCallback(CacheFileCallback p, void* pUser)
{
    SetSlot(oCachePauseFileReceive, p, pUser);
}
void Kernel::SetCacheResumeFileReceiveCallback(CacheFileCallback p, void* pUser)
{
    SetSlot(oCacheResumeFileReceive, p, pUser);
}
void Kernel::SetCacheGetFileSendStatusCallback(CacheFileStatusCallback p, void* pUser)
{
    SetSlot(oCacheGetFileSendStatus, p, pUser);
}
void Kernel::SetCacheCreateFileCallback(CacheCreateFileCallback p, void* pUser)
{
    SetSlot(oCacheCreateFile, p, pUser);
}
void Kernel::SetCacheDeleteFileCallback(CacheDeleteFileCallback p, void* pUser)
{
    SetSlot(oCacheDeleteFile, p, pUser);
}
void Kernel::SetCacheSendFileCallback(CacheSendFileCallback p, void* pUser)
{
    SetSlot(oCacheSendFile, p, pUser);
}
void Kernel::SetCacheClearCallback(CacheClearCallback p, void* pUser)
{
    SetSlot(oCacheClear, p, pUser);
}
void Kernel::SetPackLaunchCallback(PackLaunchCallback p, void* pUser)
{
    SetSlot(oPackLaunch, p, pUser);
}
void Kernel::SetOpenURLCallback(OpenURLCallback p, void* pUser)
{
    SetSlot(oOpenURL, p, pUser);
}
void Kernel::SetNetworkCreateHostCallback(NetworkPortCallback p, void* pUser)
{
    SetSlot(oNetworkCreateHost, p, pUser);
}
void Kernel::SetNetworkSearchLANServerCallback(NetworkPortCallback p, void* pUser)
{
    SetSlot(oNetworkSearchLANServer, p, pUser);
}
void Kernel::SetNetworkAuthenticateCallback(NetworkAuthenticateCallback p, void* pUser)
{
    SetSlot(oNetworkAuthenticate, p, pUser);
}
void Kernel::SetNetworkDisconnectCallback(NetworkDisconnectCallback p, void* pUser)
{
    SetSlot(oNetworkDisconnect, p, pUser);
}

// Both functions share one user data pointer, so they are installed together; a null in either
// place turns off that hook alone.
void Kernel::SetDebugAIScriptCallback(DebugAIScriptCallback pDebug, BreakAIScriptCallback pBreak, void* pUser)
{
    pDebugAIScript = pDebug;
    pBreakAIScript = pBreak;
    pDebugAIScriptUserData = pUser;
}

void Kernel::SetRefreshEditorUICallback(RefreshEditorUICallback p)
{
    pRefreshEditorUI = p;
}
void Kernel::SetSetEditorProgressCallback(SetEditorProgressCallback p)
{
    pSetEditorProgress = p;
}

//------------------------------------------------------------------------------
// Cache files
//------------------------------------------------------------------------------
String Kernel::NormalizeCacheFileName(const String& sName) const
{
    // The result is the path the host is given, chosen by extension while the name keeps its own
    // case: "Hall.SCN" becomes the scene directory followed by "Hall.SCN". An empty result means
    // the name was refused, and callers test for that before they call the host.
    if (!IsValidCacheFileName(sName))
    {
        Log::WarningF(Log::kCategoryDebug,
                      "Cache : invalid file name ( '%s' ) : format must be 'filename.ext'",
                      sName.GetBuffer());
        return String();
    }
    const String sExtension = LowerExtension(sName);
    if (sExtension == "zpk") return sName;
    // Without a scene factory the directory part is empty and the bare name is returned, which
    // still counts as a valid result.
    if (sExtension == "scn") return (pSceneFactory ? pSceneFactory->GetDirectory() : String()) + sName;
    if (sExtension == "mdo")
        return (pObjectModelFactory ? pObjectModelFactory->GetDirectory() : String()) + sName;
    // Other extensions go to the directory of their resource type, below the resource directory.
    // An extension without a type, or a kernel without a resource factory, leaves the name as it
    // came.
    const Resource::Type eType = ResourceFactory::GetResourceTypeFromExtension(sExtension);
    if (eType != Resource::kTypeNone && pResourceFactory)
        return pResourceFactory->GetResourceDirectory() + pResourceFactory->GetDirectory(eType) + sName;
    return sName;
}

// Without a callback the request is dropped with no warning, unlike the status, pause and resume
// calls.
void Kernel::AddCacheFile(const String& sName, const String& sURL, const String& sPostData, bool bStream)
{
    if (!oCacheAddFile.pFunction) return;
    const String sNormalized = NormalizeCacheFileName(sName);
    if (sNormalized.IsEmpty()) return;
    // Streaming is passed on for movies only: bStream = true with a texture name still reaches the
    // host as false. The extension is read from sName, which the check above has already accepted.
    const bool bMovie =
        ResourceFactory::GetResourceTypeFromExtension(LowerExtension(sName)) == Resource::kTypeMovie;
    oCacheAddFile.pFunction(sNormalized, sURL, sPostData, bStream && bMovie, oCacheAddFile.pUserData);
}

// Gives -1 when no callback is installed or the name is invalid; otherwise the host's own value is
// returned.
float Kernel::GetCacheFileStatus(const String& sName)
{
    if (!oCacheGetFileStatus.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kCacheNotAvailable);
        return -1.0f;
    }
    const String sNormalized = NormalizeCacheFileName(sName);
    if (sNormalized.IsEmpty()) return -1.0f;
    return oCacheGetFileStatus.pFunction(sNormalized, oCacheGetFileStatus.pUserData);
}

float Kernel::GetCacheFileSendStatus(const String& sName)
{
    if (!oCacheGetFileSendStatus.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kCacheNotAvailable);
        return -1.0f;
    }
    const String sNormalized = NormalizeCacheFileName(sName);
    if (sNormalized.IsEmpty()) return -1.0f;
    return oCacheGetFileSendStatus.pFunction(sNormalized, oCacheGetFileSendStatus.pUserData);
}

void Kernel::PauseCacheFileReceive(const String& sName)
{
    if (!oCachePauseFileReceive.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kCacheNotAvailable);
        return;
    }
    const String sNormalized = NormalizeCacheFileName(sName);
    if (!sNormalized.IsEmpty())
        oCachePauseFileReceive.pFunction(sNormalized, oCachePauseFileReceive.pUserData);
}

void Kernel::ResumeCacheFileReceive(const String& sName)
{
    if (!oCacheResumeFileReceive.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kCacheNotAvailable);
        return;
    }
    const String sNormalized = NormalizeCacheFileName(sName);
    if (!sNormalized.IsEmpty())
        oCacheResumeFileReceive.pFunction(sNormalized, oCacheResumeFileReceive.pUserData);
}

void Kernel::CancelCacheFileReceive(const String& sName)
{
    if (GetCacheFileStatus(sName) < 1.0f) DeleteCacheFile(sName);
}

// False covers a missing callback, an invalid name and a false from the host alike; of the first
// two, only the invalid name logs a warning. DeleteCacheFile and SendCacheFile follow the same
// pattern.
bool Kernel::CreateCacheFile(const String& sName, const Buffer& oContent)
{
    if (!oCacheCreateFile.pFunction) return false;
    const String sNormalized = NormalizeCacheFileName(sName);
    if (sNormalized.IsEmpty()) return false;
    return oCacheCreateFile.pFunction(sNormalized, oContent, oCacheCreateFile.pUserData);
}

bool Kernel::DeleteCacheFile(const String& sName)
{
    if (!oCacheDeleteFile.pFunction) return false;
    const String sNormalized = NormalizeCacheFileName(sName);
    if (sNormalized.IsEmpty()) return false;
    return oCacheDeleteFile.pFunction(sNormalized, oCacheDeleteFile.pUserData);
}

bool Kernel::SendCacheFile(const String& sName, const String& sURL)
{
    if (!oCacheSendFile.pFunction) return false;
    const String sNormalized = NormalizeCacheFileName(sName);
    if (sNormalized.IsEmpty()) return false;
    return oCacheSendFile.pFunction(sNormalized, sURL, oCacheSendFile.pUserData);
}

void Kernel::ClearCache()
{
    if (oCacheClear.pFunction) oCacheClear.pFunction(oCacheClear.pUserData);
}

// fValue is written only on success; on false it keeps what the caller put there. Width and height
// are read from image headers, size from the file itself, and other properties answer false.
bool Kernel::GetCacheFileProperty(const String& sName, uint32 iProperty, float& fValue)
{
    // Only an invalid name normalises to nothing; the warning comes with it.
    const String sNormalized = NormalizeCacheFileName(sName);
    if (sNormalized.IsEmpty()) return false;
    const String sExtension = LowerExtension(sName);
    if (iProperty == kFilePropertyImageWidth || iProperty == kFilePropertyImageHeight)
    {
        // Image properties look for the plain name in the texture directory of the work path. The
        // normalised name has only served as the validity check here; the size request below opens
        // it.
        const String sPath = sWorkPath + "Resources/" + "Textures/" + sName;
        uint32 iWidth = 0, iHeight = 0, iBytesPerPixel = 0;
        bool bRead = false;
        if (sExtension == "tga")
            bRead = ImageUtils::ReadHeaderInfosTGA(sPath.GetBuffer(), iWidth, iHeight, iBytesPerPixel);
        else if (sExtension == "jpg")
            bRead = ImageUtils::ReadHeaderInfosJPG(sPath.GetBuffer(), iWidth, iHeight);
        else if (sExtension == "dds")
            bRead = ImageUtils::ReadHeaderInfosDDS(sPath.GetBuffer(), iWidth, iHeight, iBytesPerPixel);
        else if (sExtension == "ddz")
            bRead = ImageUtils::ReadHeaderInfosDDZ(sPath.GetBuffer(), iWidth, iHeight);
        // Also taken when the extension is none of the four above, such as "png", because bRead
        // then stays false.
        if (!bRead) return false;
        fValue = (float)(iProperty == kFilePropertyImageWidth ? iWidth : iHeight);
        return true;
    }
    if (iProperty == kFilePropertySize)
    {
        File oFile;
        if (!oFile.OpenForLoad(sNormalized.GetBuffer(), true)) return false;
        // A float holds whole numbers exactly up to 16777216, so the size of a larger file may be
        // rounded: 16777217 bytes reads as 16777216.
        fValue = (float)oFile.GetSize();
        oFile.Close();
        return true;
    }
    return false;
}

//------------------------------------------------------------------------------
// Packs and pages
//------------------------------------------------------------------------------
void Kernel::Install(const String& sPackURL)
{
    if (!oCacheAddFile.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kPackInstallNotAvailable);
        return;
    }
    // The name is left empty, so only the URL identifies the pack. NormalizeCacheFileName is
    // bypassed, since it would refuse an empty name, and streaming is off.
    oCacheAddFile.pFunction(String(), sPackURL, String(), false, oCacheAddFile.pUserData);
}

// The pack name goes to the host unchanged. A missing callback answers 0 here, not the -1 of
// GetCacheFileStatus.
float Kernel::GetInstallationStatus(const String& sPack)
{
    if (!oCacheGetFileStatus.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kPackInstallNotAvailable);
        return 0.0f;
    }
    return oCacheGetFileStatus.pFunction(sPack, oCacheGetFileStatus.pUserData);
}

// Asks the host directly instead of calling GetInstallationStatus; a status of 0.99 is not yet
// installed, 1.0 is.
bool Kernel::IsInstalled(const String& sPack)
{
    if (!oCacheGetFileStatus.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kPackInstallNotAvailable);
        return false;
    }
    return oCacheGetFileStatus.pFunction(sPack, oCacheGetFileStatus.pUserData) >= 1.0f;
}

bool Kernel::Launch(const String& sPack, const String& sArguments)
{
    if (!oPackLaunch.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kPackInstallNotAvailable);
        return false;
    }
    return oPackLaunch.pFunction(sPack, sArguments, oPackLaunch.pUserData);
}

void Kernel::OpenURL(const String& sURL, const String& sTarget)
{
    if (!oOpenURL.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kOpenURLNotAvailable);
        return;
    }
    oOpenURL.pFunction(sURL, sTarget, oOpenURL.pUserData);
}

//------------------------------------------------------------------------------
// Network
//------------------------------------------------------------------------------
void Kernel::NetworkCreateHost(uint16 iPort)
{
    if (!oNetworkCreateHost.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kNetworkNotAvailable);
        return;
    }
    // Set before the host is called, so that a status the callback writes during the call is not
    // overwritten afterwards. The record is optional; the request goes out without it too.
    if (pNetworkInfos) pNetworkInfos->iStatus = 1;
    oNetworkCreateHost.pFunction(iPort, oNetworkCreateHost.pUserData);
}

void Kernel::NetworkSearchLANServer(uint16 iPort)
{
    // The search needs its owner: a callback without one cannot answer.
    if (!oNetworkSearchLANServer.pFunction || !oNetworkSearchLANServer.pUserData)
    {
        Log::Warning(Log::kCategoryNone, kNetworkNotAvailable);
        return;
    }
    // pNetworkInfos->iStatus is left alone here, unlike in the other three network requests.
    oNetworkSearchLANServer.pFunction(iPort, oNetworkSearchLANServer.pUserData);
}

void Kernel::NetworkAuthenticate(const String& s1, const String& s2, const String& s3)
{
    if (!oNetworkAuthenticate.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kNetworkNotAvailable);
        return;
    }
    if (pNetworkInfos) pNetworkInfos->iStatus = 1;
    oNetworkAuthenticate.pFunction(s1, s2, s3, oNetworkAuthenticate.pUserData);
}

void Kernel::NetworkDisconnect()
{
    if (!oNetworkDisconnect.pFunction)
    {
        Log::Warning(Log::kCategoryNone, kNetworkNotAvailable);
        return;
    }
    if (pNetworkInfos) pNetworkInfos->iStatus = 0;
    oNetworkDisconnect.pFunction(oNetworkDisconnect.pUserData);
}

//------------------------------------------------------------------------------
// Pack names
//------------------------------------------------------------------------------
void Kernel::PushPackName(const String& sName)
{
    // Pushes and pops must pair. GetPackName answers the innermost name: with "A" and then "B"
    // pushed it gives "B", and after one pop "A" again.
    aPackNames.Add(sName);
}

void Kernel::PopPackName()
{
    aPackNames.RemoveLast();
    // Outside any load the stack holds no memory, so that a load leaves the
    // memory counters as it found them.
    if (aPackNames.IsEmpty()) aPackNames.RemoveAll(true);
}

const String& Kernel::GetPackName() const
{
    // The reference points into the stack while a name is there, so copy the name if it must
    // outlive the next push or pop.
    return aPackNames.IsEmpty() ? sEmptyPackName : aPackNames.GetLast();
}

//------------------------------------------------------------------------------
// Last AI error, debugger and editor
//------------------------------------------------------------------------------
void Kernel::SetLastAIErrorModel(AIModel* pModel)
{
    // The new reference first: the old object may be the same one, held
    // only by this record.
    if (pModel) pModel->AddRef();
    if (pLastAIErrorModel) pLastAIErrorModel->Release();
    pLastAIErrorModel = pModel;
}

// Keeps one counted reference, in the same order as SetLastAIErrorModel, so recording the same
// script twice cannot free it in between. Null releases the old script and clears the record.
void Kernel::SetLastAIErrorScript(Script* pScript)
{
    if (pScript) pScript->AddRef();
    if (pLastAIErrorScript) pLastAIErrorScript->Release();
    pLastAIErrorScript = pScript;
}

void Kernel::DebugAIScript(const String& sText, AIInstance* pInstance)
{
    if (pDebugAIScript) pDebugAIScript(sText, pInstance, pDebugAIScriptUserData);
}

// False is also the answer when no break hook is installed. The user data is the pointer stored
// together with the debug hook.
bool Kernel::BreakAIScript(const String& sText, AIInstance* pInstance)
{
    return pBreakAIScript ? pBreakAIScript(sText, pInstance, pDebugAIScriptUserData) : false;
}

void Kernel::RefreshEditorUI()
{
    if (pRefreshEditorUI) pRefreshEditorUI();
}

void Kernel::SetEditorProgress(float fProgress)
{
    if (pSetEditorProgress) pSetEditorProgress(fProgress);
}

} // namespace EngineCore
} // namespace Torvane
