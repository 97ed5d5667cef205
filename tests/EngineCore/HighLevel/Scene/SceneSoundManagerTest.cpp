// A scene's music over the sound device on SDL_mixer (SDL's dummy audio):
// the list and its references, the fade as the mixer's own music volume
// shows it, the volume ramp, a paused scene, reinitialisation, the resource
// search, and the sound section, alone and inside the scene file.
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include <SDL/SDL_mixer.h>

#include <limits>

using namespace Torvane::EngineCore;
using QelTest::OggTone;
using QelTest::Records::Section;
using QelTest::Records::Str;
using QelTest::Records::U32;
using QelTest::Records::U8;

namespace
{

// Gives each test an initialised sound device and three short tones, A, B and C, in the pack.
// Every music fetched through Music() carries one reference owned by the test until TearDown, so
// the reference counts expected below start at 1, not 0.
class SceneSoundManagerTest : public QelTest::SoundKernelTest
{
protected:
    void SetUp() override
    {
        SoundKernelTest::SetUp();
        ASSERT_TRUE(Device()->Init()) << oLog.Problems();
        for (const char* p : {"A", "B", "C"}) WriteMusic(p, OggTone(440.0f, 0.5f));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the musics are let go while the device is still up, and the base
        // goes last.
        for (SNDMusic* p : aHeld) p->Release();
        Device()->Shutdown();
        SoundKernelTest::TearDown();
    }

    // The music of that name, held until the test ends.
    SNDMusic* Music(const char* pName)
    {
        // GetResource hands over a reference that the caller must release. Calling this twice for
        // one name therefore raises that music's count twice.
        SNDMusic* p = static_cast<SNDMusic*>(Factory()->GetResource(Resource::kTypeMusic, String(pName)));
        EXPECT_NE(nullptr, p) << pName << ": " << oLog.Problems();
        // A failed lookup is reported but not stored, so TearDown can release every entry without
        // a null test.
        if (p) aHeld.push_back(p);
        return p;
    }

    // A manager listing A and B, steady at full volume.
    void ListAB(SceneSoundManager& m)
    {
        m.AddReferencedMusic(Music("A"));
        m.AddReferencedMusic(Music("B"));
        // A ramp of 0 takes effect in the next frame. Without it a new manager would still be
        // rising from silence, and the mixer volumes would mix that rise with the fade under test.
        m.SetMusicVolume(1.0f, 0.0f);
    }

    // SDL_mixer's music volume now, 0 to 128.
    static int MixerVolume() { return Mix_VolumeMusic(-1); }
    // Scales 0..1 to the mixer's range and drops the fraction: 0.75 gives 96, and 1 or more gives
    // 128.
    static int MixerVolumeOf(float f) { return f >= 1.0f ? 128 : (int)(f * 128.0f); }

