//------------------------------------------------------------------------------
// The cache package: downloads into the client's file cache, their progress,
// uploads, and reading cached files; two callbacks let native code create a
// cache file from memory and copy one into memory.
//
// Index:
//   folders        IsAllowedAddress, IsAllowedCacheName (AIScriptAPI_Cache.h)
//   transfers      addFile, addStreamFile, getFileStatus, pause, resume,
//                  cancel, removeFile, sendFile, getFileSendStatus, empty
//   files          getFileProperty, getFileContentAsString
//   native code    createFile, copyFileContent
//
// Every name and address a script gives is held to its folder first; the
// kernel then checks the "filename.ext" form and hands the work to the
// client's cache. Native code passes memory blocks only as values of the
// native-pointer kind, with their size: no script value can stand for one.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Cache.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

namespace
{
const char kFileScheme[] = "file://";
const uint32 kFileSchemeLength = sizeof(kFileScheme) - 1;

bool BeginsWithNoCase(const char* p, const char* pPrefix)
{
    return strncasecmp(p, pPrefix, strlen(pPrefix)) == 0;
}

// Whether a part of the path between separators ('/' or '\') is "..". An
// absolute path is checked as the relative one after its leading separators,
// which hold no part.
bool HasParentPart(const char* p)
{
    while (*p == '/' || *p == '\\') p++;
    return !FileUtils::StaysInsideItsFolder(p);
}

// The folder as an absolute path ending with "/"; a relative one is taken
// from the working directory. Empty for no folder.
String AbsoluteFolder(const String& sFolder)
{
    if (sFolder.IsEmpty()) return String();
    String s;
    const char* p = sFolder.GetBuffer();
    if (p[0] != '/')
    {
        char aWorking[4096];
        if (!getcwd(aWorking, sizeof(aWorking))) return String();
        s = aWorking;
        if (!s.EndsBy(String("/"))) s += "/";
        while (p[0] == '.' && p[1] == '/') p += 2;
    }
    s += p;
    if (!s.EndsBy(String("/"))) s += "/";
    return s;
}

bool IsInside(const char* pPath, const String& sFolder)
{
    return !sFolder.IsEmpty() && strncmp(pPath, sFolder.GetBuffer(), sFolder.GetCharCount()) == 0;
}

bool IsAllowedLocalPath(const char* pPath)
{
    if (HasParentPart(pPath)) return false;
    if (pPath[0] != '/') return true;
    const Kernel* pKernel = Kernel::GetInstance();
    if (IsInside(pPath, AbsoluteFolder(pKernel->GetWorkPath()))) return true;
    const Game* pGame = pKernel->GetCurrentGame();
    return pGame && IsInside(pPath, AbsoluteFolder(pGame->GetPackDirectory()));
}

void Refuse(const char* pFunction, const char* pWhat, const char* pText)
{
    Log::WarningF(Log::kCategoryScripting,
                  "%s : %s '%s' refused: only http addresses, and files inside the data folder or the pack's "
                  "folder",
                  pFunction, pWhat, pText);
}
} // namespace

bool IsAllowedAddress(const char* pAddress, const char* pFunction)
{
    if (!pAddress || !pAddress[0]) return true;
    if (BeginsWithNoCase(pAddress, "http://") || BeginsWithNoCase(pAddress, "https://")) return true;
    const bool bFile = strncmp(pAddress, kFileScheme, kFileSchemeLength) == 0;
    if (!bFile && strstr(pAddress, "://"))
    {
        Refuse(pFunction, "address", pAddress);
        return false;
    }
    if (IsAllowedLocalPath(bFile ? pAddress + kFileSchemeLength : pAddress)) return true;
    Refuse(pFunction, "address", pAddress);
    return false;
}

