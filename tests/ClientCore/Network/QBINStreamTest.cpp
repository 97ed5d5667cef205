// Audio records received from a session: played through a stream of the
// connection's own in the records' format, forwarded by a host to the users
// that listen to the sender, kept while incomplete.
#include "ClientCore/Network/QBINTestSupport.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include "support/AllocationCounter.h"
#include "support/EngineAllocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace QelTest::QBINSupport;

namespace
{

class QBINStreamTest : public QBINTest
{
protected:
    void SetUp() override
    {
        WarmSoundConverter();
        QBINTest::SetUp();
    }
    void TearDown() override
    {
        for (QBINRequest* p : aRequests)
        {
            pQBIN->RemoveConnection(p);
            Memory::Free(p);
        }
        QBINTest::TearDown();
    }

    // A connection of the session, not in the manager's list.
    QBINRequest* Connection()
    {
        QBINRequest* p = NewRequest(false);
        aRequests.push_back(p);
        return p;
    }

    // An audio record of n bytes from the user, with the format word.
    std::string Audio(uint32_t iUser, uint32_t iBytes, uint32_t iFrequency, uint32_t iChannels)
    {
        Buffer oAudio, o;
        for (uint32_t i = 0; i < iBytes; i++)
        {
            const uint8_t b = (uint8_t)(i * 7 + 1);
            oAudio.AddData(1, &b);
        }
        pQBIN->BuildAudioStream(&oAudio, iUser, 0, iFrequency | (iChannels << 16), &o);
        return Hex(o);
    }

    static bool Registered(SNDStream* p)
    {
        return p && Kernel::GetInstance()->GetSNDDevice()->GetConverterThread().IsStreamRegistered(p);
    }

