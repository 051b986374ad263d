// PyPokerEnvironment: the table as the player to act sees it. The observation is copied in its
// native form and every read turns what it asks for into new Python objects, so building an
// observation costs little and a caller pays only for what it reads.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "binding/convert.hpp"
#include "binding/object_model.hpp"
#include "rules/card.hpp"
#include "tavrel/classes.hpp"
#include "tavrel/trailed.hpp"

namespace tavrel::tavrel_ext {

using namespace binding;

namespace {

// A player in play as the observation saw them; kept behind the object, one per player, the player
// to act first.
struct Seen {
  // Must stay trivially destructible: dealloc_trailed destroys the Record but runs no destructor
  // for what lies behind the object, so a std::string here would leak. That is why the identifier
  // is looked up by seat.
  Amount remaining_balance;
  Amount committed_balance;
  std::uint8_t seat;
};

struct Record {
  game::SharedHistory history;                   // The entries there were; also knows the ids.
  std::array<rules::card::Card, 5> table_cards;  // The first table_card_count are dealt.
  std::array<rules::card::Card, 2> hand;         // The player to act's.
  Amount pot;
  Amount minimum_bet;
  Amount expected_bet;
  std::uint8_t table_card_count;
  // Sets the length of seen(), so it must equal the number of entries that new_environment
  // constructs behind the object.
  std::uint8_t in_play;  // Players seen, stored after the object.
};

using Object = Trailed<Record>;

// The first Seen starts exactly sizeof(Object) bytes into the block, so it is aligned only if that
// size is a multiple of its alignment.
static_assert(sizeof(Object) % alignof(Seen) == 0);

// Valid only once new_environment has filled the extra bytes. The launder is needed because
// behind() yields a byte pointer, while the Seen objects were created there by placement new.
std::span<Seen> seen(Object& object) noexcept {
  return {std::launder(reinterpret_cast<Seen*>(object.behind())), object.record().in_play};
}
// behind() has no const form, hence the cast; nothing is written, and the result is const again.
std::span<const Seen> seen(const Object& object) noexcept {
  return seen(const_cast<Object&>(object));
}

// Only the dealt cards are passed on: with three dealt, slots 3 and 4 are left out, and with none
// the list is empty.
OwnedRef read_table_cards(const Object& object) {
  const Record& record = object.record();
  return card_list(std::span(record.table_cards.data(), record.table_card_count));
}

// Relies on at least one player in play, with the one to act stored first, matching the hand kept
// in the record. The identifier goes in separately, so the one inside the temporary player stays
// empty; the final 0 is pot_share, which new_dealt_player does not copy.
OwnedRef read_current_player(const Object& object) {
  const Record& record = object.record();
  const Seen& current = seen(object).front();
  return new_dealt_player(
      record.history.player_id(current.seat),
      {{}, record.hand, current.remaining_balance, current.committed_balance, 0});
}

// Skips entry 0, the player to act, and keeps the turn order of the rest: three in play give two
// entries, one gives an empty list.
OwnedRef read_player_states(const Object& object) {
  const Record& record = object.record();
  return list_of(seen(object).subspan(1), [&](const Seen& other) {
    return new_dealt_player_visible({std::string(record.history.player_id(other.seat)),
                                     other.remaining_balance, other.committed_balance});
  });
}

OwnedRef read_game_history(const Object& object) {
  return list_of(object.record().history, [](const game::RoundHistory& round) {
    return list_of(
        round, [](const game::history::ActionHistory& entry) { return new_action_history(entry); });
  });
}

OwnedRef read_pot(const Object& object) { return from_amount(object.record().pot); }
OwnedRef read_minimum_bet(const Object& object) { return from_amount(object.record().minimum_bet); }
OwnedRef read_expected_bet(const Object& object) {
  return from_amount(object.record().expected_bet);
}

PyGetSetDef properties[] = {
    {"table_cards", trailed_getter<Object, read_table_cards>, nullptr, nullptr, nullptr},
    {"current_player", trailed_getter<Object, read_current_player>, nullptr, nullptr, nullptr},
    {"player_states", trailed_getter<Object, read_player_states>, nullptr, nullptr, nullptr},
    {"game_history", trailed_getter<Object, read_game_history>, nullptr, nullptr, nullptr},
    {"pot", trailed_getter<Object, read_pot>, nullptr, nullptr, nullptr},
    {"minimum_bet", trailed_getter<Object, read_minimum_bet>, nullptr, nullptr, nullptr},
    {"expected_bet", trailed_getter<Object, read_expected_bet>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// basicsize covers the fixed part only. new_trailed adds the bytes for the players, and
// dealloc_trailed hands the block back using the size stored in the object.
PyTypeObject* make_type() {
  return create_class({.name = "builtins.PyPokerEnvironment",
                       .basicsize = sizeof(Object),
                       .dealloc = dealloc_trailed<Object>,
                       .properties = properties,
                       .lookup = property_lookup<properties>});
}

}  // namespace

PyTypeObject* environment_type() { return cached_type<make_type>(); }

// Both lambdas may capture locals by reference, because new_trailed calls them before it returns:
// first the record is made, then the players are stored behind it.
OwnedRef new_environment(const game::BettingRound& round) {
  const game::TableView view = round.view();
  const std::span<const std::uint8_t> in_play(view.turn_order.data(), view.in_play);
  return new_trailed<Object>(
      environment_type(), in_play.size() * sizeof(Seen),
      [&] {
        Record record{view.game_history->share(),
                      {},
                      view.current_player().hand,
                      view.pot,
                      view.minimum_bet,
                      view.expected_bet,
                      static_cast<std::uint8_t>(view.table_cards.size()),
                      static_cast<std::uint8_t>(in_play.size())};
        // std::copy does not check the destination, so the view must never hold more than the five
        // cards that fit here.
        std::copy(view.table_cards.begin(), view.table_cards.end(), record.table_cards.begin());
        return record;
      },
      [&](Object& object) {
        auto* stored = reinterpret_cast<Seen*>(object.behind());
        for (const std::uint8_t seat : in_play) {
          const game::player::DealtPlayer& player = view.seats[seat];
          // Stored in turn order, not seat order: with turn order 2, 0, 1, seat 2 lands at index 0
          // and becomes current_player. The balances are copied, so a later advance does not
          // change this observation.
          new (stored++) Seen{player.remaining_balance, player.committed_balance, seat};
        }
      });
}

}  // namespace tavrel::tavrel_ext
