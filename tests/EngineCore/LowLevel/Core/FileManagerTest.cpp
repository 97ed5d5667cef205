#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/PakTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;

//------------------------------------------------------------------------------
// The kernel keeps its file manager slot private: its start-up fills it. The
// tests reach the member through an explicit instantiation, where access is
// not checked, so that they need no kernel start-up.
//------------------------------------------------------------------------------
namespace
{
template <typename Tag, typename Tag::Member kMember>
struct KernelSlot
{
    friend typename Tag::Member SlotOf(Tag) { return kMember; }
};
struct FileManagerSlot
{
    typedef FileManager* Kernel::*Member;
    friend Member SlotOf(FileManagerSlot);
};
template struct KernelSlot<FileManagerSlot, &Kernel::pFileManager>;
struct ModeSlot
{
    typedef Kernel::Mode Kernel::*Member;
    friend Member SlotOf(ModeSlot);
};
template struct KernelSlot<ModeSlot, &Kernel::iMode>;

// The kernel's mode and additional path for the length of a scope.
class ScopedAdditionalPath
{
public:
    ScopedAdditionalPath(const std::string& sPath, Kernel::Mode eMode)
        : eOldMode(Kernel::GetInstance()->GetMode())
    {
        Kernel::GetInstance()->SetAdditionalPath(String(sPath.c_str()));
        Kernel::GetInstance()->*SlotOf(ModeSlot()) = eMode;
    }
    ~ScopedAdditionalPath()
    {
        Kernel::GetInstance()->SetAdditionalPath(String());
        Kernel::GetInstance()->*SlotOf(ModeSlot()) = eOldMode;
    }

private:
    Kernel::Mode eOldMode;
};
} // namespace

FileManager* QelTest::SetKernelFileManager(FileManager* pManager)
{
    FileManager*& pSlot = Kernel::GetInstance()->*SlotOf(FileManagerSlot());
    FileManager* pPrevious = pSlot;
    pSlot = pManager;
    return pPrevious;
}

namespace
{
std::string BytesOf(File& oFile)
{
    const Buffer& o = oFile.GetStream();
    return o.GetSize() ? std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize()) : std::string();
}

std::string BytesOf(const Buffer& o)
{
    return o.GetSize() ? std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize()) : std::string();
}

Buffer BufferOf(const std::string& s)
{
    Buffer o;
    o.AddData((uint32)s.size(), s.data());
    return o;
}

String S(const std::string& s)
{
    return String(s.c_str());
}

std::string Numbered(const char* pFormat, int i)
{
    char aName[64];
    snprintf(aName, sizeof(aName), pFormat, i);
    return aName;
}

// What the owner of a streamed file does each frame: under the stream lock,
// takes the bytes that arrived and leaves the room for the next chunk.
struct StreamReader
{
    File& oFile;
    std::string sBytes;
    int iTakes = 0;
    bool bEnded = false;
    uint32 iTotalSize = 0;

    explicit StreamReader(File& o) : oFile(o) {}
    void Take()
    {
        oFile.LockStream(true);
        Buffer& o = oFile.GetStream();
        if (o.GetSize())
        {
            sBytes.append(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
            o.Empty(false);
            iTakes++;
        }
        bEnded = !(oFile.GetStreamFlags() & File::kStreamFlagStreaming);
        iTotalSize = oFile.GetTotalSize();
        oFile.LockStream(false);
    }
};

bool WaitForPreload(FileManager& oManager, const std::string& sPath)
{
    return Pump(oManager, [&] { return !oManager.IsFilePreloading(S(sPath)); });
}
} // namespace

