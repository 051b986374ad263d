// Whole games from arbitrary input: the players (0 to 24 of them), their balances, the minimum bet,
// the seed and a stream of actions, some given as text through the parser. Each step copies the
// stored round, transitions the copy and replaces the stored state with the result, as the Python
// handle does, and then checks the engine's invariants against the state before the step. At the
// end the whole history is compared with the actions as they took effect, and the same game is
// replayed and must reach an equal state.
//
// The checks look at the rounds in place, through pointers and seat numbers, and allocate nothing:
// a step costs little more than the transition itself, so the fuzzer spends its time on new games.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "amount.hpp"
#include "check.hpp"
#include "failure.hpp"
#include "game/action.hpp"
#include "game/game_state.hpp"
#include "game/invariants.hpp"
#include "game/player.hpp"
#include "rules/card.hpp"
#include "rules/deck.hpp"

namespace {

using tavrel::Amount;
using tavrel::WideAmount;
using tavrel::game::BettingRound;
using tavrel::game::Finished;
using tavrel::game::GameState;
using tavrel::game::action::Action;
using tavrel::game::action::Call;
using tavrel::game::action::Fold;
using tavrel::game::action::Raise;
using tavrel::game::history::RoundHistory;
using tavrel::game::player::DealtPlayer;
using tavrel::game::player::Player;
using tavrel::rules::card::Card;

constexpr Amount amount_max = std::numeric_limits<Amount>::max();
// Two hole cards each and five table cards fit one deck for at most 23 players.
constexpr std::size_t seat_limit = 23;
// Enough for a full table to call down to the river with raises on the way; beyond that a game
// only repeats raises, and every step makes the next copy of the round dearer.
constexpr int step_limit = 64;

// Player identifiers are the seat number followed by padding, so the seat is read back from them.
std::size_t seat_of(std::string_view player_id) {
  std::size_t seat = 0;
  std::size_t digits = 0;
  for (const char c : player_id) {
    if (c < '0' || c > '9') {
      break;
    }
    seat = seat * 10 + static_cast<std::size_t>(c - '0');
    ++digits;
  }
  CHECK(digits > 0 && seat < seat_limit);
  return seat;
}

// A short ordered list without allocation: players or seat numbers of one turn-order sequence.
template <class T>
struct Few {
  std::array<T, seat_limit> items{};
  std::size_t size = 0;

  void push_back(T item) {
    CHECK(size < seat_limit);
    items[size++] = item;
  }
  [[nodiscard]] const T* begin() const { return items.data(); }
  [[nodiscard]] const T* end() const { return items.data() + size; }
  [[nodiscard]] const T& front() const { return items[0]; }
  friend bool operator==(const Few& a, const Few& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
};

using Players = Few<const DealtPlayer*>;
using Seats = Few<std::uint8_t>;

template <class Range>
Seats seats_of(const Range& players) {
  Seats seats;
  for (const auto& player : players) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(player)>>) {
      seats.push_back(static_cast<std::uint8_t>(seat_of(player->player_id)));
    } else {
      seats.push_back(static_cast<std::uint8_t>(seat_of(player.player_id)));
    }
  }
  return seats;
}

Seats joined(Seats a, const Seats& b) {
  for (const std::uint8_t seat : b) {
    a.push_back(seat);
  }
  return a;
}

// The history lists of a round, the first `history_count` of them set.
using HistoryLists = std::array<RoundHistory, 4>;
HistoryLists no_lists() {
  const RoundHistory none(nullptr, 0, 0);
  return {none, none, none, none};
}

// The fields that every betting round variant shares, read through one visit. Everything points
// into the round viewed and lives as long as it.
struct RoundView {
  std::size_t phase;  // 0 PreFlop .. 3 River.
  Players pending;
  Players visited;
  Players removed;
  std::array<Card, 5> table_cards;
  std::size_t table_card_count;
  HistoryLists game_history = no_lists();
  std::size_t history_count;
  Amount pot;
  Amount expected_bet;
  Amount minimum_bet;
  int drawn_count;
  std::uint64_t drawn;  // The deck's record of dealt cards, one bit per rank index.

  [[nodiscard]] const RoundHistory& last_list() const { return game_history[history_count - 1]; }
};

