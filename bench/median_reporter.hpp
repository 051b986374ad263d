#pragma once

// The console reporter of every C++ benchmark here, keeping one figure per benchmark for the ratio
// and target lines printed after the runs: a named counter, or the CPU time per iteration in
// nanoseconds when no counter is named. With repetitions the median is kept.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(std::string counter = {})
      : ConsoleReporter(OO_Tabular), counter_(std::move(counter)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || !(run.run_type == Run::RT_Iteration || median)) {
        continue;
      }
      double value = run.GetAdjustedCPUTime();
      if (!counter_.empty()) {
        const auto found = run.counters.find(counter_);
        if (found == run.counters.end()) {
          continue;
        }
        value = found->second.value;
      }
      auto [it, inserted] = values_.try_emplace(run.run_name.str(), value);
      if (!inserted && median) {
        it->second = value;
      }
    }
  }

  // The figure of the benchmark run under `name`, 0 when it did not run.
  [[nodiscard]] double value(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? 0.0 : found->second;
  }

 private:
  std::string counter_;
  std::map<std::string, double> values_;
};

}  // namespace tavrel::bench