//------------------------------------------------------------------------------
// The whole pipeline at once: two packs, a couple of hundred preloads that the
// main thread opens as they arrive, writes through the queue and a stream of
// several megabytes, all moving together.
//------------------------------------------------------------------------------
TEST(FileManager, PreloadsWritesAndStreamsWhileTheMainThreadOpens)
{
    TempTree oTree;
    oTree.MakeFolder("packs");
    oTree.MakeFolder("out");
    ScopedWorkPath oWork(oTree.Path("work"));

    // The newer pack replaces every second entry of the older one and the
    // streamed entry, and brings entries of its own.
    PackContent aOld, aNew;
    std::map<std::string, std::string> aExpected;
    for (int i = 0; i < 200; i++)
    {
        const std::string sPath = Numbered("Data/%03d.bin", i);
        const size_t n = 1 + (size_t)(i * 7919) % 60000;
        const bool bStored = i % 10 == 0;
        aOld[sPath] = {i % 3 ? TextBytes(n, i) : RandomBytes(n, i), bStored};
        aExpected[sPath] = aOld[sPath].first;
        if (i % 2 == 0)
        {
            aNew[sPath] = {TextBytes(n + 13, 1000 + i), bStored};
            aExpected[sPath] = aNew[sPath].first;
        }
    }
    for (int i = 0; i < 20; i++)
    {
        const std::string sPath = Numbered("Extra/%02d.txt", i);
        aNew[sPath] = {TextBytes(100 + i * 1000, 2000 + i), false};
        aExpected[sPath] = aNew[sPath].first;
    }
    for (int i = 0; i < 20; i++)
    {
        const std::string sPath = Numbered("Disk/%02d.txt", i);
        aExpected[sPath] = RandomBytes(10 + i * 20000, 3000 + i);
        oTree.Write("work/" + sPath, aExpected[sPath]);
    }
    const std::string sTheme = RandomBytes(3 * 1024 * 1024 + 12345, 4);
    aOld["Music/theme.ogg"] = {RandomBytes(1024 * 1024, 5), true};
    aNew["Music/theme.ogg"] = {sTheme, true};
    const std::string sOldPack = BuildTestPack(oTree.Path("packs"), "old", aOld);
    const std::string sNewPack = BuildTestPack(oTree.Path("packs"), "new", aNew);
    ASSERT_FALSE(sOldPack.empty());
    ASSERT_FALSE(sNewPack.empty());

    KernelFileManager oManager;
    ASSERT_TRUE(MountTestPack(*oManager, sOldPack));
    ASSERT_TRUE(MountTestPack(*oManager, sNewPack));
    ASSERT_EQ(2u, oManager->GetPakFileCount());

    File oStream;
    ASSERT_TRUE(oStream.OpenForLoad("Music/theme.ogg", true, "", true, nullptr, true));
    StreamReader oReader(oStream);

    // A caller-owned entry appended to a file that exists.
    oTree.Write("out/log.txt", "head;");
    FileManager::FileEntry oLogEntry = {};
    oLogEntry.sPath = S(oTree.Path("out/log.txt"));
    oLogEntry.oData.AddData(5, "tail;");
    oLogEntry.iAppendPosition = 5;
    ASSERT_TRUE(oManager->WriteFile(&oLogEntry));

    std::vector<std::string> aOrder;
    for (const auto& o : aExpected) aOrder.push_back(o.first);
    std::map<std::string, std::string> aWritten;
    size_t iQueued = 0, iOpened = 0;
    int iFromTable = 0, iWaitedFor = 0, iWrites = 0;
    for (int iLoop = 0; iOpened < aOrder.size() && iLoop < 2000000; iLoop++)
    {
        while (iQueued < aOrder.size() && oManager->PreloadFile(S(aOrder[iQueued]))) iQueued++;
        oManager->Update();
        oReader.Take();
        if (iLoop % 3 == 0 && iWrites < 60)
        {
            // Every fifth path is written twice: the later bytes are the file's.
            const int k = iWrites++;
            const std::string sPath = oTree.Path(Numbered("out/w%02d.bin", k % 5 == 4 ? k - 1 : k));
            const std::string sContent = TextBytes(1000 + k * 997, 5000 + k);
            if (oManager->WriteFile(S(sPath), BufferOf(sContent))) aWritten[sPath] = sContent;
        }

        // Every seventh file is opened at once, from wherever it is; the
        // others once their preload is done.
        const std::string& sPath = aOrder[iOpened];
        const bool bAtOnce = iOpened % 7 == 3;
        const FileManager::FileEntry* pPreloaded = oManager->GetPreloadedFile(S(sPath));
        if (iOpened >= iQueued || (!bAtOnce && !pPreloaded))
        {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        if (pPreloaded)
        {
            EXPECT_FALSE(pPreloaded->bFailed) << sPath;
            iFromTable++;
        }
        iWaitedFor += !bAtOnce;
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad(sPath.c_str())) << sPath;
        EXPECT_TRUE(BytesOf(oFile) == aExpected[sPath]) << sPath << ": wrong bytes";
        if (pPreloaded)
        {
            EXPECT_FALSE(oManager->IsFilePreloaded(S(sPath))) << "handed over once: " << sPath;
        }
        iOpened++;
    }
    ASSERT_EQ(aOrder.size(), iOpened);
    EXPECT_GE(iFromTable, iWaitedFor);
    EXPECT_GT(iWaitedFor, 200);

    ASSERT_TRUE(Pump(*oManager,
                     [&]
                     {
                         for (const auto& o : aWritten)
                             if (oManager->IsFileWriting(S(o.first))) return false;
                         return oLogEntry.bDone;
                     }));
    EXPECT_GE(aWritten.size(), 40u);
    for (const auto& o : aWritten) EXPECT_TRUE(TempTree::ReadPath(o.first) == o.second) << o.first;
    EXPECT_FALSE(oLogEntry.bFailed);
    EXPECT_EQ("head;tail;", oTree.Read("out/log.txt"));

    ASSERT_TRUE(Pump(*oManager,
                     [&]
                     {
                         oReader.Take();
                         return oReader.bEnded;
                     }));
    oReader.Take();
    EXPECT_EQ(sTheme.size(), oReader.iTotalSize);
    EXPECT_EQ(sTheme.size(), oReader.sBytes.size());
    EXPECT_TRUE(oReader.sBytes == sTheme) << "the newer pack's stream, byte for byte";
    EXPECT_GE(oReader.iTakes, 7) << "one chunk of 512 KiB at a time";
    EXPECT_EQ(0u, oManager->GetStreamFileCount());
}

