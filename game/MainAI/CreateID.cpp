// The installation's identifier: 32 characters drawn from a to z, A to Z and
// 0 to 9, appended to whatever sUniqueID already holds.
//
// The draws come from a generator of their own, seeded from the system's
// entropy when the identifier is made: the game's shared generator may run
// from a fixed seed, and every installation would then send the same
// identifier.
#include "MainAI/MainAI.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/random.h>
#include <unistd.h>

namespace
{
const size_t kIdentifierLength = 32;
const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::mt19937 SeededGenerator()
{
    uint32_t aSeed[8];
    if (getrandom(aSeed, sizeof(aSeed), 0) != (ssize_t)sizeof(aSeed))
    {
        // Without the system's entropy, what differs between two starts.
        timespec oNow;
        clock_gettime(CLOCK_REALTIME, &oNow);
        for (size_t i = 0; i < 8; i++)
            aSeed[i] = (uint32_t)oNow.tv_nsec ^ (uint32_t)oNow.tv_sec ^ ((uint32_t)getpid() << i);
    }
    std::seed_seq oSeed(aSeed, aSeed + 8);
    return std::mt19937(oSeed);
}

// A number drawn uniformly between the ends and rounded to the nearest
// whole: the ends come half as often as the numbers between them.
int Draw(std::mt19937& oGenerator, int iLow, int iHigh)
{
    std::uniform_real_distribution<float> oDraw((float)iLow, (float)iHigh);
    const int i = (int)(oDraw(oGenerator) + 0.5f);
    return i < iLow ? iLow : (i > iHigh ? iHigh : i);
}
} // namespace

void MainAI::CreateID()
{
    char aIdentifier[kIdentifierLength + 1];
    const QelX::AIVariable oCurrent = sUniqueID();
    const char* pCurrent = oCurrent.IsString() ? oCurrent.GetStringValue() : "";
    size_t n = strlen(pCurrent);
    if (n >= kIdentifierLength) return;
    memcpy(aIdentifier, pCurrent, n);
    std::mt19937 oGenerator = SeededGenerator();
    for (; n < kIdentifierLength; n++)
    {
        char c = kCharacters[Draw(oGenerator, 1, 36) - 1];
        if (Draw(oGenerator, 1, 2) == 2) c = (char)toupper((unsigned char)c);
        aIdentifier[n] = c;
    }
    aIdentifier[n] = 0;
    sUniqueID(aIdentifier);
}
