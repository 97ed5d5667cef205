// The ride's sounds in the shipped pack: in every scene the camera's path
// "cam_helper" carries the bank of effects with the ids the ride plays
// (0 to 5 and 10 to 17) and the object path "obj_helper" a bank with the
// sound 1 the ride watches; every sound of those banks loads through the
// engine's sound decoder over SDL's dummy audio, is heard (its level) and
// sounds at the pitches its content description gives it. The menu plays
// one music and every stage two: its own song, which the stage's analysis
// was written from, and a loop of its own.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// The pitches a sound's description allows, in Hz; a noise has none.
struct Described
{
    bool bNoise = false;
    float fLow = 0.0f, fHigh = 0.0f;
};

// The <Sound> elements of the content description, by name.
std::map<std::string, Described> DescribedSounds()
{
    std::map<std::string, Described> a;
    XMLObject oDescription;
    const std::string sPath = std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml";
    EXPECT_TRUE(oDescription.CreateFromFile(sPath.c_str()));
    const XMLNode* pPack = oDescription.RootElement();
    if (!pPack) return a;
    const Array<XMLNode*> aSounds = pPack->GetChilds("Sound");
    for (uint32 i = 0; i < aSounds.GetCount(); i++)
    {
        const XMLNode& n = *aSounds[i];
        Described o;
        if (const char* pNotes = n.Attribute("notes"))
        {
            // A melody: between its lowest and highest note.
            std::istringstream oWords(pNotes);
            o.fLow = 1e9f;
            for (std::string s; oWords >> s;)
            {
                float f = 0.0f;
                if (s == "-" || !QelMedia::NoteHz(s, f)) continue;
                o.fLow = std::min(o.fLow, f);
                o.fHigh = std::max(o.fHigh, f);
            }
        }
        else if (n.Attribute("wave"))
        {
            float fFrom = 0.0f, fTo = 0.0f;
            n.Attribute("from", fFrom);
            n.Attribute("to", fTo);
            o.bNoise = std::string(n.Attribute("wave")) == "noise";
            o.fLow = std::min(fFrom, fTo);
            o.fHigh = std::max(fFrom, fTo);
        }
        else
        {
            // Made from a song: no single pitch to hold it to.
            continue;
        }
        if (n.Attribute("name")) a[n.Attribute("name")] = o;
    }
    return a;
}

class RideSoundPackTest : public QelTest::SuitePackTest
{
protected:
    void SetUp() override
    {
        if (!getenv("SDL_AUDIODRIVER")) oDummy.reset(new QelTest::ScopedEnvironment("SDL_AUDIODRIVER", "dummy"));
        SuitePackTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Kernel::GetInstance()->GetSNDDevice()->Init());
        pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
        ASSERT_NE(nullptr, pGame);
    }
    void TearDown() override
    {
        if (pGame)
        {
            pGame->UnloadAllReferencedScenes();
            pGame->Release();
        }
        Kernel::GetInstance()->GetSNDDevice()->Shutdown();
        SuitePackTest::TearDown();
        oDummy.reset();
    }

    // The bank of the scene's tagged object.
    static const SoundBank* BankOf(const Scene& o, const char* pTag)
    {
        const Object* p = o.GetTaggedObject(String(pTag));
        const SoundController* c = p ? p->GetSoundController() : nullptr;
        return c ? c->GetSoundBank() : nullptr;
    }
    static std::set<uint32> IDs(const SoundBank& o)
    {
        std::set<uint32> a;
        for (uint32 i = 0; i < o.GetSoundCount(); i++) a.insert(o.GetSoundIDAt(i));
        return a;
    }

    Game* pGame = nullptr;
    std::unique_ptr<QelTest::ScopedEnvironment> oDummy;
};

TEST_F(RideSoundPackTest, EverySceneCarriesTheEffectsOnTheCameraPathAndTheWatchedSoundOnTheObjectPath)
{
    const std::set<uint32> aEffects = {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17};
    ASSERT_EQ(8u, pGame->GetReferencedSceneCount());
    for (uint32 i = 0; i < pGame->GetReferencedSceneCount(); i++)
    {
        const char* pName = pGame->GetReferencedSceneNameAt(i);
        SCOPED_TRACE(pName);
        Scene* p = pGame->GetReferencedScene(String(pName));
        ASSERT_TRUE(p && p->Load());
        const SoundBank* pEffects = BankOf(*p, "cam_helper");
        const SoundBank* pWatched = BankOf(*p, "obj_helper");
        ASSERT_TRUE(pEffects && pWatched);
        EXPECT_EQ(aEffects, IDs(*pEffects));
        EXPECT_EQ(std::set<uint32>{1}, IDs(*pWatched));
        for (const SoundBank* b : {pEffects, pWatched})
            for (uint32 k = 0; k < b->GetSoundCount(); k++) EXPECT_NE(nullptr, b->GetSoundAt(k)) << k;
    }
}

