/*
 * Runs the cache manager over a scratch folder and a fake HTTP server, and compares what it
 * reports, what lies on disk and what the file layer reads back. A request goes in through the
 * kernel or straight to the manager, frames are pumped where the server or the file thread has
 * work to do, and then status, log and bytes are checked. A status of 1 is ready, -1 is unknown or
 * not confirmed, and -2 is failed. Stored files start with a header, "QEC2" for engine-made files
 * and "QXC2" for downloads, which has to be skipped when the content is read.
 */
#include "ClientCore/Cache/CacheManager.h"

#include "ClientCore/Cache/CacheTestSupport.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace QelTest;
using Torvane::ClientCore::CacheManagerTestAccess;
using Torvane::ClientCore::HTTPConnectionManager;

namespace
{

String S(const std::string& s)
{
    // Goes through c_str(), so the text ends at its first zero byte. That does for names and
    // addresses; file contents go through BufferOf, which keeps the size.
    return String(s.c_str());
}

} // namespace

// A local file is ready without a single frame being pumped, because it is neither fetched nor
// copied. Its header size is 0 for the same reason: the file is used as it lies, with nothing put
// in front.
TEST_F(CacheTest, LocalPackIsReadyAtTheFirstQuery)
{
    oTree.Write("app/QelMain.zpk", "pack bytes");
    oTree.Write("app/QelMain.s01", "part bytes");
    const std::string sPack = "file://" + oTree.Path("app/QelMain.zpk");

    // The client engine polls the main pack through the kernel.
    EXPECT_FLOAT_EQ(1.0f, Status(sPack));
    // A part file with another extension is answered in the same way as the pack itself.
    EXPECT_FLOAT_EQ(1.0f, Status("file://" + oTree.Path("app/QelMain.s01")));
    EXPECT_EQ(oTree.Path("app/QelMain.zpk"), Text(pCache->GetCacheFileLocalPath(S(sPack))));
    EXPECT_EQ(0u, pCache->GetCacheFileHeaderSize(S(sPack)));
    EXPECT_EQ(0u, pNetwork->GetHTTPConnectionManager()->GetRequestCount()) << "nothing goes to the network";
    EXPECT_EQ("pack bytes", TempTree::ReadPath(oTree.Path("app/QelMain.zpk"))) << "used in place";

    // A loading pack is requested, then polled without loading.
    oTree.Write("app/Loading.zpk", "loading");
    const std::string sLoading = "file://" + oTree.Path("app/Loading.zpk");
    pCache->LoadIncomingPack(false);
    pCache->SendFileRequest(S(sLoading), S(sLoading), String(), String(), nullptr, nullptr, nullptr, false,
                            false);
    EXPECT_FLOAT_EQ(1.0f, pCache->GetCacheFileProgress(S(sLoading), false));

    // A plain path works too, and a local address that names no file reads -1.
    oTree.Write("plain.zpk", "plain");
    pCache->SendFileRequest(S("plain.zpk"), S("plain.zpk"), String(), String(), nullptr, nullptr, nullptr,
                            false, false);
    // The work path is the scratch folder with a slash at its end, so the bare name leads to the
    // file just written there.
    EXPECT_FLOAT_EQ(1.0f, pCache->GetCacheFileProgress(S("plain.zpk"), false)) << "found under the work path";
    EXPECT_FLOAT_EQ(-1.0f, Status("file://" + oTree.Path("app/Missing.zpk")));
}

