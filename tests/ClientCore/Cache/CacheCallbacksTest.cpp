/*
 * Runs downloads from a fake HTTP server through the cache and checks the status a caller sees,
 * the result each data callback hands back, the bytes stored on disk and what a File then reads. A
 * test registers a reply with Serve, requests it with AddCacheFile and moves everything on by
 * running frames, so nothing is transferred between frames. The status scale ties the tests
 * together: -2 is a failed request, -1 no live entry, 0 to 0.99 a transfer under way and 1 a
 * complete file. The streaming tests also drain the File while frames keep the download going.
 */
#include "ClientCore/Cache/CacheCallbacks.h"

#include "ClientCore/Cache/CacheTestSupport.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QelTest;
using Torvane::ClientCore::CacheProcessFile;
using Torvane::ClientCore::HTTPConnectionManager;

namespace
{

String S(const std::string& s)
{
    // The text passes as a C string and ends at its first zero byte, so use this for names and
    // URLs only; bodies stay in std::string.
    return String(s.c_str());
}

// Compares long byte strings without printing them.
::testing::AssertionResult SameBytes(const std::string& sExpected, const std::string& sActual)
{
    if (sExpected == sActual) return ::testing::AssertionSuccess();
    // The search ends at the shorter length, so when one string is the start of the other the
    // reported position is the shorter size: "abc" against "abcd" gives 3.
    size_t i = 0;
    while (i < sExpected.size() && i < sActual.size() && sExpected[i] == sActual[i]) i++;
    return ::testing::AssertionFailure()
           << "sizes " << sExpected.size() << " and " << sActual.size() << ", first difference at " << i;
}

// iChunk is the number of body bytes offered per data callback, so a body takes its size divided
// by iChunk, rounded up, calls. aFields are whole response header lines.
FakeHTTPServer::Reply ReplyOf(const std::string& sBody, size_t iChunk, std::vector<std::string> aFields = {})
{
    FakeHTTPServer::Reply o;
    o.sBody = sBody;
    o.iChunk = iChunk;
    o.aFields = std::move(aFields);
    return o;
}

// Reads a streaming file until it has given the size, taking the data out as
// a player would so that the file thread can go on filling it.
std::string DrainStream(File& oFile, size_t iWanted, const std::function<void()>& fFrame)
{
    std::string s;
    // The deadline turns a stalled stream into a short result, which then fails the caller's
    // comparison instead of hanging the test run.
    const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s.size() < iWanted && std::chrono::steady_clock::now() < oEnd)
    {
        // Copying and emptying happen under one lock. If it were released between them, bytes
        // added by the file thread after the copy would be emptied without being read.
        oFile.LockStream(true);
        Buffer& o = oFile.GetStream();
        s.append(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
        o.Empty(false);
        oFile.LockStream(false);
        // The frame runs after the lock is released, so the download can advance while the file
        // thread gets at the stream.
        fFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return s;
}

} // namespace

TEST_F(CacheTest, DownloadFillsACacheFileBehindItsHeader)
{
    const std::string sURL = "http://host/data/big.dat";
    // The size is no multiple of the 16384-byte chunk: 716813 bytes make 43 full chunks and a last
    // one of 12301, so the short final call is covered as well.
    const std::string sBody = RandomBytes(700 * 1024 + 13, 7);
    pServer->Serve(sURL,
                   ReplyOf(sBody, 16384, {"Last-Modified: Wed, 04 Jun 2025 08:00:00 GMT", "Etag: \"big\""}));
    K()->AddCacheFile(S("big.dat"), S(sURL), String(), false);

    std::vector<float> aSeen;
    // A negative status ends the pump too, so a failed download is reported by the assertion below
    // and not waited for.
    Pump(
        [&]
        {
            aSeen.push_back(Status("big.dat"));
            return aSeen.back() >= 1.0f || aSeen.back() < 0.0f;
        });
    ASSERT_FLOAT_EQ(1.0f, aSeen.back());
    for (size_t i = 0; i + 1 < aSeen.size(); i++)
    {
        EXPECT_GE(aSeen[i], 0.0f);
        EXPECT_LE(aSeen[i], 0.99f) << "never 1.0 before the file is written and loaded";
        EXPECT_LE(aSeen[i], aSeen[i + 1]);
    }

    // The callback answered received + 3 while the data came, then 0.
    const std::vector<uint32_t>& aResults = pServer->GetResults();
    // Rounding up gives (716813 + 16383) / 16384 = 44 calls. The first 43 answer the running total
    // plus 3, starting with 16387, and the 44th ends the transfer.
    ASSERT_EQ((sBody.size() + 16383) / 16384, aResults.size());
    for (size_t i = 0; i + 1 < aResults.size(); i++) EXPECT_EQ((i + 1) * 16384 + 3, aResults[i]);
    EXPECT_EQ(HTTPConnectionManager::kResultEnd, aResults.back());

    // The validators are stored as they follow the colon, leading blank included. With an empty
    // body DownloadFile yields the header alone, whose size is also the offset at which the data
    // starts.
    const std::string sHeader = DownloadFile(TodayOfYear(), "big.dat", " Wed, 04 Jun 2025 08:00:00 GMT",
                                             " \"big\"", " " + std::to_string(sBody.size()), "");
    EXPECT_TRUE(SameBytes(sHeader + sBody, Stored("big.dat")));
    EXPECT_EQ(sHeader.size(), pCache->GetCacheFileHeaderSize(S("big.dat")));
    EXPECT_TRUE(SameBytes(sBody, ReadThroughFile("big.dat")));
    EXPECT_TRUE(SameBytes(sBody, ReadThroughFile("Data/big.dat"))) << "found by the part after a folder";

    // Streamed from behind the header by the file thread, which asks the
    // cache while it holds the file manager's write lock.
    {
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad("big.dat", true, "", true, nullptr, true));
        EXPECT_TRUE(SameBytes(sBody, DrainStream(oFile, sBody.size(), [&] { Frame(); })));
        oFile.Close();
    }

