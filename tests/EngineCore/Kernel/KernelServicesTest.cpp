/*
 * Checks the kernel services that hand their work to callbacks of the host program: cache files,
 * packs, web pages, networking, the script debugger and the editor. The test callbacks write each
 * call as a line into aHostCalls and answer with fHostStatus or bHostAnswer, while oLog collects
 * the warnings, so a test can compare both sides of a call. The remaining tests cover properties
 * read from cache files, the stack of pack names and the references held by the last AI error. The
 * recording variables are shared by all tests, so a test clears or sets them before relying on
 * them.
 */
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ResourceKernelTest;

namespace
{

class KernelServicesTest : public ResourceKernelTest
{
protected:
    // The callbacks belong to the kernel object, which outlives a start.
    void TearDown() override
    {
        Kernel* p = K();
        p->SetCacheAddFileCallback(nullptr, nullptr);
        p->SetCacheGetFileStatusCallback(nullptr, nullptr);
        p->SetCachePauseFileReceiveCallback(nullptr, nullptr);
        p->SetCacheResumeFileReceiveCallback(nullptr, nullptr);
        p->SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        p->SetCacheCreateFileCallback(nullptr, nullptr);
        p->SetCacheDeleteFileCallback(nullptr, nullptr);
        p->SetCacheSendFileCallback(nullptr, nullptr);
        p->SetCacheClearCallback(nullptr, nullptr);
        p->SetPackLaunchCallback(nullptr, nullptr);
        p->SetOpenURLCallback(nullptr, nullptr);
        p->SetNetworkCreateHostCallback(nullptr, nullptr);
        p->SetNetworkSearchLANServerCallback(nullptr, nullptr);
        p->SetNetworkAuthenticateCallback(nullptr, nullptr);
        p->SetNetworkDisconnectCallback(nullptr, nullptr);
        p->SetDebugAIScriptCallback(nullptr, nullptr, nullptr);
        p->SetRefreshEditorUICallback(nullptr);
        p->SetSetEditorProgressCallback(nullptr);
        // The base class comes last, after the callbacks are gone, so its own clean-up cannot call
        // into a finished test.
        ResourceKernelTest::TearDown();
    }

    Kernel* K() { return Kernel::GetInstance(); }
};

// What the host saw: one line per call, "<callback> <arguments>".
std::vector<std::string> aHostCalls;
// The answer of both status callbacks. It keeps its value from test to test, so a test sets it
// before it matters.
float fHostStatus = 0.0f;
// The answer of the create, delete and send callbacks; it is kept between tests like fHostStatus.
bool bHostAnswer = false;

std::string Text(const String& s)
{
    return s.GetBuffer();
}

// Installs recording callbacks for the nine cache services. They are lambdas without captures,
// which is why they record into variables at namespace level. They ignore the user pointer, but
// the tests pass their own address, so it is not null.
void InstallEveryCacheCallback(Kernel* pKernel, void* pUser)
{
    pKernel->SetCacheAddFileCallback(
        [](const String& sName, const String& sURL, const String& sPost, bool bStream, void*)
        {
            // Fields are joined by single spaces, so an empty argument shows up as two spaces in a
            // row.
            aHostCalls.push_back("add " + Text(sName) + " " + Text(sURL) + " " + Text(sPost) + " " +
                                 (bStream ? "stream" : "whole"));
        },
        pUser);
    pKernel->SetCacheGetFileStatusCallback(
        [](const String& sName, void*)
        {
            aHostCalls.push_back("status " + Text(sName));
            return fHostStatus;
        },
        pUser);
    pKernel->SetCacheGetFileSendStatusCallback(
        [](const String& sName, void*)
        {
            aHostCalls.push_back("sendstatus " + Text(sName));
            return fHostStatus;
        },
        pUser);
    pKernel->SetCachePauseFileReceiveCallback(
        [](const String& s, void*) { aHostCalls.push_back("pause " + Text(s)); }, pUser);
    pKernel->SetCacheResumeFileReceiveCallback(
        [](const String& s, void*) { aHostCalls.push_back("resume " + Text(s)); }, pUser);
    pKernel->SetCacheCreateFileCallback(
        [](const String& s, const Buffer& o, void*)
        {
            // The content is represented by its size alone: "create Resources/Textures/a.jpg 3"
            // for three bytes.
            aHostCalls.push_back("create " + Text(s) + " " + std::to_string(o.GetSize()));
            return bHostAnswer;
        },
        pUser);
    pKernel->SetCacheDeleteFileCallback(
        [](const String& s, void*)
        {
            aHostCalls.push_back("delete " + Text(s));
            return bHostAnswer;
        },
        pUser);
    pKernel->SetCacheSendFileCallback(
        [](const String& s, const String& sURL, void*)
        {
            aHostCalls.push_back("send " + Text(s) + " " + Text(sURL));
            return bHostAnswer;
        },
        pUser);
    pKernel->SetCacheClearCallback([](void*) { aHostCalls.push_back("clear"); }, pUser);
}

} // namespace

