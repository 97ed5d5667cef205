// Audio records received from a session: played through a stream of the
// connection's own in the records' format, forwarded by a host to the users
// that listen to the sender, kept while incomplete.
#include "ClientCore/Network/QBINTestSupport.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <gtest/gtest.h>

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

} // namespace