RoundView view(const BettingRound& round) {
  return std::visit(
      [&](const auto& r) {
        RoundView v{};
        v.phase = round.variant().index();
        for (const DealtPlayer& player : r.players.pending) {
          v.pending.push_back(&player);
        }
        for (const DealtPlayer& player : r.players.visited) {
          v.visited.push_back(&player);
        }
        for (const DealtPlayer& player : r.players.removed) {
          v.removed.push_back(&player);
        }
        std::copy(r.table_cards.begin(), r.table_cards.end(), v.table_cards.begin());
        v.table_card_count = r.table_cards.size();
        for (const RoundHistory list : r.game_history) {
          CHECK(v.history_count < v.game_history.size());
          v.game_history[v.history_count++] = list;
        }
        v.pot = r.pot;
        v.expected_bet = r.expected_bet;
        v.minimum_bet = r.minimum_bet;
        v.drawn_count = r.deck.drawn_count();
        for (unsigned i = 0; i < tavrel::rules::card::card_count; ++i) {
          if (r.deck.was_drawn(Card::from_rank_index(i))) {
            v.drawn |= std::uint64_t{1} << i;
          }
        }
        return v;
      },
      round.variant());
}

// What stays fixed over a game, by seat: starting chips and hole cards.
struct Table {
  std::size_t seats = 0;
  std::array<Amount, seat_limit> balance{};
  std::array<std::array<Card, 2>, seat_limit> hand{};
  Amount total = 0;
};

// Invariants of one in-progress round on its own.
void check_round(const RoundView& v, const Table& table) {
  static constexpr std::array<std::size_t, 4> cards_per_phase{0, 3, 4, 5};
  CHECK(v.table_card_count == cards_per_phase.at(v.phase));
  CHECK(v.history_count == v.phase + 1);
  CHECK(v.pending.size + v.visited.size + v.removed.size == table.seats);

  std::uint32_t seen = 0;
  WideAmount committed = 0;
  std::uint64_t cards = 0;
  const auto mark = [&cards](Card card) {
    const std::uint64_t bit = std::uint64_t{1} << card.rank_index();
    CHECK((cards & bit) == 0);
    cards |= bit;
  };
  for (const Players* sequence : {&v.pending, &v.visited, &v.removed}) {
    for (const DealtPlayer* player : *sequence) {
      const std::size_t seat = seat_of(player->player_id);
      CHECK(seat < table.seats && (seen & (1U << seat)) == 0);
      seen |= 1U << seat;
      CHECK(WideAmount{player->remaining_balance} + player->committed_balance ==
            table.balance[seat]);
      CHECK(player->committed_balance <= v.expected_bet);
      CHECK(player->pot_share <= v.pot);
      CHECK(player->hand == table.hand[seat]);
      committed += player->committed_balance;
      mark(player->hand[0]);
      mark(player->hand[1]);
    }
  }
  CHECK(committed == v.pot);
  for (std::size_t i = 0; i < v.table_card_count; ++i) {
    mark(v.table_cards[i]);
  }
  CHECK(cards == v.drawn);
  CHECK(static_cast<std::size_t>(v.drawn_count) == 2 * table.seats + v.table_card_count);
}

// The observation and the player list agree with the round they are read from.
void check_readers(const BettingRound& round, const RoundView& v) {
  const auto environment = round.get_environment();
  CHECK(environment == round.get_environment());
  CHECK(environment.current_player == *v.pending.front());
  std::size_t index = 0;
  const auto next_other = [&](const DealtPlayer& expected) {
    CHECK(index < environment.player_states.size());
    CHECK(environment.player_states[index++] == expected.to_visible());
  };
  for (std::size_t i = 1; i < v.pending.size; ++i) {
    next_other(*v.pending.items[i]);
  }
  for (const DealtPlayer* player : v.visited) {
    next_other(*player);
  }
  CHECK(index == environment.player_states.size());
  CHECK(std::equal(environment.table_cards.begin(), environment.table_cards.end(),
                   v.table_cards.begin(), v.table_cards.begin() + v.table_card_count));
  CHECK(environment.game_history.size() == v.history_count);
  for (std::size_t i = 0; i < v.history_count; ++i) {
    CHECK(environment.game_history[i] == v.game_history[i]);
  }
  CHECK(environment.pot == v.pot);
  CHECK(environment.minimum_bet == v.minimum_bet);
  CHECK(environment.expected_bet == v.expected_bet);
  const std::vector<DealtPlayer> listed = round.get_players();
  CHECK(listed.size() == v.pending.size + v.visited.size);
  index = 0;
  for (const Players* sequence : {&v.pending, &v.visited}) {
    for (const DealtPlayer* player : *sequence) {
      CHECK(listed[index++] == *player);
    }
  }
}

