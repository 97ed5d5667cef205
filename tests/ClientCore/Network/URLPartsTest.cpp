/*
 * Checks taking addresses apart and resolving references, each through a table of cases. The first
 * test parses an address once, then compares the parsed fields with the target and origin built
 * from them. The second joins references to one base and compares the resulting text. No state
 * passes between cases, and a failing row is reported by its input.
 */
#include "ClientCore/Network/URLParts.h"

#include <gtest/gtest.h>

#include <string>

using Torvane::ClientCore::URLParts;
using Torvane::EngineCore::String;

TEST(URLParts, AddressesTakenApart)
{
    const struct
    {
        const char* pAddress;
        const char* pScheme;
        const char* pHost;
        int iPort;
        bool bSecure;
        const char* pTarget;
        const char* pOrigin;
        bool bRemote;
    } aCases[] = {
        {"http://example.org:8080/a/b?x=1#f", "http", "example.org", 8080, false, "/a/b?x=1", "http://example.org:8080",
         true},
        {"HTTPS://Example.org", "https", "Example.org", 443, true, "", "https://Example.org", true},
        {"http://h/", "http", "h", 80, false, "/", "http://h", true},
        {"http://h?q", "http", "h", 80, false, "/?q", "http://h", true},
        {"ftp://files.example.org/p", "ftp", "files.example.org", 80, false, "/p", "ftp://files.example.org", true},
        {"file:///tmp/a.zpk", "file", "", 80, false, "/tmp/a.zpk", "", false},
        {"example.org/x", "", "example.org", 80, false, "/x", "example.org", false},
        {"a/b?u=http://c/d", "", "a", 80, false, "/b?u=http://c/d", "a", false},
        {"http://h:port/", "http", "h", 0, false, "/", "http://h:port", true},
        {"", "", "", 80, false, "", "", false},
    };
    for (const auto& c : aCases)
    {
        const URLParts o = URLParts::Parse(String(c.pAddress));
        EXPECT_EQ(std::string(c.pScheme), o.sScheme.GetBuffer()) << c.pAddress;
        EXPECT_EQ(std::string(c.pHost), o.sHost.GetBuffer()) << c.pAddress;
        EXPECT_EQ(c.iPort, o.iPort) << c.pAddress;
        EXPECT_EQ(c.bSecure, o.bSecure) << c.pAddress;
        EXPECT_EQ(std::string(c.pTarget), o.Target().GetBuffer()) << c.pAddress;
        EXPECT_EQ(std::string(c.pOrigin), o.Origin().GetBuffer()) << c.pAddress;
        EXPECT_EQ(c.bRemote, o.IsRemote()) << c.pAddress;
    }
}

TEST(URLParts, ReferencesResolvedAgainstABase)
{
    // RFC 3986's examples, on the HTTP client's kind of base.
    const char* const pBase = "http://a/b/c/d;p?q#f";
    const struct
    {
        const char* pReference;
        const char* pResolved;
    } aCases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"},
        {"https://other:81/x", "https://other:81/x"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(std::string(c.pResolved), URLParts::Resolve(String(pBase), String(c.pReference)).GetBuffer())
            << c.pReference;
    // A base without a path still gets a slash between its host and the reference.
    EXPECT_EQ("http://h/x.bin", std::string(URLParts::Resolve(String("http://h"), String("x.bin")).GetBuffer()));
}
