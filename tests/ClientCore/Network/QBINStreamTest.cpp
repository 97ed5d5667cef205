// Audio records received from a session: played through a stream of the
// connection's own in the records' format, forwarded by a host to the users
// that listen to the sender, kept while incomplete.
#include "ClientCore/Network/QBINTestSupport.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
