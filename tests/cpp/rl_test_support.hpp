#pragma once

// Helpers for the tests of the learning layer: states made from stacks, driven by engine actions.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "amount.hpp"
#include "game/action.hpp"
#include "rl/state.hpp"
#include "rules/card.hpp"

namespace tavrel::rl::testing {

inline GameSetup setup_of(std::vector<Amount> stacks, Amount minimum_bet, std::uint64_t seed = 7) {
  GameSetup setup;
  for (std::size_t seat = 0; seat < stacks.size(); ++seat) {
    // Appended rather than added with operator+, which trips a false -Wrestrict in g++ 12.
    std::string id = "p";
    id += std::to_string(seat);
    setup.player_ids.push_back(std::move(id));
  }
  setup.stacks = std::move(stacks);
  setup.minimum_bet = minimum_bet;
  setup.seed = seed;
  return setup;
}

inline State made(GameSetup setup) {
  Checked<State> checked = State::create(std::move(setup));
  if (const auto* invalid = std::get_if<Invalid>(&checked)) {
    ADD_FAILURE() << "setup refused: " << invalid->reason;
  }
  return std::get<State>(std::move(checked));
}

inline State played(State state, const std::vector<game::action::Action>& actions) {
  for (const game::action::Action& action : actions) {
    state.apply(action);
  }
  return state;
}

inline rules::card::Card card(const char* text) {
  return rules::card::from_short_text(text).value();
}

}  // namespace tavrel::rl::testing
