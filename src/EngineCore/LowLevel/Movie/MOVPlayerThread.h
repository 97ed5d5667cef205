//------------------------------------------------------------------------------
// The movie player's worker, "MOVPlayerThread": every millisecond one pass
// over the registered movies advances, buffers, decodes and converts each
// one that plays and whose lock it can take at once. It starts with the
// first registration and ends itself with the first pass that finds no
// movie.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class MOVMovie;

class MOVPlayerThread : public Thread
{
public:
    static const uint32 kReservedMovies = 32;

    MOVPlayerThread();
    // Stops the thread and waits for it, in 1 ms sleeps.
    ~MOVPlayerThread() override;
    void Run() override;

    // Lists a movie once and starts the thread unless it runs; a list that
    // cannot grow drops the registration.
    void RegisterMovie(MOVMovie* pMovie);
    // Removes the first occurrence; the others keep their order. When it
    // returns, no pass uses the movie any more.
    void UnregisterMovie(MOVMovie* pMovie);
    bool IsMovieRegistered(MOVMovie* pMovie);
    uint32 GetMovieCount();

    // One pass; false when the list is empty.
    bool RunOneFrame(float fElapsed);

    // False: registrations no longer start the thread, and the owner runs
    // the passes with RunOneFrame (tests stepping playback by known times).
    void SetStartOnRegistration(bool bStart) { bStartOnRegistration.store(bStart); }

private:
    // Set by the destructor; the thread's own end is decided under the list
    // lock (bLeaving).
    std::atomic<bool> bStop;
    Thread::Mutex oListMutex;
    Array<MOVMovie*> aMovies;
    // Set under the list lock when a pass found the list empty: the thread
    // is leaving and a registration must start a new one.
    bool bLeaving;
    std::atomic<bool> bStartOnRegistration;
};

} // namespace EngineCore
} // namespace Torvane