// Three packs take the same way in, a request with a local address, and are told apart by their
// content. The one without a game is mounted; the one with a game and the one that is no pack both
// end at -2.
TEST_F(CacheTest, PackAddedDuringAGameIsMounted)
{
    oTree.MakeFolder("build");
    const std::string sBuilt = BuildTestPack(oTree.Path("build"), "extra", {{"a.txt", {"pack text", false}}});
    ASSERT_FALSE(sBuilt.empty());
    const std::string sGame = BuildTestPack(oTree.Path("build"), "game",
                                            {{"Games/Main.gam", {"game", false}}, {"b.txt", {"b", false}}});
    ASSERT_FALSE(sGame.empty());
    // The fixture starts with an empty game key, and this call sets one. The pack it names is not
    // written in this test, so no file is needed behind the key.
    pCache->InitGame(S("file://" + oTree.Path("app/QelMain.zpk")));

    pCache->SendFileRequest(S("extra.zpk"), S("file://" + sBuilt), String(), String(), nullptr, nullptr,
                            nullptr, false, false);
    EXPECT_FLOAT_EQ(1.0f, Status("extra.zpk"));
    EXPECT_TRUE(oLog.Has('M', "Packfile : extra.zpk loaded from cache"));
    EXPECT_EQ("pack text", ReadThroughFile("extra/a.txt")) << "mounted under its name without \".zpk\"";

    // A pack holding a game is the client engine's to open, never the cache's.
    pCache->SendFileRequest(S("game.zpk"), S("file://" + sGame), String(), String(), nullptr, nullptr,
                            nullptr, false, false);
    EXPECT_TRUE(oLog.Has('M', "Packfile failed : game.zpk contains a Game."));
    EXPECT_FLOAT_EQ(-2.0f, Status("game.zpk"));
    // The other file in the pack cannot be read either: the pack is refused as a whole, not just
    // its game.
    EXPECT_EQ("<not opened>", ReadThroughFile("game/b.txt"));

    // A pack that does not mount fails the request with a plain message.
    oTree.Write("build/bad.zpk", std::string(64, 'x'));
    // The file does exist, so the failure comes from mounting it and not from finding it: 64 bytes
    // of "x" make no pack.
    pCache->SendFileRequest(S("bad.zpk"), S("file://" + oTree.Path("build/bad.zpk")), String(), String(),
                            nullptr, nullptr, nullptr, false, false);
    // The status is the same -2 as for the pack with a game, so the log message is what tells the
    // two failures apart.
    EXPECT_TRUE(oLog.Has('M', "Packfile : bad.zpk failed to load from cache"));
    EXPECT_FLOAT_EQ(-2.0f, Status("bad.zpk"));
}

