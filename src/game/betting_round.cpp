// The operations on a betting round: the transition, and the readers of a round in progress.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "failure.hpp"
#include "game/game_state.hpp"
#include "game/showdown.hpp"

namespace tavrel::game {

namespace {

// Where a turn leads.
enum class Outcome : std::uint8_t {
  SameRound,  // Somebody is still to act in this round.
  NextRound,  // The round is complete: deal the next one.
  GameOver,   // One player is left, or the river is complete: the showdown.
};

// What a turn will do, decided before anything changes, so that everything that can fail is done
// before the round is touched.
struct TurnPlan {
  std::uint8_t seat;        // The player to act.
  action::Action recorded;  // The action as it takes effect: a raise not allowed is a fold.
  Outcome outcome;
};

template <std::size_t TableCards, std::size_t HistoryLists>
TurnPlan plan_turn(const RoundState<TableCards, HistoryLists>& round,
                   const action::Action& action) {
  const auto& players = round.players;
  ensure(!players.pending.empty(), "There should always be a next item");
  bool kept = std::holds_alternative<action::Call>(action.variant());
  bool raised = false;
  if (const auto* raise = std::get_if<action::Raise>(&action.variant())) {
    kept = raised = playlist::raise_allowed(players.pending.front(), round.expected_bet,
                                            round.minimum_bet, raise->amount);
  }
  const std::size_t in_play = players.pending.size() + players.visited.size() - (kept ? 0U : 1U);
  // An accepted raise puts everybody else back in `pending`; otherwise the pass is over when the
  // player to act was the last one pending.
  const bool pass_over = !raised && players.pending.size() == 1;
  Outcome outcome = Outcome::SameRound;
  if (in_play == 1) {
    outcome = Outcome::GameOver;
  } else if (pass_over) {
    outcome = TableCards == 5 ? Outcome::GameOver : Outcome::NextRound;
  }
  return {players.pending.seat(0), kept ? action : action::Action(action::Fold{}), outcome};
}

// The turn step for the player to act; cannot fail once plan_turn has passed.
template <std::size_t TableCards, std::size_t HistoryLists>
void take_turn(RoundState<TableCards, HistoryLists>& round, const action::Action& action) {
  const playlist::Table table{round.pot, round.expected_bet, round.minimum_bet};
  auto& players = round.players;
  if (const auto* raise = std::get_if<action::Raise>(&action.variant())) {
    const bool accepted = players.next([&](player::DealtPlayer& player) {
      return playlist::raise_step(player, table, raise->amount);
    });
    if (accepted) {
      players.move_visited_to_pending();
    }
  } else if (std::holds_alternative<action::Call>(action.variant())) {
    players.next([&](player::DealtPlayer& player) { return playlist::call_step(player, table); });
  } else {
    players.next([&](player::DealtPlayer& player) { return playlist::fold_step(player, table); });
  }
}

// Splits off the folded players, pays the pot to the best hands among those still in play and keeps
// the record of how the game ended. Takes the round apart; its lists come from the round's own
// storage and from `reserve`, which has room, and a dealt table holds no card twice, so the
// showdown takes its path without a list either: nothing here allocates.
template <std::size_t TableCards, std::size_t HistoryLists>
Finished finish(RoundState<TableCards, HistoryLists>& round, Reserve& reserve) {
  const std::size_t in_play = round.players.pending.size() + round.players.visited.size();
  std::vector<player::DealtPlayer> players = std::move(round.players).into_turn_order();
  std::vector<player::Player> folded = std::move(reserve.folded_players);
  for (std::size_t i = in_play; i < players.size(); ++i) {
    folded.push_back({std::move(players[i].player_id), players[i].remaining_balance});
  }
  players.erase(players.begin() + static_cast<std::ptrdiff_t>(in_play), players.end());
  std::vector<rules::card::Card> table_cards = std::move(reserve.table_cards);
  table_cards.assign(round.table_cards.begin(), round.table_cards.end());
  return {
      distribute_pot(round.pot, round.table_cards, std::move(players)),
      std::move(folded),
      std::move(table_cards),
      std::move(round.game_history),
      round.pot,
      round.expected_bet,
  };
}

// The next round's new cards: the flop's three, or one for the turn and the river.
template <std::size_t TableCards>
auto draw_next_cards(rules::deck::Deck& deck) {
  if constexpr (TableCards == 0) {
    return deck.draw_n<3>();
  } else {
    return deck.draw_n<1>();
  }
}

}  // namespace

std::optional<Finished> BettingRound::apply(const action::Action& action, TurnRecord& record,
                                            Reserve& reserve) {
  return std::visit(
      [&](auto& round) -> std::optional<Finished> {
        using Round = std::decay_t<decltype(round)>;
        constexpr std::size_t cards = Round::table_card_count;
        const TurnPlan plan = plan_turn(round, action);
        record.seat = plan.seat;
        record.action = plan.recorded;
        const Amount pot_before = round.pot;

        if (plan.outcome == Outcome::GameOver) {
          // Room for the finished game's lists first; then the history is the one part that can
          // fail, and it fails as it was, so the rest is played in place.
          reserve.folded_players.reserve(round.players.item_count());
          reserve.table_cards.reserve(River::table_card_count);
          round.game_history.append(plan.seat, plan.recorded);
          take_turn(round, action);
          record.paid = round.pot - pot_before;
          return finish(round, reserve);
        }

        if constexpr (cards < 5) {
          if (plan.outcome == Outcome::NextRound) {
            // The deck is the one part a failure could leave changed, so the cards are drawn from
            // a copy of it first.
            rules::deck::Deck deck = round.deck;
            const auto drawn = draw_next_cards<cards>(deck);
            round.game_history.append(plan.seat, plan.recorded);
            take_turn(round, action);
            record.paid = round.pot - pot_before;
            // Everybody in the hand has acted since the last accepted raise; the next round goes
            // in the order of their last turns.
            round.players.move_visited_to_pending();
            using Next = RoundState<cards == 0 ? 3 : cards + 1, Round::history_list_count + 1>;
            Next next{deck,
                      round.pot,
                      round.expected_bet,
                      round.minimum_bet,
                      std::move(round.players),
                      {},
                      std::move(round.game_history)};
            std::copy(round.table_cards.begin(), round.table_cards.end(), next.table_cards.begin());
            std::copy(drawn.begin(), drawn.end(), next.table_cards.begin() + cards);
            next.game_history.open_round();
            round_.template emplace<Next>(std::move(next));
            return std::nullopt;
          }
        }

        round.game_history.append(plan.seat, plan.recorded);
        take_turn(round, action);
        record.paid = round.pot - pot_before;
        return std::nullopt;
      },
      round_);
}

GameState BettingRound::update_state(action::Action action) && {
  GameState state(std::move(*this));
  state.apply(action);
  return state;
}

std::vector<player::DealtPlayer> BettingRound::get_players() const {
  return std::visit(
      [](const auto& round) {
        std::vector<player::DealtPlayer> players;
        players.reserve(round.players.pending.size() + round.players.visited.size());
        players.insert(players.end(), round.players.pending.begin(), round.players.pending.end());
        players.insert(players.end(), round.players.visited.begin(), round.players.visited.end());
        return players;
      },
      round_);
}

TableView BettingRound::view() const {
  return std::visit(
      [](const auto& round) {
        const auto& players = round.players;
        ensure(!players.pending.empty(), "There must always be at least one player");
        TableView view{round.table_cards, players.items(),   {}, 0, &round.game_history, round.pot,
                       round.minimum_bet, round.expected_bet};
        view.in_play = players.pending.copy_seats(view.turn_order.data());
        view.in_play += players.visited.copy_seats(view.turn_order.data() + view.in_play);
        return view;
      },
      round_);
}

Environment BettingRound::get_environment() const {
  const TableView view = this->view();
  std::vector<player::DealtPlayerVisible> others;
  others.reserve(view.in_play - 1);
  for (const std::uint8_t seat : view.other_seats()) {
    others.push_back(view.seats[seat].to_visible());
  }
  return {
      std::vector<rules::card::Card>(view.table_cards.begin(), view.table_cards.end()),
      view.current_player(),
      std::move(others),
      view.game_history->share(),
      view.pot,
      view.minimum_bet,
      view.expected_bet,
  };
}

}  // namespace tavrel::game