//------------------------------------------------------------------------------
// Preloading
//------------------------------------------------------------------------------
TEST(FileManager, PreloadEndsDoneOrFailed)
{
    TempTree oTree;
    oTree.MakeFolder("packs");
    ScopedWorkPath oWork(oTree.Path("work"));
    const std::string sUnder = RandomBytes(FileManager::kPreloadSizeLimit - 1, 1);
    oTree.Write("work/under.bin", sUnder);
    oTree.Write("work/limit.bin", RandomBytes(FileManager::kPreloadSizeLimit, 2));
    oTree.Write("work/empty.bin", "");
    const std::string sPack = BuildTestPack(oTree.Path("packs"), "p",
                                            {{"Packed/a.txt", {"packed bytes", false}},
                                             {"Packed/stored.bin", {RandomBytes(5000, 3), true}},
                                             {"Packed/empty.txt", {"", false}}});
    ASSERT_FALSE(sPack.empty());
    KernelFileManager oManager;
    ASSERT_TRUE(MountTestPack(*oManager, sPack));

    const struct
    {
        const char* pPath;
        bool bFailed;
        std::string sBytes;
    } aCases[] = {
        {"under.bin", false, sUnder},
        {"limit.bin", true, ""},
        {"empty.bin", true, ""},
        {"missing.bin", true, ""},
        {"Packed/a.txt", false, "packed bytes"},
        {"Packed/stored.bin", false, RandomBytes(5000, 3)},
        {"Packed/empty.txt", true, ""},
    };
    for (const auto& c : aCases)
    {
        ASSERT_TRUE(oManager->PreloadFile(S(c.pPath))) << c.pPath;
        EXPECT_TRUE(oManager->IsFilePreloading(S(c.pPath))) << c.pPath;
        ASSERT_TRUE(WaitForPreload(*oManager, c.pPath)) << c.pPath << " never ends";
        ASSERT_TRUE(oManager->IsFilePreloaded(S(c.pPath))) << c.pPath;
        const FileManager::FileEntry* pEntry = oManager->GetPreloadedFile(S(c.pPath));
        ASSERT_TRUE(pEntry);
        EXPECT_TRUE(pEntry->bDone) << c.pPath;
        EXPECT_EQ(c.bFailed, pEntry->bFailed) << c.pPath;
        Buffer oOut;
        String sPath = S(c.pPath);
        EXPECT_EQ(!c.bFailed, oManager->OpenPreloadedFile(sPath, &oOut, 0, 0)) << c.pPath;
        if (!c.bFailed)
        {
            EXPECT_TRUE(BytesOf(oOut) == c.sBytes) << c.pPath;
            EXPECT_FALSE(oManager->IsFilePreloaded(S(c.pPath))) << "handed over once: " << c.pPath;
        }
    }

    // A preload is keyed without the work path; from an offset, at most a length.
    ASSERT_TRUE(oManager->PreloadFile(S(oTree.Path("work/under.bin"))));
    ASSERT_TRUE(WaitForPreload(*oManager, "under.bin"));
    EXPECT_TRUE(oManager->IsFilePreloaded(S("under.bin")));
    Buffer oPart;
    String sUnderPath = S("under.bin");
    ASSERT_TRUE(oManager->OpenPreloadedFile(sUnderPath, &oPart, 1000, 24));
    EXPECT_TRUE(BytesOf(oPart) == sUnder.substr(1000, 24));

    // Preloading again reads the file again.
    oTree.Write("work/again.txt", "first");
    ASSERT_TRUE(oManager->PreloadFile(S("again.txt")));
    ASSERT_TRUE(WaitForPreload(*oManager, "again.txt"));
    oTree.Write("work/again.txt", "second");
    ASSERT_TRUE(oManager->PreloadFile(S("again.txt")));
    EXPECT_FALSE(oManager->IsFilePreloaded(S("again.txt")));
    ASSERT_TRUE(WaitForPreload(*oManager, "again.txt"));
    ASSERT_TRUE(oManager->GetPreloadedFile(S("again.txt")));
    EXPECT_EQ("second", BytesOf(oManager->GetPreloadedFile(S("again.txt"))->oData));

    // Handed over once: the next open reads the disk as it is now.
    oTree.Write("work/again.txt", "third");
    File oFile;
    ASSERT_TRUE(oFile.OpenForLoad("again.txt"));
    EXPECT_EQ("second", BytesOf(oFile));
    ASSERT_TRUE(oFile.OpenForLoad("again.txt"));
    EXPECT_EQ("third", BytesOf(oFile));

    EXPECT_TRUE(oManager->RemovePreloadedFile(S("Packed/empty.txt")));
    EXPECT_FALSE(oManager->RemovePreloadedFile(S("Packed/empty.txt")));
    EXPECT_FALSE(oManager->RemovePreloadedFile(String())) << "no budget: nothing to evict";
    EXPECT_FALSE(oManager->AddPreloadedFile(S("x"), 0, nullptr, 0));
    EXPECT_FALSE(oManager->AddPreloadedFile(S("x"), FileManager::kPreloadSizeLimit, nullptr, 0));
    ASSERT_TRUE(oManager->AddPreloadedFile(S("given.txt"), 5, "given", 0));
    EXPECT_TRUE(oManager->IsFilePreloaded(S("given.txt")));
}

