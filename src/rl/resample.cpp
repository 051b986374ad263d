#include "rl/resample.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "failure.hpp"
#include "rl/observation.hpp"
#include "rules/deck.hpp"

namespace tavrel::rl {

State resample_hidden(const State& state, std::size_t observer, std::uint64_t seed) {
  const std::size_t seats = state.seat_count();
  ensure(observer < seats, "The observer must be a seat of the game");
  std::vector<bool> kept(seats, false);
  kept[observer] = true;
  for (const std::size_t seat : shown_seats(state)) {
    kept[seat] = true;
  }

  std::uint64_t seen = 0;
  const auto see = [&seen](Card card) { seen |= std::uint64_t{1} << card.rank_index(); };
  for (std::size_t seat = 0; seat < seats; ++seat) {
    if (kept[seat]) {
      see(state.hole_cards(seat)[0]);
      see(state.hole_cards(seat)[1]);
    }
  }
  for (const Card card : state.board()) {
    see(card);
  }
  std::vector<Card> unseen;
  for (unsigned index = 0; index < rules::card::card_count; ++index) {
    if (((seen >> index) & 1U) == 0) {
      unseen.push_back(Card::from_rank_index(index));
    }
  }
  // Fisher-Yates with the game's own unbiased bounded integers: every order is equally likely.
  rules::deck::SeededRandom rng = rules::deck::SeededRandom::from_seed_u64(seed);
  for (std::size_t i = unseen.size(); i > 1; --i) {
    const auto j = static_cast<std::size_t>(rng.uniform_int(0, static_cast<std::int32_t>(i)));
    std::swap(unseen[i - 1], unseen[j]);
  }
  std::size_t next = 0;
  const auto draw = [&]() {
    ensure(next < unseen.size(), "Resampling ran out of unseen cards");
    return unseen[next++];
  };

  GameSetup setup = state.setup();
  setup.seed = seed;
  setup.hole_cards.assign(2 * seats, std::nullopt);
  for (std::size_t seat = 0; seat < seats; ++seat) {
    for (std::size_t i = 0; i < 2; ++i) {
      setup.hole_cards[2 * seat + i] = kept[seat] ? state.hole_cards(seat)[i] : draw();
    }
  }
  const std::span<const Card> board = state.board();
  for (std::size_t i = 0; i < board_size; ++i) {
    setup.board[i] = i < board.size() ? board[i] : draw();
  }

  std::vector<game::action::Action> actions;
  actions.reserve(state.steps().size());
  for (const Step& step : state.steps()) {
    actions.push_back(step.action);
  }
  Checked<State> replayed = State::replay(std::move(setup), actions);
  ensure(std::holds_alternative<State>(replayed), "A resampled game must replay its actions");
  return std::get<State>(std::move(replayed));
}

}  // namespace tavrel::rl