//------------------------------------------------------------------------------
// Cache files
//------------------------------------------------------------------------------
TEST_F(KernelServicesTest, CacheNamesReachTheHostUnderTheirPackPaths)
{
    aHostCalls.clear();
    InstallEveryCacheCallback(K(), this);
    // The extension selects the folder, and its case does not matter: photo.JPG goes to the
    // textures with its spelling kept. A folder inside the name stays, as in a/b.msh. Names are
    // refused when the extension has two or four letters, when nothing stands before the dot, when
    // there is no dot, and when the name is empty.
    const struct
    {
        const char* pName;
        // Of the three names requested with true, only the .ogg arrives as a stream; notes.xml and
        // main.zpk are sent whole.
        bool bStream;
        const char* pHostSees; // null: refused
    } aCases[] = {
        {"song.ogg", true, "Resources/Movies/song.ogg stream"},
        {"song.ogg", false, "Resources/Movies/song.ogg whole"},
        {"notes.xml", true, "notes.xml whole"},
        {"main.zpk", true, "main.zpk whole"},
        {"Main.ZPK", false, "Main.ZPK whole"},
        {"level.scn", false, "Scenes/level.scn whole"},
        {"car.mdo", false, "Models/car.mdo whole"},
        {"photo.JPG", false, "Resources/Textures/photo.JPG whole"},
        {"x.tga", false, "Resources/Textures/x.tga whole"},
        {"a/b.msh", false, "Resources/Meshes/a/b.msh whole"},
        {"brain.aim", false, "Resources/AIModels/brain.aim whole"},
        {"menu.hud", false, "Resources/HUD/menu.hud whole"},
        {"map.pmp", false, "Resources/PixelMaps/map.pmp whole"},
        {"boot.lub", false, "Resources/Scripts/boot.lub whole"},
        {"a.tg", false, nullptr},
        {".tga", false, nullptr},
        {"abcdef", false, nullptr},
        {"photo.jpeg", false, nullptr},
        {"", false, nullptr},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        aHostCalls.clear();
        oLog.Clear();
        K()->AddCacheFile(String(c.pName), String("http://host/f"), String("k=v"), c.bStream);
        if (c.pHostSees)
        {
            std::string sExpected = c.pHostSees;
            sExpected.insert(sExpected.find(' '), " http://host/f k=v");
            EXPECT_EQ(std::vector<std::string>{"add " + sExpected}, aHostCalls);
            EXPECT_EQ("", oLog.Problems());
        }
        else
        {
            EXPECT_TRUE(aHostCalls.empty());
            ASSERT_EQ(1u, oLog.Lines().size());
            EXPECT_EQ('W', oLog.Lines()[0].cLevel);
            // A refused name is logged in category 1, whereas a missing host service is logged in
            // category 0.
            EXPECT_EQ(1, oLog.Lines()[0].iCategory);
            EXPECT_EQ(std::string("Cache : invalid file name ( '") + c.pName +
                          "' ) : format must be 'filename.ext'",
                      oLog.Lines()[0].sText);
        }
    }
}