    // The next run takes the stored file as it is when revalidation is off.
    Restart();
    pCache->UseW3CValidation(false);
    // No AddCacheFile follows the restart, so the 1.0 can come only from the file on disk, and the
    // request count of 0 shows that the server was not asked.
    EXPECT_FLOAT_EQ(1.0f, pCache->GetCacheFileProgress(S("big.dat"), false));
    EXPECT_EQ(0u, pNetwork->GetHTTPConnectionManager()->GetRequestCount());
}

TEST_F(CacheTest, FailedRequestsReadNotFound)
{
    // Nothing is served under this URL yet, which is what makes the request fail.
    K()->AddCacheFile(S("missing.dat"), S("http://host/missing.dat"), String(), false);
    EXPECT_FLOAT_EQ(-2.0f, PumpStatus("missing.dat"));
    EXPECT_TRUE(oLog.Has('E', "http://host/missing.dat cannot be processed."));
    EXPECT_EQ(HTTPConnectionManager::kResultFailed, pServer->GetResults().back());

    // An ordinary file is asked for again.
    K()->AddCacheFile(S("missing.dat"), S("http://host/missing.dat"), String(), false);
    EXPECT_FLOAT_EQ(0.0f, Status("missing.dat"));
    // The reply is registered before another frame runs, so the repeated request finds it. The 0.0
    // above shows that the old failure was already replaced by a fresh request.
    pServer->Serve("http://host/missing.dat", ReplyOf("found now", 4096));
    EXPECT_FLOAT_EQ(1.0f, PumpStatus("missing.dat"));
    EXPECT_EQ("found now", ReadThroughFile("missing.dat"));

    // A pack that was not found counts as complete until the game key
    // changes.
    K()->AddCacheFile(S("extra.zpk"), S("http://host/extra.zpk"), String(), false);
    EXPECT_FLOAT_EQ(-2.0f, PumpStatus("extra.zpk"));
    K()->AddCacheFile(S("extra.zpk"), S("http://host/extra.zpk"), String(), false);
    // The repeated call added no request, unlike the one for missing.dat, and the status goes on
    // reporting the failure.
    EXPECT_EQ(0u, pNetwork->GetHTTPConnectionManager()->GetRequestCount());
    EXPECT_FLOAT_EQ(-2.0f, Status("extra.zpk"));
    pCache->InitGame(String());
    K()->AddCacheFile(S("extra.zpk"), S("http://host/extra.zpk"), String(), false);
    EXPECT_EQ(1u, pNetwork->GetHTTPConnectionManager()->GetRequestCount());
}

