// The cache package through its slots, inside real AI calls, over the
// client's cache and HTTP client: downloads from lighttpd on loopback polled
// frame by frame, pause and resume, uploads, file properties and content,
// the native callbacks' memory blocks, and names and addresses that leave
// their folders.
#include "EngineCore/HighLevel/AI/API/DataBindingTestSupport.h"

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace QelTest
{
namespace
{

using ShortValues::N;
// Each copy sits in its own heap string. The vector may move its pointers as it grows, but the
// characters handed to ScriptText stay where they are, even for a short text that std::string
// keeps inside the object. Nothing is removed before the program ends.
ScriptValue T(const std::string& s)
{
    // The tests keep their texts alive for the call.
    static std::vector<std::unique_ptr<std::string>> aKept;
    aKept.emplace_back(new std::string(s));
    return ScriptText(aKept.back()->c_str());
}
// Wraps the address alone; the size of the block travels as a separate number in the slot calls.
ScriptValue Block(void* p)
{
    ScriptValue v;
    QelX::SetNativePointerValue(v, p);
    return v;
}

// Adds to the cache fixture two ways to ask for a status, once or polled until it settles, and a
// maker of small images.
class CacheBindings : public CacheBindingTest
{
protected:
    // Makes a script call of its own. Code already inside Run asks the slot through Call1 instead.
    float Status(const std::string& sName)
    {
        float f = 0.0f;
        Run([&] { f = NumberOf(Call1(Slot::cache_getFileStatus, {T(sName)})); });
        return f;
    }
    std::vector<float> PollStatus(const std::string& sName)
    {
        return PollUntilSettled([&] { return NumberOf(Call1(Slot::cache_getFileStatus, {T(sName)})); });
    }
    // A TGA image of the size, uncompressed, 24 bits a pixel.
    static std::string TGA(int iWidth, int iHeight)
    {
        // The TGA header is 18 bytes: type 2 (uncompressed true colour) at 2, width at 12, height
        // at 14, bits a pixel at 16. Only the low byte of each size is written, so sizes must stay
        // below 256. For 3 x 2 the file has 18 + 3 * 2 * 3 = 36 bytes.
        std::string s(18, '\0');
        s[2] = 2;
        s[12] = (char)iWidth;
        s[14] = (char)iHeight;
        s[16] = 24;
        return s + std::string((size_t)(iWidth * iHeight * 3), '\x7f');
    }
};

TEST_F(CacheBindings, ADownloadIsPolledFrameByFrameAndReadBack)
{
    if (!Lighttpd::Binary()) GTEST_SKIP() << "lighttpd is not installed (tools/install-deps.sh installs it)";
    Lighttpd oServer;
    ASSERT_TRUE(oServer.Start()) << oServer.GetError();
    std::string sText;
    for (int i = 0; sText.size() < 200 * 1024; i++) sText += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(oServer.MakeFolder("slow"));
    ASSERT_TRUE(oServer.Put("slow/notes.txt", sText));

    EXPECT_EQ(-1.0f, Status("notes.txt")) << "never added";
    Run([&] { Call0(Slot::cache_addFile, {T("notes.txt"), T(oServer.URL("slow/notes.txt"))}); });
    const std::vector<float> aSeen = PollStatus("notes.txt");
    ASSERT_FALSE(aSeen.empty());
    EXPECT_EQ(1.0f, aSeen.back());
    // Every value but the last must lie from 0 to 0.99 and never fall: 1 is kept for the complete
    // file. iBetween counts the frames above 0, which shows that progress was reported while the
    // data arrived.
    int iBetween = 0;
    for (size_t i = 0; i + 1 < aSeen.size(); i++)
    {
        EXPECT_TRUE(aSeen[i] >= 0.0f && aSeen[i] <= 0.99f) << aSeen[i];
        EXPECT_GE(aSeen[i], i ? aSeen[i - 1] : 0.0f);
        iBetween += aSeen[i] > 0.0f;
    }
    EXPECT_GE(iBetween, 3) << "frames saw the file come in";
    Run(
        [&]
        {
            EXPECT_EQ(sText, TextOf(Call1(Slot::cache_getFileContentAsString, {T("notes.txt")})));
            // Property 6 is the file's size in bytes. A float holds it exactly, as about 200 KB is
            // far below 2^24.
            EXPECT_EQ((float)sText.size(), NumberOf(Call1(Slot::cache_getFileProperty, {T("notes.txt"), N(6)})));
            // A complete file stays when its download is cancelled.
            Call0(Slot::cache_cancelFileReceiving, {T("notes.txt")});
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::cache_getFileStatus, {T("notes.txt")})));
            Call0(Slot::cache_addFile, {T("missing.txt"), T(oServer.URL("missing.txt"))});
        });
    // The server answers 404 for this name; the status settles at -2, distinct from -1 for a file
    // never added.
    EXPECT_EQ(-2.0f, PollStatus("missing.txt").back());

    // Emptying the cache brings every entry back to -1.
    Run([&] { Call0(Slot::cache_empty, {}); });
    EXPECT_EQ(-1.0f, Status("notes.txt"));
    const std::string sLog = oServer.AccessLog();
    // Each logged entry gives the request line, the Range header and the status; the "-" shows
    // that a first download asks for no range.
    EXPECT_NE(std::string::npos, sLog.find("GET /slow/notes.txt HTTP/1.0|-|200")) << sLog;
    EXPECT_NE(std::string::npos, sLog.find("GET /missing.txt HTTP/1.0|-|404")) << sLog;
}