// The additional path is stripped from preload keys before the work path,
// and in editor mode it is read before the work path.
TEST(FileManager, PreloadsStripAndReadTheAdditionalPath)
{
    TempTree oTree;
    oTree.Write("work/both.txt", "from work");
    oTree.Write("work/only.txt", "only in work");
    oTree.Write("extra/both.txt", "from extra");
    ScopedWorkPath oWork(oTree.Path("work") + "/");
    const std::string sExtra = oTree.Path("extra") + "/";
    KernelFileManager oManager;

    const struct
    {
        Kernel::Mode eMode;
        std::string sAsked;
        const char* pKey;
        const char* pBytes;
    } aCases[] = {
        {Kernel::kModeEditor, "both.txt", "both.txt", "from extra"},
        {Kernel::kModeEditor, sExtra + "both.txt", "both.txt", "from extra"},
        {Kernel::kModeEditor, sExtra + "only.txt", "only.txt", "only in work"},
        {Kernel::kModePlayer, sExtra + "both.txt", "both.txt", "from work"},
        {Kernel::kModePlayer, oTree.Path("work") + "/both.txt", "both.txt", "from work"},
    };
    for (const auto& c : aCases)
    {
        ScopedAdditionalPath oAdditional(sExtra, c.eMode);
        ASSERT_TRUE(oManager->PreloadFile(S(c.sAsked))) << c.sAsked;
        EXPECT_TRUE(oManager->IsFilePreloading(S(c.pKey))) << c.sAsked;
        ASSERT_TRUE(WaitForPreload(*oManager, c.pKey)) << c.sAsked;
        const FileManager::FileEntry* pEntry = oManager->GetPreloadedFile(S(c.pKey));
        ASSERT_TRUE(pEntry) << c.sAsked << " is kept as " << c.pKey;
        EXPECT_FALSE(pEntry->bFailed) << c.sAsked;
        EXPECT_EQ(c.pBytes, BytesOf(pEntry->oData)) << c.sAsked << " in mode " << (int)c.eMode;
        EXPECT_TRUE(oManager->RemovePreloadedFile(S(c.sAsked)));
    }
}

TEST(FileManager, PreloadQueueHoldsEachPathOnce)
{
    // Without Update nothing leaves the queue.
    KernelFileManager oManager;
    for (int i = 0; i < 127; i++) ASSERT_TRUE(oManager->PreloadFile(S(Numbered("q/%03d", i))));
    EXPECT_TRUE(oManager->PreloadFile(S("q/005"))) << "already waiting";
    EXPECT_TRUE(oManager->PreloadFile(S("q/127"))) << "the 128th slot was still free";
    EXPECT_FALSE(oManager->PreloadFile(S("q/128"))) << "the 129th path";
    EXPECT_TRUE(oManager->IsFilePreloading(S("q/000")));
    EXPECT_FALSE(oManager->IsFilePreloading(S("q/128")));
    EXPECT_FALSE(oManager->PreloadFile(String()));
}

//------------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------------
// Frames that wait for the thread's step see a preload end after the same
// updates every time: one takes the path, one finds its source (making room
// for it), one hands the read bytes over; a file with no bytes to read ends in
// the second. A preload that waits for a write of its file does not hold the
// update up: the write moves on by updates.
TEST(FileManager, UpdatesThatWaitForTheThreadEndAPreloadInTheSameUpdatesEveryTime)
{
    TempTree oTree;
    oTree.MakeFolder("packs");
    ScopedWorkPath oWork(oTree.Path("work"));
    oTree.Write("work/disk.bin", RandomBytes(300000, 4));
    oTree.Write("work/empty.bin", "");
    const std::string sPack = BuildTestPack(oTree.Path("packs"), "p",
                                            {{"Packed/a.txt", {"packed bytes", false}},
                                             {"Packed/stored.bin", {RandomBytes(5000, 5), true}}});
    ASSERT_FALSE(sPack.empty());
    KernelFileManager oManager;
    ASSERT_TRUE(MountTestPack(*oManager, sPack));
    oManager->SetUpdateWaitsForThread(true);

    const struct
    {
        const char* pPath;
        int iUpdates;
    } aCases[] = {{"disk.bin", 3}, {"Packed/a.txt", 3}, {"Packed/stored.bin", 3},
                  {"empty.bin", 2}, {"missing.bin", 2}};
    for (int iRound = 0; iRound < 10; iRound++)
    {
        for (const auto& c : aCases)
        {
            ASSERT_TRUE(oManager->PreloadFile(S(c.pPath))) << c.pPath;
            int iUpdates = 0;
            while (oManager->IsFilePreloading(S(c.pPath)) && iUpdates < 10)
            {
                oManager->Update();
                iUpdates++;
            }
            EXPECT_EQ(c.iUpdates, iUpdates) << c.pPath << ", round " << iRound;
            EXPECT_TRUE(oManager->IsFilePreloaded(S(c.pPath))) << c.pPath;
            oManager->RemovePreloadedFile(S(c.pPath));
        }
    }

    // A write of the file waits for its data: the preload waits for the
    // write, and the updates in between return.
    ASSERT_TRUE(oManager->WriteFile(S(oTree.Path("work/disk.bin"))));
    ASSERT_TRUE(oManager->PreloadFile(S("disk.bin")));
    for (int i = 0; i < 5; i++) oManager->Update();
    EXPECT_TRUE(oManager->IsFilePreloading(S("disk.bin")));
    FileManager::FileEntry* pPending = oManager->GetPendingWrite(S(oTree.Path("work/disk.bin")));
    ASSERT_TRUE(pPending);
    pPending->oData.AddData(7, "written");
    pPending->bReady = true;
    ASSERT_TRUE(WaitForPreload(*oManager, "disk.bin"));
    ASSERT_TRUE(oManager->GetPreloadedFile(S("disk.bin")));
    EXPECT_EQ("written", BytesOf(oManager->GetPreloadedFile(S("disk.bin"))->oData));
}