TEST_F(CacheTest, PauseAndResume)
{
    const std::string sURL = "http://host/slow.dat";
    const std::string sBody = RandomBytes(64 * 1024, 3);
    // 64 KiB in 4096-byte chunks makes 16 data calls, one per frame here, so progress can be
    // counted in sixteenths.
    pServer->Serve(sURL, ReplyOf(sBody, 4096));
    K()->AddCacheFile(S("slow.dat"), S(sURL), String(), false);
    Frame();
    Frame();
    // Pausing does not stop the transfer by itself: it takes effect when the next data callback
    // answers kResultPause. That third call still delivers its chunk, hence 3 * 4096 / 65536 =
    // 3/16.
    K()->PauseCacheFileReceive(S("slow.dat"));
    Frame();
    EXPECT_EQ(HTTPConnectionManager::kResultPause, pServer->GetResults().back())
        << "the next data call pauses";
    const float fPaused = Status("slow.dat");
    EXPECT_FLOAT_EQ(3.0f / 16.0f, fPaused) << "the bytes of that call were taken";
    // Twenty frames are more than the 13 chunks left, so a pause that did not hold would show as a
    // finished file.
    for (int i = 0; i < 20; i++) Frame();
    EXPECT_EQ(3, pServer->CallsFor(sURL)) << "nothing is offered while paused";
    EXPECT_FLOAT_EQ(fPaused, Status("slow.dat"));

    K()->ResumeCacheFileReceive(S("slow.dat"));
    EXPECT_FLOAT_EQ(1.0f, PumpStatus("slow.dat"));
    // 3 calls before the pause and 13 after it make 16. Starting over from the first byte would
    // have made 19.
    EXPECT_EQ(16, pServer->CallsFor(sURL)) << "it went on where it stopped";
    EXPECT_TRUE(SameBytes(sBody, ReadThroughFile("slow.dat")));
}

TEST_F(CacheTest, CancelStopsADownload)
{
    const std::string sBody = RandomBytes(256 * 1024, 5);
    pServer->Serve("http://host/c.dat", ReplyOf(sBody, 8192));
    pServer->Serve("http://host/d.dat", ReplyOf(sBody, 8192));

    // Deleted while it runs: the cancel query drops it.
    K()->AddCacheFile(S("c.dat"), S("http://host/c.dat"), String(), false);
    // Three of the 32 chunks have arrived at this point, so the entry is deleted in the middle of
    // its transfer.
    for (int i = 0; i < 3; i++) Frame();
    EXPECT_TRUE(K()->DeleteCacheFile(S("c.dat")));
    // The status drops to -1 at once, but the request itself goes only in the next frame, when the
    // cancel query is asked.
    EXPECT_FLOAT_EQ(-1.0f, Status("c.dat"));
    Frame();
    EXPECT_EQ(0u, pNetwork->GetHTTPConnectionManager()->GetRequestCount());
    // Still three calls: the query ended the request before another chunk was offered.
    EXPECT_EQ(3, pServer->CallsFor("http://host/c.dat"));
    for (int i = 0; i < 20; i++) Frame();
    EXPECT_EQ("<missing>", Stored("c.dat")) << "no queued write brings the file back";
    EXPECT_FLOAT_EQ(-1.0f, Status("c.dat"));

    // Cleared while it runs, with only the data callback to tell: it answers
    // 0 and the status stays at -1.
    pServer->SetAskCancel(false);
    K()->AddCacheFile(S("d.dat"), S("http://host/d.dat"), String(), false);
    for (int i = 0; i < 3; i++) Frame();
    // A file that no entry of this test knows. The empty listing below shows that clearing removes
    // whatever lies in the folder and not just the files of known entries.
    oTree.Write("Cache/other", "QEC2");
    K()->ClearCache();
    Frame();
    // With the cancel query off, one more chunk has to be offered before the transfer ends,
    // because the data callback's answer is the only way to stop it.
    EXPECT_EQ(HTTPConnectionManager::kResultEnd, pServer->GetResults().back());
    EXPECT_EQ(0u, pNetwork->GetHTTPConnectionManager()->GetRequestCount());
    for (int i = 0; i < 20; i++) Frame();
    EXPECT_FLOAT_EQ(-1.0f, Status("d.dat"));
    EXPECT_EQ("", oTree.List("Cache")) << "the cache folder is emptied";

    // The entry can be requested again afterwards.
    K()->AddCacheFile(S("d.dat"), S("http://host/d.dat"), String(), false);
    EXPECT_FLOAT_EQ(1.0f, PumpStatus("d.dat"));
    EXPECT_TRUE(SameBytes(sBody, ReadThroughFile("d.dat")));
}

