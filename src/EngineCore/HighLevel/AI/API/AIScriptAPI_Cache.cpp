//------------------------------------------------------------------------------
// The cache package: downloads into the client's file cache, their progress,
// uploads, and reading cached files; two callbacks let native code create a
// cache file from memory and copy one into memory.
//
// Index:
//   folders        IsAllowedAddress, IsAllowedCacheName (AIScriptAPI_Cache.h)
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Cache.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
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

// Whether a part of the path between separators ('/' or '\') is "..".
bool HasParentPart(const char* p)
{
    const char* pPart = p;
    for (const char* q = p;; q++)
    {
        if (*q != '/' && *q != '\\' && *q) continue;
        if (q - pPart == 2 && pPart[0] == '.' && pPart[1] == '.') return true;
        if (!*q) return false;
        pPart = q + 1;
    }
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
