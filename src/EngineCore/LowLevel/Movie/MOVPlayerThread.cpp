//------------------------------------------------------------------------------
// Movie worker passes and registration.
//
// Locks: a pass holds the list lock throughout and try-locks each movie, so
// a main thread holding a movie's lock (a rewind) never waits for the worker,
// and a movie is never freed during a pass (unregistration waits for the
// list lock).
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"

#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

MOVPlayerThread::MOVPlayerThread() : bStop(false), bLeaving(false), bStartOnRegistration(true)
{
    SetName("MOVPlayerThread");
    SetProcessor(4);
    aMovies.Reserve(kReservedMovies);
}

MOVPlayerThread::~MOVPlayerThread()
{
    bStop.store(true);
    while (IsRunning()) usleep(1000);
    aMovies.RemoveAll();
}

void MOVPlayerThread::RegisterMovie(MOVMovie* pMovie)
{
    if (!pMovie) return;
    bool bMustStart;
    {
        ScopedLock oLock(oListMutex);
        if (aMovies.Contains(pMovie)) return;
        if (aMovies.Add(pMovie) < 0) return;
        bMustStart = bStartOnRegistration.load() && (bLeaving || !IsRunning());
    }
    if (bMustStart)
    {
        // A thread that found the list empty is on its way out and will not
        // look again: let it end, then start a new one.
        while (IsRunning()) usleep(1000);
        {
            ScopedLock oLock(oListMutex);
            bLeaving = false;
        }
        bStop.store(false);
        Start();
    }
}

void MOVPlayerThread::UnregisterMovie(MOVMovie* pMovie)
{
    ScopedLock oLock(oListMutex);
    aMovies.Remove(pMovie);
}

bool MOVPlayerThread::IsMovieRegistered(MOVMovie* pMovie)
{
    ScopedLock oLock(oListMutex);
    return aMovies.Contains(pMovie);
}

uint32 MOVPlayerThread::GetMovieCount()
{
    ScopedLock oLock(oListMutex);
    return aMovies.GetCount();
}

bool MOVPlayerThread::RunOneFrame(float fElapsed)
{
    ScopedLock oLock(oListMutex);
    if (aMovies.IsEmpty()) return false;
    for (uint32 i = 0; i < aMovies.GetCount(); i++)
    {
        MOVMovie* pMovie = aMovies[i];
        if (!(pMovie->GetFrameRate() > 0.0f)) continue;
        if (pMovie->IsPlaying())
        {
            if (!pMovie->TryLock()) continue;
            pMovie->AdvancePlaybackTime(fElapsed);
            pMovie->BufferAndDecodeAudio();
            pMovie->BufferFrame();
            pMovie->DecodeFrame();
            pMovie->Unlock();
        }
        else if (pMovie->IsPrebuffering())
        {
            if (!pMovie->TryLock()) continue;
            pMovie->BufferFrame();
            pMovie->BufferAndDecodeAudio();
            pMovie->EndPrebufferingIfReady();
            pMovie->Unlock();
        }
    }
    return true;
}

void MOVPlayerThread::Run()
{
    Timer oTimer;
    oTimer.Reset();
    while (!bStop.load())
    {
        oTimer.Update();
        const float fElapsed = oTimer.GetElapsed();
        oTimer.Reset();
        if (!RunOneFrame(fElapsed))
        {
            // Decided under the list lock: a registration either comes
            // first (and is played) or sees bLeaving and starts a new thread.
            ScopedLock oLock(oListMutex);
            if (aMovies.IsEmpty())
            {
                bLeaving = true;
                break;
            }
        }
        usleep(1000);
    }
}

} // namespace EngineCore
} // namespace Torvane
