// The menus' carousel arithmetic and the stage star bands, as tables: which
// way a step runs and where it ends, how its labels stand at the start, the
// middle and the end of a step, and how a frame eases it.
#include "../../game/MainAI/MenuCarousel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(GameMenuCarousel, AStepRunsTowardTheTargetAndWrapsForwardPastTheLastIndex)
{
    const struct
    {
        float S, T, N;
        bool bRuns, bForward;
        float fNext;
    } aCases[] = {
        {3, 0, 4, true, true, 0},  // the target more than half the ring behind: forward, wrapping
        {3, 1, 4, true, false, 2}, // half the ring behind exactly: backward
        {3, 2, 4, true, false, 2}, {-1, 0, 4, true, true, 0}, // the slide-in after a page opens
        {0, 3, 4, true, true, 1},                             // ahead: forward, never wrapping backward
        {1, 1, 4, false, true, 1},                            // at rest
        {2, 0, 3, true, true, 0},                             // three Blitz items: 2 to 0 wraps
        {1, 0, 3, true, false, 0}, {0, 1, 0, false, true, 0}, // an empty ring never steps
    };
    for (const auto& c : aCases)
    {
        const MenuCarousel::Step o = MenuCarousel::Plan(c.S, c.T, c.N);
        EXPECT_EQ(c.bRuns, o.bRuns) << c.S << " to " << c.T << " of " << c.N;
        if (!c.bRuns) continue;
        EXPECT_EQ(c.bForward, o.bForward) << c.S << " to " << c.T << " of " << c.N;
        EXPECT_EQ(c.fNext, o.fNext) << c.S << " to " << c.T << " of " << c.N;
    }
}

TEST(GameMenuCarousel, TheFourLabelsStandAsTheStepHasGone)
{
    // K = 60 (the level selection). Rows: offset, x, size, grey (-1 when the
    // grey is left as it is), z.
    struct Row
    {
        int iOffset;
        float x, fSize, fGrey;
        int iZ;
    };
    const struct
    {
        bool bForward;
        float f;
        Row aRows[4];
    } aCases[] = {
        {true,
         0.0f,
         {{-1, 15, 35, -1, 126}, {0, 50, 60, 128, 127}, {1, 85, 35, 96, 128}, {2, 85, 0, 128, 127}}},
        {true,
         0.5f,
         {{-1, 15, 17.5f, -1, 126},
          {0, 32.5f, 47.5f, 112, 127},
          {1, 67.5f, 47.5f, 112, 128},
          {2, 85, 17.5f, 112, 127}}},
        {true,
         1.0f,
         {{-1, 15, 0, -1, 126}, {0, 15, 35, 96, 127}, {1, 50, 60, 128, 128}, {2, 85, 35, 96, 127}}},
        {false,
         0.0f,
         {{-2, 15, 0, 128, 127}, {-1, 15, 35, 96, 128}, {0, 50, 60, 128, 127}, {1, 85, 35, -1, 126}}},
        {false,
         0.5f,
         {{-2, 15, 17.5f, 112, 127},
          {-1, 32.5f, 47.5f, 112, 128},
          {0, 67.5f, 47.5f, 112, 127},
          {1, 85, 17.5f, -1, 126}}},
        {false,
         1.0f,
         {{-2, 15, 35, 96, 127}, {-1, 50, 60, 128, 128}, {0, 85, 35, 96, 127}, {1, 85, 0, -1, 126}}},
    };
    for (const auto& c : aCases)
    {
        MenuCarousel::Label aLabels[4];
        MenuCarousel::Place(c.bForward, c.f, 60.0f, aLabels);
        for (int i = 0; i < 4; i++)
        {
            const Row& r = c.aRows[i];
            const MenuCarousel::Label& o = aLabels[i];
            SCOPED_TRACE(testing::Message()
                         << (c.bForward ? "forward" : "backward") << " f " << c.f << " label " << r.iOffset);
            EXPECT_EQ(r.iOffset, o.iOffset);
            EXPECT_FLOAT_EQ(r.x, o.x);
            EXPECT_FLOAT_EQ(r.fSize, o.fSize);
            EXPECT_EQ(r.fGrey >= 0.0f, o.bGrey);
            if (o.bGrey)
            {
                EXPECT_FLOAT_EQ(r.fGrey, o.fGrey);
            }
            EXPECT_EQ(r.iZ, o.iZ);
        }
    }
}

TEST(GameMenuCarousel, AFrameEasesTheStepAndHoldsItAtOne)
{
    const struct
    {
        float f, dt, p, fExpected;
    } aCases[] = {
        {0.0f, 0.25f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.7f, 1.0f},
        {0.9f, 0.5f, 0.7f, 1.0f},                           // past 1: held at exactly 1, which ends the step
        {0.0f, 0.0f, 0.7f, 0.0f},  {NAN, 0.1f, 1.0f, 0.0f}, // a progress that is no number starts again
    };
    for (const auto& c : aCases)
        EXPECT_FLOAT_EQ(c.fExpected, MenuCarousel::Advance(c.f, c.dt, c.p))
            << c.f << " + " << c.dt << " ^ " << c.p;

    // A step at 30 frames a second, exponent 0.7, ends within a third of a
    // second and reaches 1 exactly.
    float f = 0.0f;
    int iFrames = 0;
    while (f != 1.0f && iFrames < 100)
    {
        f = MenuCarousel::Advance(f, 1.0f / 30.0f, 0.7f);
        iFrames++;
    }
    EXPECT_EQ(1.0f, f);
    EXPECT_LE(iFrames, 10);
}

TEST(GameMenuCarousel, StarsCountTheThresholdsTheBestScoreReaches)
{
    const struct
    {
        float fBest;
        int iStars;
    } aCases[] = {{0, 0},      {9999, 0},   {10000, 1},  {49999, 1},  {50000, 2},   {149999, 2}, {150000, 3},
                  {249999, 3}, {250000, 4}, {499999, 4}, {500000, 5}, {2000000, 5}, {-5, 0}};
    for (const auto& c : aCases) EXPECT_EQ(c.iStars, MenuCarousel::StarCount(c.fBest)) << c.fBest;
}

} // namespace