TEST(FileManager, WritesGoOutInQueueOrder)
{
    TempTree oTree;
    ScopedWorkPath oWork(oTree.Path());
    LogCapture oLog;
    KernelFileManager oManager;
    const std::string sReserved = oTree.Path("reserved.bin");
    const std::string sAfter = oTree.Path("after.bin");
    const std::string sTwice = oTree.Path("twice.bin");
    const std::string sCancelled = oTree.Path("cancelled.bin");
    oTree.Write("read.txt", "before the write");

    // A slot without data holds every later write back.
    ASSERT_TRUE(oManager->WriteFile(S(sReserved)));
    EXPECT_TRUE(oManager->WriteFile(S(sReserved))) << "already waiting";
    ASSERT_TRUE(oManager->WriteFile(S(sAfter), BufferOf("after")));
    ASSERT_TRUE(oManager->WriteFile(S(sTwice), BufferOf("first bytes")));
    ASSERT_TRUE(oManager->WriteFile(S(sTwice), BufferOf("second bytes")));
    ASSERT_TRUE(oManager->WriteFile(S(sCancelled), BufferOf("never")));
    ASSERT_TRUE(oManager->WriteFile(S(oTree.Path("read.txt")), BufferOf("written")));
    EXPECT_TRUE(oManager->RemoveWriteFile(S(sCancelled)));
    EXPECT_FALSE(oManager->RemoveWriteFile(S(sCancelled)));
    // A preload of a file waiting to be written waits for the write.
    ASSERT_TRUE(oManager->PreloadFile(S("read.txt")));
    EXPECT_FALSE(Pump(
        *oManager, [&] { return !oManager->IsFilePreloading(S("read.txt")); }, 100));
    EXPECT_FALSE(oTree.Exists("after.bin"));
    EXPECT_TRUE(oManager->IsFileWriting(S(sAfter)));

    FileManager::FileEntry* pPending = oManager->GetPendingWrite(S(sReserved));
    ASSERT_TRUE(pPending);
    EXPECT_EQ(nullptr, oManager->GetPendingWrite(S(oTree.Path("unknown"))));
    pPending->oData.AddData(8, "reserved");
    pPending->bReady = true;
    ASSERT_TRUE(Pump(*oManager, [&] { return !oManager->IsFileWriting(S(oTree.Path("read.txt"))); }));
    EXPECT_EQ("reserved", oTree.Read("reserved.bin"));
    EXPECT_EQ("after", oTree.Read("after.bin"));
    EXPECT_EQ("second bytes", oTree.Read("twice.bin")) << "a queued path takes the newer bytes";
    EXPECT_FALSE(oTree.Exists("cancelled.bin"));
    ASSERT_TRUE(WaitForPreload(*oManager, "read.txt"));
    ASSERT_TRUE(oManager->GetPreloadedFile(S("read.txt")));
    EXPECT_EQ("written", BytesOf(oManager->GetPreloadedFile(S("read.txt"))->oData));
    EXPECT_EQ(0u, oLog.Count('W'));

    // A write that fails is logged and the caller sees it; later writes go on.
    FileManager::FileEntry oFailing = {};
    const std::string sNowhere = oTree.Path("no/folder/file.bin");
    oFailing.sPath = S(sNowhere);
    oFailing.oData.AddData(1, "x");
    ASSERT_TRUE(oManager->WriteFile(&oFailing));
    ASSERT_TRUE(oManager->WriteFile(S(oTree.Path("next.bin")), BufferOf("next")));
    ASSERT_TRUE(Pump(*oManager,
                     [&] { return oFailing.bDone && !oManager->IsFileWriting(S(oTree.Path("next.bin"))); }));
    EXPECT_TRUE(oFailing.bFailed);
    EXPECT_TRUE(oLog.Has('W', "Could not write file '" + sNowhere + "'"));
    EXPECT_EQ("next", oTree.Read("next.bin"));

    // The queue holds 128 entries.
    oLog.Clear();
    ASSERT_TRUE(oManager->WriteFile(S(sReserved)));
    int iAccepted = 1;
    while (iAccepted < 200 &&
           oManager->WriteFile(S(oTree.Path(Numbered("full/%03d", iAccepted))), BufferOf("f")))
        iAccepted++;
    EXPECT_EQ(128, iAccepted);
    EXPECT_FALSE(oManager->WriteFile(S(sReserved + ".other")));
    EXPECT_TRUE(oManager->WriteFile(S(oTree.Path("full/001")), BufferOf("g")))
        << "a queued path takes no slot";

    // Reset writes out what waits; a slot that never got its data is logged.
    oTree.MakeFolder("full");
    oManager->Reset();
    EXPECT_EQ("g", oTree.Read("full/001"));
    EXPECT_EQ("f", oTree.Read("full/127"));
    EXPECT_FALSE(oManager->IsFileWriting(S(oTree.Path("full/127"))));
    EXPECT_TRUE(oLog.Has('W', "Could not write file '" + sReserved + "'"));
    EXPECT_FALSE(oManager->WriteFile(String(), BufferOf("x")));
}