TEST_F(KernelServicesTest, CacheOperationsPassNormalisedNamesAndTheHostsAnswers)
{
    aHostCalls.clear();
    InstallEveryCacheCallback(K(), this);
    // A quarter is exact in binary, so the answers can be compared with EXPECT_EQ. It also differs
    // from the -1 given for a refused name.
    fHostStatus = 0.25f;
    bHostAnswer = true;
    Buffer oContent;
    oContent.AddData(3, "abc");
    EXPECT_EQ(0.25f, K()->GetCacheFileStatus(String("a.jpg")));
    EXPECT_EQ(0.25f, K()->GetCacheFileSendStatus(String("a.jpg")));
    K()->PauseCacheFileReceive(String("a.jpg"));
    K()->ResumeCacheFileReceive(String("a.jpg"));
    EXPECT_TRUE(K()->CreateCacheFile(String("a.jpg"), oContent));
    EXPECT_TRUE(K()->DeleteCacheFile(String("a.jpg")));
    EXPECT_TRUE(K()->SendCacheFile(String("a.jpg"), String("http://up")));
    K()->ClearCache();
    // Every name arrives with its texture folder, in the order of the calls; clearing takes no
    // name.
    const std::vector<std::string> aExpected = {
        "status Resources/Textures/a.jpg",         "sendstatus Resources/Textures/a.jpg",
        "pause Resources/Textures/a.jpg",          "resume Resources/Textures/a.jpg",
        "create Resources/Textures/a.jpg 3",       "delete Resources/Textures/a.jpg",
        "send Resources/Textures/a.jpg http://up", "clear"};
    EXPECT_EQ(aExpected, aHostCalls);

    // Invalid names reach nothing and answer the neutral value.
    aHostCalls.clear();
    // The host would still answer 0.25 and true here, so -1 and false can only come from the
    // kernel itself.
    EXPECT_EQ(-1.0f, K()->GetCacheFileStatus(String("bad")));
    EXPECT_EQ(-1.0f, K()->GetCacheFileSendStatus(String("bad")));
    EXPECT_FALSE(K()->CreateCacheFile(String("bad"), oContent));
    EXPECT_FALSE(K()->DeleteCacheFile(String("bad")));
    EXPECT_FALSE(K()->SendCacheFile(String("bad"), String("u")));
    K()->PauseCacheFileReceive(String("bad"));
    EXPECT_TRUE(aHostCalls.empty());

    // A cancel deletes what is not complete, and keeps what is.
    const struct
    {
        float fStatus;
        // Complete means a status of 1. Half done, not started and the negative answer -2 all lead
        // to a deletion.
        bool bDeleted;
    } aCancels[] = {{1.0f, false}, {0.5f, true}, {0.0f, true}, {-2.0f, true}};
    for (const auto& c : aCancels)
    {
        aHostCalls.clear();
        fHostStatus = c.fStatus;
        // Asks the host for the status first and decides from the answer, so the status line comes
        // before a possible delete line.
        K()->CancelCacheFileReceive(String("b.snd"));
        std::vector<std::string> aCalls = {"status Resources/Sounds/b.snd"};
        if (c.bDeleted) aCalls.push_back("delete Resources/Sounds/b.snd");
        EXPECT_EQ(aCalls, aHostCalls) << c.fStatus;
    }
}