// An engine-made file is its data with the four bytes "QEC2" in front, and a name under "temp/" is
// held in memory alone. The test follows four such files from creation over listing, reading and
// replacing to the next run.
TEST_F(CacheTest, EngineMadeFilesAreStoredListedAndReadBack)
{
    const std::string sData = RandomBytes(5000, 1);
    ASSERT_TRUE(K()->CreateCacheFile(S("notes.dat"), BufferOf(sData)));
    // An empty buffer is valid content: the file is still made and holds nothing but its header.
    ASSERT_TRUE(K()->CreateCacheFile(S("empty.dat"), Buffer()));
    ASSERT_TRUE(K()->CreateCacheFile(S("temp/upload.dat"), BufferOf("in memory")));
    // This one goes straight to the manager and the others through the kernel; all of them end up
    // in the same list below.
    ASSERT_TRUE(pCache->CreateCacheFile(S("theme.ogg"), BufferOf("music")));

    EXPECT_EQ("QEC2" + sData, Stored("notes.dat"));
    EXPECT_EQ("QEC2", Stored("empty.dat"));
    EXPECT_EQ("<missing>", Stored("temp/upload.dat")) << "a temporary file never reaches the disk";
    EXPECT_EQ(4u, pCache->GetCacheFileHeaderSize(S("notes.dat")));

    std::vector<std::string> aListed;
    for (uint32_t i = 0; i < pCache->GetGameEntry()->GetCacheFileCount(); i++)
        aListed.push_back(Text(pCache->GetGameEntry()->GetCacheFileAt(i)->GetRequestName()));
    // Sorted before the comparison, so the test does not depend on the order in which the entries
    // are kept.
    std::sort(aListed.begin(), aListed.end());
    EXPECT_EQ((std::vector<std::string>{"empty.dat", "notes.dat", "temp/upload.dat", "theme.ogg"}), aListed);
    // Four entries have the indexes 0 to 3, so 4 is the first one past the end and has to give
    // null.
    EXPECT_EQ(nullptr, pCache->GetGameEntry()->GetCacheFileAt(4));
    const std::string sOnDisk = oTree.List("Cache");
    // The list puts one space between names, so two spaces mean three files: notes, empty and
    // theme.
    EXPECT_EQ(2, std::count(sOnDisk.begin(), sOnDisk.end(), ' ')) << "three files on disk: " << sOnDisk;

    EXPECT_FLOAT_EQ(1.0f, Status("notes.dat"));
    EXPECT_EQ(sData, ReadThroughFile("notes.dat")) << "read from behind \"QEC2\"";
    EXPECT_EQ("", ReadThroughFile("empty.dat"));
    EXPECT_EQ("in memory", ReadThroughFile("temp/upload.dat"));
    EXPECT_EQ("music", ReadThroughFile("Music/theme.ogg")) << "found by the part after a folder";

    // Replacing the content rewrites the file.
    ASSERT_TRUE(K()->CreateCacheFile(S("notes.dat"), BufferOf("short")));
    // The old content had 5000 bytes and the new one has 5. The stored file must be exactly 4 + 5
    // = 9 bytes, with no tail of the longer content left.
    EXPECT_EQ("QEC2short", Stored("notes.dat"));
    EXPECT_EQ("short", ReadThroughFile("notes.dat"));

    // The next run finds the stored file; the temporary one is gone.
    Restart();
    // Pumped rather than asked once, since after a restart the file has to come from disk and may
    // take some frames.
    EXPECT_FLOAT_EQ(1.0f, PumpStatus("notes.dat"));
    EXPECT_EQ("short", ReadThroughFile("notes.dat"));
    EXPECT_EQ("<not opened>", ReadThroughFile("temp/upload.dat"));

    // Nothing is written outside the cache folder.
    EXPECT_FALSE(pCache->CreateCacheFile(S("file://" + oTree.Path("outside.dat")), BufferOf("x")));
    EXPECT_FALSE(oTree.Exists("outside.dat"));
    // This path begins with the cache folder and climbs out of it again, so comparing only the
    // start of the path would let it through.
    EXPECT_FALSE(pCache->CreateCacheFile(S("file://" + oTree.Path("Cache/../outside.dat")), BufferOf("x")));
    EXPECT_FALSE(oTree.Exists("outside.dat"));
}

