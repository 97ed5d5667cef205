//------------------------------------------------------------------------------
// Addresses taken apart, and references resolved against a base.
//------------------------------------------------------------------------------
#include "ClientCore/Network/URLParts.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::uint32;

namespace
{

// The terminating zero matches no class here, which is what ends the scan in SchemeLength.
bool IsSchemeCharacter(char c, bool bFirst)
{
    const bool bLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return bLetter || (!bFirst && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

URLParts::String Part(const char* pBegin, const char* pEnd)
{
    URLParts::String s;
    if (pEnd > pBegin) s.AddData((uint32)(pEnd - pBegin), pBegin);
    return s;
}

// RFC 3986's removal of "." and ".." segments from a path.
URLParts::String RemoveDotSegments(const URLParts::String& sPath)
{
    // The output as a list of segment ends: "/a/b" keeps "/a" and "/b".
    URLParts::String sOut;
    const char* p = sPath.GetBuffer();
    const char* pEnd = p + sPath.GetCharCount();
    while (p < pEnd)
    {
        // The search starts after the current character, so the slash that opens this segment is
        // not taken for its end. An empty segment, as in "a//b", has n of 0 and is kept as a lone
        // "/".
        const char* pSlash = static_cast<const char*>(memchr(p + 1, '/', (size_t)(pEnd - p - 1)));
        const char* pNext = pSlash ? pSlash : pEnd;
        // The segment without its leading "/".
        const char* pName = *p == '/' ? p + 1 : p;
        const size_t n = (size_t)(pNext - pName);
        const bool bLast = pNext == pEnd;
        if ((n == 1 && pName[0] == '.') || (n == 2 && pName[0] == '.' && pName[1] == '.'))
        {
            if (n == 2)
            {
                // Drop the last segment written.
                const EngineCore::int32 iCut = sOut.FindLast("/");
                // For "/a/b/../c" the output "/a/b" is cut at its last slash to "/a", and "/c"
                // follows. With nothing left to drop the output is just empty, so ".." cannot
                // climb above the root.
                sOut = iCut > 0 ? sOut.Left((uint32)iCut) : URLParts::String();
            }
            // A path that ends in a dot segment names the folder.
            if (bLast) sOut += "/";
        }
        else
        {
            sOut += "/";
            sOut.AddData((uint32)n, pName);
        }
        p = pNext;
    }
    return sOut;
}

} // namespace

uint32 URLParts::SchemeLength(const char* pAddress)
{
    if (!pAddress || !IsSchemeCharacter(pAddress[0], true)) return 0;
    uint32 i = 1;
    while (IsSchemeCharacter(pAddress[i], false)) i++;
    return strncmp(pAddress + i, "://", 3) == 0 ? i : 0;
}

URLParts URLParts::Parse(const String& sAddress)
{
    URLParts o;
    const char* p = sAddress.GetBuffer();
    const char* pEnd = p + sAddress.GetCharCount();
    o.bSecure = strncasecmp(p, "https", 5) == 0;
    const uint32 iScheme = SchemeLength(p);
    const char* pHost = p;
    if (iScheme)
    {
        o.sScheme = Part(p, p + iScheme);
        // Lowered once here, so that IsRemote can compare with plain equality.
        o.sScheme.ToLower();
        pHost = p + iScheme + 3;
    }
    const char* pHostEnd = pHost;
    while (pHostEnd < pEnd && *pHostEnd != '/' && *pHostEnd != '?' && *pHostEnd != '#') pHostEnd++;
    o.sHostPart = Part(pHost, pHostEnd);
    o.sRest = Part(pHostEnd, pEnd);
    const char* pColon = static_cast<const char*>(memchr(pHost, ':', (size_t)(pHostEnd - pHost)));
    if (pColon)
    {
        o.sHost = Part(pHost, pColon);
        o.iPort = atoi(Part(pColon + 1, pHostEnd).GetBuffer());
        o.bExplicitPort = true;
    }
    else
    {
        o.sHost = o.sHostPart;
        o.iPort = o.bSecure ? 443 : 80;
    }
    return o;
}

URLParts::String URLParts::Origin() const
{
    if (sHostPart.IsEmpty()) return String();
    String s;
    if (!sScheme.IsEmpty())
    {
        s = sScheme;
        s += "://";
    }
    s += sHostPart;
    return s;
}

URLParts::String URLParts::Target() const
{
    if (sRest.IsEmpty()) return String();
    const EngineCore::int32 iFragment = sRest.FindFirst("#");
    String s = iFragment >= 0 ? sRest.Left((uint32)iFragment) : sRest;
    // A query straight after the host still needs a path: "?a=1#f" becomes "/?a=1", and a lone
    // "#f" becomes "/".
    if (!s.BeginsBy(String("/"))) s = String("/") + s;
    return s;
}

bool URLParts::IsRemote() const
{
    return sScheme == "http" || sScheme == "https" || sScheme == "ftp";
}

URLParts::String URLParts::Resolve(const String& sBase, const String& sReference)
{
    const char* r = sReference.GetBuffer();
    if (SchemeLength(r)) return sReference;
    const URLParts oBase = Parse(sBase);
    // Must come before the single-slash case further down, which would take the host for a path
    // segment.
    if (r[0] == '/' && r[1] == '/')
    {
        if (oBase.sScheme.IsEmpty()) return sReference;
        return oBase.sScheme + ":" + sReference;
    }
    // The base's path and query, without its fragment.
    String sBasePath = oBase.sRest;
    // The fragment goes before the query is looked for, since a "?" inside a fragment does not
    // start a query.
    const EngineCore::int32 iFragment = sBasePath.FindFirst("#");
    if (iFragment >= 0) sBasePath = sBasePath.Left((uint32)iFragment);
    const EngineCore::int32 iQuery = sBasePath.FindFirst("?");
    const String sBaseQuery = iQuery >= 0 ? sBasePath.Mid((uint32)iQuery, sBasePath.GetCharCount()) : String();
    if (iQuery >= 0) sBasePath = sBasePath.Left((uint32)iQuery);

    // An empty reference stands for the base itself, query included.
    if (r[0] == 0) return oBase.Origin() + sBasePath + sBaseQuery;
    if (r[0] == '#') return oBase.Origin() + sBasePath + sBaseQuery + sReference;
    if (r[0] == '?') return oBase.Origin() + (sBasePath.IsEmpty() ? String("/") : sBasePath) + sReference;

    // The reference's path, and what follows it.
    const char* pPathEnd = r + strcspn(r, "?#");
    // Split off first so that dots and slashes in the query or fragment are left as they are by
    // RemoveDotSegments.
    String sPath = Part(r, pPathEnd);
    const String sTail(pPathEnd);
    if (r[0] != '/')
    {
        // Beside the base's last segment.
        const EngineCore::int32 iSlash = sBasePath.FindLast("/");
        // With the base path "/a/b" and the reference "../c", the folder "/a/" is kept, giving
        // "/a/../c" and in the end "/c".
        sPath = (iSlash >= 0 ? sBasePath.Left((uint32)iSlash + 1) : String("/")) + sPath;
    }
    return oBase.Origin() + RemoveDotSegments(sPath) + sTail;
}

} // namespace ClientCore
} // namespace Torvane
