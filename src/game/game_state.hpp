#pragma once

// A whole game as one value. A betting round is consumed by update_state, which returns the next
// state; the Python handle copies its round before every transition, so a failure leaves the stored
// game untouched.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "amount.hpp"
#include "game/action.hpp"
#include "game/environment.hpp"
#include "game/history.hpp"
#include "game/index_iterator.hpp"
#include "game/player.hpp"
#include "game/playlist.hpp"
#include "rules/card.hpp"
#include "rules/deck.hpp"

namespace tavrel::game {

// The history lists of a betting round, one per round so far; the last is the current round's. A
// list is shared by every copy of the round and by the observations taken from it; it is changed
// only through the one holder left, and a holder that is not alone copies it first. A closed
// round's list never changes again.
template <std::size_t Lists>
class GameHistory {
  static_assert(Lists >= 1);

 public:
  using ConstIterator = IndexIterator<GameHistory, HistoryList>;
  using const_iterator = ConstIterator;

  GameHistory() : current_(std::make_shared<HistoryList>()) {}

  [[nodiscard]] static constexpr std::size_t size() { return Lists; }
  [[nodiscard]] const HistoryList& operator[](std::size_t index) const {
    return index + 1 < Lists ? *closed_[index] : *current_;
  }
  [[nodiscard]] const HistoryList& back() const { return *current_; }
  // The list that this round's actions append to, no longer shared with anyone.
  [[nodiscard]] HistoryList& current() {
    if (current_.use_count() != 1) {
      auto own = std::make_shared<HistoryList>();
      // Room for the entry that the action about to be applied appends.
      own->reserve(current_->size() + 1);
      own->insert(own->end(), current_->begin(), current_->end());
      current_ = std::move(own);
    } else {
      // Whoever held it last is done with it before this holder writes.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *current_;
  }

  [[nodiscard]] ConstIterator begin() const { return {this, 0}; }
  [[nodiscard]] ConstIterator end() const { return {this, Lists}; }

  // Every list, shared.
  [[nodiscard]] SharedHistory share() const {
    std::array<std::shared_ptr<const HistoryList>, Lists> lists;
    std::copy(closed_.begin(), closed_.end(), lists.begin());
    lists.back() = current_;
    return SharedHistory(std::move(lists));
  }

  // Closes the current list and opens an empty one for the next round.
  [[nodiscard]] GameHistory<Lists + 1> open_next() && {
    GameHistory<Lists + 1> next;
    std::copy(closed_.begin(), closed_.end(), next.closed_.begin());
    next.closed_.back() = std::move(current_);
    return next;
  }

  // Every list as a plain value.
  [[nodiscard]] std::vector<HistoryList> to_lists() && {
    std::vector<HistoryList> lists;
    lists.reserve(Lists);
    for (const std::shared_ptr<const HistoryList>& list : closed_) {
      lists.push_back(*list);
    }
    lists.push_back(std::move(current()));
    return lists;
  }

  friend bool operator==(const GameHistory& a, const GameHistory& b) {
    return std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  template <std::size_t>
  friend class GameHistory;

  std::array<std::shared_ptr<const HistoryList>, Lists - 1> closed_;  // Never null once built.
  std::shared_ptr<HistoryList> current_;  // Null only in a history moved from.
};

// The fields every betting round shares; the rounds differ only in how many table cards and history
// lists they hold.
template <std::size_t TableCards, std::size_t HistoryLists>
struct RoundState {
  static constexpr std::size_t table_card_count = TableCards;
  static constexpr std::size_t history_list_count = HistoryLists;

  rules::deck::Deck deck;  // Knows every card dealt; copies continue it.
  Amount pot;              // All chips committed this game, folds included.
  Amount expected_bet;     // Level to reach; never falls, never reset.
  Amount minimum_bet;      // Blind unit and smallest raise.
  playlist::Playlist<player::DealtPlayer> players;        // Turn order: pending, visited, removed.
  std::array<rules::card::Card, TableCards> table_cards;  // Community cards in the order drawn.
  GameHistory<HistoryLists> game_history;                 // One list per round; last is current.

  friend bool operator==(const RoundState&, const RoundState&) = default;
};

using PreFlop = RoundState<0, 1>;
using Flop = RoundState<3, 2>;
using Turn = RoundState<4, 3>;
using River = RoundState<5, 4>;

// The largest table: 23 players take 46 hole cards, which leaves five for the table.
inline constexpr std::size_t most_players = playlist::max_items;

// The limits a table has to keep, in the order they are checked. Within them every later sum is
// exact: the blinds and the opening bet level fit an Amount, and every pot, bet level and payout is
// bounded by the balances' total.
enum class TableFault : std::uint8_t {
  None,
  TooManyPlayers,      // More than most_players.
  MinimumBetTooLarge,  // Twice the minimum bet does not fit an Amount.
  BalancesTooLarge,    // The balances add up to more than an Amount holds.
};

// The first limit a table of `player_count` players breaks. `players` holds them when the count is
// within the limit; beyond it the count alone decides, so a caller that stopped reading players at
// the limit passes the ones it read.
[[nodiscard]] TableFault table_fault(std::size_t player_count, Amount minimum_bet,
                                     std::span<const player::Player> players);

class GameState;

class BettingRound {
 public:
  using Variant = std::variant<PreFlop, Flop, Turn, River>;

  explicit BettingRound(Variant round) : round_(std::move(round)) {}

  [[nodiscard]] const Variant& variant() const { return round_; }

  // Applies the action to the player at the front of the turn order and returns what follows: the
  // same round, the next one, or the finished game.
  [[nodiscard]] GameState update_state(action::Action action) &&;

  // Copies of the players in play, in turn order starting with the player to act.
  [[nodiscard]] std::vector<player::DealtPlayer> get_players() const;

  // The observation for the player to act; fails with "There must always be at least one player"
  // when nobody is pending.
  [[nodiscard]] Environment get_environment() const;

  friend bool operator==(const BettingRound&, const BettingRound&) = default;

 private:
  Variant round_;
};

struct Finished {
  std::vector<player::DealtPlayer> players;    // Still in the hand, after the distribution.
  std::vector<player::Player> folded_players;  // In order of folding; committed chips are lost.
  std::vector<rules::card::Card> table_cards;  // 0, 3, 4 or 5.
  std::vector<HistoryList> game_history;       // 1 to 4 lists.
  Amount pot;                                  // The pot before it was distributed.
  Amount expected_bet;                         // The level at the end.

  friend bool operator==(const Finished&, const Finished&) = default;
};

class GameState {
 public:
  using Variant = std::variant<BettingRound, Finished>;

  explicit GameState(BettingRound round) : state_(std::move(round)) {}
  explicit GameState(Finished finished) : state_(std::move(finished)) {}

  // Deals two hole cards per player in list order, posts the blinds (first player twice the minimum
  // bet, last player once), and lets the second player act first. A table that breaks a limit of
  // table_fault is an internal failure: callers check first.
  [[nodiscard]] static GameState new_with_players(rules::deck::SeededRandom rng,
                                                  std::vector<player::Player> players,
                                                  Amount minimum_bet);
  // The same with a deck of the caller's, for games some of whose cards are fixed in advance.
  [[nodiscard]] static GameState new_with_players(rules::deck::Deck deck,
                                                  std::vector<player::Player> players,
                                                  Amount minimum_bet);

  [[nodiscard]] bool is_finished() const { return std::holds_alternative<Finished>(state_); }
  [[nodiscard]] const BettingRound* in_progress() const {
    return std::get_if<BettingRound>(&state_);
  }
  [[nodiscard]] const Finished* finished() const { return std::get_if<Finished>(&state_); }
  [[nodiscard]] const Variant& variant() const { return state_; }

  friend bool operator==(const GameState&, const GameState&) = default;

 private:
  Variant state_;
};

}  // namespace tavrel::game