// One history entry as the driver records it, to compare the whole history with at the end.
struct Entry {
  std::uint8_t seat;
  Action action;
};
using Record = std::vector<std::vector<Entry>>;

// `after` is `before` with one entry appended to its last list (compared with `entry` by the
// caller), and, when a round was opened, a new empty list behind it. The earlier entries are
// compared once, at the end of the game, against the record.
void check_history_step(const RoundView& before, const HistoryLists& after, std::size_t after_count,
                        const std::string& player_id, const Action& recorded, bool opened) {
  CHECK(after_count == before.history_count + (opened ? 1 : 0));
  if (opened) {
    CHECK(after[after_count - 1].empty());
  }
  const std::size_t last = before.history_count - 1;
  for (std::size_t i = 0; i < last; ++i) {
    CHECK(after[i].size() == before.game_history[i].size());
  }
  const std::size_t appended = before.game_history[last].size();
  CHECK(after[last].size() == appended + 1);
  CHECK(after[last].player_id(appended) == player_id);
  CHECK(after[last].action(appended) == recorded);
}

template <class Lists>
void check_record(const Lists& lists, const Record& record) {
  CHECK(lists.size() == record.size());
  std::size_t round = 0;
  for (const RoundHistory list : lists) {
    const std::vector<Entry>& expected = record[round++];
    CHECK(list.size() == expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      CHECK(seat_of(list.player_id(i)) == expected[i].seat);
      CHECK(list.action(i) == expected[i].action);
    }
  }
}

// What the submitted action does to the acting player under the turn rules: whether it takes effect
// as submitted (a raise that is not allowed is played as a fold) and how many chips it moves.
struct Effect {
  bool as_submitted;
  Amount paid;
};

Effect effect_of(const RoundView& prev, const Action& action, const DealtPlayer& before) {
  if (std::holds_alternative<Fold>(action.variant())) {
    return {true, 0};
  }
  const Amount owed = prev.expected_bet - before.committed_balance;
  if (std::holds_alternative<Call>(action.variant())) {
    return {true, std::min(owed, before.remaining_balance)};
  }
  const Amount x = std::get<Raise>(action.variant()).amount;
  const WideAmount need = WideAmount{prev.expected_bet} + x - before.committed_balance;
  if (x < prev.minimum_bet || need > before.remaining_balance) {
    return {false, 0};
  }
  return {true, static_cast<Amount>(need)};
}

void check_actor(const RoundView& prev, const Action& action, const Effect& effect,
                 const DealtPlayer& before, const DealtPlayer& after, Amount pot_after,
                 Amount expected_after) {
  CHECK(after.player_id == before.player_id && after.hand == before.hand);
  CHECK(after.remaining_balance == before.remaining_balance - effect.paid);
  CHECK(WideAmount{after.committed_balance} == WideAmount{before.committed_balance} + effect.paid);
  CHECK(WideAmount{pot_after} == WideAmount{prev.pot} + effect.paid);
  if (const auto* raise = std::get_if<Raise>(&action.variant()); raise && effect.as_submitted) {
    CHECK(WideAmount{expected_after} == WideAmount{prev.expected_bet} + raise->amount);
    CHECK(after.committed_balance == expected_after);
    CHECK(after.pot_share == pot_after);
    return;
  }
  CHECK(expected_after == prev.expected_bet);
  const bool call_owing = std::holds_alternative<Call>(action.variant()) &&
                          prev.expected_bet != before.committed_balance;
  CHECK(after.pot_share == (call_owing ? prev.pot : before.pot_share));
}