// Each case stores the same download, with a date, a tag and the length 6, and serves a reply that
// differs in one of them at most. If all three agree, the stored file stays and the transfer is
// ended early; if one differs, the file is written anew from the reply.
TEST_F(CacheTest, StoredDownloadIsReusedWhenTheValidatorsMatch)
{
    const int32_t iToday = TodayOfYear();
    // The stamp must not be today's, or a rewritten header could not be told from an untouched
    // one: on day 5 it is 6, on other days 5. It may lie months back, and the first case still
    // expects the file to be reused.
    const int32_t iStamp = iToday == 5 ? 6 : 5;
    const std::string sStored = "stored";
    const struct
    {
        const char* pCase;
        std::vector<std::string> aFields;
        // Its size is the length that is compared: 6 bytes like the stored data, but 10 in the
        // last case.
        std::string sBody;
        bool bKept;
    } aCases[] = {
        {"all match", {"Last-Modified: Mon, 02 Jun 2025", "Etag: \"v1\""}, "fresh!", true},
        {"Last-Modified changed", {"Last-Modified: Tue, 03 Jun 2025", "Etag: \"v1\""}, "fresh!", false},
        {"ETag changed", {"Last-Modified: Mon, 02 Jun 2025", "Etag: \"v2\""}, "fresh!", false},
        {"length changed", {"Last-Modified: Mon, 02 Jun 2025", "Etag: \"v1\""}, "fresh data", false},
    };
    int i = 0;
    for (const auto& c : aCases)
    {
        // A name of its own for each case, so that no entry left from an earlier case can answer
        // for a later one.
        const std::string sName = "level" + std::to_string(i++) + ".dat";
        const std::string sURL = "http://host/" + sName;
        // The strings begin with a space because they are stored just as they follow the colon of
        // the header field.
        const std::string sFile = DownloadFile(iStamp, sName, " Mon, 02 Jun 2025", " \"v1\"", " 6", sStored);
        Store(sName, sFile);
        EXPECT_FLOAT_EQ(-1.0f, Status(sName)) << c.pCase << ": not confirmed yet";

        FakeHTTPServer::Reply oReply;
        oReply.aFields = c.aFields;
        oReply.sBody = c.sBody;
        pServer->Serve(sURL, oReply);
        K()->AddCacheFile(S(sName), S(sURL), String(), false);
        EXPECT_FLOAT_EQ(1.0f, PumpStatus(sName)) << c.pCase;
        // Checking and downloading share one request: when the validators differ, the same reply
        // goes on to fill the file. A second call would mean that the file was asked for twice.
        EXPECT_EQ(1, pServer->CallsFor(sURL)) << c.pCase;
        if (c.bKept)
        {
            EXPECT_EQ(HTTPConnectionManager::kResultEnd, pServer->GetResults().back())
                << "confirmed at the first data callback";
            EXPECT_EQ(sFile, Stored(sName)) << c.pCase << ": untouched, old day stamp included";
            // "stored" and "fresh!" are equally long, so only the bytes show that the reply's body
            // did not replace the stored one.
            EXPECT_EQ(sStored, ReadThroughFile(sName)) << c.pCase;
        }
        else
        {
            std::string sLastModified, sETag;
            for (const std::string& s : c.aFields)
            {
                // "Last-Modified:" has 14 characters and "Etag:" has 5, so each cut leaves the
                // value with its leading space, as the header keeps it.
                if (s.rfind("Last-Modified:", 0) == 0) sLastModified = s.substr(14);
                if (s.rfind("Etag:", 0) == 0) sETag = s.substr(5);
            }
            // The expected file is built from the reply alone and carries today's stamp, so
            // nothing of the old header may survive.
            EXPECT_EQ(DownloadFile(iToday, sName, sLastModified, sETag, " " + std::to_string(c.sBody.size()),
                                   c.sBody),
                      Stored(sName))
                << c.pCase << ": rewritten whole with a new header";
            EXPECT_EQ(c.sBody, ReadThroughFile(sName)) << c.pCase;
        }
    }

    // Without revalidation a stored download is ready at once.
    pCache->UseW3CValidation(false);
    Store("quick.dat", DownloadFile(iStamp, "quick.dat", "", "", " 5", "ready"));
    // No frame runs and no address is served between storing the file and this query, so the
    // answer rests on the stored file alone.
    EXPECT_FLOAT_EQ(1.0f, pCache->GetCacheFileProgress(S("quick.dat"), false));
    EXPECT_EQ("ready", ReadThroughFile("quick.dat"));

    // A download cache file outside the cache folder is not taken for one.
    oTree.Write("elsewhere/copy.dat", DownloadFile(iToday, "copy.dat", "", "", "", "x"));
    EXPECT_FLOAT_EQ(-1.0f, Status("file://" + oTree.Path("elsewhere/copy.dat")));
}