// The file thread holds the write lock while it writes; a frame must not wait
// for it. The write goes into a pipe that nobody reads until the frames have
// run: from its first bytes on, the thread is held inside the write, the lock
// taken, for as long as the frames run. A frame that took the lock would stay
// stuck until the reader gives up waiting for the frames and drains the pipe.
// (The frame time during a large write is measured by bench_file_write_frames.)
TEST(FileManager, FramesDoNotWaitForAFileBeingWritten)
{
    TempTree oTree;
    ScopedWorkPath oWork(oTree.Path());
    KernelFileManager oManager;
    const std::string sPath = oTree.Path("held.pipe");
    ASSERT_EQ(0, mkfifo(sPath.c_str(), 0600));
    // Opened without waiting for a writer, so that the thread's open does not
    // wait for a reader either.
    const int iPipe = open(sPath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(iPipe, 0);
    // Far more than a pipe holds; an append opens the path itself.
    const std::string sContent(1u << 20, 'x');
    FileManager::FileEntry oEntry = {};
    oEntry.sPath = S(sPath);
    oEntry.oData.AddData((uint32)sContent.size(), sContent.data());
    oEntry.iAppendPosition = 1;
    ASSERT_TRUE(oManager->WriteFile(&oEntry));
    // The reader drains the pipe once the frames have run, or after a minute
    // if a frame is stuck.
    std::atomic<bool> bFramesRan(false), bGaveUp(false);
    std::string sRead;
    std::thread oReader(
        [&]
        {
            const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!bFramesRan.load() && std::chrono::steady_clock::now() < oEnd)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bGaveUp = !bFramesRan.load();
            // To the end of the data: the thread closes the pipe after it.
            char aChunk[65536];
            for (;;)
            {
                pollfd o = {iPipe, POLLIN, 0};
                poll(&o, 1, 1000);
                const ssize_t n = read(iPipe, aChunk, sizeof(aChunk));
                if (n > 0)
                    sRead.append(aChunk, (size_t)n);
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    break;
            }
        });

    const auto BytesWaiting = [iPipe]
    {
        pollfd o = {iPipe, POLLIN, 0};
        return poll(&o, 1, 0) == 1;
    };
    const bool bHeld = Pump(*oManager, BytesWaiting);
    bool bStillWriting = false;
    if (bHeld)
    {
        for (int i = 0; i < 100; i++) oManager->Update();
        bStillWriting = !oEntry.bDone && oManager->IsFileWriting(S(sPath));
    }
    bFramesRan = true;
    oReader.join();
    close(iPipe);

    EXPECT_FALSE(bGaveUp) << "a frame waited for the write";
    ASSERT_TRUE(bHeld) << "the thread never began the write";
    EXPECT_TRUE(bStillWriting) << "the frames ran while the thread was held";
    ASSERT_TRUE(Pump(*oManager, [&] { return oEntry.bDone; }));
    EXPECT_FALSE(oEntry.bFailed);
    EXPECT_EQ(sContent.size(), sRead.size());
}