// One step from `prev` (the stored round before it) to `next` (the state that replaced it).
void check_step(const RoundView& prev, const Action& action, const Action& recorded,
                const GameState& next, const Table& table, int step) {
  const DealtPlayer& before = *prev.pending.front();
  const auto actor_seat = static_cast<std::uint8_t>(seat_of(before.player_id));
  Players untouched;  // Pending behind the actor.
  for (std::size_t i = 1; i < prev.pending.size; ++i) {
    untouched.push_back(prev.pending.items[i]);
  }
  const Effect effect = effect_of(prev, action, before);
  const bool kept = !std::holds_alternative<Fold>(recorded.variant());
  Seats in_play = joined(seats_of(untouched), seats_of(prev.visited));
  Seats folded = seats_of(prev.removed);
  (kept ? in_play : folded).push_back(actor_seat);

  if (const BettingRound* round = next.in_progress()) {
    tavrel::game::check_round_invariants(*round, table.seats);
    const RoundView v = view(*round);
    check_round(v, table);
    // The observation is the dearest check; over a long game it is taken less often.
    if (v.phase != prev.phase || step % 8 == 0) {
      check_readers(*round, v);
    }
    CHECK(v.phase == prev.phase || v.phase == prev.phase + 1);
    CHECK(v.expected_bet >= prev.expected_bet);
    CHECK(v.minimum_bet == prev.minimum_bet);
    CHECK(v.pending.size + v.visited.size >= 2);
    CHECK(v.pending.size != 0);

    std::array<const DealtPlayer*, seat_limit> at{};
    for (const Players* sequence : {&v.pending, &v.visited, &v.removed}) {
      for (const DealtPlayer* player : *sequence) {
        at[seat_of(player->player_id)] = player;
      }
    }
    CHECK(at[actor_seat] != nullptr);
    check_actor(prev, action, effect, before, *at[actor_seat], v.pot, v.expected_bet);
    const bool raised = kept && std::holds_alternative<Raise>(action.variant());

    // Nobody but the actor changes, and the turn order moves the way the steps say.
    for (const Players* sequence : {&std::as_const(untouched), &prev.visited, &prev.removed}) {
      for (const DealtPlayer* player : *sequence) {
        const DealtPlayer* now = at[seat_of(player->player_id)];
        CHECK(now != nullptr && *now == *player);
      }
    }
    CHECK(joined(seats_of(v.pending), seats_of(v.visited)) == in_play);
    if (v.phase != prev.phase || raised) {
      CHECK(v.visited.size == 0);
    } else {
      CHECK(seats_of(v.pending) == seats_of(untouched));
    }
    CHECK(seats_of(v.removed) == folded);
    CHECK(v.phase == prev.phase || prev.pending.size == 1);

    // History: one entry for this step, at the end of the list of the round it was taken in.
    check_history_step(prev, v.game_history, v.history_count, before.player_id, recorded,
                       v.phase != prev.phase);
    CHECK(std::equal(prev.table_cards.begin(), prev.table_cards.begin() + prev.table_card_count,
                     v.table_cards.begin()));
    CHECK(v.phase == prev.phase ? v.table_card_count == prev.table_card_count
                                : v.table_card_count > prev.table_card_count);
    return;
  }

  const Finished& end = *next.finished();
  CHECK(std::equal(end.table_cards.begin(), end.table_cards.end(), prev.table_cards.begin(),
                   prev.table_cards.begin() + prev.table_card_count));
  CHECK(end.expected_bet == prev.expected_bet);
  CHECK(WideAmount{end.pot} == WideAmount{prev.pot} + effect.paid);
  HistoryLists end_history = no_lists();
  CHECK(end.game_history.size() <= end_history.size());
  for (std::size_t i = 0; i < end.game_history.size(); ++i) {
    end_history[i] = end.game_history[i];
  }
  check_history_step(prev, end_history, end.game_history.size(), before.player_id, recorded, false);

  // Who is where: the folded players in order of folding, the others in turn order. More than one
  // player is left only when the river's last pass is complete.
  CHECK(end.players.size() + end.folded_players.size() == table.seats);
  CHECK(seats_of(end.folded_players) == folded);
  CHECK(seats_of(end.players) == in_play);
  const bool river_done = prev.phase == 3 && prev.pending.size == 1 &&
                          !(kept && std::holds_alternative<Raise>(action.variant()));
  CHECK(end.players.size() == 1 || river_done);

  // Payouts: folded players keep what they had behind, players in play only gain, and the pot is
  // paid out in full but for what the floor divisions leave: less than one chip per winner.
  std::array<Amount, seat_limit> behind{};
  for (const Players* sequence : {&prev.pending, &prev.visited, &prev.removed}) {
    for (const DealtPlayer* player : *sequence) {
      behind[seat_of(player->player_id)] = player->remaining_balance;
    }
  }
  behind[actor_seat] = before.remaining_balance - effect.paid;
  WideAmount final_total = 0;
  for (const Player& player : end.folded_players) {
    CHECK(player.balance == behind[seat_of(player.player_id)]);
    final_total += player.balance;
  }
  WideAmount paid_out = 0;
  for (const DealtPlayer& player : end.players) {
    const std::size_t seat = seat_of(player.player_id);
    CHECK(player.committed_balance == 0);
    CHECK(player.pot_share == 0);
    CHECK(player.hand == table.hand[seat]);
    CHECK(player.remaining_balance >= behind[seat]);
    paid_out += player.remaining_balance - behind[seat];
    final_total += player.remaining_balance;
  }
  CHECK(paid_out <= end.pot);
  CHECK(end.pot - paid_out < std::max<std::size_t>(end.players.size(), 1));
  CHECK(WideAmount{table.total} == final_total + (end.pot - paid_out));
}

