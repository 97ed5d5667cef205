// Waves: every shape over its period, the sign of the phase position before
// time 0, and the 20-byte form.
#include "EngineCore/LowLevel/Core/Wave.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Torvane::EngineCore;

namespace
{
Wave MakeWave(uint8 iType, float fBase, float fAmplitude, float fPhase, float fFrequency)
{
    Wave w;
    w.iType = iType;
    w.fBase = fBase;
    w.fAmplitude = fAmplitude;
    w.fPhase = fPhase;
    w.fFrequency = fFrequency;
    return w;
}
} // namespace

TEST(Wave, ShapesOverThePeriod)
{
    constexpr double kTwoPi = 6.283185307179586;
    struct Case
    {
        uint8 iType;
        double (*pShape)(double);
    } aCases[] = {
        {0, [](double) { return 1.0; }},
        {1, [](double p) { return std::sin(kTwoPi * p); }},
        {2, [](double p) { return p < 0.5 ? 4 * p - 1 : 3 - 4 * p; }},
        {3, [](double p) { return p < 0.5 ? 1.0 : -1.0; }},
        {4, [](double p) { return p; }},
        {5, [](double p) { return 1 - p; }},
        {6, [](double p)
         { return std::sin(kTwoPi * p) * std::sin(2 * kTwoPi * p) * std::sin(10 * kTwoPi * p); }},
        {7, [](double) { return 0.0; }},
        {255, [](double) { return 0.0; }},
    };
    for (const Case& k : aCases)
    {
        // Base 0.5, amplitude 3, a quarter-period phase, two periods a second.
        const Wave w = MakeWave(k.iType, 0.5f, 3.0f, 0.25f, 2.0f);
        for (int i = 0; i < 40; i++)
        {
            const float t = 0.0123f * (float)i;
            const double p = std::fmod(0.25 + (double)t * 2.0, 1.0);
            // Away from the square wave's step, where rounding decides the side.
            if (k.iType == 3 && std::fabs(p - 0.5) < 1e-4) continue;
            EXPECT_NEAR(w.Evaluate(t), 0.5 + 3.0 * k.pShape(p), 1e-4)
                << "type " << int(k.iType) << " t " << t;
        }
    }
}

TEST(Wave, SquareFigureAndNegativeTimes)
{
    const Wave oSquare = MakeWave(3, 0.0f, 2.0f, 0.0f, 1.0f);
    for (int i = 0; i < 100; i++) EXPECT_EQ(oSquare.Evaluate((float)i / 100.0f), i < 50 ? 2.0f : -2.0f) << i;

    // Before phase 0 the position runs in (-1, 0]: a rising saw is negative
    // there, and the triangle and square see p < 0.5.
    const Wave oSaw = MakeWave(4, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR(oSaw.Evaluate(-0.25f), -0.25f, 1e-6f);
    EXPECT_NEAR(oSaw.Evaluate(-1.75f), -0.75f, 1e-6f);
    EXPECT_NEAR(MakeWave(5, 0.0f, 1.0f, 0.0f, 1.0f).Evaluate(-0.25f), 1.25f, 1e-6f);
    EXPECT_NEAR(MakeWave(2, 0.0f, 1.0f, 0.0f, 1.0f).Evaluate(-0.25f), -2.0f, 1e-6f);
    EXPECT_EQ(MakeWave(3, 0.0f, 1.0f, 0.0f, 1.0f).Evaluate(-0.75f), 1.0f);
    // A constant is base plus amplitude at every time.
    EXPECT_EQ(MakeWave(0, 1.0f, 0.5f, 0.3f, 7.0f).Evaluate(-123.4f), 1.5f);
}

TEST(Wave, ByteFormIsTheSevenFieldsInOrder)
{
    Wave w = MakeWave(5, 1.0f, -2.0f, 0.5f, 4.0f);
    w.iReserved0 = 0xAB;
    w.iReserved1 = 0x1234;
    uint8 aBytes[Wave::kByteSize];
    w.WriteBytes(aBytes);
    const uint8 aExpected[20] = {5,    0xAB, 0x34, 0x12, 0, 0,    0x80, 0x3F, 0,    0,
                                 0x00, 0xC0, 0,    0,    0, 0x3F, 0,    0,    0x80, 0x40};
    for (int i = 0; i < 20; i++) EXPECT_EQ(aBytes[i], aExpected[i]) << i;
    Wave r;
    r.ReadBytes(aBytes);
    EXPECT_EQ(r.iType, 5);
    EXPECT_EQ(r.iReserved0, 0xAB);
    EXPECT_EQ(r.iReserved1, 0x1234);
    EXPECT_EQ(r.fBase, 1.0f);
    EXPECT_EQ(r.fAmplitude, -2.0f);
    EXPECT_EQ(r.fPhase, 0.5f);
    EXPECT_EQ(r.fFrequency, 4.0f);
}
