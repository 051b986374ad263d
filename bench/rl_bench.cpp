// Benchmarks of the learning layer on a 6-player state in the middle of a game: copying it (the
// clone that search makes at every node), encoding an observation, the legal actions, a step,
// resampling and the byte form. Closes with the clone against its target and ratio lines against
// the engine's own round copy, measured in this same run.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "game/action.hpp"
#include "median_reporter.hpp"
#include "rl/abstraction.hpp"
#include "rl/observation.hpp"
#include "rl/resample.hpp"
#include "rl/serialise.hpp"
#include "rl/state.hpp"

namespace {

using tavrel::Amount;
using tavrel::game::action::Call;
using tavrel::game::action::Raise;
using tavrel::rl::GameSetup;
using tavrel::rl::State;

// Six seats of 1,000, minimum bet 10: everybody calls pre-flop, then on the flop seat 0 checks,
// seat 1 raises by 40 and seat 2 calls, so seat 3 is to act with three table cards and a raise
// to answer.
State mid_game() {
  GameSetup setup;
  for (int seat = 0; seat < 6; ++seat) {
    setup.player_ids.push_back("player-" + std::to_string(seat));
    setup.stacks.push_back(1000);
  }
  setup.minimum_bet = 10;
  setup.seed = 2024;
  State state = std::get<State>(State::create(setup));
  for (int i = 0; i < 5; ++i) {
    state.apply(Call{});
  }
  state.apply(Call{});
  state.apply(Raise{40});
  state.apply(Call{});
  return state;
}

void BM_StateClone(benchmark::State& bench) {
  const State state = mid_game();
  for (auto _ : bench) {
    State copy = state;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StateClone);

// The floor: the engine's own betting round, which every copy of a state copies.
void BM_EngineRoundCopy(benchmark::State& bench) {
  const State state = mid_game();
  const tavrel::game::BettingRound& round = *state.game().in_progress();
  for (auto _ : bench) {
    tavrel::game::BettingRound copy = round;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_EngineRoundCopy);

void BM_EncodeObservation(benchmark::State& bench) {
  const State state = mid_game();
  std::vector<float> out(tavrel::rl::observation_size(state.seat_count()));
  for (auto _ : bench) {
    tavrel::rl::encode_observation(state, 3, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EncodeObservation);

void BM_InformationState(benchmark::State& bench) {
  const State state = mid_game();
  for (auto _ : bench) {
    benchmark::DoNotOptimize(tavrel::rl::information_state(state, 3));
  }
}
BENCHMARK(BM_InformationState);

void BM_LegalActions(benchmark::State& bench) {
  const State state = mid_game();
  for (auto _ : bench) {
    benchmark::DoNotOptimize(state.choices().mask());
  }
}
BENCHMARK(BM_LegalActions);

// What a search node costs: a copy and one action on it.
void BM_CloneAndStep(benchmark::State& bench) {
  const State state = mid_game();
  for (auto _ : bench) {
    State copy = state;
    copy.apply(Call{});
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CloneAndStep);

void BM_ResampleHidden(benchmark::State& bench) {
  const State state = mid_game();
  std::uint64_t seed = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(tavrel::rl::resample_hidden(state, 3, ++seed));
  }
}
BENCHMARK(BM_ResampleHidden);

void BM_ToBytes(benchmark::State& bench) {
  const State state = mid_game();
  for (auto _ : bench) {
    benchmark::DoNotOptimize(tavrel::rl::to_bytes(state));
  }
}
BENCHMARK(BM_ToBytes);

void BM_FromBytes(benchmark::State& bench) {
  const std::string bytes = tavrel::rl::to_bytes(mid_game());
  for (auto _ : bench) {
    benchmark::DoNotOptimize(tavrel::rl::from_bytes(bytes));
  }
}
BENCHMARK(BM_FromBytes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  tavrel::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double clone = reporter.value("BM_StateClone");
  const double round = reporter.value("BM_EngineRoundCopy");
  const double tensor = reporter.value("BM_EncodeObservation");
  std::cout << "\ntarget: rl::State clone of a 6-player state mid-game: " << clone
            << " ns (target at most 2000 ns)\n";
  std::cout << "rl: observation tensor of a 6-player state: " << tensor << " ns\n";
  if (round > 0) {
    std::cout << "ratio: rl::State clone vs the engine round's copy: " << clone / round << "x\n";
  }
  benchmark::Shutdown();
  return 0;
}
