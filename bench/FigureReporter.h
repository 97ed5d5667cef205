//------------------------------------------------------------------------------
// Console reporter that also keeps one figure per benchmark, keyed by its
// name ("BM_X/arg"), to print ratios after the table: the fastest repetition
// when a benchmark computes the "min" statistic (Fastest), else the median
// when repetitions ran, else the run itself.
//------------------------------------------------------------------------------
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The "min" statistic: the fastest repetition is the least disturbed by other
// work on a shared machine.
inline double Fastest(const std::vector<double>& a)
{
    return *std::min_element(a.begin(), a.end());
}

// For one call too long to repeat under the harness: the median of five
// runs of fTimed in milliseconds of wall time, fBefore and fAfter run around
// each without being timed.
template <typename Timed, typename Before, typename After>
double MedianOfFiveMilliseconds(Timed fTimed, Before fBefore, After fAfter)
{
    double a[5];
    for (double& f : a)
    {
        fBefore();
        const auto tStart = std::chrono::steady_clock::now();
        fTimed();
        f = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count();
        fAfter();
    }
    std::sort(a, a + 5);
    return a[2];
}

template <typename Timed>
double MedianOfFiveMilliseconds(Timed fTimed)
{
    return MedianOfFiveMilliseconds(
        fTimed, [] {}, [] {});
}

// The process CPU time of one call of fTimed, in seconds.
template <typename Timed>
double ProcessSeconds(Timed fTimed)
{
    timespec tStart, tEnd;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &tStart);
    fTimed();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &tEnd);
    return (double)(tEnd.tv_sec - tStart.tv_sec) + (double)(tEnd.tv_nsec - tStart.tv_nsec) * 1e-9;
}

// ours / peer measured in pairs: each of iRounds rounds times iCalls calls of
// each side back to back (ours first in even rounds, the peer first in odd
// ones) in process CPU time and keeps the ratio of the two; the answer is the
// median of the rounds' ratios. Whatever slows this shared machine for a
// while (another program's load, the clock, a neighbour's cache traffic)
// touches both sides of a round alike, where separate runs of each side
// would count it against one of them only.
template <typename Ours, typename Peer>
double PairedRatio(Ours fOurs, Peer fPeer, int iRounds = 101, int iCalls = 10)
{
    auto Block = [iCalls](auto& f)
    {
        return ProcessSeconds(
            [&]
            {
                for (int i = 0; i < iCalls; i++) f();
            });
    };
    std::vector<double> aRatios;
    for (int iRound = 0; iRound < iRounds; iRound++)
    {
        double fOursTime, fPeerTime;
        if (iRound % 2 == 0)
        {
            fOursTime = Block(fOurs);
            fPeerTime = Block(fPeer);
        }
        else
        {
            fPeerTime = Block(fPeer);
            fOursTime = Block(fOurs);
        }
        if (fPeerTime > 0) aRatios.push_back(fOursTime / fPeerTime);
    }
    if (aRatios.empty()) return -1.0;
    std::nth_element(aRatios.begin(), aRatios.begin() + aRatios.size() / 2, aRatios.end());
    return aRatios[aRatios.size() / 2];
}

// Initialises Google Benchmark with ten repetitions, interleaved at random,
// aggregates only, unless later arguments say otherwise: this machine is
// shared and single runs wander. False for arguments it does not know.
inline bool InitializeRepeated(int argc, char** argv)
{
    static char aRepetitions[] = "--benchmark_repetitions=10";
    static char aInterleave[] = "--benchmark_enable_random_interleaving=true";
    static char aAggregates[] = "--benchmark_report_aggregates_only=true";
    static std::vector<char*> aArgs;
    aArgs.assign(argv, argv + argc);
    aArgs.insert(aArgs.begin() + 1, {aRepetitions, aInterleave, aAggregates});
    int iArgs = (int)aArgs.size();
    benchmark::Initialize(&iArgs, aArgs.data());
    return !benchmark::ReportUnrecognizedArguments(iArgs, aArgs.data());
}

class FigureReporter : public benchmark::ConsoleReporter
{
public:
    typedef std::function<double(const Run&)> FigureOf;

    // By default the figure is the real time per iteration.
    explicit FigureReporter(FigureOf pFigureOf = [](const Run& r) { return r.GetAdjustedRealTime(); })
        : pFigureOf(std::move(pFigureOf))
    {
    }

    void ReportRuns(const std::vector<Run>& aRuns) override
    {
        for (const Run& r : aRuns)
        {
            const bool bAggregate = r.run_type == Run::RT_Aggregate;
            const bool bMedian = bAggregate && r.aggregate_name == "median";
            const bool bFastest = bAggregate && r.aggregate_name == "min";
            if (!bMedian && !bFastest &&
                (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred))
                continue;
            std::string sKey = r.run_name.function_name;
            if (!r.run_name.args.empty()) sKey += "/" + r.run_name.args;
            (bFastest ? aFastest : bMedian ? aMedians : aRuns_)[sKey] = pFigureOf(r);
        }
        ConsoleReporter::ReportRuns(aRuns);
    }

    const std::map<std::string, double>& Figures() const
    {
        return !aFastest.empty() ? aFastest : !aMedians.empty() ? aMedians : aRuns_;
    }

    // The figure of a benchmark, or a negative value when it did not run.
    double Figure(const std::string& sKey) const
    {
        const auto it = Figures().find(sKey);
        return it == Figures().end() ? -1.0 : it->second;
    }

    // The median of a benchmark's repetitions, even where the fastest is its
    // figure, or a negative value when it did not run repeated.
    double Median(const std::string& sKey) const
    {
        const auto it = aMedians.find(sKey);
        return it == aMedians.end() ? -1.0 : it->second;
    }

    // ours / peer, or a negative value when either is missing.
    double Ratio(const std::string& sOurs, const std::string& sPeer) const
    {
        const double a = Figure(sOurs), b = Figure(sPeer);
        return a < 0 || b <= 0 ? -1.0 : a / b;
    }

private:
    FigureOf pFigureOf;
    std::map<std::string, double> aRuns_;
    std::map<std::string, double> aMedians;
    std::map<std::string, double> aFastest;
};