TEST_F(CacheBindings, PauseAndResumeContinueWithARangeRequest)
{
    if (!Lighttpd::Binary()) GTEST_SKIP() << "lighttpd is not installed (tools/install-deps.sh installs it)";
    Lighttpd oServer;
    ASSERT_TRUE(oServer.Start()) << oServer.GetError();
    const std::string sBody = PatternBytes(300 * 1024, 7);
    ASSERT_TRUE(oServer.MakeFolder("slow"));
    ASSERT_TRUE(oServer.Put("slow/big.dat", sBody));

    Run([&] { Call0(Slot::cache_addFile, {T("big.dat"), T(oServer.URL("slow/big.dat"))}); });
    // The lambda reports 1.0 as soon as more than 0.05 has arrived, which ends the polling early.
    // So 1.0 here means that the download is under way, not complete.
    const std::vector<float> aStarted =
        PollUntilSettled([&] { const float f = NumberOf(Call1(Slot::cache_getFileStatus, {T("big.dat")}));
                               return f > 0.05f ? 1.0f : f; });
    ASSERT_EQ(1.0f, aStarted.back());
    Run([&] { Call0(Slot::cache_pauseFileReceiving, {T("big.dat")}); });
    // Frames go on for at least half a second after the pause before the status is sampled, so
    // data already on its way does not count as progress in the comparison that follows.
    for (int i = 0; i < 100; i++)
    {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const float fPaused = Status("big.dat");
    // Below 1 proves that the pause came before the end; otherwise the unchanged status would say
    // nothing.
    EXPECT_LT(fPaused, 1.0f);
    for (int i = 0; i < 20; i++) Frame();
    EXPECT_EQ(fPaused, Status("big.dat")) << "no progress while paused";
    Run([&] { Call0(Slot::cache_resumeFileReceiving, {T("big.dat")}); });
    EXPECT_EQ(1.0f, PollStatus("big.dat").back());
    Run(
        [&]
        {
            std::string sRead(sBody.size(), '\0');
            EXPECT_TRUE(IsTrue(Call1(Slot::cache_copyFileContent, {T("big.dat"), Block(&sRead[0]), N((float)sRead.size())})));
            EXPECT_TRUE(sRead == sBody) << "the file is whole after the resume";
        });
    const std::string sLog = oServer.AccessLog();
    // A range in the log shows that the resume asked for a part of the file and did not simply
    // fetch it from the start.
    EXPECT_NE(std::string::npos, sLog.find("GET /slow/big.dat HTTP/1.0|bytes=")) << sLog;
}

TEST_F(CacheBindings, SendPostsTheFormValueQContent)
{
    RecordingServer oServer;
    ASSERT_TRUE(oServer.Start());
    std::string sPayload = "score=120&name=Ann";
    Run(
        [&]
        {
            EXPECT_TRUE(IsTrue(Call1(Slot::cache_createFile,
                                     {T("temp/score.dat"), Block(&sPayload[0]), N((float)sPayload.size())})));
            EXPECT_TRUE(IsTrue(Call1(Slot::cache_sendFile, {T("temp/score.dat"), T(oServer.URL("score"))})));
        });
    const std::vector<float> aSeen =
        PollUntilSettled([&] { return NumberOf(Call1(Slot::cache_getFileSendStatus, {T("temp/score.dat")})); });
    EXPECT_EQ(1.0f, aSeen.back());
    const std::vector<std::string> aRequests = oServer.Requests();
    ASSERT_EQ(1u, aRequests.size());
    EXPECT_EQ(0u, aRequests[0].find("POST /score HTTP/1.0\r\n")) << aRequests[0];
    const size_t iBody = aRequests[0].find("\r\n\r\n");
    ASSERT_NE(std::string::npos, iBody);
    // iBody + 4 skips the blank line that ends the headers. The payload follows the field name as
    // it is: its own "=" and "&" are not escaped.
    EXPECT_EQ("QContent=" + sPayload, aRequests[0].substr(iBody + 4));
    Run([&] { EXPECT_EQ(-1.0f, NumberOf(Call1(Slot::cache_getFileSendStatus, {T("temp/other.dat")}))); });
}

TEST_F(CacheBindings, FilePropertiesNamesAndContent)
{
    oData.Write("Resources/Textures/pic.tga", TGA(3, 2));
    oData.Write("Resources/Textures/odd.bin", "1234567");
    oData.Write("notes.txt", "first line\nsecond line\n");
    Run(
        [&]
        {
            struct PropertyCase
            {
                const char* pName;
                float fProperty;
                bool bAnswered;
                float fValue;
            };
            // Property 1 is the width, 2 the height and 6 the size in bytes: 18 of header plus 18
            // of pixels for the image, 11 + 12 = 23 for the two lines of text. A text has a size
            // but no width, and a name without an extension gives nil.
            const std::vector<PropertyCase> aCases = {
                {"pic.tga", 1, true, 3},     {"pic.tga", 2, true, 2},    {"pic.tga", 6, true, 18 + 18},
                {"pic.tga", 3, false, 0},    {"pic.tga", 5, false, 0},   {"pic.tga", 0, false, 0},
                {"notes.txt", 1, false, 0},  {"notes.txt", 6, true, 23}, {"none.tga", 1, false, 0},
                {"data", 6, false, 0},
            };
            for (const PropertyCase& o : aCases)
            {
                const ScriptValue v = Call1(Slot::cache_getFileProperty, {T(o.pName), N(o.fProperty)});
                if (!o.bAnswered)
                    EXPECT_TRUE(v.IsNil()) << o.pName << " " << o.fProperty;
                else
                    EXPECT_EQ(o.fValue, NumberOf(v)) << o.pName << " " << o.fProperty;
            }
            EXPECT_EQ("first line\nsecond line\n", TextOf(Call1(Slot::cache_getFileContentAsString, {T("notes.txt")})));
            EXPECT_EQ("", TextOf(Call1(Slot::cache_getFileContentAsString, {T("none.txt")})));

            // A name without the "filename.ext" form starts nothing.
            oLog.Clear();
            Call0(Slot::cache_addFile, {T("data"), T("http://127.0.0.1:9/data")});
            EXPECT_TRUE(oLog.Has('W', "Cache : invalid file name ( 'data' ) : format must be 'filename.ext'"));
            EXPECT_EQ(-1.0f, NumberOf(Call1(Slot::cache_getFileStatus, {T("data")})));
            // Nothing was queued either: the refusal comes before any request is made.
            EXPECT_EQ(0, pNetwork->GetHTTPConnectionManager()->GetRequestInQueueCount());
        });
}

// Names and addresses that leave their folders are refused with a warning
// and reach neither the cache nor the disk.
TEST_F(CacheBindings, NamesAndAddressesStayInsideTheirFolders)
{
    oData.Write("pack/levels/one.txt", "inside the pack");
    const std::string sOutside = oData.Path("") + "-outside.txt";
    QelTest::WriteWholeFile(sOutside, "outside");
    // Upward paths, absolute paths and schemes other than file. One of them starts inside the pack
    // folder and climbs out again, so a path has to be judged by where it ends, not by how it
    // begins.
    const std::vector<std::string> aAddresses = {
        "file://../x.txt", "file:///etc/hostname", "file://" + oData.Path("pack/../../x.txt"),
        "file://" + sOutside, "/etc/hostname", "ftp://127.0.0.1/x.txt", "gopher://127.0.0.1/x.txt",
    };
    const std::vector<std::string> aNames = {
        "../x.txt", "/etc/hostname.txt", "file:///etc/hostname.txt", "a/../../b.txt", "file://../x.txt",
    };
    Run(
        [&]
        {
            for (const std::string& s : aAddresses)
            {
                oLog.Clear();
                Call0(Slot::cache_addFile, {T("fetched.txt"), T(s)});
                EXPECT_EQ(-1.0f, NumberOf(Call1(Slot::cache_getFileStatus, {T("fetched.txt")}))) << s;
                EXPECT_TRUE(IsFalse(Call1(Slot::cache_sendFile, {T("notes.txt"), T(s)}))) << s;
                // One warning from addFile and one from sendFile. The status question adds none,
                // as the name "fetched.txt" itself is acceptable.
                EXPECT_EQ(2u, oLog.Count('W')) << s;
            }
            for (const std::string& s : aNames)
            {
                oLog.Clear();
                EXPECT_EQ("", TextOf(Call1(Slot::cache_getFileContentAsString, {T(s)}))) << s;
                EXPECT_TRUE(Call1(Slot::cache_getFileProperty, {T(s), N(6)}).IsNil()) << s;
                // The address is one that is accepted with a good name, as shown below, so only
                // the name can cause the refusal.
                Call0(Slot::cache_addFile, {T(s), T("file://" + oData.Path("pack/levels/one.txt"))});
                EXPECT_EQ(-1.0f, NumberOf(Call1(Slot::cache_getFileStatus, {T(s)}))) << s;
                // Four calls are given the name and four warnings are expected, so here the status
                // question counts too.
                EXPECT_EQ(4u, oLog.Count('W')) << s;
            }
            // Inside the pack's folder, local files are read.
            Call0(Slot::cache_addFile, {T("one.txt"), T("file://" + oData.Path("pack/levels/one.txt"))});
        });
    EXPECT_EQ(1.0f, PollStatus("one.txt").back());
    Run([&] { EXPECT_EQ("inside the pack", TextOf(Call1(Slot::cache_getFileContentAsString, {T("one.txt")}))); });
    // sendFile was given this path as a target above, so unchanged content shows that nothing was
    // written there.
    EXPECT_EQ("outside", QelTest::ReadWholeFile(sOutside));
    unlink(sOutside.c_str());
}

// Memory blocks travel only as native pointers, with their size; nothing is
// written past a block.
TEST_F(CacheBindings, NativeCallbacksCopyNoMoreThanTheirBlocks)
{
    std::string sData = "0123456789";
    Run(
        [&]
        {
            struct CreateCase
            {
                const char* pWhat;
                std::vector<ScriptValue> aIn;
                bool bCreated;
            };
            // Each refused row has one argument wrong. A number or a handle is not taken for an
            // address, and the text "4" is not converted to a size. The accepted size of 4.9 is
            // cut to 4 bytes.
            const std::vector<CreateCase> aCases = {
                {"size 0", {T("zero.dat"), Block(&sData[0]), N(0)}, false},
                {"a number for the block", {T("num.dat"), N(1234), N(4)}, false},
                {"a handle for the block", {T("handle.dat"), pCalls->HandleTo(pCalls->GetOwner()), N(4)}, false},
                {"a text size", {T("text.dat"), Block(&sData[0]), T("4")}, false},
                {"four bytes", {T("four.dat"), Block(&sData[0]), N(4.9f)}, true},
            };
            for (const CreateCase& o : aCases)
            {
                EXPECT_EQ(o.bCreated, IsTrue(Call1(Slot::cache_createFile, o.aIn))) << o.pWhat;
                // A refused file leaves no entry (-1); a created one is complete at once (1), with
                // no polling.
                EXPECT_EQ(o.bCreated ? 1.0f : -1.0f, NumberOf(Call1(Slot::cache_getFileStatus, {o.aIn[0]}))) << o.pWhat;
            }

            // Twice the size of the file, filled with a marker: after four bytes are copied, the
            // other four must still be '#'.
            char aBlock[8];
            memset(aBlock, '#', sizeof(aBlock));
            EXPECT_TRUE(IsTrue(Call1(Slot::cache_copyFileContent, {T("four.dat"), Block(aBlock), N(4)})));
            EXPECT_EQ(std::string("0123####"), std::string(aBlock, 8));
            // Filled again, so that one comparison after the four refused calls shows whether any
            // of them wrote a byte.
            memset(aBlock, '#', sizeof(aBlock));
            // A block too small, one without its size, or given as a number: nothing copied.
            EXPECT_TRUE(IsFalse(Call1(Slot::cache_copyFileContent, {T("four.dat"), Block(aBlock), N(3)})));
            EXPECT_TRUE(IsFalse(Call1(Slot::cache_copyFileContent, {T("four.dat"), Block(aBlock)})));
            EXPECT_TRUE(IsFalse(Call1(Slot::cache_copyFileContent, {T("four.dat"), N(1234), N(8)})));
            EXPECT_TRUE(IsFalse(Call1(Slot::cache_copyFileContent, {T("none.dat"), Block(aBlock), N(8)})));
            EXPECT_EQ(std::string(8, '#'), std::string(aBlock, 8));
        });
}

} // namespace
} // namespace QelTest
