#include "rl/state.hpp"

#include <utility>
#include <variant>

#include "failure.hpp"

namespace tavrel::rl {

std::string seat_label(std::size_t seat) { return std::string(1, static_cast<char>(seat)); }

std::size_t seat_of(const std::string& label) {
  ensure(label.size() == 1, "An engine identifier is not a seat label");
  return static_cast<unsigned char>(label[0]);
}

Checked<State> State::create(Setup setup) {
  if (std::optional<Invalid> invalid = check(setup)) {
    return std::move(*invalid);
  }
  const std::size_t seats = setup.stacks.size();
  std::vector<game::player::Player> players;
  players.reserve(seats);
  for (std::size_t seat = 0; seat < seats; ++seat) {
    players.push_back({seat_label(seat), setup.stacks[seat]});
  }
  rules::deck::Deck deck(rules::deck::SeededRandom::from_seed_u64(setup.seed), draw_plan(setup));
  game::GameState game =
      game::GameState::new_with_players(std::move(deck), std::move(players), setup.minimum_bet);

  auto table = std::make_shared<Table>();
  table->hole_cards.resize(seats);
  table->blinds.resize(seats);
  const game::BettingRound* round = game.in_progress();
  ensure(round != nullptr, "A new game must be in progress");
  for (const game::player::DealtPlayer& player : round->get_players()) {
    const std::size_t seat = seat_of(player.player_id);
    table->hole_cards[seat] = player.hand;
    table->blinds[seat] = player.committed_balance;
  }
  table->setup = std::move(setup);
  return State(std::move(table), std::move(game));
}

namespace {

template <class Visit>
decltype(auto) with_round(const game::BettingRound& round, Visit&& visit) {
  return std::visit(std::forward<Visit>(visit), round.variant());
}

}  // namespace

Round State::round() const {
  if (const game::BettingRound* round = game_.in_progress()) {
    return static_cast<Round>(round->variant().index());
  }
  return Round::Finished;
}

std::optional<std::size_t> State::current_seat() const {
  const game::BettingRound* round = game_.in_progress();
  if (round == nullptr) {
    return std::nullopt;
  }
  return with_round(*round, [](const auto& r) -> std::optional<std::size_t> {
    return seat_of(r.players.pending.front().player_id);
  });
}

std::span<const Card> State::board() const {
  if (const game::BettingRound* round = game_.in_progress()) {
    return with_round(*round, [](const auto& r) { return std::span<const Card>(r.table_cards); });
  }
  return game_.finished()->table_cards;
}

Amount State::pot() const {
  if (const game::BettingRound* round = game_.in_progress()) {
    return with_round(*round, [](const auto& r) { return r.pot; });
  }
  return game_.finished()->pot;
}

Amount State::expected_bet() const {
  if (const game::BettingRound* round = game_.in_progress()) {
    return with_round(*round, [](const auto& r) { return r.expected_bet; });
  }
  return game_.finished()->expected_bet;
}

SeatView State::seat(std::size_t seat) const {
  if (const game::BettingRound* round = game_.in_progress()) {
    return with_round(*round, [seat](const auto& r) {
      for (const auto* sequence : {&r.players.pending, &r.players.visited, &r.players.removed}) {
        for (const game::player::DealtPlayer& player : *sequence) {
          if (seat_of(player.player_id) == seat) {
            return SeatView{player.remaining_balance, player.committed_balance,
                            sequence != &r.players.removed};
          }
        }
      }
      fail("Every seat must be in the turn order");
    });
  }
  // The pot has been paid out and the engine has cleared what the players in the hand committed:
  // count it again from the blinds and the steps.
  Amount committed = table_->blinds[seat];
  for (const Step& step : steps_) {
    if (step.seat == seat) {
      committed += step.paid;
    }
  }
  const game::Finished& finished = *game_.finished();
  for (const game::player::DealtPlayer& player : finished.players) {
    if (seat_of(player.player_id) == seat) {
      return SeatView{player.remaining_balance, committed, true};
    }
  }
  for (const game::player::Player& player : finished.folded_players) {
    if (seat_of(player.player_id) == seat) {
      return SeatView{player.balance, committed, false};
    }
  }
  fail("Every seat must be in the final result");
}

std::vector<std::size_t> State::turn_order() const {
  std::vector<std::size_t> seats;
  if (const game::BettingRound* round = game_.in_progress()) {
    with_round(*round, [&seats](const auto& r) {
      for (const auto* sequence : {&r.players.pending, &r.players.visited}) {
        for (const game::player::DealtPlayer& player : *sequence) {
          seats.push_back(seat_of(player.player_id));
        }
      }
    });
  }
  return seats;
}

double State::return_of(std::size_t seat) const {
  if (!is_terminal()) {
    return 0.0;
  }
  return static_cast<double>(this->seat(seat).remaining) -
         static_cast<double>(table_->setup.stacks[seat]);
}

namespace {

std::size_t folded_count(const game::GameState& game) {
  if (const game::BettingRound* round = game.in_progress()) {
    return with_round(*round, [](const auto& r) { return r.players.removed.size(); });
  }
  return game.finished()->folded_players.size();
}

}  // namespace

void State::apply(game::action::Action action) {
  const game::BettingRound* round = game_.in_progress();
  ensure(round != nullptr, "An action was applied to a finished game");
  const std::size_t acting = *current_seat();
  const Round before = this->round();
  const Amount pot_before = pot();
  const std::size_t folded_before = folded_count(game_);
  steps_.reserve(steps_.size() + 1);  // Nothing below may fail once the game has moved on.
  game_ = game::BettingRound(*round).update_state(action);
  // The engine plays a refused raise as a fold and records it as one; so does the log.
  const bool folded = folded_count(game_) != folded_before;
  steps_.push_back(Step{static_cast<std::uint8_t>(acting), before,
                        folded ? game::action::Action(game::action::Fold{}) : action,
                        pot() - pot_before});
}

}  // namespace tavrel::rl
