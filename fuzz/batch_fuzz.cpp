// A batch of games driven by arbitrary input: its size, seats, stacks, minimum bet, seed, threads
// and final observer, then a stream of resets and steps whose actions are mostly legal (so games
// run to their end and restart), sometimes skips, and sometimes any value at all.
//
// Beside the batch every env has a twin State, made from the seed the batch reports and played
// with the same discrete actions. After every step the batch's arrays must show exactly what the
// twins show: observation, mask and seat to act, and for a game that ended its rewards, its final
// observation and the next game's seed from the env's stream. A step the twins say is not legal
// must be refused and change no array at all.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "amount.hpp"
#include "check.hpp"
#include "rl/abstraction.hpp"
#include "rl/batch.hpp"
#include "rl/observation.hpp"
#include "rl/seed_stream.hpp"
#include "rl/setup.hpp"
#include "rl/state.hpp"

namespace {

using tavrel::Amount;
namespace rl = tavrel::rl;

constexpr int step_limit = 256;

struct Twin {
  std::optional<rl::State> game;
  std::uint64_t next_game = 0;
};

Amount pick_amount(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return in.ConsumeIntegralInRange<Amount>(0, 64);
    case 1:
      return in.ConsumeIntegralInRange<Amount>(0, 1U << 20U);
    default:
      return in.ConsumeIntegral<Amount>();
  }
}

class Driver {
 public:
  Driver(const rl::BatchConfig& config, rl::Batch& batch)
      : config_(config), batch_(batch), twins_(config.num_envs) {}

  void reset(std::optional<std::uint64_t> seed) {
    if (seed) {
      seed_ = *seed;
      for (Twin& twin : twins_) {
        twin.next_game = 0;
      }
    }
    batch_.reset(seed);
    for (std::size_t env = 0; env < twins_.size(); ++env) {
      start(env);
      const rl::BatchOutputs& out = *batch_.outputs();
      CHECK(out.terminated[env] == 0);
      for (std::size_t seat = 0; seat < out.num_players; ++seat) {
        CHECK(out.rewards[env * out.num_players + seat] == 0.0);
      }
      check_turn(env);
    }
    ready_ = true;
  }

  void step(FuzzedDataProvider& in) {
    std::vector<std::int64_t> actions(twins_.size());
    bool legal = true;
    for (std::size_t env = 0; env < twins_.size(); ++env) {
      actions[env] = choose(in, env);
      legal = legal && allowed(env, actions[env]);
    }
    const rl::BatchOutputs before = *batch_.outputs();
    const std::optional<rl::Invalid> refused = batch_.step(actions);
    CHECK(refused.has_value() == (!ready_ || !legal));
    if (refused) {
      CHECK(!refused->reason.empty());
      const rl::BatchOutputs& after = *batch_.outputs();
      CHECK(after.observations == before.observations && after.rewards == before.rewards &&
            after.terminated == before.terminated && after.masks == before.masks &&
            after.players == before.players && after.game_seeds == before.game_seeds &&
            after.final_observations == before.final_observations);
      return;
    }
    for (std::size_t env = 0; env < twins_.size(); ++env) {
      follow(env, actions[env]);
    }
  }

 private:
  void start(std::size_t env) {
    Twin& twin = twins_[env];
    rl::GameSetup setup;
    for (std::size_t seat = 0; seat < config_.num_players; ++seat) {
      setup.player_ids.push_back(std::to_string(seat));
    }
    setup.stacks.assign(config_.num_players, config_.stack);
    setup.minimum_bet = config_.minimum_bet;
    setup.seed = rl::stream_seed(seed_, env, twin.next_game++);
    CHECK(batch_.outputs()->game_seeds[env] == setup.seed);
    rl::Checked<rl::State> created = rl::State::create(std::move(setup));
    CHECK(std::holds_alternative<rl::State>(created));
    twin.game.emplace(std::move(std::get<rl::State>(created)));
  }

  std::uint8_t mask(std::size_t env) const { return twins_[env].game->choices().mask(); }

  bool allowed(std::size_t env, std::int64_t action) const {
    if (action == rl::Batch::skip) {
      return true;
    }
    if (!ready_) {
      return true;  // Refused for want of a reset whatever it is.
    }
    if (action < 0 || action >= static_cast<std::int64_t>(rl::action_count)) {
      return false;
    }
    return ((mask(env) >> static_cast<unsigned>(action)) & 1U) != 0;
  }

