// Whole games from arbitrary input: the players (0 to 24 of them), their balances, the minimum bet,
// the seed and a stream of actions, some given as text through the parser. Each step copies the
// stored round, transitions the copy and replaces the stored state with the result, as the Python
// handle does, and then checks the engine's invariants against the state before the step. At the
// end the same game is replayed and must reach an equal state.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "amount.hpp"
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
using tavrel::game::RoundHistory;
using tavrel::game::action::Action;
using tavrel::game::action::Call;
using tavrel::game::action::Fold;
using tavrel::game::action::Raise;
using tavrel::game::player::DealtPlayer;
using tavrel::game::player::Player;
using tavrel::rules::card::Card;

constexpr Amount amount_max = std::numeric_limits<Amount>::max();
constexpr std::size_t seat_limit = 23;
constexpr int step_limit = 500;

#define CHECK(condition)                                                                     \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

// The fields that every betting round variant shares, read through one visit.
struct RoundView {
  std::size_t phase;  // 0 PreFlop .. 3 River.
  std::vector<DealtPlayer> pending;
  std::vector<DealtPlayer> visited;
  std::vector<DealtPlayer> removed;
  std::vector<Card> table_cards;
  std::vector<RoundHistory> game_history;  // Into the round viewed; lives as long as it.
  Amount pot;
  Amount expected_bet;
  Amount minimum_bet;
  int drawn_count;
  std::vector<Card> drawn;  // The deck's record of dealt cards, in card order.
};

RoundView view(const BettingRound& round) {
  return std::visit(
      [&](const auto& r) {
        RoundView v{round.variant().index(),
                    {r.players.pending.begin(), r.players.pending.end()},
                    {r.players.visited.begin(), r.players.visited.end()},
                    {r.players.removed.begin(), r.players.removed.end()},
                    {r.table_cards.begin(), r.table_cards.end()},
                    {},
                    r.pot,
                    r.expected_bet,
                    r.minimum_bet,
                    r.deck.drawn_count(),
                    {}};
        for (const RoundHistory list : r.game_history) {
          v.game_history.push_back(list);
        }
        for (unsigned i = 0; i < tavrel::rules::card::card_count; ++i) {
          if (r.deck.was_drawn(Card::from_rank_index(i))) {
            v.drawn.push_back(Card::from_rank_index(i));
          }
        }
        return v;
      },
      round.variant());
}

std::vector<std::string> ids(const std::vector<DealtPlayer>& players) {
  std::vector<std::string> result;
  for (const DealtPlayer& player : players) {
    result.push_back(player.player_id);
  }
  return result;
}

