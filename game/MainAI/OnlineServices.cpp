// The on-line services' settings file and the small steps their requests
// share.
#include "MainAI/OnlineServices.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace OnlineServices
{
const char* const kSettingsFile = "QelServers.cfg";

namespace
{
using QelX::AIVariable;

struct Setting
{
    const char* pKey;
    const char* pDefault;
};

// By Server.
const Setting aServers[] = {
    {"ScoreServer", "http://127.0.0.1:7483"},
    {"MessageServer", "http://127.0.0.1"},
    {"BetaServer", "http://127.0.0.1"},
    {"WebSite", "http://127.0.0.1"},
};
const Setting oSalt = {"ScoreSalt", "000000"};

// The file is small; anything past this is not read.
const size_t kFileLimit = 8192;
const size_t kValueLimit = 256;

// The folder of the pack as a plain path.
bool SettingsPath(char* pPath, size_t iSize)
{
    const AIVariable oFolder = QelX::application.getPackDirectory();
    const char* p = oFolder.IsString() ? oFolder.GetStringValue() : "";
    if (strncmp(p, "file://", 7) == 0) p += 7;
    const int n = snprintf(pPath, iSize, "%s%s%s", p, p[0] ? "/" : "", kSettingsFile);
    return n > 0 && (size_t)n < iSize;
}

// The value of the first "key=value" line with the key, blanks around both
// trimmed; false when the file or the key is not there.
bool ReadSetting(const char* pKey, char* pValue, size_t iSize)
{
    char aPath[1024];
    if (!SettingsPath(aPath, sizeof(aPath))) return false;
    FILE* pFile = fopen(aPath, "re");
    if (!pFile) return false;
    static char aText[kFileLimit + 1];
    const size_t n = fread(aText, 1, kFileLimit, pFile);
    fclose(pFile);
    aText[n] = 0;
    const size_t iKeyLength = strlen(pKey);
    for (char* pLine = aText; pLine && *pLine;)
    {
        char* pEnd = strchr(pLine, '\n');
        if (pEnd) *pEnd = 0;
        char* p = pLine;
        while (*p == ' ' || *p == '\t') p++;
        if (strncmp(p, pKey, iKeyLength) == 0)
        {
            char* q = p + iKeyLength;
            while (*q == ' ' || *q == '\t') q++;
            if (*q == '=')
            {
                q++;
                while (*q == ' ' || *q == '\t') q++;
                size_t iLength = strlen(q);
                while (iLength && (q[iLength - 1] == ' ' || q[iLength - 1] == '\t' || q[iLength - 1] == '\r'))
                    iLength--;
                if (iLength >= iSize) return false;
                memcpy(pValue, q, iLength);
                pValue[iLength] = 0;
                return true;
            }
        }
        pLine = pEnd ? pEnd + 1 : nullptr;
    }
    return false;
}

// Only plain http addresses of a host (and port): paths and queries are the
// game's to add, and nothing may change the request line.
bool IsUsableAddress(const char* p)
{
    if (strncasecmp(p, "http://", 7) != 0 || !p[7] || p[7] == '/') return false;
    for (const char* q = p + 7; *q; q++)
    {
        const unsigned char c = (unsigned char)*q;
        if (c <= ' ' || c >= 0x7F || c == '?' || c == '#' || c == '@' || c == '\\') return false;
        if (c == '/' && q[1]) return false;
    }
    return true;
}

bool IsUsableSalt(const char* p)
{
    if (!p[0]) return false;
    for (; *p; p++)
        if ((unsigned char)*p < 0x21 || (unsigned char)*p > 0x7E) return false;
    return true;
}

AIVariable Read(const Setting& o, bool (*fUsable)(const char*))
{
    char aValue[kValueLimit];
    if (!ReadSetting(o.pKey, aValue, sizeof(aValue))) return AIVariable(o.pDefault);
    if (!fUsable(aValue))
    {
        QelX::log.error(AIVariable("The setting ") << o.pKey << " of " << kSettingsFile
                                                   << " is not usable; the default stays");
        return AIVariable(o.pDefault);
    }
    // A closing '/' of an address would double the one every path starts
    // with.
    const size_t n = strlen(aValue);
    if (fUsable == IsUsableAddress && n && aValue[n - 1] == '/') aValue[n - 1] = 0;
    return AIVariable(aValue);
}
} // namespace

AIVariable BaseAddress(Server eServer)
{
    return Read(aServers[eServer], IsUsableAddress);
}

AIVariable ScoreSalt()
{
    return Read(oSalt, IsUsableSalt);
}

AIVariable QueryPair(const AIVariable& oQuery, const char* pKey, const AIVariable& oValue)
{
    const bool bFirst = !oQuery.IsString() || !oQuery.GetStringValue()[0];
    const AIVariable oText = oValue.IsNil() ? AIVariable("") : oValue;
    return (bFirst ? AIVariable("?") : oQuery << "&") << pKey << "=" << QelX::string.encodeURL(AIVariable("") << oText);
}

float WaitedWithThisFrame(const AIVariable& oWaited)
{
    const float fWaited = oWaited.IsNumber() ? oWaited.GetNumberValue() : 0.0f;
    return fWaited + QelX::application.getLastFrameTime().GetNumberValue();
}

void GiveUp(const AIVariable& hDocument)
{
    // Emptying a document gives up a download into it that has not arrived.
    QelX::xml.empty(hDocument);
}

FetchOutcome PollFetch(const AIVariable& hDocument, const AIVariable& oStatus, const AIVariable& oWaited,
                       float& fWaited)
{
    fWaited = 0.0f;
    if (oStatus == -3)
    {
        QelX::log.warning("Rss parse failed.");
        return kFetchFailed;
    }
    if (oStatus == -2)
    {
        QelX::log.warning("Rss URL not found.");
        return kFetchFailed;
    }
    if (oStatus == 1)
    {
        QelX::log.message("Rss completed.");
        return kFetchReplied;
    }
    fWaited = WaitedWithThisFrame(oWaited);
    if (fWaited < kFetchTimeout) return kFetchWaiting;
    QelX::log.warning("Rss timed out.");
    GiveUp(hDocument);
    return kFetchFailed;
}
} // namespace OnlineServices