    // Reads the content of one sound section the way the scene file hands
    // it over; the reader must not leave the section.
    void LoadSection(SceneSoundManager& m, const std::string& sContent)
    {
        // The bytes after the section give a reader that runs on something to read, so an overrun
        // shows in the cursor instead of stopping at the end of the file.
        oTree.Write("section", Section(sContent) + "tail");
        File f;
        ASSERT_TRUE(f.OpenForLoad(oTree.Path("section").c_str(), true));
        f.BeginReadSection();
        EXPECT_TRUE(m.Load(f));
        // The 4 is the size that precedes the content. A content of one version byte allows a
        // cursor of up to 5; stopping earlier is accepted, since a damaged section may be given up
        // halfway.
        EXPECT_LE(f.GetCursor(), 4 + sContent.size()) << "read past its section";
        f.EndReadSection();
    }
    // What the manager writes into a file being saved.
    std::string SavedSection(const SceneSoundManager& m)
    {
        File f;
        EXPECT_TRUE(f.OpenForSave(oTree.Path("saved").c_str(), true));
        EXPECT_TRUE(m.Save(f));
        // Save writes the bare content without a size in front, which is why LoadSection wraps it
        // in Section() again. The bytes are copied out before the file is discarded.
        const Buffer& o = f.GetStream();
        const std::string s(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
        f.Discard();
        return s;
    }
    static std::string Names(const SceneSoundManager& m)
    {
        std::string s;
        for (uint32 i = 0; i < m.GetReferencedMusicCount(); i++)
            s += std::string(i ? " " : "") + m.GetReferencedMusicAt(i)->GetName().GetBuffer();
        return s;
    }

    // One entry per successful Music() call, so the same music can stand here several times, each
    // entry for its own reference.
    std::vector<SNDMusic*> aHeld;
};

} // namespace

//------------------------------------------------------------------------------
// The list
//------------------------------------------------------------------------------
TEST_F(SceneSoundManagerTest, TheListHoldsEachMusicOnceWithOneReference)
{
    SNDMusic* a = Music("A");
    SNDMusic* b = Music("B");
    SNDMusic* c = Music("C");
    ASSERT_TRUE(a && b && c);
    {
        // The inner block destroys both managers before the last check, which then finds the
        // test's own references alone.
        SceneSoundManager m;
        m.AddReferencedMusic(a);
        m.AddReferencedMusic(nullptr);
        m.AddReferencedMusic(b);
        m.AddReferencedMusic(a);
        m.AddReferencedMusic(c);
        EXPECT_EQ("A B C", Names(m));
        // One for the test and one for the list: adding A a second time took no further reference.
        EXPECT_EQ(2, a->GetRefCount());
        EXPECT_EQ(nullptr, m.GetReferencedMusicAt(3));

        // Three entries are listed, so 3 is just past the end. Both this index and the largest one
        // must leave the list as it is.
        m.RemoveReferencedMusicAt(3);
        m.RemoveReferencedMusicAt(0xFFFFFFFFu);
        m.RemoveReferencedMusic(b);
        EXPECT_EQ("A C", Names(m)) << "later entries move down";
        EXPECT_EQ(1, b->GetRefCount());
        m.RemoveReferencedMusicAt(1);
        EXPECT_EQ("A", Names(m));
        EXPECT_EQ(1, c->GetRefCount());

        // A copy lists the other's musics in order, dropping its own.
        SceneSoundManager o;
        o.AddReferencedMusic(c);
        o.AddReferencedMusic(b);
        o.AddReferencedMusic(a);
        m.Copy(o);
        EXPECT_EQ("C B A", Names(m));
        // The test, the other list and this list. The reference m held on A before the copy was
        // dropped, or this would be 4.
        EXPECT_EQ(3, a->GetRefCount());

        // Clearing lets go of the list and of the playing and current musics.
        m.SetNextMusic(2, 0.0f, 0.0f);
        m.RunOneFrame(0.1f);
        ASSERT_EQ(a, m.GetPlayingMusic());
        EXPECT_EQ(5, a->GetRefCount()) << "the other list, this list, playing and current";
        m.Clear();
        EXPECT_EQ(0u, m.GetReferencedMusicCount());
        EXPECT_EQ(nullptr, m.GetCurrentMusic());
        EXPECT_EQ(nullptr, m.GetPlayingMusic());
        EXPECT_EQ(2, a->GetRefCount());
        EXPECT_TRUE(Device()->IsChannelPlaying(0)) << "clearing does not stop the music";
    }
    // Gone with its manager.
    for (SNDMusic* p : {a, b, c}) EXPECT_EQ(1, p->GetRefCount()) << p->GetName().GetBuffer();
}

//------------------------------------------------------------------------------
// Playback, as the mixer applies it
//------------------------------------------------------------------------------
TEST_F(SceneSoundManagerTest, AFadeToAnotherMusicStartsItWhenTheOldOneHasFadedOut)
{
    SceneSoundManager m;
    ListAB(m);
    SNDMusic* a = m.GetReferencedMusicAt(0);
    SNDMusic* b = m.GetReferencedMusicAt(1);

    // A request starts no sound by itself. Playback begins in RunOneFrame, so the channel is still
    // idle until the first frame.
    m.SetNextMusic(0, 0.0f, 0.0f);
    EXPECT_EQ(0.0f, m.GetCurrentMusicPlaybackProgress()) << "nothing plays yet";
    EXPECT_FALSE(Device()->IsChannelPlaying(0));
    m.RunOneFrame(0.25f);
    ASSERT_EQ(a, m.GetPlayingMusic());
    EXPECT_EQ(0, m.GetPlayingChannel());
    EXPECT_TRUE(Device()->IsChannelPlaying(0));
    EXPECT_EQ(128, MixerVolume());
    EXPECT_EQ(0.0f, m.GetCurrentMusicPlaybackProgress()) << "SDL_mixer's streams keep no cursor";
    EXPECT_EQ(a->GetLength(), m.GetCurrentMusicLength());

    // To B over a second: the answer changes at once, the sound frame by
    // frame; asking for B again, even halfway, changes nothing.
    m.SetNextMusic(1, 1.0f, 0.0f);
    EXPECT_EQ(b, m.GetCurrentMusic());
    EXPECT_EQ(a, m.GetPlayingMusic());
    // Each frame applies the fade reached so far and then advances it: the four frames give 128,
    // 96, 64 and 32, and the fifth finds the fade over and switches to B.
    for (int k = 0; k < 4; k++)
    {
        // Were this taken as a new request, its 5 seconds would restart or stretch the fade, and
        // steps 2 and 3 would miss 64 and 32.
        if (k == 2) m.SetNextMusicAdditional(b, 5.0f, 0.0f);
        m.RunOneFrame(0.25f);
        EXPECT_EQ(MixerVolumeOf(1.0f - 0.25f * k), MixerVolume()) << "step " << k;
        EXPECT_EQ(a, m.GetPlayingMusic()) << "step " << k;
    }
    m.RunOneFrame(0.25f);
    EXPECT_EQ(b, m.GetPlayingMusic());
    EXPECT_EQ(b, m.GetCurrentMusic());
    EXPECT_EQ(0, m.GetPlayingChannel());
    EXPECT_TRUE(Device()->IsChannelPlaying(0));
    EXPECT_EQ(128, MixerVolume()) << "B starts at the volume applied";
    EXPECT_EQ(2, a->GetRefCount()) << "the list and this test";
    EXPECT_EQ(4, b->GetRefCount()) << "the list, this test, playing and current";

    // Steady: asking for B again restarts nothing.
    const uint32 iSerial = Device()->GetChannelStartSerial(0);
    m.SetNextMusic(1, 0.0f, 0.0f);
    m.RunOneFrame(0.25f);
    // A restarted channel would also report that it plays, so the start serial is compared
    // instead.
    EXPECT_EQ(iSerial, Device()->GetChannelStartSerial(0));

    // Indices that name no music ask for silence.
    for (int32 iIndex : {-1, -7, 2})
    {
        SceneSoundManager o;
        ListAB(o);
        o.SetNextMusic(iIndex, 0.0f, 0.0f);
        o.RunOneFrame(0.25f);
        EXPECT_EQ(nullptr, o.GetPlayingMusic()) << iIndex;
        EXPECT_EQ(-1, o.GetPlayingChannel()) << iIndex;
    }
}

TEST_F(SceneSoundManagerTest, AFadeTimeThatIsNoNumberOrNegativeIsNoFade)
{
    // A NaN compares false with everything, so a countdown that waits for the fade to pass its end
    // would never finish. One frame must be enough to switch for all three values.
    for (float fFade : {std::numeric_limits<float>::quiet_NaN(), -1.0f, -std::numeric_limits<float>::infinity()})
    {
        SceneSoundManager m;
        ListAB(m);
        m.SetNextMusic(0, 0.0f, 0.0f);
        m.RunOneFrame(0.25f);
        m.SetNextMusic(1, fFade, 0.0f);
        m.RunOneFrame(0.25f);
        EXPECT_EQ(m.GetReferencedMusicAt(1), m.GetPlayingMusic()) << fFade << ": at once, not silent for ever";
        EXPECT_TRUE(Device()->IsChannelPlaying(m.GetPlayingChannel())) << fFade;
        EXPECT_EQ(128, MixerVolume()) << fFade;
    }
}

TEST_F(SceneSoundManagerTest, TheVolumeRampsLinearlyToItsTarget)
{
    SceneSoundManager m;
    // ListAB is not used here because it would set the volume and so hide the initial rise.
    m.AddReferencedMusic(Music("A"));
    m.SetNextMusic(0, 0.0f, 0.0f);
    // A new manager rises from silence to full over half a second; the
    // music starts at the volume reached in its first frame.
    const float aRise[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    // Frames of 0.125 s are a quarter of the half second, so each adds 0.25; the fifth shows that
    // the volume then stays at full.
    for (float f : aRise)
    {
        m.RunOneFrame(0.125f);
        EXPECT_FLOAT_EQ(f, m.GetMusicVolume());
        EXPECT_EQ(MixerVolumeOf(f), MixerVolume()) << f;
    }

    struct Case
    {
        // The cases run on one manager, each starting from the volume the one before it left, so
        // their order matters. The second climbs from 0.5 to 1 over 2 s, which is 0.125 for each
        // frame of 0.5 s.
        float fTarget, fRamp, fStep;
        // One value per frame; its length decides how many frames the case runs.
        std::vector<float> aExpected;
    };
    // The last two cases show that the ramp's result is limited, not its target. From 0 towards 3
    // over 1 s, a frame of 0.5 s adds 1.5 and is cut to 1; a target cut to 1 first would give 0.5.
    // From 1 towards -2 the first frame likewise falls by 1.5 and is held at 0.
    const Case aCases[] = {
        {0.5f, 0.0f, 0.1f, {0.5f, 0.5f}},                        // at once, in the next frame
        {1.0f, 2.0f, 0.5f, {0.625f, 0.75f, 0.875f, 1.0f, 1.0f}}, // about two seconds
        {0.0f, 1.0f, 0.25f, {0.75f, 0.5f, 0.25f, 0.0f}},
        {3.0f, 1.0f, 0.5f, {1.0f, 1.0f}}, // ramped: kept in 0..1
        {-2.0f, 0.5f, 0.25f, {0.0f}},
    };
    for (const Case& c : aCases)
    {
        m.SetMusicVolume(c.fTarget, c.fRamp);
        for (size_t i = 0; i < c.aExpected.size(); i++)
        {
            m.RunOneFrame(c.fStep);
            EXPECT_NEAR(c.aExpected[i], m.GetMusicVolume(), 1e-5) << c.fTarget << " over " << c.fRamp << " s, "
                                                                   << i;
            // Compared with the manager's own volume, not the table's: the conversion drops
            // fractions, so a rounding error just below 0.75 would turn 96 into 95.
            EXPECT_EQ(MixerVolumeOf(m.GetMusicVolume()), MixerVolume()) << c.fTarget << ", " << i;
        }
    }
}

TEST_F(SceneSoundManagerTest, APausedSceneStillFadesItsMusic)
{
    Scene* pScene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String("music"));
    ASSERT_NE(nullptr, pScene);
    SceneSoundManager& m = *pScene->GetSoundManager();
    ASSERT_EQ(pScene, m.GetScene());
    ListAB(m);
    m.SetNextMusic(0, 0.0f, 0.0f);
    pScene->RunOneFrame(0.1f, 1);
    ASSERT_EQ(m.GetReferencedMusicAt(0), m.GetPlayingMusic());

    pScene->SetPaused(true);
    m.SetNextMusic(-1, 1.0f, 0.0f);
    m.SetMusicVolume(0.5f, 0.0f);
    // The fade to silence times the volume of 0.5: 1, 0.75, 0.5 and 0.25 of 64. Both have to
    // advance while the scene is paused.
    const int aExpected[] = {64, 48, 32, 16};
    for (uint32 k = 0; k < 4; k++)
    {
        pScene->RunOneFrame(0.25f, 2 + k);
        EXPECT_EQ(aExpected[k], MixerVolume()) << "frame " << k;
    }
    // The fade's full second has passed, so this frame stops the channel and lets the music go.
    pScene->RunOneFrame(0.25f, 6);
    EXPECT_FALSE(Device()->IsChannelPlaying(0));
    EXPECT_EQ(nullptr, m.GetPlayingMusic());
    pScene->Release();
}

TEST_F(SceneSoundManagerTest, PauseHoldsThePlayingChannelAndReinitForgetsWhatPlays)
{
    SceneSoundManager m;
    ListAB(m);
    m.SetMusicPaused(true, 0.0f);
    EXPECT_FALSE(Device()->IsChannelPaused(0)) << "nothing plays";
    m.SetNextMusic(1, 0.0f, 0.0f);
    m.RunOneFrame(0.1f);
    m.SetMusicPaused(true, 0.0f);
    // Asks SDL_mixer itself, so the pause is known to have reached the mixer and not just the
    // manager.
    EXPECT_EQ(1, Mix_PausedMusic());
    m.SetMusicPaused(false, 0.0f);
    EXPECT_EQ(0, Mix_PausedMusic());
    // Still active after the pause, so the music was held and not halted.
    EXPECT_EQ(1, Mix_PlayingMusic());

    SNDMusic* b = m.GetReferencedMusicAt(1);
    m.Reinit();
    EXPECT_EQ(nullptr, m.GetCurrentMusic());
    EXPECT_EQ(nullptr, m.GetPlayingMusic());
    EXPECT_EQ(-1, m.GetPlayingChannel());
    EXPECT_EQ(2, b->GetRefCount()) << "the list and this test";
    EXPECT_EQ("A B", Names(m));
    // The full volume set by ListAB is forgotten as well, which is why the rise below starts from
    // 0.
    EXPECT_EQ(0.0f, m.GetMusicVolume());
    EXPECT_TRUE(Device()->IsChannelPlaying(0)) << "the channel is not stopped";
    // From silence again, rising over half a second.
    m.SetNextMusic(0, 0.0f, 0.0f);
    m.RunOneFrame(0.25f);
    EXPECT_FLOAT_EQ(0.5f, m.GetMusicVolume());
    EXPECT_EQ(64, MixerVolume());
}

//------------------------------------------------------------------------------
// What the scene refers to
//------------------------------------------------------------------------------
TEST_F(SceneSoundManagerTest, TheSearchListsTheMusicsOnceByTypeAndModification)
{
    SceneSoundManager m;
    ListAB(m);
    // Marks B alone, so a search for modified resources has one music to find and one to leave
    // out.
    m.GetReferencedMusicAt(1)->SetModified(true);
    struct Case
    {
        Resource::Type eFilter;
        bool bModifiedOnly;
        // The array's content before the search. The expected names list the whole array
        // afterwards, these entries included.
        std::vector<ResourceRef> aBefore;
        bool bAdded;
        std::vector<std::string> aNames;
    };
    const ResourceRef oA{Resource::kTypeMusic, String("A")};
    // Same name as a music but another type. An entry counts as listed when both type and name
    // match, so B is still added after it, giving B, A, B, whereas oA keeps A from being added
    // twice.
    const ResourceRef oTextureB{Resource::kTypeTexture, String("B")};
    const Case aCases[] = {
        {Resource::kTypeMusic, false, {}, true, {"A", "B"}},
        {Resource::kTypeAll, false, {}, true, {"A", "B"}},
        {Resource::kTypeTexture, false, {}, false, {}},
        {Resource::kTypeAll, true, {}, true, {"B"}},
        {Resource::kTypeMusic, false, {oA}, true, {"A", "B"}},
        {Resource::kTypeMusic, false, {oTextureB}, true, {"B", "A", "B"}},
    };
    for (const Case& c : aCases)
    {
        Array<ResourceRef> a;
        for (const ResourceRef& o : c.aBefore) a.Add(o);
        EXPECT_EQ(c.bAdded, m.SearchReferencedResources(c.eFilter, a, c.bModifiedOnly)) << c.eFilter;
        ASSERT_EQ(c.aNames.size(), a.GetCount()) << c.eFilter << ", " << c.bModifiedOnly;
        for (uint32 i = 0; i < a.GetCount(); i++)
            EXPECT_EQ(c.aNames[i], a[i].sName.GetBuffer()) << c.eFilter << ", " << i;
    }
    // Everything listed already: nothing added.
    Array<ResourceRef> a;
    // The first search fills the array; the second finds both musics there and must report that it
    // added nothing.
    m.SearchReferencedResources(Resource::kTypeAll, a, false);
    EXPECT_FALSE(m.SearchReferencedResources(Resource::kTypeAll, a, false));
    EXPECT_EQ(2u, a.GetCount());
}

//------------------------------------------------------------------------------
// The sound section
//------------------------------------------------------------------------------
TEST_F(SceneSoundManagerTest, TheSectionRoundTripsWithoutTheImportMarker)
{
    SNDMusic* pImported = nullptr;
    ASSERT_TRUE(SNDMusic::Create(&pImported));
    // The marker is in mixed case and must still be dropped on saving, leaving the plain name B.
    pImported->SetName(String("@@ImPOrT@@B"));
    SceneSoundManager m;
    m.AddReferencedMusic(Music("A"));
    m.AddReferencedMusic(pImported);
    // The list now holds its own reference, so the one from Create can go.
    pImported->Release();
    const std::string sFirst = SavedSection(m);
    // The layout of the content: a version byte, a 32-bit count, then the names in list order.
    EXPECT_EQ(U8(1) + U32(2) + Str("A") + Str("B"), sFirst);

    SceneSoundManager o;
    LoadSection(o, sFirst);
    EXPECT_EQ("A B", Names(o)) << "the names resolve to the pack's musics";
    EXPECT_EQ(sFirst, SavedSection(o));
}

TEST_F(SceneSoundManagerTest, SectionsReadOnlyWhatTheyHold)
{
    struct Case
    {
        const char* pWhat;
        std::string sContent;
        const char* pNames;
    };
    // Damaged sections keep what was read before the damage. A count of 0xFFFFFFFF ends with the
    // bytes, after A and B; a name claiming 1000 bytes with one left ends the list but keeps A; a
    // count cut to two of its four bytes gives an empty list. LoadSection also expects Load to
    // succeed for every case.
    const Case aCases[] = {
        {"any version", U8(7) + U32(2) + Str("C") + Str("A"), "C A"},
        {"empty names skipped", U8(1) + U32(4) + Str("") + Str("B") + Str("") + Str("A"), "B A"},
        {"an unknown music left out", U8(1) + U32(2) + Str("Missing") + Str("A"), "A"},
        {"a name listed twice kept once", U8(1) + U32(2) + Str("A") + Str("A"), "A"},
        {"a count beyond the bytes", U8(1) + U32(0xFFFFFFFFu) + Str("A") + Str("B"), "A B"},
        {"a name beyond the section", U8(1) + U32(2) + Str("A") + U32(1000) + "B", "A"},
        {"a short count", U8(1) + "\x02\x00", ""},
        {"only the version", U8(1), ""},
        {"nothing", "", ""},
    };
    for (const Case& c : aCases)
    {
        SceneSoundManager m;
        LoadSection(m, c.sContent);
        EXPECT_EQ(c.pNames, Names(m)) << c.pWhat;
    }
}

TEST_F(SceneSoundManagerTest, NamesReadUnderAnotherPackResolveInThatPack)
{
    oTree.Write("Other/Resources/Musics/A.mus", OggTone(660.0f, 0.5f));
    SceneSoundManager m;
    // Fetched before the other pack is pushed, so this is the first pack's A.
    m.AddReferencedMusic(Music("A"));
    Kernel::GetInstance()->PushPackName(String("Other/"));
    SceneSoundManager o;
    LoadSection(o, SavedSection(m));
    // The pack name is a stack shared through the kernel, so it is popped once the section has
    // been read.
    Kernel::GetInstance()->PopPackName();
    EXPECT_EQ("Other/A", Names(o));
    EXPECT_NE(m.GetReferencedMusicAt(0), o.GetReferencedMusicAt(0));
}

TEST_F(SceneSoundManagerTest, TheSceneFileKeepsTheMusicList)
{
    oTree.MakeFolder("Scenes");
    Scene* pScene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String("music"));
    ASSERT_NE(nullptr, pScene);
    // B goes first so that the file has to keep the list's order; sorted names would not pass.
    pScene->GetSoundManager()->AddReferencedMusic(Music("B"));
    pScene->GetSoundManager()->AddReferencedMusic(Music("A"));
    ASSERT_TRUE(pScene->Save());
    // Here the size in front is included, so the match covers a whole section. It is searched for
    // anywhere in the file, which leaves the test independent of the other sections.
    const std::string sSection = Section(U8(1) + U32(2) + Str("B") + Str("A"));
    EXPECT_NE(std::string::npos, oTree.Read("Scenes/music.scn").find(sSection));

    // Empties the list so that the names found after Load can come from the file alone.
    pScene->GetSoundManager()->Clear();
    ASSERT_TRUE(pScene->Load());
    EXPECT_EQ("B A", Names(*pScene->GetSoundManager()));
    pScene->Release();
}
