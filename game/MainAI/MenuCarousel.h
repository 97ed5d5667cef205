//------------------------------------------------------------------------------
// The arithmetic of the menus' carousels and star ratings, apart from the
// engine: which way a step runs and where it ends, how far one frame takes
// it, where its four labels stand, and how many stars a best score earns.
// MainAI::RunMenuCarousel applies it to the HUD.
//------------------------------------------------------------------------------
#pragma once

#include <algorithm>
#include <cmath>

namespace MenuCarousel
{

// The step from the selected index S toward the target T on a ring of N.
struct Step
{
    bool bRuns;
    bool bForward;
    float fNext;
};

// Forward when the target lies ahead, or more than half the ring behind (the
// step then wraps past the last index); backward otherwise. No step on an
// empty ring.
inline Step Plan(float fSelected, float fTarget, float fCount)
{
    Step o = {false, true, fSelected};
    if (fSelected == fTarget || !(fCount > 0.0f)) return o;
    o.bRuns = true;
    o.bForward = fSelected < fTarget || std::fabs(fSelected - (fTarget + fCount)) < fCount * 0.5f;
    o.fNext = std::fmod(o.bForward ? fSelected + 1.0f : fSelected - 1.0f, fCount);
    return o;
}

// The step's progress after a frame of dt seconds, eased by the exponent and
// held at 1. A progress that is not a number starts again from 0.
inline float Advance(float f, float dt, float fExponent)
{
    float fBase = f + dt;
    if (!(fBase >= 0.0f)) fBase = 0.0f;
    const float fNext = std::pow(fBase, fExponent);
    return fNext < 1.0f ? fNext : 1.0f;
}

// One label of a step: its index relative to S, its place (x at height 50,
// in percent), its size, its grey level (when bGrey) and its z order.
struct Label
{
    int iOffset;
    float x;
    float fSize;
    bool bGrey;
    float fGrey;
    int iZ;
};

// The four labels of a step at progress f, K the size at the centre.
inline void Place(bool bForward, float f, float K, Label aOut[4])
{
    if (bForward)
    {
        aOut[0] = {-1, 15.0f, 35.0f * (1.0f - f), false, 0.0f, 126};
        aOut[1] = {0, 50.0f - 35.0f * f, K - (K - 35.0f) * f, true, 96.0f + 32.0f * (1.0f - f), 127};
        aOut[2] = {1, 85.0f - 35.0f * f, 35.0f + (K - 35.0f) * f, true, 96.0f + 32.0f * f, 128};
        aOut[3] = {2, 85.0f, 35.0f * f, true, 96.0f + 32.0f * (1.0f - f), 127};
    }
    else
    {
        aOut[0] = {-2, 15.0f, 35.0f * f, true, 96.0f + 32.0f * (1.0f - f), 127};
        aOut[1] = {-1, 15.0f + 35.0f * f, 35.0f + (K - 35.0f) * f, true, 96.0f + 32.0f * f, 128};
        aOut[2] = {0, 50.0f + 35.0f * f, K - (K - 35.0f) * f, true, 96.0f + 32.0f * (1.0f - f), 127};
        aOut[3] = {1, 85.0f, 35.0f * (1.0f - f), false, 0.0f, 126};
    }
}

// Stars of a Classic stage's best score: one per threshold reached.
inline int StarCount(float fBest)
{
    static const float aThresholds[] = {10000.0f, 50000.0f, 150000.0f, 250000.0f, 500000.0f};
    int n = 0;
    for (float t : aThresholds)
        if (fBest >= t) n++;
    return n;
}

} // namespace MenuCarousel