TEST_F(RideSoundPackTest, EachEffectDecodesIsHeardAndSoundsAtItsDescribedPitch)
{
    const std::map<std::string, Described> aDescribed = DescribedSounds();
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    QelTest::PCMSampleStandIn oDriver;
    std::set<std::string> aChecked;
    for (const char* pBank : {"Effects", "PathSounds"})
    {
        SoundBank* b = static_cast<SoundBank*>(pFactory->GetResource(Resource::kTypeSoundBank, String(pBank)));
        ASSERT_NE(nullptr, b) << pBank;
        for (uint32 k = 0; k < b->GetSoundCount(); k++)
        {
            SNDSound* p = b->GetSoundAt(k);
            ASSERT_NE(nullptr, p);
            const std::string sName = p->GetName().GetBuffer();
            SCOPED_TRACE(std::string(pBank) + " " + std::to_string(b->GetSoundIDAt(k)) + " " + sName);
            for (int i = 0; i < 20000 && !p->FinishLoading(); i++) usleep(1000);
            const QelTest::PCMSampleStandIn::Sample* s = oDriver.Find(p->GetSampleHandle());
            ASSERT_NE(nullptr, s) << "decoded";
            ASSERT_EQ(1u, s->iChannels);
            const size_t n = s->sPCM.size() / 2;
            ASSERT_GT(n, (size_t)(0.05 * s->iFrequency)) << "longer than a twentieth of a second";
            std::vector<int16_t> a(n);
            memcpy(a.data(), s->sPCM.data(), n * 2);

            // Heard: its loudest tenth of a second well above silence.
            const size_t iWindow = s->iFrequency / 10;
            double fLoudest = 0.0;
            for (size_t w = 0; w + iWindow <= n || w == 0; w += iWindow / 2)
            {
                double fSum = 0.0;
                const size_t iEnd = std::min(n, w + iWindow);
                for (size_t i = w; i < iEnd; i++) fSum += (double)a[i] * a[i];
                fLoudest = std::max(fLoudest, std::sqrt(fSum / (double)(iEnd - w)));
                if (iEnd == n) break;
            }
            EXPECT_GT(fLoudest, 2000.0) << "heard";

            // Pitch by rising zero crossings over the part that is heard.
            const double fFloor = 0.1 * fLoudest;
            size_t iFirst = n, iLast = 0;
            for (size_t i = 0; i < n; i++)
                if (std::abs((double)a[i]) > fFloor) iFirst = std::min(iFirst, i), iLast = i;
            ASSERT_LT(iFirst, iLast);
            int iCrossings = 0;
            for (size_t i = iFirst + 1; i <= iLast; i++) iCrossings += a[i - 1] < 0 && a[i] >= 0;
            const double fHz = iCrossings * (double)s->iFrequency / (double)(iLast - iFirst);
            const auto it = aDescribed.find(sName);
            ASSERT_NE(aDescribed.end(), it) << "described";
            if (it->second.bNoise)
            {
                EXPECT_GT(fHz, 1000.0) << "noise crosses often";
            }
            else
            {
                EXPECT_GT(fHz, 0.9 * it->second.fLow);
                EXPECT_LT(fHz, 1.1 * it->second.fHigh);
            }
            aChecked.insert(sName);
        }
        b->Release();
    }
    // The sounds let go while the stand-in that holds their samples lives.
    pFactory->FlushPendingResources();
    EXPECT_EQ(15u, aChecked.size()) << "fourteen effects and the watched sound, each its own";
}

TEST_F(RideSoundPackTest, EachStagePlaysItsOwnSongAndLoopAndTheMenuItsMusic)
{
    // The Classic stages' analyses and the music each was written from.
    std::map<std::string, std::string> aAnalysed;
    XMLObject oSongs;
    const std::string sPath = std::string(QEL_TEST_DATA_DIR) + "/../../content/music/Songs.xml";
    ASSERT_TRUE(oSongs.CreateFromFile(sPath.c_str()));
    ASSERT_NE(nullptr, oSongs.RootElement());
    const Array<XMLNode*> aStages = oSongs.RootElement()->GetChilds("Stage");
    for (uint32 i = 0; i < aStages.GetCount(); i++)
        if (aStages[i]->Attribute("file") && aStages[i]->Attribute("music"))
            aAnalysed[aStages[i]->Attribute("file")] = aStages[i]->Attribute("music");
    EXPECT_EQ(4u, aAnalysed.size());

    std::set<std::string> aAll;
    for (uint32 i = 0; i < pGame->GetReferencedSceneCount(); i++)
    {
        const std::string sScene = pGame->GetReferencedSceneNameAt(i);
        SCOPED_TRACE(sScene);
        Scene* p = pGame->GetReferencedScene(String(sScene.c_str()));
        ASSERT_TRUE(p && p->Load());
        const SceneSoundManager& m = *p->GetSoundManager();
        const bool bStage = sScene != "menu";
        ASSERT_EQ(bStage ? 2u : 1u, m.GetReferencedMusicCount());
        std::vector<std::string> aNames;
        for (uint32 k = 0; k < m.GetReferencedMusicCount(); k++)
        {
            ASSERT_NE(nullptr, m.GetReferencedMusicAt(k)) << "music " << k;
            aNames.push_back(m.GetReferencedMusicAt(k)->GetName().GetBuffer());
            EXPECT_TRUE(aAll.insert(aNames.back()).second) << aNames.back() << " is another slot's music too";
        }
        const auto it = aAnalysed.find(sScene + ".xml");
        if (it != aAnalysed.end())
        {
            EXPECT_EQ(it->second, aNames[0]) << "the song the stage's analysis follows";
        }
    }
    EXPECT_EQ(15u, aAll.size());
}

} // namespace