template <class T>
std::vector<T> concat(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What stays fixed over a game: who sits there, with which hole cards and starting chips.
struct Seats {
  std::map<std::string, Amount> balance;
  std::map<std::string, std::array<Card, 2>> hand;
  Amount total = 0;
};

// Invariants of one in-progress round on its own.
void check_round(const RoundView& v, const Seats& seats) {
  static constexpr std::array<std::size_t, 4> cards_per_phase{0, 3, 4, 5};
  CHECK(v.table_cards.size() == cards_per_phase.at(v.phase));
  CHECK(v.game_history.size() == v.phase + 1);

  const auto everyone = concat(concat(v.pending, v.visited), v.removed);
  CHECK(everyone.size() == seats.balance.size());
  std::set<std::string> seen;
  WideAmount committed = 0;
  std::set<Card> cards(v.table_cards.begin(), v.table_cards.end());
  for (const DealtPlayer& player : everyone) {
    CHECK(seen.insert(player.player_id).second);
    CHECK(seats.balance.count(player.player_id) == 1);
    CHECK(WideAmount{player.remaining_balance} + player.committed_balance ==
          seats.balance.at(player.player_id));
    CHECK(player.committed_balance <= v.expected_bet);
    CHECK(player.pot_share <= v.pot);
    CHECK(player.hand == seats.hand.at(player.player_id));
    committed += player.committed_balance;
    cards.insert(player.hand.begin(), player.hand.end());
  }
  CHECK(committed == v.pot);
  CHECK(cards.size() == 2 * everyone.size() + v.table_cards.size());
  CHECK(v.drawn == std::vector<Card>(cards.begin(), cards.end()));
  CHECK(static_cast<std::size_t>(v.drawn_count) == cards.size());
}

// The observation and the player list agree with the round they are read from.
void check_readers(const BettingRound& round, const RoundView& v) {
  const auto environment = round.get_environment();
  CHECK(environment == round.get_environment());
  CHECK(environment.current_player == v.pending.front());
  std::vector<tavrel::game::player::DealtPlayerVisible> others;
  for (std::size_t i = 1; i < v.pending.size(); ++i) {
    others.push_back(v.pending[i].to_visible());
  }
  for (const DealtPlayer& player : v.visited) {
    others.push_back(player.to_visible());
  }
  CHECK(environment.player_states == others);
  CHECK(environment.table_cards == v.table_cards);
  CHECK(environment.game_history.size() == v.game_history.size());
  for (std::size_t i = 0; i < v.game_history.size(); ++i) {
    CHECK(environment.game_history[i] == v.game_history[i]);
  }
  CHECK(environment.pot == v.pot);
  CHECK(environment.minimum_bet == v.minimum_bet);
  CHECK(environment.expected_bet == v.expected_bet);
  CHECK(round.get_players() == concat(v.pending, v.visited));
}

// `after` is `before` with `entry` appended to its last list, and, when a round was opened, a new
// empty list behind it. Compared in place: the lists grow with every step.
void check_history(const std::vector<RoundHistory>& before, const std::vector<RoundHistory>& after,
                   const tavrel::game::history::ActionHistory& entry, bool opened) {
  CHECK(after.size() == before.size() + (opened ? 1 : 0));
  if (opened) {
    CHECK(after.back().empty());
  }
  const std::size_t last = before.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    CHECK(after[i] == before[i]);
  }
  CHECK(after[last].size() == before[last].size() + 1);
  CHECK(std::equal(before[last].begin(), before[last].end(), after[last].begin()));
  CHECK(after[last].back() == entry);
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
void check_step(const RoundView& prev, const Action& action, const GameState& next,
                const Seats& seats, int step) {
  const DealtPlayer& before = prev.pending.front();
  const std::vector<DealtPlayer> untouched(prev.pending.begin() + 1, prev.pending.end());
  const Effect effect = effect_of(prev, action, before);
  const Action recorded = effect.as_submitted ? action : Action(Fold{});
  const bool kept = !std::holds_alternative<Fold>(recorded.variant());

  if (const BettingRound* round = next.in_progress()) {
    tavrel::game::check_round_invariants(*round, seats.balance.size());
    const RoundView v = view(*round);
    check_round(v, seats);
    // Comparing the observation reads the whole history, so over a long game it is done less often.
    if (step < 64 || step % 16 == 0) {
      check_readers(*round, v);
    }
    CHECK(v.phase == prev.phase || v.phase == prev.phase + 1);
    CHECK(v.expected_bet >= prev.expected_bet);
    CHECK(v.minimum_bet == prev.minimum_bet);
    CHECK(v.pending.size() + v.visited.size() >= 2);
    CHECK(!v.pending.empty());

    const auto everyone = concat(concat(v.pending, v.visited), v.removed);
    const auto actor = std::find_if(everyone.begin(), everyone.end(), [&](const DealtPlayer& p) {
      return p.player_id == before.player_id;
    });
    CHECK(actor != everyone.end());
    check_actor(prev, action, effect, before, *actor, v.pot, v.expected_bet);
    const bool raised = kept && std::holds_alternative<Raise>(action.variant());

    // Nobody but the actor changes, and the turn order moves the way the steps say.
    for (const DealtPlayer& player : concat(concat(untouched, prev.visited), prev.removed)) {
      CHECK(std::count(everyone.begin(), everyone.end(), player) == 1);
    }
    std::vector<std::string> in_play = concat(ids(untouched), ids(prev.visited));
    if (kept) {
      in_play.push_back(before.player_id);
    }
    CHECK(concat(ids(v.pending), ids(v.visited)) == in_play);
    if (v.phase != prev.phase || raised) {
      CHECK(v.visited.empty());
    } else {
      CHECK(ids(v.pending) == ids(untouched));
    }
    CHECK(ids(v.removed) ==
          (kept ? ids(prev.removed) : concat(ids(prev.removed), std::vector{before.player_id})));
    CHECK(v.phase == prev.phase || prev.pending.size() == 1);

    // History: one entry for this step, at the end of the list of the round it was taken in.
    check_history(prev.game_history, v.game_history, {before.player_id, recorded},
                  v.phase != prev.phase);
    if (v.phase != prev.phase) {
      CHECK(v.table_cards.size() > prev.table_cards.size());
      CHECK(std::equal(prev.table_cards.begin(), prev.table_cards.end(), v.table_cards.begin()));
    } else {
      CHECK(v.table_cards == prev.table_cards);
    }
    return;
  }

  const Finished& end = *next.finished();
  CHECK(end.table_cards == prev.table_cards);
  CHECK(end.expected_bet == prev.expected_bet);
  CHECK(WideAmount{end.pot} == WideAmount{prev.pot} + effect.paid);
  std::vector<RoundHistory> end_history;
  for (const RoundHistory list : end.game_history) {
    end_history.push_back(list);
  }
  check_history(prev.game_history, end_history, {before.player_id, recorded}, false);

  // Who is where: the folded players in order of folding, the others in turn order. More than one
  // player is left only when the river's last pass is complete.
  CHECK(end.players.size() + end.folded_players.size() == seats.balance.size());
  std::vector<std::string> folded;
  for (const Player& player : end.folded_players) {
    folded.push_back(player.player_id);
  }
  CHECK(folded ==
        (kept ? ids(prev.removed) : concat(ids(prev.removed), std::vector{before.player_id})));
  std::vector<std::string> in_play = concat(ids(untouched), ids(prev.visited));
  if (kept) {
    in_play.push_back(before.player_id);
  }
  CHECK(ids(end.players) == in_play);
  const bool river_done = prev.phase == 3 && prev.pending.size() == 1 &&
                          !(kept && std::holds_alternative<Raise>(action.variant()));
  CHECK(end.players.size() == 1 || river_done);

  // Payouts: folded players keep what they had behind, players in play only gain, and the pot is
  // paid out in full but for what the floor divisions leave: less than one chip per winner.
  std::map<std::string, Amount> behind;
  for (const DealtPlayer& player : concat(concat(prev.pending, prev.visited), prev.removed)) {
    behind[player.player_id] = player.remaining_balance;
  }
  behind[before.player_id] = before.remaining_balance - effect.paid;
  WideAmount final_total = 0;
  for (const Player& player : end.folded_players) {
    CHECK(player.balance == behind.at(player.player_id));
    final_total += player.balance;
  }
  WideAmount paid_out = 0;
  for (const DealtPlayer& player : end.players) {
    CHECK(player.committed_balance == 0);
    CHECK(player.pot_share == 0);
    CHECK(player.hand == seats.hand.at(player.player_id));
    CHECK(player.remaining_balance >= behind.at(player.player_id));
    paid_out += player.remaining_balance - behind.at(player.player_id);
    final_total += player.remaining_balance;
  }
  CHECK(paid_out <= end.pot);
  CHECK(end.pot - paid_out < std::max<std::size_t>(end.players.size(), 1));
  CHECK(WideAmount{seats.total} == final_total + (end.pot - paid_out));
}

// Amounts in the ranges that matter: small ones, ones tied to the table, and the extremes.
Amount pick_amount(FuzzedDataProvider& input, const RoundView& v) {
  const DealtPlayer& actor = v.pending.front();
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

  std::vector<Player> players;
  Seats table;
  WideAmount total = 0;
  for (std::size_t i = 0; i < seats; ++i) {
    // Identifiers of mixed length, so that both short and heap-allocated strings are copied.
    std::string id =
        std::to_string(i) + std::string(input.ConsumeIntegralInRange<std::size_t>(0, 40), '.');
    players.push_back({id, pick_balance(input, scale, seats)});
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
  table.total = static_cast<Amount>(total);

  const BettingRound& first = *state->in_progress();
  const RoundView start = view(first);
  for (const DealtPlayer& player : concat(start.pending, start.visited)) {
    table.balance[player.player_id] = player.remaining_balance + player.committed_balance;
    table.hand[player.player_id] = player.hand;
  }
  CHECK(table.balance.size() == seats);
  for (std::size_t i = 0; i < seats; ++i) {
    const Amount multiplier = i == 0 ? 2 : i + 1 == seats ? 1 : 0;
    const auto& dealt =
        start.pending.empty() || i == 0 ? start.visited.front() : start.pending[i - 1];
    CHECK(dealt.player_id == players[i].player_id);
    CHECK(dealt.committed_balance == std::min(multiplier * minimum_bet, players[i].balance));
    CHECK(dealt.pot_share == dealt.committed_balance);
    CHECK(table.balance.at(dealt.player_id) == players[i].balance);
  }
  CHECK(start.expected_bet == 2 * minimum_bet);
  CHECK(start.phase == 0 && start.game_history.size() == 1 && start.game_history[0].empty());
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
  for (int step = 0; step < step_limit && input.remaining_bytes() > 0 && !state->is_finished();
       ++step) {
    const BettingRound& stored = *state->in_progress();
    const RoundView prev = view(stored);
    const std::optional<Action> action = pick_action(input, prev);
    if (!action) {
      continue;
    }
    BettingRound copy = stored;
    CHECK(copy == stored);
    GameState next = std::move(copy).update_state(*action);
    check_step(prev, *action, next, table, step);
    state = std::move(next);
    applied.push_back(*action);
  }

  std::size_t entries = 0;
  if (const Finished* end = state->finished()) {
    for (const RoundHistory list : end->game_history) {
      entries += list.size();
    }
  } else {
    for (const RoundHistory& list : view(*state->in_progress()).game_history) {
      entries += list.size();
    }
  }
  CHECK(entries == applied.size());
  CHECK(play(players, minimum_bet, seed, applied) == *state);
  return 0;
}
