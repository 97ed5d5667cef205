// Animation curve evaluation: 64 curves of 200 keys (32 translations, 32
// rotations) read at random cursors, interpolated and baked, against a
// textbook std::upper_bound over a std::vector of the same keys with the
// same lerp and slerp, in the same run. Prints the peer's time over ours
// (above 1: ours is faster).
#include "EngineCore/HighLevel/Animation/AnimChannel.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// One seeded generator fills a shared scene whose keys are held twice, in the engine's curves and
// in plain vectors. Each side walks the same list of curve and cursor pairs and returns a sum of
// what it read. The program builds the scene first, compares the two sides sample by sample, and
// only then registers the timings. The low bit of a curve's index picks its kind wherever a curve
// is made or read, so that rule has to change in all those places together.
const uint32 kCurves = 64;
const uint32 kKeys = 200;
// Enough samples that no branch predictor learns their sequence between
// iterations.
const uint32 kSamples = 1u << 18;

struct VectorKey
{
    uint32 iFrame;
    Vector3 v;
};
struct RotationKey
{
    uint32 iFrame;
    Quaternion q;
};

// The textbook side: the key after the cursor by std::upper_bound, then a
// lerp or a shortest-arc slerp.
template <typename Key>
const Key* Bracket(const std::vector<Key>& a, float t, const Key*& pNext)
{
    // Finds the first key whose frame is greater than t, so a cursor right on a key takes that key
    // as the earlier one. With keys at 3, 5 and 9, t = 5 gives the pair 5 and 9, and the caller's
    // weight is 0.
    const auto it =
        std::upper_bound(a.begin(), a.end(), t, [](float x, const Key& k) { return x < (float)k.iFrame; });
    // A null next key tells the caller to hold the returned key as it is: the first one for a
    // cursor before it, the last one for a cursor on or after it. The vector must not be empty,
    // since front() needs an element.
    pNext = nullptr;
    if (it == a.begin()) return &a.front();
    if (it == a.end()) return &a.back();
    pNext = &*it;
    return &*(it - 1);
}

Vector3 PlainTranslation(const std::vector<VectorKey>& a, float t)
{
    const VectorKey* pNext;
    const VectorKey* p = Bracket(a, t, pNext);
    if (!pNext) return p->v;
    // The next key's frame is greater than t and this one's is not, so the unsigned difference is
    // at least 1 and u stays from 0 up to 1. Frames 10 and 14 with t = 11 give 0.25.
    const float u = (t - (float)p->iFrame) / (float)(pNext->iFrame - p->iFrame);
    return p->v + (pNext->v - p->v) * u;
}

Quaternion PlainRotation(const std::vector<RotationKey>& a, float t)
{
    const RotationKey* pNext;
    const RotationKey* p = Bracket(a, t, pNext);
    if (!pNext) return p->q;
    const float u = (t - (float)p->iFrame) / (float)(pNext->iFrame - p->iFrame);
    const Quaternion& qa = p->q;
    Quaternion qb = pNext->q;
    float c = qa.Dot(qb);
    // q and -q are the same rotation, so flipping one end when the dot product is negative makes
    // the blend take the shorter way round.
    if (c < 0.0f)
    {
        qb = -qb;
        c = -c;
    }
    float wa = 1.0f - u, wb = u;
    // Nearly equal rotations keep the linear weights: the sine of the angle would be close to 0 as
    // a divisor, and rounding can push c just above 1, where acos has no result. At c = 0 and u =
    // 0.5 the slerp weights are both about 0.707.
    if (1.0f - c > 1e-6f)
    {
        const float fTheta = std::acos(c), s = std::sin(fTheta);
        wa = std::sin((1.0f - u) * fTheta) / s;
        wb = std::sin(u * fTheta) / s;
    }
    return Quaternion(wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z,
                      wa * qa.w + wb * qb.w);
}

struct Scene
{
    // Channel i holds curve i: a translation for even i, a rotation for odd.
    std::vector<AnimChannel> aChannels = std::vector<AnimChannel>(kCurves);
    // Both lists have a slot for each curve so that one index serves them and the channels; a
    // translation's slot among the rotations stays empty, and the reverse.
    std::vector<std::vector<VectorKey>> aPlainTranslations = std::vector<std::vector<VectorKey>>(kCurves);
    std::vector<std::vector<RotationKey>> aPlainRotations = std::vector<std::vector<RotationKey>>(kCurves);
    std::vector<uint32> aSampleCurves = std::vector<uint32>(kSamples);
    std::vector<float> aSampleCursors = std::vector<float>(kSamples);