TEST_F(KernelServicesTest, MissingHostServicesWarnAndAnswerNeutralValues)
{
    // Each service family has one warning text, and a case names the one it expects. Installing a
    // pack reports the pack text although it works through the cache callback.
    const std::string sCache = "Cache system not available...";
    const std::string sPack = "Pack install system not available...";
    const std::string sURL = "OpenURL system not available...";
    const std::string sNetwork = "Networking system not available...";
    Buffer oContent;
    const struct
    {
        const char* pWhat;
        // Brings the different calls to one signature: a call without a result yields 0 through
        // the comma operator, and a boolean is cast to 0 or 1. The fixture supplies the kernel,
        // and no host callback is installed in this test.
        std::function<float()> fCall;
        float fNeutral;
        std::string sWarning; // empty: silent
    } aCases[] = {
        {"status", [&] { return K()->GetCacheFileStatus(String("a.jpg")); }, -1.0f, sCache},
        {"send status", [&] { return K()->GetCacheFileSendStatus(String("a.jpg")); }, -1.0f, sCache},
        {"pause", [&] { return K()->PauseCacheFileReceive(String("a.jpg")), 0.0f; }, 0.0f, sCache},
        {"resume", [&] { return K()->ResumeCacheFileReceive(String("a.jpg")), 0.0f; }, 0.0f, sCache},
        {"add", [&] { return K()->AddCacheFile(String("a.jpg"), String("u"), String(), false), 0.0f; }, 0.0f,
         ""},
        {"create", [&] { return (float)K()->CreateCacheFile(String("a.jpg"), oContent); }, 0.0f, ""},
        {"delete", [&] { return (float)K()->DeleteCacheFile(String("a.jpg")); }, 0.0f, ""},
        {"send", [&] { return (float)K()->SendCacheFile(String("a.jpg"), String("u")); }, 0.0f, ""},
        {"clear", [&] { return K()->ClearCache(), 0.0f; }, 0.0f, ""},
        {"install", [&] { return K()->Install(String("http://x/p.zpk")), 0.0f; }, 0.0f, sPack},
        {"installation status", [&] { return K()->GetInstallationStatus(String("p")); }, 0.0f, sPack},
        {"installed", [&] { return (float)K()->IsInstalled(String("p")); }, 0.0f, sPack},
        {"launch", [&] { return (float)K()->Launch(String("p"), String("a")); }, 0.0f, sPack},
        {"open URL", [&] { return K()->OpenURL(String("http://x"), String("_self")), 0.0f; }, 0.0f, sURL},
        {"create host", [&] { return K()->NetworkCreateHost(5000), 0.0f; }, 0.0f, sNetwork},
        {"search LAN", [&] { return K()->NetworkSearchLANServer(5000), 0.0f; }, 0.0f, sNetwork},
        {"authenticate",
         [&] { return K()->NetworkAuthenticate(String("a"), String("b"), String("c")), 0.0f; }, 0.0f,
         sNetwork},
        {"disconnect", [&] { return K()->NetworkDisconnect(), 0.0f; }, 0.0f, sNetwork},
        {"break", [&] { return (float)K()->BreakAIScript(String("x"), nullptr); }, 0.0f, ""},
        {"debug", [&] { return K()->DebugAIScript(String("x"), nullptr), 0.0f; }, 0.0f, ""},
    };
    // The network calls set 0 or 1 when they reach a host, so 7 can survive only if none of them
    // touched the status.
    K()->GetNetworkInfos()->iStatus = 7;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // Cleared for each case, so the single expected line belongs to the call below.
        oLog.Clear();
        EXPECT_EQ(c.fNeutral, c.fCall());
        if (c.sWarning.empty())
        {
            // Add, create, delete, send and clear, as well as the two debugger calls, do nothing
            // without a word when no host is there.
            EXPECT_TRUE(oLog.Lines().empty()) << oLog.Problems();
            continue;
        }
        ASSERT_EQ(1u, oLog.Lines().size()) << oLog.Problems();
        EXPECT_EQ('W', oLog.Lines()[0].cLevel);
        EXPECT_EQ(0, oLog.Lines()[0].iCategory);
        EXPECT_EQ(c.sWarning, oLog.Lines()[0].sText);
    }
    EXPECT_EQ(7, K()->GetNetworkInfos()->iStatus) << "a call that reached no host changes nothing";
    EXPECT_FALSE(K()->IsDebugAIScriptActive());
}

TEST_F(KernelServicesTest, PacksAndPagesGoToTheHostUnchanged)
{
    aHostCalls.clear();
    // Packs have no install callback of their own: Install goes through the one for adding cache
    // files, and the installation status through the one for file status.
    InstallEveryCacheCallback(K(), this);
    K()->SetPackLaunchCallback(
        [](const String& sPack, const String& sArguments, void* p)
        {
            aHostCalls.push_back("launch " + Text(sPack) + " " + Text(sArguments));
            // Answers true only when the user pointer arrives, so the check on Launch also covers
            // the passing of that pointer.
            return p != nullptr;
        },
        this);
    // Opening a page works with null user data; the function alone is enough.
    K()->SetOpenURLCallback([](const String& sURL, const String& sTarget, void*)
                            { aHostCalls.push_back("url " + Text(sURL) + " " + Text(sTarget)); },
                            nullptr);

    // Just below 1, so a pack that is almost there must not count as installed.
    fHostStatus = 0.99f;
    K()->Install(String("http://x/p.zpk"));
    EXPECT_EQ(0.99f, K()->GetInstallationStatus(String("Pack")));
    EXPECT_FALSE(K()->IsInstalled(String("Pack")));
    fHostStatus = 1.0f;
    EXPECT_TRUE(K()->IsInstalled(String("Pack")));
    EXPECT_TRUE(K()->Launch(String("Pack"), String("args")));
    K()->OpenURL(String("http://page"), String("_blank"));
    // Install passes an empty name and empty post data, hence the double spaces around the URL.
    // The status is asked for three times, once by GetInstallationStatus and once by each
    // IsInstalled. "Pack" has no extension and would be refused as a cache name, so these calls
    // skip the name check.
    const std::vector<std::string> aExpected = {
        "add  http://x/p.zpk  whole", "status Pack",           "status Pack", "status Pack",
        "launch Pack args",           "url http://page _blank"};
    EXPECT_EQ(aExpected, aHostCalls);
    EXPECT_EQ("", oLog.Problems());
}

