// The movie player: its worker's list and passes, the overlay player, the thread that plays
// registered clips while the main thread takes their textures, and the
// self-ending worker under registration churn (run it under ThreadSanitizer
// with QEL_MOVIE_CHURN_SECONDS=10).
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "Platform/CIN.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

// The recipe is a member, so a test starts from its defaults and changes the fields it needs
// before MakeClip encodes them. OpenClip leaves the movie on the worker's list, so these tests
// need no registration of their own.
class MoviePlayerTest : public MovieKernelTest
{
protected:
    QelMedia::ClipRecipe oRecipe;
};

TEST_F(MoviePlayerTest, TheListHoldsEachMovieOnceInOrder)
{
    MOVPlayerThread& oWorker = Player()->GetWorker();
    EXPECT_FALSE(oWorker.RunOneFrame(0.01f)) << "an empty list";
    // Addresses only: the list never looks into a movie it does not play.
    MOVMovie* a = nullptr;
    MOVMovie* b = nullptr;
    MOVMovie* c = nullptr;
    ASSERT_TRUE(MOVMovie::Create(&a) && MOVMovie::Create(&b) && MOVMovie::Create(&c));
    // Four registrations with a named twice give a count of 3: a movie already on the list is not
    // added again.
    oWorker.RegisterMovie(a);
    oWorker.RegisterMovie(b);
    oWorker.RegisterMovie(a);
    oWorker.RegisterMovie(c);
    EXPECT_EQ(3u, oWorker.GetMovieCount());
    oWorker.UnregisterMovie(b);
    // The second removal finds nothing and must leave the other two alone, so the count goes from
    // 3 to 2 and stays there.
    oWorker.UnregisterMovie(b);
    EXPECT_EQ(2u, oWorker.GetMovieCount());
    // The result tells whether the list held a movie, not whether one played: false for the empty
    // list above, true here although no time passes for a.
    EXPECT_TRUE(oWorker.RunOneFrame(0.01f)) << "movies without a stream are skipped";
    EXPECT_EQ(0.0f, a->GetPlaybackTime());
    // b was taken off by hand before, so its release also covers a movie that is no longer listed.
    for (MOVMovie* p : {a, b, c}) p->Release();
    EXPECT_EQ(0u, oWorker.GetMovieCount()) << "a destroyed movie leaves the list";
}

TEST_F(MoviePlayerTest, APassSkipsPausedAndBusyMoviesAndAdvancesPlayingOnes)
{
    // The names differ because OpenClip writes each clip to a file of that name; a shared name
    // would overwrite the file of a movie that is already open.
    MOVMovie* pPlaying = OpenClip(MakeClip(oRecipe), "one.ogg");
    MOVMovie* pPaused = OpenClip(MakeClip(oRecipe), "two.ogg");
    MOVMovie* pBusy = OpenClip(MakeClip(oRecipe), "three.ogg");
    ASSERT_TRUE(pPlaying && pPaused && pBusy);
    pPaused->Pause();
    // The thread that holds this lock also runs the pass, so the pass has to skip the movie:
    // waiting for the lock would hang the test here.
    pBusy->Lock();
    EXPECT_TRUE(Player()->GetWorker().RunOneFrame(0.05f));
    EXPECT_FLOAT_EQ(0.05f, pPlaying->GetPlaybackTime());
    EXPECT_TRUE(pPlaying->IsFrameDecoded());
    EXPECT_EQ(0.0f, pPaused->GetPlaybackTime());
    EXPECT_FALSE(pPaused->IsFrameDecoded());
    EXPECT_EQ(0.0f, pBusy->GetPlaybackTime()) << "a movie whose lock is held is left for the next pass";
    pBusy->Unlock();
    EXPECT_TRUE(Player()->GetWorker().RunOneFrame(0.05f));
    // The expected time is 0.05 and not 0.10: the pass missed while the lock was held is not made
    // up later.
    EXPECT_FLOAT_EQ(0.05f, pBusy->GetPlaybackTime());
    for (MOVMovie* p : {pPlaying, pPaused, pBusy}) p->Release();
}