    Scene()
    {
        uint32 s = 2024;
        // A linear congruential generator that relies on uint32 wrapping. The shift drops the low
        // bits, whose cycles are the shortest; the fixed seed repeats the same sequence.
        auto Next = [&s]() { return (s = s * 1103515245u + 12345u) >> 8; };
        // Steps of 0.0001 from -1 to 1, both ends included.
        auto Unit = [&Next]() { return (float)(Next() % 20001) / 10000.0f - 1.0f; };
        for (uint32 i = 0; i < kCurves; i++)
        {
            const bool bRotation = i & 1;
            const uint32 iType = bRotation ? AnimTrack::kTypeRotation : AnimTrack::kTypeTranslation;
            AnimChannel& c = aChannels[i];
            c.AddTrack(iType);
            AnimCurve& oCurve = c.GetTrack(iType, false)->GetCurve();
            oCurve.SetKeyType(bRotation ? AnimCurve::kKeyTypeQuaternion : AnimCurve::kKeyTypeVector3);
            uint32 f = Next() % 10;
            // Frames start at 0 to 9 and grow by 1 to 4, so they strictly increase. Each new key
            // therefore goes last, and k is its index.
            for (uint32 k = 0; k < kKeys; k++, f += 1 + Next() % 4)
            {
                if (bRotation)
                {
                    Quaternion q(Unit(), Unit(), Unit(), Unit());
                    q.Normalize();
                    oCurve.AddKey(f, q);
                    // Reads the key back, so the plain copy starts from the value the curve gives
                    // for it and not from the one passed in.
                    oCurve.GetKeyValueAt(k, q);
                    aPlainRotations[i].push_back({f, q});
                }
                else
                {
                    const Vector3 v(Unit() * 10.0f, Unit() * 10.0f, Unit() * 10.0f);
                    oCurve.AddKey(f, v);
                    aPlainTranslations[i].push_back({f, v});
                }
            }
            // Done once the channel has all its keys, because the baked side is made from them.
            c.ComputeBakedVersion();
        }
        for (uint32 i = 0; i < kSamples; i++)
        {
            aSampleCurves[i] = Next() % kCurves;
            const AnimCurve& o = Curve(aSampleCurves[i], false);
            // Cursors run from 5 frames before 0 to just under 5 past the last key, so both held
            // ends get sampled. A last key at 500 gives a span of 510 and cursors from -5 to below
            // 505.
            const float fSpan = (float)(o.GetKeyFrameAt(kKeys - 1) + 10);
            aSampleCursors[i] = (float)(Next() % 100000) / 100000.0f * fSpan - 5.0f;
        }
    }

    const AnimCurve& Curve(uint32 i, bool bBaked) const
    {
        const uint32 iType = (i & 1) ? AnimTrack::kTypeRotation : AnimTrack::kTypeTranslation;
        return aChannels[i].GetTrack(iType, bBaked)->GetCurve();
    }
};

Scene& TheScene()
{
    static Scene o;
    return o;
}

// Sum of every component, so that no evaluation can be dropped.
float RunOurs(const Scene& o, bool bBaked)
{
    float fSum = 0.0f;
    Vector3 v;
    Quaternion q;
    for (uint32 i = 0; i < kSamples; i++)
    {
        const uint32 c = o.aSampleCurves[i];
        const AnimCurve& oCurve = o.Curve(c, bBaked);
        if (c & 1)
        {
            oCurve.EvaluateInternal(o.aSampleCursors[i], q);
            fSum += q.x + q.y + q.z + q.w;
        }
        else
        {
            oCurve.EvaluateInternal(o.aSampleCursors[i], v);
            fSum += v.x + v.y + v.z;
        }
    }
    return fSum;
}