TEST_F(KernelServicesTest, NetworkCallsSetTheStatusWhenTheyReachTheHost)
{
    aHostCalls.clear();
    // Creating a host, authenticating and disconnecting work with null user data, unlike the LAN
    // search below.
    K()->SetNetworkCreateHostCallback(
        [](uint16 i, void*) { aHostCalls.push_back("host " + std::to_string(i)); }, nullptr);
    K()->SetNetworkAuthenticateCallback([](const String& a, const String& b, const String& c, void*)
                                        { aHostCalls.push_back("auth " + Text(a) + Text(b) + Text(c)); },
                                        nullptr);
    K()->SetNetworkDisconnectCallback([](void*) { aHostCalls.push_back("disconnect"); }, nullptr);
    K()->SetNetworkSearchLANServerCallback(
        [](uint16 i, void*) { aHostCalls.push_back("search " + std::to_string(i)); }, nullptr);

    // One pointer serves the whole test: the kernel changes the structure in place and does not
    // replace it.
    Kernel::NetworkInfos* pInfos = K()->GetNetworkInfos();
    K()->NetworkCreateHost(4000);
    // Hosting and authenticating both set the status to 1, and disconnecting sets it back to 0.
    // The calls return nothing, so the status is what shows their effect.
    EXPECT_EQ(1, pInfos->iStatus);
    K()->NetworkDisconnect();
    EXPECT_EQ(0, pInfos->iStatus);
    K()->NetworkAuthenticate(String("a"), String("b"), String("c"));
    EXPECT_EQ(1, pInfos->iStatus);

    // The search needs its user data as well.
    oLog.Clear();
    // The function is set but its user data is null, so the kernel treats the service as missing.
    // Port 4001 therefore does not appear in the expected calls.
    K()->NetworkSearchLANServer(4001);
    EXPECT_TRUE(oLog.Has('W', "Networking system not available..."));
    K()->SetNetworkSearchLANServerCallback(
        [](uint16 i, void*) { aHostCalls.push_back("search " + std::to_string(i)); }, this);
    K()->NetworkSearchLANServer(4002);
    const std::vector<std::string> aExpected = {"host 4000", "disconnect", "auth abc", "search 4002"};
    EXPECT_EQ(aExpected, aHostCalls);
    EXPECT_EQ(0.0f, K()->GetConnectionPing());
    EXPECT_EQ(0.0f, K()->GetConnectionAveragePing());

    // Removing a callback takes the service away again.
    K()->SetNetworkCreateHostCallback(nullptr, nullptr);
    oLog.Clear();
    K()->NetworkCreateHost(1);
    EXPECT_TRUE(oLog.Has('W', "Networking system not available..."));
}