    std::vector<QBINRequest*> aRequests;
};

TEST_F(QBINStreamTest, AClientPlaysWhatKnownPlayersSendInTheirFormat)
{
    pManager->AddGamePlayer(30, 0);
    QBINRequest* p = Connection();

    // From a player the game does not have: nothing plays.
    Append(p->GetStreamInput(), Audio(44, 100, 44100, 1));
    p->ProcessStream();
    EXPECT_EQ(nullptr, p->GetSoundStream());
    EXPECT_EQ(0u, p->GetStreamInput().GetSize()) << "read and dropped";

    // A one-channel stream at 44,100 Hz, registered with the sound device;
    // the connection becomes the sender's stream connection.
    Append(p->GetStreamInput(), Audio(30, 1000, 44100, 1));
    p->ProcessStream();
    SNDStream* pStream = p->GetSoundStream();
    ASSERT_NE(nullptr, pStream);
    EXPECT_EQ(44100, pStream->GetAudioFrequency());
    EXPECT_EQ(1, pStream->GetAudioChannelCount());
    EXPECT_TRUE(Registered(pStream));
    EXPECT_EQ(p, pQBIN->GetStreamRequestForUser(30));
    EXPECT_EQ(QBINRequest::kModeStream, p->GetMode());

    // A record and a half: the first plays, the half waits for its rest;
    // a new format re-registers the stream in it.
    const std::string sNext = Audio(30, 600, 22050, 2);
    Append(p->GetStreamInput(), sNext + sNext.substr(0, 40));
    p->ProcessStream();
    EXPECT_EQ(20u, p->GetStreamInput().GetSize());
    EXPECT_EQ(22050, pStream->GetAudioFrequency());
    EXPECT_EQ(2, pStream->GetAudioChannelCount());
    EXPECT_TRUE(Registered(pStream));
    Append(p->GetStreamInput(), sNext.substr(40));
    p->ProcessStream();
    EXPECT_EQ(0u, p->GetStreamInput().GetSize());

    // Garbage before a record is dropped with it; an audio count past the
    // record is not read.
    std::string sBad = Audio(30, 8, 22050, 2);
    sBad.replace(34, 8, "ffff0000");
    Append(p->GetStreamInput(), "0102030405" + sBad);
    p->ProcessStream();
    EXPECT_EQ(0u, p->GetStreamInput().GetSize());
}

TEST_F(QBINStreamTest, AHostForwardsToTheSendersListeners)
{
    ASSERT_EQ(1, pQBIN->CreateHost(FreePort()));
    QBINRequest* pFrom = Connection();
    QBINRequest* pTo = Connection();
    QBINRequest* pOther = Connection();
    pManager->AddGamePlayer(30, 0);
    pManager->AddGamePlayer(31, 0);
    pManager->AddGamePlayer(32, 0);
    pQBIN->AssignBufferRequest(pFrom, 30);
    pQBIN->AssignBufferRequest(pTo, 31);
    pQBIN->AssignBufferRequest(pOther, 32);
    GamePlayer* pSender = pGame->GetPlayer(30);
    const std::string sRecord = Audio(30, 500, 11025, 1);

    // Only remote listeners: forwarded to each, not played here.
    pSender->AddUserToSoundDiffusionList(31);
    Append(pFrom->GetStreamInput(), sRecord);
    pFrom->ProcessStream();
    {
        ScopedLock oLock(pTo->GetOutputMutex());
        EXPECT_EQ(sRecord, Hex(pTo->GetStreamOutput()));
        pTo->GetStreamOutput().Empty();
    }
    {
        ScopedLock oLock(pOther->GetOutputMutex());
        EXPECT_EQ(0u, pOther->GetStreamOutput().GetSize()) << "not a listener";
    }
    EXPECT_EQ(nullptr, pFrom->GetSoundStream());

    // A listener on this machine: played here too.
    pSender->AddUserToSoundDiffusionList(Player()->GetID());
    Append(pFrom->GetStreamInput(), sRecord);
    pFrom->ProcessStream();
    EXPECT_TRUE(Registered(pFrom->GetSoundStream()));
    ScopedLock oLock(pTo->GetOutputMutex());
    EXPECT_EQ(sRecord, Hex(pTo->GetStreamOutput()));
}

// A listener that does not read what the host forwards to it: the socket
// takes what it can, and the rest waits within the played stream's bound
// (two seconds of the records' audio), the oldest records going first and
// none cut. What finally arrives is whole records in order, the newest last.
TEST_F(QBINStreamTest, AListenerThatDoesNotReadKeepsTheNewestWholeRecordsWithinTwoSeconds)
{
    ASSERT_EQ(1, pQBIN->CreateHost(FreePort()));
    QBINRequest* pFrom = Connection();
    QBINRequest* pTo = Connection();
    pManager->AddGamePlayer(30, 0);
    pManager->AddGamePlayer(31, 0);
    pQBIN->AssignBufferRequest(pFrom, 30);
    pQBIN->AssignBufferRequest(pTo, 31);
    pGame->GetPlayer(30)->AddUserToSoundDiffusionList(31);
    int aPair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, aPair));
    pTo->SetSocket(aPair[0]);

    // 2,000 records of 4,000 bytes at 22,050 Hz in two channels: two
    // seconds are 176,400 bytes.
    const uint32_t kRecords = 2000, kRecordSize = 4000, kFormat = 22050 | (2u << 16);
    const uint64_t kBound = 22050 * 2 * 2 * 2;
    auto Record = [&](uint32_t iIndex)
    {
        std::string sAudio(kRecordSize - 25, '\0');
        for (uint32_t i = 0; i < sAudio.size(); i++) sAudio[i] = (char)(i < 4 ? iIndex >> (8 * i) : i * 7 + iIndex);
        Buffer oAudio, o;
        oAudio.AddData((uint32_t)sAudio.size(), sAudio.data());
        pQBIN->BuildAudioStream(&oAudio, 30, 0, kFormat, &o);
        return std::string((const char*)o.GetData(), o.GetSize());
    };
    std::vector<std::string> aRecords;
    for (uint32_t i = 0; i < kRecords; i++) aRecords.push_back(Record(i));
    {
        QelTest::EngineAllocations oAllocations;
        for (uint32_t i = 0; i < kRecords; i++)
        {
            pFrom->GetStreamInput().AddData((uint32_t)aRecords[i].size(), aRecords[i].data());
            pFrom->ProcessStream();
            // The worker's pass: the socket takes what fits.
            if (i % 50 == 0) pTo->Send();
            ScopedLock oLock(pTo->GetOutputMutex());
            ASSERT_LE(pTo->GetStreamOutput().GetSize(), kBound) << "record " << i;
        }
        // Each record is copied on its way about once; a queue that grew by
        // the record, or moved its backlog to new storage to make room, would
        // allocate gigabytes here (bench_qbin_stream times this run).
        EXPECT_LT(oAllocations.GetAllocated(), 2 * (int64_t)kRecords * kRecordSize);
    }

    // The listener reads at last.
    std::string sArrived;
    fcntl(aPair[1], F_SETFL, O_NONBLOCK);
    for (int iPass = 0; iPass < 10000; iPass++)
    {
        pTo->Send();
        char a[65536];
        const ssize_t n = read(aPair[1], a, sizeof(a));
        if (n > 0) sArrived.append(a, (size_t)n);
        ScopedLock oLock(pTo->GetOutputMutex());
        if (n <= 0 && pTo->GetStreamOutput().GetSize() == 0) break;
    }
    close(aPair[1]);
    std::vector<uint32_t> aIndexes;
    for (size_t i = 0; i < sArrived.size(); i += kRecordSize)
    {
        ASSERT_LE(i + kRecordSize, sArrived.size()) << "a cut record";
        uint32_t iIndex;
        memcpy(&iIndex, sArrived.data() + i + 25, 4);
        ASSERT_LT(iIndex, kRecords);
        ASSERT_EQ(Record(iIndex), sArrived.substr(i, kRecordSize)) << "record " << iIndex;
        if (!aIndexes.empty())
        {
            ASSERT_GT(iIndex, aIndexes.back());
        }
        aIndexes.push_back(iIndex);
    }
    ASSERT_FALSE(aIndexes.empty());
    EXPECT_EQ(kRecords - 1, aIndexes.back()) << "the newest arrives";
    EXPECT_LT(aIndexes.size(), (size_t)kRecords) << "the oldest were dropped";
}