//------------------------------------------------------------------------------
// Packs
//------------------------------------------------------------------------------
TEST(FileManager, PacksAreSearchedNewestFirstUnderTheirMountNames)
{
    TempTree oTree;
    oTree.MakeFolder("packs");
    const std::string sBase = BuildTestPack(
        oTree.Path("packs"), "base", {{"a.txt", {"base a", false}}, {"shared.txt", {"base shared", false}}});
    const std::string sMod = BuildTestPack(oTree.Path("packs"), "mod",
                                           {{"a.txt", {"mod a", false}}, {"b.txt", {"mod bb", false}}});
    const std::string sTop =
        BuildTestPack(oTree.Path("packs"), "top", {{"shared.txt", {"top shared!", false}}});
    KernelFileManager oManager;
    PakFile* pBase = MountTestPack(*oManager, sBase);
    ASSERT_TRUE(pBase);
    ASSERT_TRUE(MountTestPack(*oManager, sMod, "Mods"));
    PakFile* pTop = MountTestPack(*oManager, sTop);
    ASSERT_TRUE(pTop);

    const struct
    {
        const char* pPath;
        const char* pBytes; // null: not found
        const char* pReceived;
    } aCases[] = {
        {"a.txt", "base a", "a.txt"},
        {"Mods/a.txt", "mod a", "a.txt"},
        {"cache/Mods/b.txt", "mod bb", "b.txt"},
        {"Modsb.txt", nullptr, nullptr},
        {"b.txt", nullptr, nullptr},
        {"shared.txt", "top shared!", "shared.txt"},
    };
    for (const auto& c : aCases)
    {
        String sPath = S(c.pPath);
        Buffer oOut;
        uint32 iSize = 0;
        EXPECT_EQ(c.pBytes != nullptr, oManager->OpenFileInPackFile(sPath, &oOut, iSize, nullptr, 0, 0))
            << c.pPath;
        EXPECT_EQ(c.pBytes ? strlen(c.pBytes) : 0u, oManager->GetSizeInPackFile(S(c.pPath))) << c.pPath;
        if (!c.pBytes) continue;
        EXPECT_EQ(c.pBytes, BytesOf(oOut)) << c.pPath;
        EXPECT_EQ(c.pReceived, std::string(sPath.GetBuffer())) << c.pPath;
        EXPECT_EQ(strlen(c.pBytes), iSize) << c.pPath;
    }
    EXPECT_EQ(pTop->GetCRCFile(S("shared.txt")), oManager->GetCRCInPackFile(S("shared.txt")));
    EXPECT_NE(0u, oManager->GetCRCInPackFile(S("shared.txt")));
    EXPECT_EQ(0u, oManager->GetCRCInPackFile(S("none.txt")));

    // A pack mounted again stays once; one removed is searched no more.
    EXPECT_TRUE(oManager->AddPakFile(pTop));
    EXPECT_EQ(3u, oManager->GetPakFileCount());
    EXPECT_TRUE(oManager->RemovePakFile(pTop));
    EXPECT_FALSE(oManager->RemovePakFile(pTop));
    EXPECT_FALSE(oManager->RemovePakFileAt(2));
    EXPECT_EQ(strlen("base shared"), oManager->GetSizeInPackFile(S("shared.txt")));
    ASSERT_TRUE(oManager->AddPakFile(pTop));
    EXPECT_EQ(pTop, oManager->GetPakFileAt(2));
    EXPECT_EQ(nullptr, oManager->GetPakFileAt(3));

    // A pack that is closed leaves the list by itself.
    Memory::Free(pBase);
    ASSERT_EQ(2u, oManager->GetPakFileCount());
    EXPECT_EQ(0u, oManager->GetSizeInPackFile(S("a.txt")));

    // Mounting drops what was preloaded: the new pack may hide it.
    oTree.Write("loose.txt", "loose");
    ASSERT_TRUE(oManager->PreloadFile(S(oTree.Path("loose.txt"))));
    ASSERT_TRUE(WaitForPreload(*oManager, oTree.Path("loose.txt")));
    ASSERT_TRUE(oManager->IsFilePreloaded(S(oTree.Path("loose.txt"))));
    ASSERT_TRUE(MountTestPack(*oManager, sBase));
    EXPECT_FALSE(oManager->IsFilePreloaded(S(oTree.Path("loose.txt"))));

    oManager->RemoveAllPakFile(false);
    EXPECT_EQ(3u, oManager->GetPakFileCount());
    oManager->RemoveAllPakFile(true);
    EXPECT_EQ(0u, oManager->GetPakFileCount());
}

//------------------------------------------------------------------------------
// Streams from the disk and from the cache
//------------------------------------------------------------------------------
namespace
{
// A cache on the other side of the open callback, called from both threads.
struct StreamingCache
{
    std::string sLocalPath; // answers with this local file when set
    std::string sContent;   // otherwise serves these bytes itself
    size_t iServed = 0;
    std::atomic<int> iThreadCalls{0};
    std::thread::id oMainThread = std::this_thread::get_id();
};

bool OpenStreamInCache(String& sPath, Buffer& oBuffer, float& fProgress, uint32&, uint32& iTotalSize,
                       void* pOwner)
{
    StreamingCache* p = static_cast<StreamingCache*>(pOwner);
    if (std::this_thread::get_id() != p->oMainThread) p->iThreadCalls++;
    if (!p->sLocalPath.empty())
    {
        sPath = p->sLocalPath.c_str();
        fProgress = 1.0f;
        return true;
    }
    // Moves what the reader's buffer has room for, as a download would; the
    // file's stream mutex is held around every call.
    if (oBuffer.GetCapacity() == 0) oBuffer.Reserve(FileManager::kStreamChunkSize);
    const size_t iRoom = oBuffer.GetCapacity() - oBuffer.GetSize();
    const size_t n = std::min(iRoom, p->sContent.size() - p->iServed);
    oBuffer.AddData((uint32)n, p->sContent.data() + p->iServed);
    p->iServed += n;
    iTotalSize = (uint32)p->sContent.size();
    fProgress = p->iServed == p->sContent.size() ? 1.0f : 0.5f;
    return true;
}

class StreamingCacheInstalled
{
public:
    explicit StreamingCacheInstalled(StreamingCache& o)
    {
        File::SetOpenCacheFileCallback(OpenStreamInCache, &o);
    }
    ~StreamingCacheInstalled() { File::SetOpenCacheFileCallback(nullptr, nullptr); }
};
} // namespace