//------------------------------------------------------------------------------
// Image properties of cache files
//------------------------------------------------------------------------------
namespace
{
// Writes v at offset i with the low byte first, whatever the byte order of the machine: 124
// becomes 7C 00 00 00. The string must already hold the four bytes, since nothing is appended.
void Put32(std::string& s, size_t i, uint32 v)
{
    for (int k = 0; k < 4; k++) s[i + k] = (char)(v >> (8 * k));
}

// A DXT1 file as texture tools write it: the 128-byte header and one mip
// level of 8-byte blocks.
std::string DXT1File(uint32 w, uint32 h)
{
    // Blocks cover 4 by 4 pixels and partial ones count in full, hence the rounding up. 20 by 12
    // gives 5 * 3 = 15 blocks, and 24 by 8 gives 6 * 2 = 12.
    const uint32 iBlocks = ((w + 3) / 4) * ((h + 3) / 4);
    std::string s(128, '\0');
    memcpy(&s[0], "DDS ", 4);
    // The size field of the header leaves out the four magic bytes: 128 - 4 = 124.
    Put32(s, 4, 124);
    Put32(s, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000); // caps, height, width, pixel format, linear size
    // The format stores the height before the width.
    Put32(s, 12, h);
    Put32(s, 16, w);
    Put32(s, 20, iBlocks * 8);
    // The size of the pixel format structure, which starts at this offset.
    Put32(s, 76, 32);
    Put32(s, 80, 0x4); // four-character code
    memcpy(&s[84], "DXT1", 4);
    Put32(s, 108, 0x1000); // texture
    // The length is given explicitly because the block contains zero bytes, at which a plain C
    // string would end.
    for (uint32 i = 0; i < iBlocks; i++) s += std::string("\x1f\x00\x00\xf8\x55\x55\x55\x55", 8);
    return s;
}
} // namespace

TEST_F(KernelServicesTest, CacheFilePropertiesGiveImageSizesAndFileSizes)
{
    oTree.MakeFolder("Resources/Textures");
    const std::string sTextures = oTree.Path("Resources/Textures/");
    // 37 by 21 has two different sides, neither a multiple of four, so swapped or rounded sizes
    // would show.
    std::vector<uint8> aPixels(37 * 21 * 3);
    for (size_t i = 0; i < aPixels.size(); i++) aPixels[i] = (uint8)(i * 7);
    ASSERT_TRUE(
        ImageUtils::WriteTGA((sTextures + "wide.tga").c_str(), 37, 21, 3, aPixels.data(), true, false));
    ASSERT_TRUE(
        ImageUtils::WriteJPG((sTextures + "photo.jpg").c_str(), 37, 21, 3, aPixels.data(), 85, false));
    oTree.Write("Resources/Textures/block.dds", DXT1File(20, 12));
    // Replaces the four magic bytes and keeps the rest, so width and height stay at the same
    // offsets as in a .dds file.
    oTree.Write("Resources/Textures/packed.ddz", "DDZ " + DXT1File(24, 8).substr(4));
    // Twelve characters that do not form an image: the width is refused, but the file size of 12
    // is still answered.
    oTree.Write("Resources/Textures/broken.tga", "not an image");
    oTree.Write("Resources/Textures/notes.txt", "hello");

    // The size of block.dds follows from its layout: 128 header bytes and 15 blocks of 8 make 248.
    // An absent file has neither a size nor a width, and the property numbers 3, 4, 5 and 7 are
    // refused even for a good image.
    const struct
    {
        const char* pName;
        uint32 iProperty;
        bool bAnswered;
        float fValue;
    } aCases[] = {
        {"wide.tga", Kernel::kFilePropertyImageWidth, true, 37.0f},
        {"wide.tga", Kernel::kFilePropertyImageHeight, true, 21.0f},
        {"photo.jpg", Kernel::kFilePropertyImageWidth, true, 37.0f},
        {"photo.jpg", Kernel::kFilePropertyImageHeight, true, 21.0f},
        {"block.dds", Kernel::kFilePropertyImageWidth, true, 20.0f},
        {"block.dds", Kernel::kFilePropertyImageHeight, true, 12.0f},
        {"block.dds", Kernel::kFilePropertySize, true, 128.0f + 15 * 8},
        {"packed.ddz", Kernel::kFilePropertyImageWidth, true, 24.0f},
        {"packed.ddz", Kernel::kFilePropertyImageHeight, true, 8.0f},
        {"broken.tga", Kernel::kFilePropertyImageWidth, false, 0.0f},
        {"broken.tga", Kernel::kFilePropertySize, true, 12.0f},
        {"absent.tga", Kernel::kFilePropertyImageWidth, false, 0.0f},
        {"absent.tga", Kernel::kFilePropertySize, false, 0.0f},
        // Only the four image extensions have an image size; the file is not
        // even looked for.
        {"notes.txt", Kernel::kFilePropertyImageWidth, false, 0.0f},
        {"wide.tga", 3, false, 0.0f},
        {"wide.tga", 4, false, 0.0f},
        {"wide.tga", 5, false, 0.0f},
        {"wide.tga", 7, false, 0.0f},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(std::string(c.pName) + " " + std::to_string(c.iProperty));
        // No case expects -5, so it shows whether the call wrote its output.
        float f = -5.0f;
        EXPECT_EQ(c.bAnswered, K()->GetCacheFileProperty(String(c.pName), c.iProperty, f));
        // A refused property must leave the caller's variable as it was.
        EXPECT_EQ(c.bAnswered ? c.fValue : -5.0f, f);
    }

    // The size is that of the file the file layer finds: a file outside the
    // texture folder is found through its normalised name too.
    oTree.Write("notes.xml", "12345678");
    float f = 0.0f;
    EXPECT_TRUE(K()->GetCacheFileProperty(String("notes.xml"), Kernel::kFilePropertySize, f));
    EXPECT_EQ(8.0f, f);

    oLog.Clear();
    // The name is checked before the property, so even a plain size request warns about a
    // malformed name.
    EXPECT_FALSE(K()->GetCacheFileProperty(String("bad"), Kernel::kFilePropertySize, f));
    EXPECT_TRUE(oLog.Has('W', "Cache : invalid file name ( 'bad' ) : format must be 'filename.ext'"));
}