// A file may be 30 days old at most. The stamp is a day without a year, so one later than today is
// taken as last year's: with today at 20, stamp 355 gives 20 + 365 - 355 = 30 days and is kept,
// while 354 gives 31 and is too old.
TEST_F(CacheTest, AgeRule)
{
    CacheManagerTestAccess::SetToday(*pCache, 20);
    const struct
    {
        int32_t iStamp;
        bool bTooOld;
    } aCases[] = {
        {20, false},  {0, false},  {360, false}, // 25 days across the new year
        {355, false},                            // 30 days
        {354, true},                             // 31 days
        {340, true},                             // 45 days
        {21, true},                              // a stamp after today counts from last year
        {-1, true},   {366, true}, {1000, true},
    };
    // Stamps outside the year need a check of their own: by the sum alone 366 would give 20 + 365
    // - 366 = 19 days and pass as fresh.
    for (const auto& c : aCases) EXPECT_EQ(c.bTooOld, pCache->IsTooOld(c.iStamp)) << c.iStamp;
    // The same limit away from the new year: 100 - 70 = 30 days is kept, 100 - 69 = 31 is not.
    CacheManagerTestAccess::SetToday(*pCache, 100);
    EXPECT_FALSE(pCache->IsTooOld(70));
    EXPECT_TRUE(pCache->IsTooOld(69));
}

// Each file is first judged alone by IsCacheFileValid, and then the cleaning has to come to the
// same result for the whole folder.
TEST_F(CacheTest, CleaningKeepsOnlyValidFiles)
{
    CacheManagerTestAccess::SetToday(*pCache, 100);
    // The header comes to 4 + 4 + 2 + 244 + 1 = 255 bytes, where 244 is the name of 240 bytes and
    // four length bytes. The file is otherwise well formed and its stamp is today's, so it is
    // refused for the size of its header.
    const std::string sLongHeader = DownloadFile(100, std::string(240, 'n'), "", "", "", "x");
    std::string sNoLineFeed = DownloadFile(100, "f", "", "", "", "");
    // Without data the file ends with its header, so the last byte is the line feed that closes
    // it. Changing it leaves the right size with a wrong end.
    sNoLineFeed.back() = ' ';
    // With today at 100, stamp 70 is 30 days old and stays, 69 is 31 and goes, and 400 is no day
    // of a year. The cut header keeps 14 of its 16 bytes.
    const struct
    {
        const char* pName;
        std::string sBytes;
        bool bKept;
    } aCases[] = {
        {"fresh", DownloadFile(100, "a", " lm", "", " 1", "x"), true},
        {"month", DownloadFile(70, "b", "", "", "", "x"), true},
        {"old", DownloadFile(69, "c", "", "", "", "x"), false},
        {"engine", "QEC2anything", true},
        {"future", DownloadFile(400, "d", "", "", "", "x"), false},
        {"garbage", "hello", false},
        {"longheader", sLongHeader, false},
        {"cutheader", DownloadFile(100, "e", "", "", "", "").substr(0, 14), false},
        {"nolinefeed", sNoLineFeed, false},
    };
    uint32_t iKeptSize = 0;
    std::string sKept;
    for (const auto& c : aCases)
    {
        // Written under the plain name and not with Store, which would turn it into a key name;
        // the listing below can then be compared as it reads.
        oTree.Write(std::string("Cache/") + c.pName, c.sBytes);
        EXPECT_EQ(c.bKept, pCache->IsCacheFileValid(S(oTree.Path(std::string("Cache/") + c.pName))))
            << c.pName;
        if (!c.bKept) continue;
        // Whole files are added up, headers included, because that is what the cache size counts.
        iKeptSize += (uint32_t)c.sBytes.size();
        sKept += (sKept.empty() ? "" : " ") + std::string(c.pName);
    }
    pCache->CleanCurrentCache(false);
    EXPECT_EQ("engine fresh month", oTree.List("Cache"));
    EXPECT_EQ((int32_t)iKeptSize, pCache->GetCurrentCacheSize());

    // With true the files go even when they are valid, which the three files left by the first
    // cleaning show.
    pCache->CleanCache(true);
    EXPECT_EQ("", oTree.List("Cache"));
    EXPECT_EQ(0, pCache->GetCurrentCacheSize());
    EXPECT_TRUE(oTree.Exists("Cache")) << "the folder itself stays";
}

