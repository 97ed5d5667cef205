// The game manager's side of a joined session: what it tells its peers
// (scene changes, the local players it announces, players leaving, its
// players' captured audio) and which AI events the host's hooks hear.
#include "ClientCore/Network/QBINTestSupport.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "support/AudioCaptureStandIn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace QelTest::QBINSupport;

namespace
{

class GameManagerSessionTest : public QBINTest
{
protected:
    void SetUp() override
    {
        QBINTest::SetUp();
        // A client in session "Default", through the handshake: its local
        // buffer request carries the default player.
        SetCurrentSession("Default");
        Kernel::GetInstance()->GetNetworkInfos()->iCurrentSessionStatus = 2;
        pMain = pQBIN->GetLocalBufferRequest();
        ASSERT_NE(nullptr, pMain);
        pMain->SetClientState(2);
        pMain->SetHostState(2);
        pQBIN->AssignBufferRequest(pMain, Player()->GetID());
    }
    void TearDown() override
    {
        for (QBINRequest* p : aPeers)
        {
            pQBIN->RemoveConnection(p);
            Memory::Free(p);
        }
        QBINTest::TearDown();
    }

    // The records a request has queued since the last look.
    static std::vector<Record> Sent(QBINRequest* p)
    {
        ScopedLock oLock(p->GetOutputMutex());
        std::vector<Record> a = Records(p->GetOutput());
        QBINStreamOutput& oStream = p->GetStreamOutput();
        for (const Record& r : Records(oStream)) a.push_back(r);
        p->GetOutput().Empty();
        oStream.Empty();
        return a;
    }

    // A remote user whose records go through a connection of its own.
    QBINRequest* AddPeer(uint32_t iUser)
    {
        pManager->AddGamePlayer(iUser, 0);
        QBINRequest* p = pQBIN->AddConnection(-1);
        p->SetLocal(false);
        pQBIN->AssignBufferRequest(p, iUser);
        aPeers.push_back(p);
        return p;
    }

    static std::string U32(uint32_t i) { return Hex(reinterpret_cast<const uint8_t*>(&i), 4); }

    QBINRequest* pMain = nullptr;
    std::vector<QBINRequest*> aPeers;
};

TEST_F(GameManagerSessionTest, ScenesOfLocalPlayersAreToldToTheSession)
{
    ASSERT_TRUE(pGame->AddReferencedScene("Scenes/A", 0));
    Scene* pA = pGame->GetReferencedScene("Scenes/A");
    ASSERT_NE(nullptr, pA);
    const uint32_t iID = Player()->GetID();

    Player()->SetScene(pA);
    std::vector<Record> a = Sent(pMain);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(16u, a[0].iCode);
    EXPECT_EQ(iID, a[0].iUser);
    EXPECT_EQ(U32(pA->GetNameChecksum()), a[0].sPayload) << "the scene";

    Player()->SetScene(nullptr);
    a = Sent(pMain);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(32u, a[0].iCode);
    EXPECT_EQ(iID, a[0].iUser);

    // A remote player's scene is its own machine's to tell; outside a
    // joined session nobody is told.
    QBINRequest* pPeer = AddPeer(30);
    pGame->GetPlayer(30)->SetScene(pA);
    EXPECT_TRUE(Sent(pPeer).empty());
    Kernel::GetInstance()->GetNetworkInfos()->iCurrentSessionStatus = 1;
    Player()->SetScene(pA);
    EXPECT_TRUE(Sent(pMain).empty());
    pGame->GetPlayer(30)->SetScene(nullptr);
    Player()->SetScene(nullptr);
}

TEST_F(GameManagerSessionTest, LocalPlayersAreAnnouncedOnceAndLeave)
{
    // A second local player is announced on the main request, which carries
    // it from then on.
    ASSERT_NE(nullptr, pGame->CreatePlayer(21, 0, 0));
    pManager->RunOneFrame();
    std::vector<Record> a = Sent(pMain);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(0x4000u, a[0].iCode);
    EXPECT_EQ(21u, a[0].iUser);
    EXPECT_EQ(pMain, pQBIN->GetBufferRequestForUser(21));
    pManager->RunOneFrame();
    EXPECT_TRUE(Sent(pMain).empty()) << "once";

    // While the main request has not been through its handshake, the
    // announcement waits.
    pMain->SetClientState(1);
    ASSERT_NE(nullptr, pGame->CreatePlayer(22, 0, 0));
    pManager->RunOneFrame();
    EXPECT_TRUE(Sent(pMain).empty());
    pMain->SetClientState(2);
    pManager->RunOneFrame();
    a = Sent(pMain);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(22u, a[0].iUser);

    // Leaving: a local player says so on its connection (code 2, from this
    // machine's user) and stays in this game; a remote one is gone.
    pManager->RemoveGamePlayer(21);
    a = Sent(pMain);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(2u, a[0].iCode);
    EXPECT_EQ(Player()->GetID(), a[0].iUser);
    EXPECT_NE(nullptr, pGame->GetPlayer(21));
    AddPeer(30);
    pManager->RemoveGamePlayer(30);
    EXPECT_EQ(nullptr, pGame->GetPlayer(30));
    EXPECT_TRUE(Sent(pMain).empty());
}

TEST_F(GameManagerSessionTest, HooksHearOnlyTheEventsThatStayHere)
{
    pNetwork->GetNetworkInfos()->iServerStatus = 2;
    static int iHeard;
    iHeard = 0;
    ASSERT_TRUE(pManager->InstallCurrentUserEventHook(
        "Chat", "onHello", [](uint8_t, const QelX::AIVariable*, void*) { iHeard++; }, nullptr));
    QBINRequest* pPeer = AddPeer(30);

    // To a remote user: it goes to the session, not to the hook.
    CommandBuffer oToPeer;
    AddUserEvent(oToPeer, 30, "Chat", "onHello");
    EXPECT_EQ(1u, pManager->SendAIMetaMessage(oToPeer));
    EXPECT_EQ(0, iHeard);
    EXPECT_EQ(1u, Sent(pPeer).size());

    // To the local user, or to a user no connection carries: it stays here,
    // and the hook hears it.
    for (const uint32_t iUser : {Player()->GetID(), 31u})
    {
        CommandBuffer oHere;
        AddUserEvent(oHere, iUser, "Chat", "onHello");
        EXPECT_EQ(0u, pManager->SendAIMetaMessage(oHere)) << iUser;
    }
    EXPECT_EQ(2, iHeard);
    EXPECT_TRUE(Sent(pPeer).empty());
    pManager->RemoveCurrentUserEventHook("Chat", "onHello");
}

// What the sound device captures for streaming goes to the users that
// listen to the player: a client sends it on the player's own connection, a
// host to each listener; a changed list of listeners is sent first (code 64).
class GameManagerAudioTest : public GameManagerSessionTest
{
protected:
    void SetUp() override
    {
        WarmSoundConverter();
        GameManagerSessionTest::SetUp();
        pSound = Kernel::GetInstance()->GetSNDDevice();
        ASSERT_NE(nullptr, pSound);
        ASSERT_FALSE(pSound->IsInitialized());
        if (!pSound->Init()) GTEST_SKIP() << "no sound output, even SDL's dummy one";
        oStandIn.reset(new QelTest::AudioCaptureStandIn(*pSound));
        ASSERT_TRUE(pSound->EnableAudioCapture(true));
        ASSERT_TRUE(pSound->StartRecordingAsStream());
    }
    void TearDown() override
    {
        if (pSound && pSound->IsInitialized())
        {
            pSound->StopRecording();
            pSound->EnableAudioCapture(false);
            pSound->Shutdown();
        }
        oStandIn.reset();
        GameManagerSessionTest::TearDown();
    }