//------------------------------------------------------------------------------
// Pack names, the last AI error, debugger and editor hooks
//------------------------------------------------------------------------------
TEST_F(KernelServicesTest, PackNameStackAnswersItsTopOrTheEmptyName)
{
    EXPECT_STREQ("", K()->GetPackName().GetBuffer());
    K()->PopPackName();
    EXPECT_STREQ("", K()->GetPackName().GetBuffer()) << "popping an empty stack does nothing";
    // The last name pushed is the current one, and popping it brings back the one before, so
    // pushes and pops have to be paired.
    K()->PushPackName(String("A/"));
    K()->PushPackName(String("B/"));
    EXPECT_STREQ("B/", K()->GetPackName().GetBuffer());
    K()->PopPackName();
    EXPECT_STREQ("A/", K()->GetPackName().GetBuffer());
    K()->PopPackName();
    EXPECT_STREQ("", K()->GetPackName().GetBuffer());
}

TEST_F(KernelServicesTest, LastAIErrorHoldsOneReferenceToEachObject)
{
    AIModel* pModel = nullptr;
    Script* pScript = nullptr;
    ASSERT_TRUE(AIModel::Create(&pModel));
    ASSERT_TRUE(Script::Create(&pScript));
    // Counted after both objects exist, so each of them accounts for one block that must disappear
    // later.
    const int32 iBlocks = Memory::GetAllocCount();

    K()->SetLastAIErrorModel(pModel);
    K()->SetLastAIErrorScript(pScript);
    K()->SetLastAIErrorScriptLine(42);
    // One reference from Create and one taken by the record.
    EXPECT_EQ(2, pModel->GetRefCount());
    EXPECT_EQ(2, pScript->GetRefCount());
    EXPECT_EQ(pModel, K()->GetLastAIErrorModel());
    EXPECT_EQ(pScript, K()->GetLastAIErrorScript());
    EXPECT_EQ(42u, K()->GetLastAIErrorScriptLine());

    // Held only by the record, set again: it must survive.
    pModel->Release();
    // The record now owns the last reference. A setter that released the old object before taking
    // the new one would drop the count from 1 to 0 and destroy the very model it is about to
    // store.
    K()->SetLastAIErrorModel(pModel);
    EXPECT_EQ(1, pModel->GetRefCount());
    // Setting null is the way to empty the record, and it releases the last reference here.
    K()->SetLastAIErrorModel(nullptr);
    EXPECT_EQ(nullptr, K()->GetLastAIErrorModel());
    EXPECT_EQ(iBlocks - 1, Memory::GetAllocCount()) << "the model is gone";

    // The test gives up its own reference first, so clearing the record is what destroys the
    // script.
    pScript->Release();
    K()->SetLastAIErrorScript(nullptr);
    EXPECT_EQ(iBlocks - 2, Memory::GetAllocCount()) << "the script is gone";
}

