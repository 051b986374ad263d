// The batch stepper without Python: the time of one step call per game stepped, by games per call
// and by threads. The policy (uniform among fold when owed, call, and the smallest raise, as in the
// end-to-end benchmarks) is drawn outside the timed region. Closes with the thread scaling.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "rl/abstraction.hpp"
#include "rl/batch.hpp"

namespace {

using tavrel::rl::Batch;
using tavrel::rl::BatchConfig;

constexpr std::size_t players = 6;

void BM_BatchStep(benchmark::State& bench) {
  const auto envs = static_cast<std::size_t>(bench.range(0));
  const auto threads = static_cast<std::size_t>(bench.range(1));
  Batch batch =
      std::get<Batch>(Batch::create(BatchConfig{envs, players, 200, 1, 0, threads, std::nullopt}));
  batch.reset(std::nullopt);
  const tavrel::rl::BatchOutputs& out = *batch.outputs();
  std::vector<std::int64_t> actions(envs);
  std::mt19937_64 rng(7);
  double stepping = 0.0;  // Seconds inside Batch::step.
  for (auto _ : bench) {
    for (std::size_t env = 0; env < envs; ++env) {
      // Reservoir choice among the legal ones of FOLD, CALL and RAISE_MIN; CALL always is.
      std::int64_t chosen = 1;
      std::uint64_t seen = 0;
      for (std::size_t action = 0; action < 3; ++action) {
        if (out.masks[env * tavrel::rl::action_count + action] != 0 && rng() % ++seen == 0) {
          chosen = static_cast<std::int64_t>(action);
        }
      }
      actions[env] = chosen;
    }
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(batch.step(actions));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    bench.SetIterationTime(seconds);
    stepping += seconds;
  }
  const double steps = static_cast<double>(bench.iterations()) * static_cast<double>(envs);
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(envs));
  bench.counters["ns/step"] = stepping * 1e9 / steps;
}

constexpr std::int64_t scaling_envs[] = {1024, 4096};
constexpr std::int64_t thread_counts[] = {1, 2, 4, 8};

void arguments(benchmark::internal::Benchmark* benchmark) {
  for (const std::int64_t envs : {1, 16, 256}) {
    benchmark->Args({envs, 1});
  }
  for (const std::int64_t envs : scaling_envs) {
    for (const std::int64_t threads : thread_counts) {
      benchmark->Args({envs, threads});
    }
  }
}
BENCHMARK(BM_BatchStep)->Apply(arguments)->UseManualTime();

// Keeps each run's real time per game stepped, in nanoseconds (the median when repetitions are
// asked for).
class StepReporter : public benchmark::ConsoleReporter {
 public:
  explicit StepReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || !(run.run_type == Run::RT_Iteration || median)) {
        continue;
      }
      const auto found = run.counters.find("ns/step");
      if (found == run.counters.end()) {
        continue;
      }
      auto [it, inserted] = per_step_.try_emplace(run.run_name.str(), found->second.value);
      if (!inserted && median) {
        it->second = found->second.value;
      }
    }
  }

  [[nodiscard]] double per_step(std::int64_t envs, std::int64_t threads) const {
    const std::string name =
        "BM_BatchStep/" + std::to_string(envs) + "/" + std::to_string(threads) + "/manual_time";
    const auto found = per_step_.find(name);
    return found == per_step_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> per_step_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  StepReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "\n" << std::thread::hardware_concurrency() << " hardware threads\n";
  for (const std::int64_t envs : scaling_envs) {
    const double one = reporter.per_step(envs, 1);
    for (const std::int64_t threads : thread_counts) {
      const double many = reporter.per_step(envs, threads);
      if (threads == 1 || one == 0 || many == 0) {
        continue;
      }
      const double speedup = one / many;
      std::cout << "ratio: native batch step of " << envs << " games with " << threads
                << " threads vs 1: " << speedup << "x, " << speedup / static_cast<double>(threads)
                << " of linear (target 0.8)\n";
    }
  }
  benchmark::Shutdown();
  return 0;
}