    // Feeds a tone until the device has coded some of it for the stream.
    bool Capture()
    {
        for (int i = 0; i < 200; i++)
        {
            if (!oStandIn->Feed(
                    QelTest::AudioCaptureStandIn::Sine(pSound->GetAudioCaptureFrequency(), 440.0, 0.5, 8000.0), 4096))
                return false;
            pSound->LockRecordingBuffer();
            const uint32_t n = pSound->GetRecordingBuffer().GetSize();
            pSound->UnlockRecordingBuffer();
            if (n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    SNDDevice* pSound = nullptr;
    std::unique_ptr<QelTest::AudioCaptureStandIn> oStandIn;
};

TEST_F(GameManagerAudioTest, CapturedAudioGoesToTheListeners)
{
    const uint32_t iID = Player()->GetID();
    const uint32_t iFormat = pSound->GetAudioCaptureFrequency() + pSound->GetAudioCaptureChannels() * 65536u;
    AddPeer(30);
    QBINRequest* pListener = AddPeer(31);

    // Nobody listens: what was captured is dropped.
    ASSERT_TRUE(Capture());
    pManager->RunOneFrame();
    EXPECT_TRUE(Sent(pMain).empty());

    // A client: the list of listeners, then the audio, on the player's own
    // connection; the list once only.
    Player()->AddUserToSoundDiffusionList(31);
    for (int iRound = 0; iRound < 2; iRound++)
    {
        ASSERT_TRUE(Capture());
        pManager->RunOneFrame();
        const std::vector<Record> a = Sent(pMain);
        ASSERT_EQ(iRound == 0 ? 2u : 1u, a.size()) << iRound;
        if (iRound == 0)
        {
            EXPECT_EQ(64u, a[0].iCode);
            EXPECT_EQ(iID, a[0].iUser);
            EXPECT_EQ(U32(0) + U32(1) + U32(31), a[0].sPayload);
        }
        const Record& oAudio = a.back();
        EXPECT_EQ('N', oAudio.cKind);
        EXPECT_EQ(iID, oAudio.iUser);
        ASSERT_GT(oAudio.sPayload.size(), 16u);
        EXPECT_EQ(U32((uint32_t)oAudio.sPayload.size() / 2 - 8), oAudio.sPayload.substr(0, 8)) << "audio bytes";
        EXPECT_EQ(U32(iFormat), oAudio.sPayload.substr(8, 8));
    }
    EXPECT_TRUE(Sent(pListener).empty());

    // A host: to the listener's connection.
    ASSERT_EQ(1, pQBIN->CreateHost(FreePort()));
    ASSERT_TRUE(Capture());
    pManager->RunOneFrame();
    const std::vector<Record> a = Sent(pListener);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ('N', a[0].cKind);
    EXPECT_EQ(iID, a[0].iUser);
}

} // namespace