TEST_F(CacheTest, StreamedMovieIsReadWhileItDownloads)
{
    const std::string sBody = RandomBytes(300 * 1024, 9);
    pServer->Serve("http://host/clip.ogg", ReplyOf(sBody, 8192));
    pServer->Serve("http://host/clip2.ogg", ReplyOf(sBody, 8192));
    K()->AddCacheFile(S("clip.ogg"), S("http://host/clip.ogg"), String(), true);
    ASSERT_EQ(1u, pCache->GetGameEntry()->GetCacheFileCount());
    CacheFileEntry* pEntry = pCache->GetGameEntry()->GetCacheFileAt(0);
    // The cache gives a streamed file a request name of its own that merely contains the one asked
    // for, so readers must open it by the name taken from the entry.
    const std::string sName = Text(pEntry->GetRequestName());
    EXPECT_NE(std::string::npos, sName.find("clip.ogg")) << sName;
    EXPECT_EQ(CacheEntry::kKindStreamed, pEntry->GetKind());

    Frame();
    File oFile;
    ASSERT_TRUE(oFile.OpenForLoad(sName.c_str(), true, "", true, nullptr, true));
    EXPECT_TRUE(SameBytes(sBody, DrainStream(oFile, sBody.size(), [&] { Frame(); })));
    oFile.Close();
    EXPECT_EQ("<missing>", Stored(sName)) << "kept in memory only";
    // Keeps the part after the last slash. Without a slash rfind gives npos, npos + 1 wraps to 0
    // and the whole name is used.
    EXPECT_FLOAT_EQ(1.0f, PumpStatus(sName.substr(sName.rfind('/') + 1)));

    // A reader that closed the file: the rest of the download is counted,
    // not kept.
    K()->AddCacheFile(S("clip2.ogg"), S("http://host/clip2.ogg"), String(), true);
    // The second entry is looked up by the folder part of the first one's name with the new file
    // name behind it, so both must share that folder.
    CacheFileEntry* pSecond =
        pCache->GetGameEntry()->GetCacheFile(S(sName.substr(0, sName.rfind('/') + 1) + "clip2.ogg"));
    ASSERT_NE(nullptr, pSecond);
    Frame();
    {
        File oEarly;
        ASSERT_TRUE(
            oEarly.OpenForLoad(Text(pSecond->GetRequestName()).c_str(), true, "", true, nullptr, true));
        Frame();
        oEarly.Close();
    }
    EXPECT_TRUE(pSecond->HasFlag(CacheEntry::kFlagClosed));
    // Taken after the reader has closed. From here the received count must still climb to all
    // 307200 bytes while the buffer grows no further, so the progress stays right without holding
    // the movie in memory.
    const uint32_t iHeld = pSecond->GetBufferedSize();
    ASSERT_TRUE(pServer->RunUntilIdle(1000, [&] { FM()->Update(); }));
    EXPECT_EQ(sBody.size(), pSecond->GetReceived());
    EXPECT_LE(pSecond->GetBufferedSize(), iHeld);
}