// Amounts in the ranges that matter: small ones, ones tied to the table, and the extremes.
Amount pick_amount(FuzzedDataProvider& input, const RoundView& v) {
  const DealtPlayer& actor = *v.pending.front();
  const WideAmount all_in =
      WideAmount{actor.remaining_balance} + actor.committed_balance - v.expected_bet;
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return input.ConsumeIntegralInRange<Amount>(0, 64);
    case 1:
      return v.minimum_bet;
    case 2:
      return v.minimum_bet == 0 ? 0 : v.minimum_bet - 1;
    case 3:  // Exactly everything the actor has, or one chip more.
      return static_cast<Amount>(std::min<WideAmount>(all_in + input.ConsumeBool(), amount_max));
    case 4:
      return amount_max - input.ConsumeIntegralInRange<Amount>(0, 2);
    case 5:  // Just enough that expected_bet + x leaves the Amount range.
      return amount_max - v.expected_bet + input.ConsumeIntegralInRange<Amount>(0, 1);
    case 6:
      return v.minimum_bet * input.ConsumeIntegralInRange<Amount>(1, 4);
    default:
      return input.ConsumeIntegral<Amount>();
  }
}

std::optional<Action> pick_action(FuzzedDataProvider& input, const RoundView& v) {
  switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
      return Action(Fold{});
    case 1:
    case 2:
      return Action(Call{});
    case 3:
      return Action(Raise{pick_amount(input, v)});
    default:  // Text: whatever does not parse is refused before the game is touched.
      return Action::try_from(input.ConsumeRandomLengthString(24));
  }
}

Amount pick_balance(FuzzedDataProvider& input, int scale, std::size_t seats) {
  switch (scale) {
    case 0:
      return input.ConsumeIntegralInRange<Amount>(0, 300);
    case 1:
      return input.ConsumeIntegralInRange<Amount>(0, 1U << 20U);
    case 2:  // Large, but the total still fits.
      return input.ConsumeIntegralInRange<Amount>(0, amount_max / std::max<std::size_t>(seats, 1));
    default:  // Anything: the total may not fit, and then the game must be refused.
      return input.ConsumeIntegral<Amount>();
  }
}

