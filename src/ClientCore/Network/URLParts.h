//------------------------------------------------------------------------------
// An address taken apart once, for the HTTP client, the network manager and
// the cache: "scheme://host:port/path?query#fragment", each part optional.
//
// Without "scheme://" the host starts at the first character (the HTTP
// client's addresses have always been read that way: "example.org/x" names
// the host example.org). The host part ends at the first "/", "?" or "#";
// a ":" inside it gives the port (a decimal number, 0 when it is not one).
// Nothing is decoded or checked beyond that: the parts are the text as it
// stands.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace ClientCore
{

struct URLParts
{
    typedef EngineCore::String String;

    // Lower case, without "://"; empty when the address has none.
    String sScheme;
    String sHost;
    // The port the address names, else 443 for "https", else 80.
    int iPort = 80;
    bool bExplicitPort = false;
    // The scheme begins with "https".
    bool bSecure = false;
    // From the end of the host part on: path, query and fragment; empty when
    // nothing follows the host.
    String sRest;

    static URLParts Parse(const String& sAddress);

    // "scheme://" then the host part as written (with its port): the
    // address's origin, empty without a host.
    String Origin() const;
    // What a request line asks for: the path and query, "/" first, without
    // the fragment; empty when nothing follows the host.
    String Target() const;
    // An "http://", "https://" or "ftp://" address (any case).
    bool IsRemote() const;

    // The reference as the address it stands for when it was met at the
    // base (an HTTP reply's Location met at the request's address): a full
    // address as it is; "//host/..." with the base's scheme; "/path" on the
    // base's origin; "?query" on the base's path; any other text beside the
    // base's last path segment. "." and ".." segments are resolved. The
    // fragment of the base is never kept.
    static String Resolve(const String& sBase, const String& sReference);

    // The length of the scheme when the address begins with one followed by
    // "://" (letters, digits, "+", "-" and "." after a letter); else 0.
    static EngineCore::uint32 SchemeLength(const char* pAddress);

private:
    String sHostPart;
};

} // namespace ClientCore
} // namespace Torvane