TEST_F(CacheTest, StoredPackIsCheckedBeforeItIsKept)
{
    oTree.MakeFolder("build");
    const std::string sPack =
        ReadFileBytes(BuildTestPack(oTree.Path("build"), "extra", {{"a.txt", {"pack text", false}}}));
    ASSERT_FALSE(sPack.empty());
    const std::vector<std::string> aFields = {"Last-Modified: Thu", "Etag: \"p\""};
    const std::string sLength = " " + std::to_string(sPack.size());
    // Any day but today: 6 when today is day 5, otherwise 5. A header rewritten by a new download
    // carries today's number and can so be told from the stored one.
    const int32_t iStamp = TodayOfYear() == 5 ? 6 : 5;

    // Validators match and the stored pack is whole: kept without a transfer.
    const std::string sKept = DownloadFile(iStamp, "extra.zpk", " Thu", " \"p\"", sLength, sPack);
    Store("extra.zpk", sKept);
    pServer->Serve("http://host/extra.zpk", ReplyOf(sPack, 1024, aFields));
    K()->AddCacheFile(S("extra.zpk"), S("http://host/extra.zpk"), String(), false);
    EXPECT_FLOAT_EQ(1.0f, PumpStatus("extra.zpk"));
    EXPECT_EQ(1, pServer->CallsFor("http://host/extra.zpk"));
    // The old day number is still in the header, so the file was left alone and not replaced by an
    // equal copy.
    EXPECT_EQ(sKept, Stored("extra.zpk"));
    EXPECT_TRUE(oLog.Has('M', "Packfile : extra.zpk loaded from cache"));
    EXPECT_EQ("pack text", ReadThroughFile("extra/a.txt"));

    // Validators match but the stored bytes are no pack: downloaded again in
    // the same request.
    Store("other.zpk",
          DownloadFile(iStamp, "other.zpk", " Thu", " \"p\"", sLength, std::string(sPack.size(), 'x')));
    // The body of 'x' stored above has exactly the pack's length, so the validators and the length
    // agree and only a look at the contents can reject it.
    pServer->Serve("http://host/other.zpk", ReplyOf(sPack, 1024, aFields));
    K()->AddCacheFile(S("other.zpk"), S("http://host/other.zpk"), String(), false);
    EXPECT_FLOAT_EQ(1.0f, PumpStatus("other.zpk"));
    // Today's day number in place of iStamp shows that header and data were both written anew.
    EXPECT_EQ(DownloadFile(TodayOfYear(), "other.zpk", " Thu", " \"p\"", sLength, sPack),
              Stored("other.zpk"));
    EXPECT_EQ("pack text", ReadThroughFile("other/a.txt"));
}

TEST_F(CacheTest, CallbacksWithoutOwnerOrEntryDoNothing)
{
    const uint8_t aByte[1] = {1};
    EXPECT_EQ(HTTPConnectionManager::kResultEnd,
              CacheProcessFile(aByte, 1, 1, true, "", nullptr, pCache.get()));
    CacheFileEntry oEntry;
    EXPECT_EQ(HTTPConnectionManager::kResultEnd, CacheProcessFile(aByte, 1, 1, true, "", &oEntry, nullptr));
    EXPECT_FLOAT_EQ(-1.0f, Torvane::ClientCore::CacheGetFileStatus(S("x.dat"), nullptr));
    EXPECT_FLOAT_EQ(-1.0f, Torvane::ClientCore::CacheGetFileStatus(String(), pCache.get()));
    EXPECT_FALSE(Torvane::ClientCore::CacheRemoveFile(S("x.dat"), nullptr));
    // The two queries answer so that a request without an entry comes to an end: it counts as
    // cancelled and never as paused, which would keep it waiting.
    EXPECT_TRUE(Torvane::ClientCore::CacheCanceledFile(nullptr, pCache.get()));
    EXPECT_FALSE(Torvane::ClientCore::CacheIsFilePaused(nullptr, pCache.get()));
    Torvane::ClientCore::CacheAddFile(S("x.dat"), String(), String(), false, pCache.get());
    EXPECT_EQ(0u, pCache->GetGameEntry()->GetCacheFileCount());
}