// Records queued for a peer: the oldest go first to make room, never the one
// the socket has begun; a record that cannot fit is refused; appending grows
// the storage by a factor, not by each record.
TEST(QBINStreamOutput, DropsTheOldestRecordsNotBegunAndGrowsByAFactor)
{
    auto Record = [](char c, uint32_t iPayload)
    {
        std::string s = "QMN3N";
        s.append((const char*)&iPayload, 4);
        s.append(8, '\0');
        s.append(iPayload, c);
        return s;
    };
    const std::string a = Record('a', 983), b = Record('b', 983), c = Record('c', 983), d = Record('d', 983),
                      e = Record('e', 1983);
    QBINStreamOutput o;
    auto Queued = [&] { return std::string((const char*)o.GetData(), o.GetSize()); };
    for (const std::string* p : {&a, &b, &c}) ASSERT_TRUE(o.Append(p->data(), (uint32_t)p->size(), 3000));
    EXPECT_EQ(a + b + c, Queued());

    // The socket has taken 100 bytes of a: b goes for d.
    o.Consume(100);
    ASSERT_TRUE(o.Append(d.data(), (uint32_t)d.size(), 3000));
    EXPECT_EQ(a.substr(100) + c + d, Queued());
    // e needs two records' room: c and d go, a's rest stays.
    ASSERT_TRUE(o.Append(e.data(), (uint32_t)e.size(), 3000));
    EXPECT_EQ(a.substr(100) + e, Queued());
    // Within 1,500 bytes d does not fit beside a's rest even without e: it
    // is refused and e stays; a record larger than the bound is refused
    // outright.
    EXPECT_FALSE(o.Append(d.data(), (uint32_t)d.size(), 1500));
    EXPECT_FALSE(o.Append(e.data(), (uint32_t)e.size(), 1000));
    EXPECT_EQ(a.substr(100) + e, Queued());
    // Sent past a's end and into e: e is begun.
    o.Consume(900 + 10);
    ASSERT_TRUE(o.Append(a.data(), (uint32_t)a.size(), 3000));
    EXPECT_EQ(e.substr(10) + a, Queued());
    o.Consume(o.GetSize());
    EXPECT_EQ(0u, o.GetSize());

    // 100,000 records through a peer that reads half of what comes: the
    // storage is allocated a few times, not once a record.
    QelTest::AllocationCounter oCounter;
    for (int i = 0; i < 100000; i++)
    {
        ASSERT_TRUE(o.Append(a.data(), (uint32_t)a.size(), 176400));
        if (i % 2) o.Consume(1000);
        ASSERT_LE(o.GetSize(), 176400u);
    }
    if (oCounter.IsAvailable())
    {
        EXPECT_LE(oCounter.Count(), 40u);
    }
}

