// Engine micro-benchmarks. Absolute times drift on shared machines, so the program closes with
// ratio lines between benchmarks of this same run: production hand ranking against the literal
// search, a copy of the round before the update against the update alone, batched against single
// draws.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "amount.hpp"
#include "game/action.hpp"
#include "game/environment.hpp"
#include "game/game_state.hpp"
#include "game/player.hpp"
#include "reference_hand.hpp"
#include "rules/card.hpp"
#include "rules/deck.hpp"
#include "rules/hand.hpp"

namespace {

using tavrel::Amount;
using tavrel::game::BettingRound;
using tavrel::game::Environment;
using tavrel::game::GameState;
using tavrel::game::action::Action;
using tavrel::game::action::Call;
using tavrel::game::action::Fold;
using tavrel::game::action::Raise;
using tavrel::rules::card::Card;
using tavrel::rules::deck::Deck;
using tavrel::rules::deck::SeededRandom;

constexpr Amount stack = 200;
constexpr Amount minimum_bet = 1;

// ---- hand ranking -----------------------------------------------------------------------------

struct SevenCards {
  std::array<Card, 2> hand;
  std::array<Card, 5> table;
};

const std::vector<SevenCards>& seven_card_inputs() {
  static const std::vector<SevenCards> inputs = [] {
    std::mt19937 rng(20240601);
    std::array<Card, tavrel::rules::card::card_count> cards{};
    for (unsigned i = 0; i < cards.size(); ++i) {
      cards[i] = Card::from_rank_index(i);
    }
    std::vector<SevenCards> made(4096);
    for (SevenCards& input : made) {
      std::shuffle(cards.begin(), cards.end(), rng);
      std::copy_n(cards.begin(), 2, input.hand.begin());
      std::copy_n(cards.begin() + 2, 5, input.table.begin());
    }
    return made;
  }();
  return inputs;
}

template <auto BestHand>
void best_hand(benchmark::State& state) {
  const auto& inputs = seven_card_inputs();
  // The benchmark is only worth reading if both sides rank alike.
  for (const SevenCards& input : inputs) {
    if (BestHand(input.hand, input.table) !=
        tavrel::rules::hand::calculate_best_hand(input.hand, input.table)) {
      state.SkipWithError("best-hand results differ from production");
      return;
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const SevenCards& input = inputs[i];
    benchmark::DoNotOptimize(BestHand(input.hand, input.table));
    i = (i + 1) % inputs.size();
  }
  state.SetItemsProcessed(state.iterations());
}

tavrel::rules::hand::Hand production_best_hand(const std::array<Card, 2>& hand,
                                               std::span<const Card> table) {
  return tavrel::rules::hand::calculate_best_hand(hand, table);
}

void BM_BestHandProduction(benchmark::State& state) { best_hand<production_best_hand>(state); }
void BM_BestHandReference(benchmark::State& state) {
  best_hand<tavrel::rules::hand::reference::best_hand>(state);
}
BENCHMARK(BM_BestHandProduction);
BENCHMARK(BM_BestHandReference);

// ---- deck -------------------------------------------------------------------------------------

// The most cards a 6-player game deals: 12 hole cards and 5 table cards.
constexpr std::size_t deal_size = 17;

void BM_DrawOne(benchmark::State& state) {
  const Deck fresh(SeededRandom::from_seed_u64(11));
  for (auto _ : state) {
    Deck deck = fresh;
    for (std::size_t i = 0; i < deal_size; ++i) {
      benchmark::DoNotOptimize(deck.draw_one());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(deal_size));
}

void BM_DrawN(benchmark::State& state) {
  const Deck fresh(SeededRandom::from_seed_u64(11));
  for (auto _ : state) {
    Deck deck = fresh;
    benchmark::DoNotOptimize(deck.draw_n<deal_size>());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(deal_size));
}

// A whole deck: the last cards are found only after many rejected draws.
void BM_DrawAll(benchmark::State& state) {
  const Deck fresh(SeededRandom::from_seed_u64(11));
  for (auto _ : state) {
    Deck deck = fresh;
    benchmark::DoNotOptimize(deck.draw_n<tavrel::rules::card::card_count>());
  }
  state.SetItemsProcessed(state.iterations() * tavrel::rules::card::card_count);
}
BENCHMARK(BM_DrawOne);
BENCHMARK(BM_DrawN);
BENCHMARK(BM_DrawAll);

// ---- games ------------------------------------------------------------------------------------

std::vector<tavrel::game::player::Player> seats(int count) {
  std::vector<tavrel::game::player::Player> players;
  for (int i = 0; i < count; ++i) {
    std::string id(1, 'p');  // g++ 12 warns falsely about "p" + std::to_string(i)
    id += std::to_string(i);
    players.push_back({std::move(id), stack});
  }
  return players;
}

// The policy of the end-to-end benchmark: fold only when something is owed, call, or raise by the
// minimum bet when that is affordable, each with equal chance.
Action random_action(const Environment& env, std::mt19937_64& rng) {
  const auto& me = env.current_player;
  const Amount owed = env.expected_bet - me.committed_balance;
  std::array<Action, 3> options{Call{}, Call{}, Call{}};
  std::size_t count = 0;
  if (owed != 0) {
    options[count++] = Fold{};
  }
  options[count++] = Call{};
  if (me.remaining_balance >= owed + env.minimum_bet) {
    options[count++] = Raise{env.minimum_bet};
  }
  return options[rng() % count];
}

struct Step {
  BettingRound round;
  Action action;
};

// Rounds met in random 6-player games, with the action played on each: the mix of plain turns,
// round ends with draws, and showdowns that a real loop sees.
const std::vector<Step>& sample_steps() {
  static const std::vector<Step> steps = [] {
    std::vector<Step> made;
    std::mt19937_64 rng(5);
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
      GameState game =
          GameState::new_with_players(SeededRandom::from_seed_u64(seed), seats(6), minimum_bet);
      while (const BettingRound* round = game.in_progress()) {
        const Action action = random_action(round->get_environment(), rng);
        made.push_back({*round, action});
        BettingRound copy = *round;
        game = std::move(copy).update_state(action);
      }
    }
    return made;
  }();
  return steps;
}

// What the game handle did on every advance before transitions worked in place: copy the stored
// round, update the copy.
void BM_UpdateStateWithCopy(benchmark::State& state) {
  const auto& steps = sample_steps();
  for (auto _ : state) {
    for (const Step& step : steps) {
      BettingRound copy = step.round;
      GameState next = std::move(copy).update_state(step.action);
      benchmark::DoNotOptimize(next);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps.size()));
}

// The transition alone, on rounds copied beforehand outside the timed region.
void BM_UpdateStateWithoutCopy(benchmark::State& state) {
  const auto& steps = sample_steps();
  std::vector<BettingRound> rounds;
  rounds.reserve(steps.size());
  for (auto _ : state) {
    state.PauseTiming();
    rounds.clear();
    for (const Step& step : steps) {
      rounds.push_back(step.round);
    }
    state.ResumeTiming();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      GameState next = std::move(rounds[i]).update_state(steps[i].action);
      benchmark::DoNotOptimize(next);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps.size()));
}

void BM_CopyRound(benchmark::State& state) {
  const auto& steps = sample_steps();
  for (auto _ : state) {
    for (const Step& step : steps) {
      BettingRound copy = step.round;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps.size()));
}

void BM_GetEnvironment(benchmark::State& state) {
  const auto& steps = sample_steps();
  for (auto _ : state) {
    for (const Step& step : steps) {
      benchmark::DoNotOptimize(step.round.get_environment());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps.size()));
}
BENCHMARK(BM_UpdateStateWithCopy);
BENCHMARK(BM_UpdateStateWithoutCopy);
BENCHMARK(BM_CopyRound);
BENCHMARK(BM_GetEnvironment);

// A whole random game as the Python loop plays it, minus Python: create, then observe, choose and
// apply in place until the game ends.
void BM_RandomGame(benchmark::State& state) {
  const auto players = seats(static_cast<int>(state.range(0)));
  std::mt19937_64 rng(9);
  std::uint64_t seed = 0;
  std::int64_t steps = 0;
  for (auto _ : state) {
    GameState game =
        GameState::new_with_players(SeededRandom::from_seed_u64(seed++), players, minimum_bet);
    while (const BettingRound* round = game.in_progress()) {
      game.apply(random_action(round->get_environment(), rng));
      ++steps;
    }
    benchmark::DoNotOptimize(game);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["steps/game"] =
      benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
  state.counters["time/step"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RandomGame)->Arg(2)->Arg(6);

// ---- ratios -----------------------------------------------------------------------------------

// Keeps each benchmark's CPU time per iteration (the median when repetitions are asked for) so the
// ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        std::string name = run.run_name.str();
        auto [it, inserted] = times_.try_emplace(name, Time{run.GetAdjustedCPUTime(), median});
        if (!inserted && (median || !it->second.median)) {
          it->second = Time{run.GetAdjustedCPUTime(), median};
        }
      }
    }
  }

  void print_ratio(const std::string& label, const std::string& numerator,
                   const std::string& denominator, const std::string& note) const {
    const auto top = times_.find(numerator);
    const auto bottom = times_.find(denominator);
    if (top == times_.end() || bottom == times_.end() || bottom->second.value <= 0) {
      return;
    }
    std::cout << "ratio: " << label << ": " << top->second.value / bottom->second.value << "x"
              << note << "\n";
  }

 private:
  struct Time {
    double value;
    bool median;
  };
  std::map<std::string, Time> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // A reporter of our own does not get the console flags, so colour follows the terminal here.
  RatioReporter reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Defaults
                                                    : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "\n";
  reporter.print_ratio("calculate_best_hand literal k-permutation search vs production",
                       "BM_BestHandReference", "BM_BestHandProduction", "");
  reporter.print_ratio("update_state with the copy of the round vs without",
                       "BM_UpdateStateWithCopy", "BM_UpdateStateWithoutCopy",
                       " (target at most 2x)");
  reporter.print_ratio("17 draw_one calls vs draw_n<17>", "BM_DrawOne", "BM_DrawN", "");
  reporter.print_ratio("6-player vs 2-player random game", "BM_RandomGame/6", "BM_RandomGame/2",
                       "");
  benchmark::Shutdown();
  return 0;
}
