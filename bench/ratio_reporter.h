// A console reporter of Google Benchmark that keeps the mean time of every run by name, so that a
// benchmark program can print ratios of its runs once they have all run. With a divisor counter
// named, the time kept is per unit of that counter (runs without it are left out).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tolvane {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::string perCounter = {}) : perCounter_(std::move(perCounter)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations <= 0) continue;
            double divisor = 1;
            if (!perCounter_.empty()) {
                const auto counter = run.counters.find(perCounter_);
                if (counter == run.counters.end() || counter->second.value <= 0) continue;
                divisor = counter->second.value;
            }
            times_[run.benchmark_name()] = run.GetAdjustedRealTime() / divisor;
        }
    }

    // Prints `ours` over `peer` under `label`; nothing when either did not run.
    void PrintRatio(const char* label, const std::string& ours, const std::string& peer) const {
        const auto a = times_.find(ours);
        const auto b = times_.find(peer);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return;
        std::printf("%-48s %8.3f  (%s / %s)\n", label, a->second / b->second, ours.c_str(),
                    peer.c_str());
    }

  private:
    const std::string perCounter_;
    std::map<std::string, double> times_;
};

}  // namespace tolvane
