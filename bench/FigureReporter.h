//------------------------------------------------------------------------------
// Console reporter that also keeps one figure per benchmark, keyed by its
// name ("BM_X/arg"), to print ratios after the table: the median when
// repetitions ran, else the run itself.
//------------------------------------------------------------------------------
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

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
            const bool bMedian = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!bMedian && (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred))
                continue;
            std::string sKey = r.run_name.function_name;
            if (!r.run_name.args.empty()) sKey += "/" + r.run_name.args;
            (bMedian ? aMedians : aRuns_)[sKey] = pFigureOf(r);
        }
        ConsoleReporter::ReportRuns(aRuns);
    }

    const std::map<std::string, double>& Figures() const { return aMedians.empty() ? aRuns_ : aMedians; }

    // The figure of a benchmark, or a negative value when it did not run.
    double Figure(const std::string& sKey) const
    {
        const auto it = Figures().find(sKey);
        return it == Figures().end() ? -1.0 : it->second;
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
};