// What counts is the key that is left. Going from the empty key to "game" keeps the folder; going
// from "game" back to the empty key empties it, and only if the option is set.
TEST_F(CacheTest, ClearOnQuitEmptiesTheFolderWhenTheGameKeyChanges)
{
    oTree.Write("Cache/kept", "QEC2");
    pCache->SetClearCacheOnQuit(true);
    pCache->InitGame(S("game"));
    EXPECT_EQ("kept", oTree.List("Cache")) << "the key changed away from an empty one";

    // A request still queued is dropped with the game's entries.
    pCache->SendFileRequest(S("a.dat"), S("http://host/a.dat"), String(), String(), nullptr, nullptr, nullptr,
                            false, false);
    // No frame has run yet, so the request is still waiting when the key changes.
    EXPECT_EQ(1u, pNetwork->GetHTTPConnectionManager()->GetRequestCount());
    pCache->InitGame(String());
    // A request holds its cache entry, so it has to be gone once the entries are dropped.
    EXPECT_EQ(0u, pNetwork->GetHTTPConnectionManager()->GetRequestCount());
    EXPECT_EQ("", oTree.List("Cache"));
    EXPECT_EQ(0u, pCache->GetGameEntry()->GetCacheFileCount());

    oTree.Write("Cache/kept", "QEC2");
    // The same two key changes with the option off, to show that it is the option that emptied the
    // folder.
    pCache->SetClearCacheOnQuit(false);
    pCache->InitGame(S("game"));
    pCache->InitGame(String());
    EXPECT_EQ("kept", oTree.List("Cache"));
}