// A peer decides what it sends: a format no stream can play is dropped before
// anything holds it, and a stream that plays keeps at most a bounded backlog.
TEST_F(QBINStreamTest, UnknownFormatsAreDroppedAndEveryBacklogIsBounded)
{
    pManager->AddGamePlayer(30, 0);
    QBINRequest* p = Connection();

    const struct
    {
        uint32_t iFrequency, iChannels;
    } aUnknown[] = {{0, 0}, {44100, 0}, {0, 1}, {8000, 3}, {22050, 255}};
    for (const auto& f : aUnknown)
    {
        Append(p->GetStreamInput(), Audio(30, 100, f.iFrequency, f.iChannels));
        p->ProcessStream();
        EXPECT_EQ(nullptr, p->GetSoundStream()) << f.iFrequency << " Hz, " << f.iChannels;
        EXPECT_EQ(0u, p->GetStreamInput().GetSize()) << "read and dropped";
    }

    // 100,000 records of format word 0, a thousand a frame: memory stays flat.
    const std::vector<uint8_t> aBatch = [&]
    {
        std::string s;
        const std::string sRecord = Audio(30, 100, 0, 0);
        for (int i = 0; i < 1000; i++) s += sRecord;
        return Bytes(s);
    }();
    int32 iFirst = 0;
    for (int iFrame = 0; iFrame < 100; iFrame++)
    {
        p->GetStreamInput().AddData((uint32)aBatch.size(), aBatch.data());
        p->ProcessStream();
        ASSERT_EQ(0u, p->GetStreamInput().GetSize());
        if (iFrame == 0) iFirst = Memory::GetAllocSize();
        ASSERT_EQ(iFirst, Memory::GetAllocSize()) << "frame " << iFrame;
    }
    EXPECT_EQ(nullptr, p->GetSoundStream());

    // A playable format outside the shared mix (two channels), which nothing
    // drains here: two seconds of audio (64 KiB at least), decoded or not,
    // wait at most, however much arrives at once and however often.
    const std::string sVoice = Audio(30, 1000, 8000, 2);
    for (int iFrame = 0; iFrame < 20; iFrame++)
    {
        std::string s;
        for (int i = 0; i < 200; i++) s += sVoice;
        Append(p->GetStreamInput(), s);
        p->ProcessStream();
        SNDStream* pStream = p->GetSoundStream();
        ASSERT_NE(nullptr, pStream);
        pStream->LockOutputAudioBuffer();
        const uint32_t iDecoded = pStream->GetOutputAudioBuffer().oBuffer.GetSize();
        pStream->UnlockOutputAudioBuffer();
        pStream->LockInputAudioBuffer();
        const uint32_t iSize = pStream->GetInputAudioBuffer().GetSize();
        const uint32_t iPending = iSize - std::min(iSize, pStream->GetInputPosition());
        pStream->UnlockInputAudioBuffer();
        const uint32_t iGrowth = pStream->GetCodec() == SNDStream::kCodecADPCM ? 4 : 1;
        EXPECT_LE(iDecoded + iGrowth * iPending, 65536u) << "frame " << iFrame;
        EXPECT_LE(iSize, 2u * 65536u) << "frame " << iFrame;
    }
}

} // namespace
