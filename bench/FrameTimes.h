//------------------------------------------------------------------------------
// Frame-time figures for the benches that run frames while work goes on in
// the background: durations in milliseconds, the 99th percentile, and a
// figure that is one of a run's counters (the longest frame).
//------------------------------------------------------------------------------
#pragma once

#include "FigureReporter.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

inline double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The 99th percentile of the frame times; 0 for none.
inline double Percentile99(std::vector<double> a)
{
    if (a.empty()) return 0.0;
    std::sort(a.begin(), a.end());
    return a[(a.size() - 1) * 99 / 100];
}

// The figure of a run: its counter of that name, or -1 without one.
inline FigureReporter::FigureOf CounterFigure(const std::string& sName)
{
    return [sName](const benchmark::BenchmarkReporter::Run& r)
    {
        const auto it = r.counters.find(sName);
        return it == r.counters.end() ? -1.0 : (double)it->second;
    };
}