TEST(FileManager, StreamsFromTheDiskAndTheCache)
{
    TempTree oTree;
    const std::string sLong = RandomBytes(2 * 1024 * 1024 + 777, 9);
    oTree.Write("long.bin", sLong);
    KernelFileManager oManager;
    const struct
    {
        const char* pWhat;
        bool bCache;
        bool bLocal;
        uint8 iFlags; // at the open
    } aCases[] = {
        {"a disk file", false, false, File::kStreamFlagStreaming | File::kStreamFlagLocalFile},
        {"a local file of the cache", true, true,
         File::kStreamFlagStreaming | File::kStreamFlagLocalFile | File::kStreamFlagCache},
    };
    for (const auto& c : aCases)
    {
        StreamingCache oCache;
        oCache.sLocalPath = oTree.Path("long.bin");
        std::unique_ptr<StreamingCacheInstalled> pInstalled;
        if (c.bCache) pInstalled.reset(new StreamingCacheInstalled(oCache));
        const std::string sAsked = c.bCache ? "http://host/long.bin" : oTree.Path("long.bin");
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad(sAsked.c_str(), true, "", true, nullptr, true)) << c.pWhat;
        oFile.LockStream(true);
        EXPECT_EQ(c.iFlags, oFile.GetStreamFlags()) << c.pWhat;
        oFile.LockStream(false);
        StreamReader oReader(oFile);
        ASSERT_TRUE(Pump(*oManager,
                         [&]
                         {
                             oReader.Take();
                             return oReader.bEnded;
                         }))
            << c.pWhat;
        oReader.Take();
        EXPECT_TRUE(oReader.sBytes == sLong) << c.pWhat;
        EXPECT_EQ(sLong.size(), oReader.iTotalSize) << c.pWhat;
        EXPECT_GE(oReader.iTakes, 4) << c.pWhat;
        if (c.bCache)
        {
            EXPECT_GT(oCache.iThreadCalls.load(), 0) << c.pWhat;
        }
        EXPECT_EQ(0u, oManager->GetStreamFileCount()) << c.pWhat;
    }

    // A cache that serves the bytes itself keeps the file in the list until
    // its owner closes it.
    StreamingCache oCache;
    oCache.sContent = RandomBytes(1500000, 10);
    StreamingCacheInstalled oInstalled(oCache);
    File oFile;
    ASSERT_TRUE(oFile.OpenForLoad("http://host/served.bin", true, "", true, nullptr, true));
    StreamReader oReader(oFile);
    ASSERT_TRUE(Pump(*oManager,
                     [&]
                     {
                         oReader.Take();
                         return oReader.sBytes.size() >= oCache.sContent.size();
                     }));
    EXPECT_TRUE(oReader.sBytes == oCache.sContent);
    EXPECT_GT(oCache.iThreadCalls.load(), 0);
    EXPECT_EQ(1u, oManager->GetStreamFileCount());
    oFile.Close();
    EXPECT_EQ(0u, oManager->GetStreamFileCount());

    // Closed in the middle of its stream: the thread lets go of it.
    {
        File oHalf;
        ASSERT_TRUE(oHalf.OpenForLoad(oTree.Path("long.bin").c_str(), true, "", true, nullptr, true));
        EXPECT_EQ(1u, oManager->GetStreamFileCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(0u, oManager->GetStreamFileCount());
}

//------------------------------------------------------------------------------
// Shut-down
//------------------------------------------------------------------------------
TEST(FileManager, ShutDownWithWorkQueuedIsQuickAndGivesEverythingBack)
{
    TempTree oTree;
    oTree.MakeFolder("packs");
    oTree.MakeFolder("out");
    ScopedWorkPath oWork(oTree.Path("work"));
    PackContent aPack;
    const std::string sText = TextBytes(300000, 1);
    for (int i = 0; i < 20; i++) aPack[Numbered("p/%02d.bin", i)] = {sText + Numbered("%d", i), false};
    aPack["song.ogg"] = {RandomBytes(2 * 1024 * 1024, 1), true};
    const std::string sPack = BuildTestPack(oTree.Path("packs"), "busy", aPack);
    ASSERT_FALSE(sPack.empty());
    const std::string sLarge = RandomBytes(900000, 2);
    for (int i = 0; i < 108; i++) oTree.Write(Numbered("work/d/%03d.bin", i), sLarge);
    std::map<std::string, std::string> aWrites;
    for (int i = 0; i < 10; i++) aWrites[oTree.Path(Numbered("out/%02d.bin", i))] = TextBytes(50000, 200 + i);

    MemoryCheck oCheck;
    {
        KernelFileManager oManager;
        ASSERT_TRUE(MountTestPack(*oManager, sPack));
        File oStream;
        ASSERT_TRUE(oStream.OpenForLoad("song.ogg", true, "", true, nullptr, true));
        for (int i = 0; i < 20; i++) ASSERT_TRUE(oManager->PreloadFile(S(Numbered("p/%02d.bin", i))));
        for (int i = 0; i < 108; i++) ASSERT_TRUE(oManager->PreloadFile(S(Numbered("d/%03d.bin", i))));
        EXPECT_FALSE(oManager->PreloadFile(S("one too many")));
        for (const auto& o : aWrites) ASSERT_TRUE(oManager->WriteFile(S(o.first), BufferOf(o.second)));
        // The thread is in the middle of the work when the manager goes.
        for (int i = 0; i < 8; i++)
        {
            oManager->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GT(oManager->GetStreamFileCount(), 0u);
        const auto oStart = std::chrono::steady_clock::now();
        oManager.Destroy();
        const auto iMilliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - oStart)
                .count();
        EXPECT_LT(iMilliseconds, 1000);
        oStream.Close();
    }
    oCheck.Expect();
    for (const auto& o : aWrites)
        EXPECT_TRUE(TempTree::ReadPath(o.first) == o.second) << "not lost: " << o.first;
}