TEST_F(CacheTest, UploadsAndLocalCopies)
{
    // A temporary file goes as the form value "QContent", its bytes as they
    // are, all of them in the body: lines that look like header fields stay
    // in the value.
    pServer->Serve("http://host/post", FakeHTTPServer::Reply());
    // The second content has a field-like line followed by a blank line, the very thing that ends
    // a header block in HTTP.
    const char* aContents[] = {"a=1&b", "time: 12\nname: Ann\n\nscore 5\n"};
    for (const char* pContent : aContents)
    {
        ASSERT_TRUE(K()->CreateCacheFile(S("temp/score.dat"), BufferOf(pContent)));
        ASSERT_TRUE(K()->SendCacheFile(S("temp/score.dat"), S("http://host/post")));
        EXPECT_FLOAT_EQ(0.0f, K()->GetCacheFileSendStatus(S("temp/score.dat")));
        const HTTPConnectionManager* pHTTP = pNetwork->GetHTTPConnectionManager();
        ASSERT_EQ(1, pHTTP->GetRequestInQueueCount());
        // Looked at before the server runs, while the request can still be found in the queue.
        EXPECT_FALSE(pHTTP->GetQueuedRequest(0)->sHeaderLines.Contains(S("Ann"))) << pContent;
        ASSERT_TRUE(pServer->RunUntilIdle());
        EXPECT_EQ(HTTPConnectionManager::kMethodPost, pServer->GetSeen().back().eMethod);
        EXPECT_EQ(std::string("QContent=") + pContent, pServer->GetSeen().back().sBody);
        EXPECT_FLOAT_EQ(1.0f, K()->GetCacheFileSendStatus(S("temp/score.dat")));
    }
    ASSERT_EQ(2u, pServer->GetSeen().size());

    // An engine-made file goes as a multipart file named after its last part,
    // without its header; the name may carry the work path.
    ASSERT_TRUE(K()->CreateCacheFile(S("shots/pic.dat"), BufferOf("PIXELS")));
    pServer->Serve("http://host/files", FakeHTTPServer::Reply());
    ASSERT_TRUE(K()->SendCacheFile(K()->GetWorkPath() + "shots/pic.dat", S("http://host/files")));
    ASSERT_TRUE(pServer->RunUntilIdle());
    ASSERT_EQ(3u, pServer->GetSeen().size());
    EXPECT_EQ(HTTPConnectionManager::kMethodBuffer, pServer->GetSeen()[2].eMethod);
    EXPECT_EQ("PIXELS", pServer->GetSeen()[2].sBody);
    EXPECT_EQ("pic.dat", pServer->GetSeen()[2].sFileName);
    EXPECT_FLOAT_EQ(1.0f, K()->GetCacheFileSendStatus(S("shots/pic.dat")));

    // A server that refuses the upload.
    ASSERT_TRUE(K()->SendCacheFile(S("shots/pic.dat"), S("http://host/refused")));
    // No reply was set up for this address, and the upload ends as failed.
    ASSERT_TRUE(pServer->RunUntilIdle());
    EXPECT_FLOAT_EQ(-2.0f, K()->GetCacheFileSendStatus(S("shots/pic.dat")));

    // Local copies: a downloaded file only outside the embedded client, an
    // engine-made file always; the folder is made.
    pCache->UseW3CValidation(false);
    // Validation is off so that the stored download counts as ready without a server; with it the
    // status would stay at -1 until a reply confirmed the file.
    Store("dl.dat", DownloadFile(TodayOfYear(), "dl.dat", "", "", " 4", "data"));
    ASSERT_FLOAT_EQ(1.0f, pCache->GetCacheFileProgress(S("dl.dat"), false));
    const std::string sCopy = "file://" + oTree.Path("out/sub/dl.dat");
    pNetwork->SetClientType(0);
    // Refused before anything is made, the folder included. The same call passes below, where only
    // the client type has changed.
    EXPECT_FALSE(K()->SendCacheFile(S("dl.dat"), S(sCopy)));
    EXPECT_FLOAT_EQ(-2.0f, K()->GetCacheFileSendStatus(S("dl.dat")));
    EXPECT_FALSE(oTree.Exists("out/sub/dl.dat"));
    EXPECT_TRUE(K()->SendCacheFile(S("shots/pic.dat"), S("file://" + oTree.Path("out/pic.dat"))));
    // Read back with no frame in between: a local copy is complete when the call returns.
    EXPECT_EQ("PIXELS", oTree.Read("out/pic.dat"));
    pNetwork->SetClientType(1);
    EXPECT_TRUE(K()->SendCacheFile(S("dl.dat"), S(sCopy)));
    EXPECT_EQ("data", oTree.Read("out/sub/dl.dat"));
    EXPECT_FLOAT_EQ(1.0f, K()->GetCacheFileSendStatus(S("dl.dat")));

    EXPECT_FALSE(K()->SendCacheFile(S("unknown.dat"), S("http://host/files")));
    EXPECT_FLOAT_EQ(-1.0f, K()->GetCacheFileSendStatus(S("unknown.dat")));
}