  // Mostly a legal action; now and then a skip, or any value at all.
  std::int64_t choose(FuzzedDataProvider& in, std::size_t env) const {
    const auto byte = in.ConsumeIntegral<std::uint8_t>();
    if (byte >= 240 || !ready_) {
      return static_cast<std::int64_t>(byte) - 248;
    }
    if (byte >= 224) {
      return rl::Batch::skip;
    }
    std::vector<std::int64_t> legal;
    for (std::size_t action = 0; action < rl::action_count; ++action) {
      if (((mask(env) >> action) & 1U) != 0) {
        legal.push_back(static_cast<std::int64_t>(action));
      }
    }
    CHECK(!legal.empty());
    return legal[byte % legal.size()];
  }

  void follow(std::size_t env, std::int64_t action) {
    const rl::BatchOutputs& out = *batch_.outputs();
    const std::size_t seats = out.num_players;
    const std::span<const double> rewards(out.rewards.data() + env * seats, seats);
    if (action == rl::Batch::skip) {
      CHECK(out.terminated[env] == 0);
      CHECK(std::all_of(rewards.begin(), rewards.end(), [](double r) { return r == 0.0; }));
      check_turn(env);
      return;
    }
    rl::State& game = *twins_[env].game;
    const std::size_t seat = *game.current_seat();
    const rl::Choices options = game.choices();
    game.apply(*options.actions[static_cast<std::size_t>(action)]);
    CHECK((out.terminated[env] == 1) == game.is_terminal());
    CHECK(out.truncated[env] == 0);
    for (std::size_t player = 0; player < seats; ++player) {
      CHECK(rewards[player] == game.return_of(player));
    }
    if (game.is_terminal()) {
      // Chips are conserved up to the split's remainder, less than one chip per seat; counted in
      // integers, since rewards near the amount limit are rounded.
      tavrel::WideAmount total = 0;
      for (std::size_t player = 0; player < seats; ++player) {
        total += game.seat(player).remaining;
      }
      const tavrel::WideAmount staked = tavrel::WideAmount{config_.stack} * seats;
      CHECK(total <= staked && total + seats > staked);
      const std::size_t size = out.observation_size;
      std::vector<float> expected(size);
      rl::encode_observation(game, config_.final_observer.value_or(seat), expected);
      CHECK(std::equal(expected.begin(), expected.end(),
                       out.final_observations.begin() + static_cast<std::ptrdiff_t>(env * size)));
      start(env);
    }
    check_turn(env);
  }

  void check_turn(std::size_t env) const {
    const rl::BatchOutputs& out = *batch_.outputs();
    const rl::State& game = *twins_[env].game;
    CHECK(!game.is_terminal());
    const std::size_t seat = *game.current_seat();
    CHECK(out.players[env] == static_cast<std::int64_t>(seat));
    const std::uint8_t legal = mask(env);
    CHECK(legal != 0);
    for (std::size_t action = 0; action < rl::action_count; ++action) {
      CHECK(out.masks[env * rl::action_count + action] == ((legal >> action) & 1U));
    }
    const std::size_t size = out.observation_size;
    std::vector<float> expected(size);
    rl::encode_observation(game, seat, expected);
    CHECK(std::equal(expected.begin(), expected.end(),
                     out.observations.begin() + static_cast<std::ptrdiff_t>(env * size)));
  }

  rl::BatchConfig config_;
  rl::Batch& batch_;
  std::vector<Twin> twins_;
  std::uint64_t seed_ = config_.seed;
  bool ready_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  rl::BatchConfig config{};
  config.num_envs = in.ConsumeIntegralInRange<std::size_t>(1, 6);
  config.num_players = in.ConsumeIntegralInRange<std::size_t>(2, 9);
  config.stack = pick_amount(in);
  config.minimum_bet = pick_amount(in);
  config.seed = in.ConsumeIntegral<std::uint64_t>();
  config.num_threads = in.ConsumeIntegralInRange<std::size_t>(1, 3);
  if (in.ConsumeBool()) {
    config.final_observer = in.ConsumeIntegralInRange<std::size_t>(0, config.num_players - 1);
  }
  rl::Checked<rl::Batch> created = rl::Batch::create(config);
  auto* batch = std::get_if<rl::Batch>(&created);
  if (batch == nullptr) {
    return 0;
  }
  Driver driver(config, *batch);
  for (int turn = 0; turn < step_limit && in.remaining_bytes() > 0; ++turn) {
    const auto command = in.ConsumeIntegral<std::uint8_t>();
    if (command < 4) {
      driver.reset(command < 2 ? std::optional<std::uint64_t>(in.ConsumeIntegral<std::uint64_t>())
                               : std::nullopt);
    } else {
      driver.step(in);
    }
  }
  return 0;
}