TEST_F(MoviePlayerTest, TheThreadPlaysARegisteredClipWhileTheMainThreadTakesTextures)
{
    // SetUp switched this off. It has to be on before OpenClip, since opening the clip is what
    // puts the movie on the list and so starts the thread.
    Player()->GetWorker().SetStartOnRegistration(true);
    oRecipe.iFrameCount = 24;
    // 24 frames at this rate last about one second, which is where the lower bound of 0.95 for the
    // final time comes from.
    oRecipe.iFpsNumerator = 24;
    MOVMovie* pMovie = OpenClip(MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    const auto oStart = std::chrono::steady_clock::now();
    uint32_t iChanges = 0;
    int iLast = -1;
    bool bOnlyClipColours = true;
    // The loop normally ends when the worker pauses the finished movie; the ten seconds stop a run
    // in which that never happens.
    while (pMovie->IsPlaying() && std::chrono::steady_clock::now() - oStart < std::chrono::seconds(10))
    {
        // A converted frame is left alone by the worker until it was
        // uploaded: it holds one of the clip's colours, never a mix.
        if (!pMovie->IsFrameDecoded())
        {
            pMovie->GetTexture();
            // A frame lasts about 42 ms at 24 per second, so naps of half a millisecond do not
            // make the loop miss one.
            usleep(500);
            continue;
        }
        const uint8_t* p = Texel(pMovie, 20, 20);
        // Exact black counts as no news and keeps the last index, which is -1 before the first
        // colour is seen. -2 means not matched yet; if it survives the search, the texel is none
        // of the clip's colours.
        int iFrame = NearColour(p, 0x000000, 0) ? iLast : -2;
        for (int k = 0; k < 12 && iFrame == -2; k++)
            if (NearColour(p, QelMedia::ClipDefaultColour((uint32_t)k))) iFrame = k;
        bOnlyClipColours = bOnlyClipColours && iFrame != -2;
        if (iFrame >= 0 && iFrame != iLast) iChanges++;
        iLast = iFrame;
        // The upload gives the buffer back to the worker, so the texel has to be read before this
        // call.
        pMovie->GetTexture();
    }
    EXPECT_TRUE(pMovie->IsPaused()) << "the clip ended";
    EXPECT_FLOAT_EQ(1.0f, pMovie->GetPlaybackProgress());
    EXPECT_GE(iChanges, 12u) << "most frames are seen";
    EXPECT_TRUE(bOnlyClipColours);
    const float fTime = pMovie->GetPlaybackTime();
    EXPECT_GE(fTime, 0.95f);
    usleep(20000);
    EXPECT_EQ(fTime, pMovie->GetPlaybackTime()) << "a paused movie keeps its time";
    pMovie->Release();
    // The worker ends itself with the first pass that finds no movie.
    for (int i = 0; i < 1000 && Player()->GetWorker().IsRunning(); i++) usleep(1000);
    EXPECT_FALSE(Player()->GetWorker().IsRunning());
}

TEST_F(MoviePlayerTest, RegistrationChurnAgainstTheSelfEndingWorker)
{
    Player()->GetWorker().SetStartOnRegistration(true);
    const char* pSeconds = getenv("QEL_MOVIE_CHURN_SECONDS");
    // Half a second keeps the normal run short. A value atof cannot read counts as 0, which skips
    // the churn and leaves the final check.
    const double fSeconds = pSeconds ? atof(pSeconds) : 0.5;
    MOVMovie* aMovies[3] = {OpenClip(MakeClip(oRecipe), "a.ogg"), OpenClip(MakeClip(oRecipe), "b.ogg"),
                            OpenClip(MakeClip(oRecipe), "c.ogg")};
    for (MOVMovie* p : aMovies) ASSERT_NE(nullptr, p);
    const auto oEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(fSeconds);
    uint32_t iRound = 0;
    while (std::chrono::steady_clock::now() < oEnd)
    {
        // The divisors 3, 7, 2, 5 and 11 share no factor, so the mix of steps repeats only after
        // 2310 rounds and each movie meets each step.
        MOVMovie* p = aMovies[iRound % 3];
        p->GetTexture();
        if (iRound % 7 == 0) p->Stop();
        if (iRound % 7 == 3) p->Play();
        if (iRound % 2)
            Player()->UnregisterMovie(p);
        else
            Player()->RegisterMovie(p);
        if (iRound % 5 == 0)
            for (MOVMovie* q : aMovies) Player()->UnregisterMovie(q);
        // In rounds divisible by both 5 and 11 this pause follows an emptied list, which gives the
        // worker time to end itself before a later registration needs it again.
        if (iRound % 11 == 0) usleep(1500);
        iRound++;
    }
    // Whatever the last step was, a registered movie has a running worker.
    Player()->RegisterMovie(aMovies[0]);
    // The churn may have left this movie stopped, or with a converted frame waiting, so it is
    // started and its texture taken before the time is read.
    aMovies[0]->Play();
    aMovies[0]->GetTexture();
    const float fTime = aMovies[0]->GetPlaybackTime();
    for (int i = 0; i < 2000 && aMovies[0]->GetPlaybackTime() == fTime && aMovies[0]->IsPlaying(); i++) usleep(1000);
    // Either sign proves a live worker: the time moved on, or the clip reached its end while the
    // loop was polling.
    EXPECT_TRUE(aMovies[0]->GetPlaybackTime() != fTime || !aMovies[0]->IsPlaying());
    for (MOVMovie* p : aMovies) p->Release();
}

} // namespace