TEST_F(CacheTest, RemovedEntriesTakeTheirCacheFileOnly)
{
    ASSERT_TRUE(K()->CreateCacheFile(S("gone.dat"), BufferOf("bytes")));
    // Checked before the removal, so that the missing file afterwards is known to be its doing.
    ASSERT_NE("<missing>", Stored("gone.dat"));
    EXPECT_TRUE(pCache->RemoveCacheFile(S("gone.dat")));
    EXPECT_EQ("<missing>", Stored("gone.dat"));
    EXPECT_EQ(nullptr, pCache->GetGameEntry()->GetCacheFile(S("gone.dat")));
    // The entry went with the file, so a second removal finds nothing and says so.
    EXPECT_FALSE(pCache->RemoveCacheFile(S("gone.dat")));
    EXPECT_EQ("<not opened>", ReadThroughFile("gone.dat"));

    // A local file is the user's own.
    oTree.Write("mine.dat", "mine");
    const std::string sLocal = "file://" + oTree.Path("mine.dat");
    // This query also makes the entry; without one the removal below would return false.
    EXPECT_FLOAT_EQ(1.0f, pCache->GetCacheFileProgress(S(sLocal), false));
    EXPECT_TRUE(pCache->RemoveCacheFile(S(sLocal)));
    EXPECT_EQ("mine", oTree.Read("mine.dat"));

    // The kernel's delete clears the entry but keeps it; its status reads -1.
    ASSERT_TRUE(K()->CreateCacheFile(S("cleared.dat"), BufferOf("bytes")));
    EXPECT_TRUE(K()->DeleteCacheFile(S("cleared.dat")));
    EXPECT_EQ("<missing>", Stored("cleared.dat"));
    EXPECT_NE(nullptr, pCache->GetGameEntry()->GetCacheFile(S("cleared.dat")));
    EXPECT_FLOAT_EQ(-1.0f, Status("cleared.dat"));
    EXPECT_FALSE(K()->DeleteCacheFile(S("never.dat")));
}

// The kernel reaches the cache through callbacks of the manager. Once the manager is destroyed
// they must be gone too, or these calls would run into a dead object; instead each one fails in
// its usual way.
TEST_F(CacheTest, CallbacksLeaveWithTheManager)
{
    pCache.reset();
    EXPECT_FLOAT_EQ(-1.0f, Status("any.dat"));
    EXPECT_TRUE(oLog.Has('W', "Cache system not available..."));
    EXPECT_FALSE(K()->CreateCacheFile(S("any.dat"), BufferOf("x")));
    EXPECT_EQ("<not opened>", ReadThroughFile("any.dat"));
}

// Writes are queued under a path and carried out later, so they could outlive the entry that asked
// for them. Deleting the entry has to take them back, or a file would turn up that no entry knows.
TEST_F(CacheTest, DestroyedEntryTakesItsQueuedWritesAlong)
{
    // The folder is made first so that a write left in the queue could succeed; otherwise the
    // missing file at the end would prove nothing.
    oTree.MakeFolder("Cache");
    const std::string sPath = oTree.Path("Cache/queued");
    // Made directly and not through a game entry, so the test has to delete it itself.
    CacheFileEntry* pEntry = Torvane::ClientCore::CacheGameEntry::NewCacheFile();
    ASSERT_NE(nullptr, pEntry);
    pEntry->SetLocalPath(S(sPath));
    pEntry->SetReceived(0);
    const std::string sData = "queued bytes";
    ASSERT_TRUE(pEntry->AppendReceivedData(reinterpret_cast<const uint8_t*>(sData.data()),
                                           (uint32_t)sData.size(), FileManager::kStreamChunkSize));
    ASSERT_TRUE(pEntry->UpdateCacheHeader(3, true)) << "the header and the data queued";
    // The first bytes are already queued. Emptying the buffer keeps the next append to its four
    // new bytes.
    pEntry->EmptyFirstBuffer(false);
    // The count moves to 12, the size of the data queued so far, before more is added.
    pEntry->SetReceived((uint32_t)sData.size());
    ASSERT_TRUE(pEntry->AppendReceivedData(reinterpret_cast<const uint8_t*>("more"), 4,
                                           FileManager::kStreamChunkSize));
    ASSERT_TRUE(pEntry->QueueFirstBuffer(false)) << "an append queued behind it";
    // Must hold before the entry is deleted; otherwise the check after it would pass without any
    // write having been taken back.
    EXPECT_TRUE(FM()->IsFileWriting(S(sPath)));
    Torvane::ClientCore::CacheGameEntry::DeleteCacheFile(pEntry);
    EXPECT_FALSE(FM()->IsFileWriting(S(sPath)));
    // Fifty frames give a write that was not taken back the time to reach the disk.
    for (int i = 0; i < 50; i++) Frame();
    EXPECT_FALSE(oTree.Exists("Cache/queued"));
}