GameState play(const std::vector<Player>& players, Amount minimum_bet, std::uint64_t seed,
               const std::vector<Action>& actions) {
  GameState state = GameState::new_with_players(
      tavrel::rules::deck::SeededRandom::from_seed_u64(seed), players, minimum_bet);
  for (const Action& action : actions) {
    if (const BettingRound* round = state.in_progress()) {
      BettingRound copy = *round;
      state = std::move(copy).update_state(action);
    }
  }
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto seats = input.ConsumeIntegralInRange<std::size_t>(0, seat_limit + 1);
  const int scale = input.ConsumeIntegralInRange(0, 3);
  const Amount minimum_bet = input.ConsumeBool() ? input.ConsumeIntegralInRange<Amount>(0, 50)
                                                 : input.ConsumeIntegral<Amount>();
  const auto seed = input.ConsumeIntegral<std::uint64_t>();
  // Identifiers too long for the short-string buffer in some games, so that heap-allocated strings
  // are copied with the rounds too.
  const std::size_t padding =
      input.ConsumeBool() ? 0 : input.ConsumeIntegralInRange<std::size_t>(0, 24);

  std::vector<Player> players;
  WideAmount total = 0;
  for (std::size_t i = 0; i < seats; ++i) {
    players.push_back(
        {std::to_string(i) + std::string(padding, '.'), pick_balance(input, scale, seats)});
    total += players.back().balance;
  }

  const bool fits = total <= amount_max && minimum_bet <= amount_max / 2;
  std::optional<GameState> state;
  try {
    state.emplace(GameState::new_with_players(
        tavrel::rules::deck::SeededRandom::from_seed_u64(seed), players, minimum_bet));
  } catch (const tavrel::InternalFailure& failure) {
    // Refused: no seats, more seats than one deck can serve, or sums beyond the Amount range.
    CHECK(seats == 0 || seats > seat_limit || !fits);
    if (seats == 0 && fits) {
      CHECK(failure.message() == "There should always be a next item");
    }
    return 0;
  }
  CHECK(seats >= 1 && seats <= seat_limit && fits);

  const BettingRound& first = *state->in_progress();
  const RoundView start = view(first);
  Table table;
  table.seats = seats;
  table.total = static_cast<Amount>(total);
  for (const Players* sequence : {&start.pending, &start.visited}) {
    for (const DealtPlayer* player : *sequence) {
      const std::size_t seat = seat_of(player->player_id);
      table.balance[seat] = player->remaining_balance + player->committed_balance;
      table.hand[seat] = player->hand;
    }
  }
  // The big blind has been moved behind the others; everyone else is pending in seat order.
  CHECK(start.visited.size == 1 && start.pending.size + 1 == seats);
  for (std::size_t i = 0; i < seats; ++i) {
    const Amount multiplier = i == 0 ? 2 : i + 1 == seats ? 1 : 0;
    const DealtPlayer& dealt = i == 0 ? *start.visited.front() : *start.pending.items[i - 1];
    CHECK(dealt.player_id == players[i].player_id);
    CHECK(dealt.committed_balance == std::min(multiplier * minimum_bet, players[i].balance));
    CHECK(dealt.pot_share == dealt.committed_balance);
    CHECK(table.balance[i] == players[i].balance);
  }
  CHECK(start.expected_bet == 2 * minimum_bet);
  CHECK(start.phase == 0 && start.history_count == 1 && start.game_history[0].empty());
  check_round(start, table);
  tavrel::game::check_round_invariants(first, seats);

  if (seats == 1) {
    // Nobody is ever pending: every transition and every observation fails, the state stays.
    const GameState before = *state;
    try {
      BettingRound copy = first;
      (void)std::move(copy).update_state(Action(Call{}));
      CHECK(false);
    } catch (const tavrel::InternalFailure& failure) {
      CHECK(failure.message() == "There should always be a next item");
    }
    try {
      (void)first.get_environment();
      CHECK(false);
    } catch (const tavrel::InternalFailure& failure) {
      CHECK(failure.message() == "There must always be at least one player");
    }
    CHECK(*state == before);
    return 0;
  }
  check_readers(first, start);

  std::vector<Action> applied;
  Record record(1);
  for (int step = 0; step < step_limit && input.remaining_bytes() > 0 && !state->is_finished();
       ++step) {
    const BettingRound& stored = *state->in_progress();
    const RoundView prev = view(stored);
    const std::optional<Action> action = pick_action(input, prev);
    if (!action) {
      continue;
    }
    BettingRound copy = stored;
    if (step % 8 == 0) {
      CHECK(copy == stored);
    }
    GameState next = std::move(copy).update_state(*action);
    const Action recorded =
        effect_of(prev, *action, *prev.pending.front()).as_submitted ? *action : Action(Fold{});
    check_step(prev, *action, recorded, next, table, step);
    record.back().push_back(
        {static_cast<std::uint8_t>(seat_of(prev.pending.front()->player_id)), recorded});
    if (const BettingRound* round = next.in_progress();
        round != nullptr && round->variant().index() != prev.phase) {
      record.emplace_back();
    }
    state = std::move(next);
    applied.push_back(*action);
  }

  if (const Finished* end = state->finished()) {
    check_record(end->game_history, record);
  } else {
    std::visit([&](const auto& round) { check_record(round.game_history, record); },
               state->in_progress()->variant());
  }
  CHECK(play(players, minimum_bet, seed, applied) == *state);
  return 0;
}