//------------------------------------------------------------------------------
// The native overlay player with the stand-in movie library, drawing into
// the offscreen context; SDL's event queue on its dummy video driver.
//------------------------------------------------------------------------------
class OverlayPlayerTest : public MoviePlayerTest
{
protected:
    void SetUp() override
    {
        MoviePlayerTest::SetUp();
        // The overlay call blocks the test's thread until the movie is over, so nobody could step
        // the worker by hand.
        Player()->GetWorker().SetStartOnRegistration(true);
        // Without the parachute SDL installs no handlers for fatal signals, so a crash reaches the
        // test runner or sanitizer directly.
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE)) << SDL_GetError();
        CIN_SetPostEndEvent(true);
    }
    void TearDown() override
    {
        // The setting belongs to the library and not to the fixture, so it is put back for
        // whatever test follows one that turned it off.
        CIN_SetPostEndEvent(true);
        SDL_Quit();
        MoviePlayerTest::TearDown();
    }
    std::string WriteClip(const char* pName, uint32_t iColour, uint32_t iFrames)
    {
        oRecipe.aColours = {iColour};
        oRecipe.iFrameCount = iFrames;
        oTree.Write(pName, MakeClip(oRecipe));
        return "file://" + oTree.Path(pName);
    }
    // Peeking leaves the events in the queue, so counting does not disturb a later check. The
    // count stops at 64, the size of the array.
    static int CountEvents(uint32_t iMask)
    {
        SDL_Event aEvents[64];
        return SDL_PeepEvents(aEvents, 64, SDL_PEEKEVENT, iMask);
    }
};

TEST_F(OverlayPlayerTest, AClipPlaysFullScreenAndTheCallReturnsAtItsEnd)
{
    EXPECT_EQ(1, Player()->GetCaps()[0]);
    const std::string sPath = WriteClip("green.ogg", 0x00E000, 6);
    const unsigned int iDrawn = CIN_GetDrawnFrameCount();
    // A user event of another code is no end.
    SDL_Event oOther;
    memset(&oOther, 0, sizeof(oOther));
    oOther.type = SDL_USEREVENT;
    oOther.user.code = 0x1234;
    SDL_PushEvent(&oOther);
    const auto oStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(Player()->StartNativeOverlayPlayer(String(sPath.c_str())));
    // The bound leaves 100 ms of slack. It also shows that the foreign user event, queued before
    // the start, did not end the movie.
    EXPECT_GE(std::chrono::steady_clock::now() - oStart, std::chrono::milliseconds(400)) << "half a second of clip";
    EXPECT_GE(CIN_GetDrawnFrameCount() - iDrawn, 1u);
    EXPECT_FALSE(Player()->IsNativeOverlayPlayerRunning());
    EXPECT_EQ(nullptr, Player()->GetNativeOverlayPlayerTexture());
    // The mask covers user events of any code, so the foreign one pushed above must be gone as
    // well.
    EXPECT_EQ(0, CountEvents(SDL_EVENTMASK(SDL_USEREVENT))) << "the end event was taken";
    // The screen was cleared after the movie.
    unsigned char aPixel[4];
    QelTest::OffscreenGL::ReadPixel(32, 32, aPixel);
    EXPECT_EQ(0, aPixel[0] + aPixel[1] + aPixel[2]);
    for (int i = 0; i < 1000 && Player()->GetWorker().GetMovieCount(); i++) usleep(1000);
    EXPECT_EQ(0u, Player()->GetWorker().GetMovieCount()) << "the stand-in released its movie";
}

TEST_F(OverlayPlayerTest, AMissingFileFailsBeforeAnythingIsDrawn)
{
    const unsigned int iDrawn = CIN_GetDrawnFrameCount();
    EXPECT_FALSE(Player()->StartNativeOverlayPlayer(String(("file://" + oTree.Path("none.ogg")).c_str())));
    EXPECT_FALSE(Player()->StartNativeOverlayPlayer(String("")));
    EXPECT_EQ(iDrawn, CIN_GetDrawnFrameCount());
}

TEST_F(OverlayPlayerTest, AnEndEventThatNeverComesDoesNotHoldTheProgram)
{
    const std::string sPath = WriteClip("silent-end.ogg", 0x0000E0, 3);
    CIN_SetPostEndEvent(false);
    // Three frames last a quarter of a second; after that the player waits for an event that is
    // switched off, and this limit lets it go. The call still reports success.
    Player()->SetOverlayWaitLimit(0.3f);
    const auto oStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(Player()->StartNativeOverlayPlayer(String(sPath.c_str())));
    EXPECT_LT(std::chrono::steady_clock::now() - oStart, std::chrono::seconds(20));
}

TEST_F(OverlayPlayerTest, AQuitDuringTheMovieEndsItAndStaysForTheProgram)
{
    const std::string sPath = WriteClip("long.ogg", 0xE00000, 240); // 20 s
    // The main thread is held inside the overlay call, so the quit has to come from a second
    // thread, late enough for the movie to have started.
    std::thread oQuitter(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            SDL_Event oQuit;
            memset(&oQuit, 0, sizeof(oQuit));
            oQuit.type = SDL_QUIT;
            SDL_PushEvent(&oQuit);
        });
    const auto oStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(Player()->StartNativeOverlayPlayer(String(sPath.c_str())));
    oQuitter.join();
    // The clip runs for 20 seconds, so returning within ten shows that the quit cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - oStart, std::chrono::seconds(10));
    EXPECT_EQ(1, CountEvents(SDL_EVENTMASK(SDL_QUIT))) << "the input device still hears of the quit";
}