bool IsAllowedCacheName(const char* pName, const char* pFunction)
{
    if (!pName || !pName[0]) return true;
    const bool bFile = strncmp(pName, kFileScheme, kFileSchemeLength) == 0;
    if ((!bFile && strstr(pName, "://")) || !IsAllowedLocalPath(bFile ? pName + kFileSchemeLength : pName))
    {
        Refuse(pFunction, "cache file name", pName);
        return false;
    }
    return true;
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane

namespace
{
using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

Kernel* K()
{
    return Kernel::GetInstance();
}

// The name argument when the script may use it; null otherwise.
const char* AllowedName(const QelX::AIVariable& v, const char* pFunction)
{
    const char* p = ReadString(v);
    if (!p) p = "";
    return IsAllowedCacheName(p, pFunction) ? p : nullptr;
}
} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Transfers
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_cache_addFile(int iArgumentCount, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    const char* pName = AllowedName(pIn[0], "cache.addFile");
    const char* pURL = ReadString(pIn[1]);
    if (!pName || !IsAllowedAddress(pURL, "cache.addFile")) return 0;
    const String sName(pName), sURL(pURL);
    const String sPostData(HasArgument(iArgumentCount, 3) ? ReadString(pIn[2]) : nullptr);
    K()->AddCacheFile(sName, sURL, sPostData, false);
    return 0;
}

int QelX_AIScriptAPI_cache_addStreamFile(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    const char* pName = AllowedName(pIn[0], "cache.addStreamFile");
    const char* pURL = ReadString(pIn[1]);
    if (!pName || !IsAllowedAddress(pURL, "cache.addStreamFile")) return 0;
    const String sName(pName), sURL(pURL);
    K()->AddCacheFile(sName, sURL, String(), true);
    return 0;
}

int QelX_AIScriptAPI_cache_getFileStatus(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const char* pName = AllowedName(pIn[0], "cache.getFileStatus");
    return WriteNumber(pOut[0], pName ? K()->GetCacheFileStatus(String(pName)) : -1.0f);
}

int QelX_AIScriptAPI_cache_pauseFileReceiving(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (const char* pName = AllowedName(pIn[0], "cache.pauseFileReceiving")) K()->PauseCacheFileReceive(String(pName));
    return 0;
}

int QelX_AIScriptAPI_cache_resumeFileReceiving(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (const char* pName = AllowedName(pIn[0], "cache.resumeFileReceiving"))
        K()->ResumeCacheFileReceive(String(pName));
    return 0;
}

// A complete file stays.
int QelX_AIScriptAPI_cache_cancelFileReceiving(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (const char* pName = AllowedName(pIn[0], "cache.cancelFileReceiving"))
        K()->CancelCacheFileReceive(String(pName));
    return 0;
}

int QelX_AIScriptAPI_cache_removeFile(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (const char* pName = AllowedName(pIn[0], "cache.removeFile")) K()->DeleteCacheFile(String(pName));
    return 0;
}

int QelX_AIScriptAPI_cache_sendFile(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const char* pName = AllowedName(pIn[0], "cache.sendFile");
    const char* pURL = ReadString(pIn[1]);
    if (!pName || !IsAllowedAddress(pURL, "cache.sendFile")) return WriteBoolean(pOut[0], false);
    const String sName(pName), sURL(pURL);
    return WriteBoolean(pOut[0], K()->SendCacheFile(sName, sURL));
}

int QelX_AIScriptAPI_cache_getFileSendStatus(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const char* pName = AllowedName(pIn[0], "cache.getFileSendStatus");
    return WriteNumber(pOut[0], pName ? K()->GetCacheFileSendStatus(String(pName)) : -1.0f);
}

int QelX_AIScriptAPI_cache_empty(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    K()->ClearCache();
    return 0;
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
// Width and height of cached images, or the size of any entry; nil when the
// property cannot be read.
int QelX_AIScriptAPI_cache_getFileProperty(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const char* pName = AllowedName(pIn[0], "cache.getFileProperty");
    float f = 0.0f;
    if (!pName || !K()->GetCacheFileProperty(String(pName), ReadIndex(pIn[1]), f)) return WriteNil(pOut[0]);
    return WriteNumber(pOut[0], f);
}

// The whole text of the file, found as every file open finds it; "" when it
// cannot be opened.
int QelX_AIScriptAPI_cache_getFileContentAsString(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const char* pName = AllowedName(pIn[0], "cache.getFileContentAsString");
    File oFile;
    if (!pName || !oFile.OpenForLoad(pName, false)) return WriteString(pOut[0], "");
    String sText;
    oFile >> sText;
    oFile.Close();
    return WriteString(pOut[0], sText.GetBuffer());
}

//------------------------------------------------------------------------------
// Native code
//------------------------------------------------------------------------------
// (name, block, size): a cache file made of the block's first size bytes;
// true when the kernel then reports it present.
int QelX_AIStack_Callback_cache_createFile(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const void* pBlock = QelX::GetNativePointerValue(pIn[1]);
    if (!pIn[0].IsString() || !pBlock || !pIn[2].IsNumber() || !(pIn[2].fNumber > 0.0f))
        return WriteBoolean(pOut[0], false);
    const char* pName = AllowedName(pIn[0], "cache.createFile");
    const uint32 iSize = ReadIndex(pIn[2]);
    Buffer oContent;
    if (!pName || !oContent.AddData(iSize, pBlock)) return WriteBoolean(pOut[0], false);
    const String sName(pName);
    return WriteBoolean(pOut[0], K()->CreateCacheFile(sName, oContent) && K()->GetCacheFileStatus(sName) > 0.0f);
}

// (name, block, size): the file's bytes into the block, when it opens, is
// not empty and fits the block's size; nothing is written past the block.
int QelX_AIStack_Callback_cache_copyFileContent(int iArgumentCount, const QelX::AIVariable* pIn,
                                                QelX::AIVariable* pOut)
{
    void* pBlock = QelX::GetNativePointerValue(pIn[1]);
    if (!pIn[0].IsString() || !pBlock || !HasArgument(iArgumentCount, 3) || !pIn[2].IsNumber())
        return WriteBoolean(pOut[0], false);
    const char* pName = AllowedName(pIn[0], "cache.copyFileContent");
    const uint32 iCapacity = ReadIndex(pIn[2]);
    File oFile;
    if (!pName || !oFile.OpenForLoad(pName, true)) return WriteBoolean(pOut[0], false);
    const uint32 iSize = oFile.GetSize();
    const bool bFits = iSize > 0 && iSize <= iCapacity;
    if (bFits)
        memcpy(pBlock, oFile.GetStream().GetData(), iSize);
    else if (iSize)
        Log::WarningF(Log::kCategoryScripting, "cache.copyFileContent : '%s' holds %u bytes, more than the block's %u",
                      pName, iSize, iCapacity);
    oFile.Close();
    return WriteBoolean(pOut[0], bFits);
}

} // extern "C"

