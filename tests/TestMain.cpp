// The test program's entry: it sets up what every test expects of its
// surroundings, so that it runs the same whole, one suite at a time, under
// CTest or from a shell.
//   - SDL's dummy video and audio drivers, unless the caller chose drivers
//     (a sound test that listens sets the disk driver itself);
//   - the sanitizers' settings and suppression files, read before main runs.
// Settings the caller gives in the environment win over these defaults.
#include <gtest/gtest.h>

#include <cstdlib>

extern "C"
{
    // intercept_tls_get_addr=0: the leak checker's record of dynamic TLS blocks
    // can hold a stale entry once the GL driver's modules are loaded (seen when
    // the program is pinned to two processors), and its exit-time scan then
    // crashes instead of checking for leaks.
    __attribute__((used, visibility("default"))) const char* __asan_default_options()
    {
        return "intercept_tls_get_addr=0";
    }

    __attribute__((used, visibility("default"))) const char* __lsan_default_options()
    {
        return "suppressions=" QEL_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
    }

    __attribute__((used, visibility("default"))) const char* __tsan_default_options()
    {
        return "suppressions=" QEL_SANITIZER_DIR "/tsan.supp";
    }
}

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