TEST_F(KernelServicesTest, ShutdownLetsGoOfTheLastAIError)
{
    // Stops the kernel started by the fixture, so that the memory check below begins without one
    // and spans a whole start and shutdown.
    Kernel::GetInstance()->Shutdown();
    {
        QelTest::MemoryCheck oCheck;
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        AIModel* pModel = nullptr;
        Script* pScript = nullptr;
        ASSERT_TRUE(AIModel::Create(&pModel));
        ASSERT_TRUE(Script::Create(&pScript));
        K()->SetLastAIErrorModel(pModel);
        K()->SetLastAIErrorScript(pScript);
        K()->SetLastAIErrorScriptLine(9);
        // After these two releases the record holds the last references, so objects left over at
        // the check would mean that Shutdown did not let go of them.
        pModel->Release();
        pScript->Release();
        // Has to come before Expect, because a running kernel still holds memory of its own.
        Kernel::GetInstance()->Shutdown();
        oCheck.Expect();
    }
    // Starts the kernel again, since the fixture's TearDown expects a running one. It also allows
    // a look at the record after a restart: no objects, and the line back from 9 to 0.
    ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
    StartOn();
    EXPECT_EQ(nullptr, K()->GetLastAIErrorModel());
    EXPECT_EQ(nullptr, K()->GetLastAIErrorScript());
    EXPECT_EQ(0u, K()->GetLastAIErrorScriptLine());
}

TEST_F(KernelServicesTest, DebuggerAndEditorHooksAreCalledWhenSet)
{
    // Lives on the stack and is handed to the kernel as user data, so the callbacks must be
    // removed before the test ends.
    struct Seen
    {
        std::vector<std::string> aCalls;
    } oSeen;
    K()->SetDebugAIScriptCallback([](const String& s, AIInstance*, void* p)
                                  { static_cast<Seen*>(p)->aCalls.push_back("debug " + Text(s)); },
                                  nullptr, &oSeen);
    EXPECT_FALSE(K()->IsDebugAIScriptActive()) << "active only with both functions";
    // Debugging needs just its own function: the call gets through although the debugger does not
    // count as active.
    K()->DebugAIScript(String("one"), nullptr);
    // Without a break function the answer is false and nothing is recorded, which is why "two" is
    // absent from the expected calls.
    EXPECT_FALSE(K()->BreakAIScript(String("two"), nullptr));
    // Replaces the whole set, so the debug function has to be passed again along with the new
    // break function.
    K()->SetDebugAIScriptCallback([](const String& s, AIInstance*, void* p)
                                  { static_cast<Seen*>(p)->aCalls.push_back("debug " + Text(s)); },
                                  [](const String& s, AIInstance*, void* p)
                                  {
                                      static_cast<Seen*>(p)->aCalls.push_back("break " + Text(s));
                                      return true;
                                  },
                                  &oSeen);
    EXPECT_TRUE(K()->IsDebugAIScriptActive());
    EXPECT_TRUE(K()->BreakAIScript(String("three"), nullptr));

    // Static, so the lambdas can use it without a capture. It would keep entries when the test is
    // repeated in one process, hence the clear that follows.
    static std::vector<std::string> aEditor;
    aEditor.clear();
    // With no editor attached both calls do nothing; the expected list holds only the later pair.
    K()->RefreshEditorUI();
    K()->SetEditorProgress(0.5f);
    K()->SetRefreshEditorUICallback([] { aEditor.push_back("refresh"); });
    // std::to_string prints a float with six decimals, hence "0.500000" below.
    K()->SetSetEditorProgressCallback([](float f) { aEditor.push_back("progress " + std::to_string(f)); });
    K()->RefreshEditorUI();
    K()->SetEditorProgress(0.5f);
    // Removed here and not left to TearDown, because oSeen is already gone by then.
    K()->SetDebugAIScriptCallback(nullptr, nullptr, nullptr);
    K()->SetRefreshEditorUICallback(nullptr);
    K()->SetSetEditorProgressCallback(nullptr);

    EXPECT_EQ((std::vector<std::string>{"debug one", "break three"}), oSeen.aCalls);
    EXPECT_EQ((std::vector<std::string>{"refresh", "progress 0.500000"}), aEditor);
}