// Visits the samples in the same order and adds the same components as the engine's side, so the
// two loops differ only in how a curve is evaluated.
float RunPlain(const Scene& o)
{
    float fSum = 0.0f;
    for (uint32 i = 0; i < kSamples; i++)
    {
        const uint32 c = o.aSampleCurves[i];
        if (c & 1)
        {
            const Quaternion q = PlainRotation(o.aPlainRotations[c], o.aSampleCursors[i]);
            fSum += q.x + q.y + q.z + q.w;
        }
        else
        {
            const Vector3 v = PlainTranslation(o.aPlainTranslations[c], o.aSampleCursors[i]);
            fSum += v.x + v.y + v.z;
        }
    }
    return fSum;
}

void BM_AnimCurveInterpolated(benchmark::State& oState)
{
    for (auto _ : oState) benchmark::DoNotOptimize(RunOurs(TheScene(), false));
    // Counts one item per sample, which makes the reported rate evaluations per second.
    oState.SetItemsProcessed((int64_t)oState.iterations() * kSamples);
}

void BM_AnimCurveBaked(benchmark::State& oState)
{
    for (auto _ : oState) benchmark::DoNotOptimize(RunOurs(TheScene(), true));
    oState.SetItemsProcessed((int64_t)oState.iterations() * kSamples);
}

void BM_VectorUpperBound(benchmark::State& oState)
{
    for (auto _ : oState) benchmark::DoNotOptimize(RunPlain(TheScene()));
    oState.SetItemsProcessed((int64_t)oState.iterations() * kSamples);
}

} // namespace

int main(int argc, char** argv)
{
    // The first call builds the scene, which keeps that cost out of the timed loops.
    Scene& o = TheScene();
    // Warm every side before timing.
    for (int i = 0; i < 5; i++)
    {
        RunOurs(o, false);
        RunOurs(o, true);
        RunPlain(o);
    }
    // The interpolated side and the textbook one must agree, sample by sample.
    for (uint32 i = 0; i < kSamples; i++)
    {
        const uint32 c = o.aSampleCurves[i];
        const float t = o.aSampleCursors[i];
        float fOurs[4] = {0, 0, 0, 0}, fPlain[4] = {0, 0, 0, 0};
        if (c & 1)
        {
            Quaternion q;
            o.Curve(c, false).EvaluateInternal(t, q);
            const Quaternion p = PlainRotation(o.aPlainRotations[c], t);
            fOurs[0] = q.x, fOurs[1] = q.y, fOurs[2] = q.z, fOurs[3] = q.w;
            fPlain[0] = p.x, fPlain[1] = p.y, fPlain[2] = p.z, fPlain[3] = p.w;
        }
        else
        {
            Vector3 v;
            o.Curve(c, false).EvaluateInternal(t, v);
            const Vector3 p = PlainTranslation(o.aPlainTranslations[c], t);
            fOurs[0] = v.x, fOurs[1] = v.y, fOurs[2] = v.z;
            fPlain[0] = p.x, fPlain[1] = p.y, fPlain[2] = p.z;
        }
        // Components are compared with their signs, so a rotation returned as -q would count as a
        // disagreement. A translation leaves the fourth one 0 on both sides.
        for (int k = 0; k < 4; k++)
        {
            if (std::fabs(fOurs[k] - fPlain[k]) > 1e-4f)
            {
                fprintf(stderr, "the two sides disagree at sample %u: %g against %g\n", i, fOurs[k],
                        fPlain[k]);
                return 1;
            }
        }
    }
    benchmark::RegisterBenchmark("BM_AnimCurveInterpolated", BM_AnimCurveInterpolated);
    benchmark::RegisterBenchmark("BM_AnimCurveBaked", BM_AnimCurveBaked);
    benchmark::RegisterBenchmark("BM_VectorUpperBound", BM_VectorUpperBound);
    benchmark::Initialize(&argc, argv);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    // The peer goes first, so the ratio is its time over the curve's: 6 ms against 4 ms gives 1.5.
    // It is negative when a filter left either one out, and then no line is printed.
    const double fInterpolated = oReporter.Ratio("BM_VectorUpperBound", "BM_AnimCurveInterpolated");
    const double fBaked = oReporter.Ratio("BM_VectorUpperBound", "BM_AnimCurveBaked");
    if (fInterpolated >= 0)
        printf("\nstd::upper_bound time / curve time (64 curves of 200 keys, random cursors): interpolated "
               "%.3f, "
               "baked %.3f\n",
               fInterpolated, fBaked);
    benchmark::Shutdown();
    return 0;
}
