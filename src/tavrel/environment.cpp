// PyPokerEnvironment: the table as the player to act sees it. What a loop reads on every step
// (the player to act and the amounts) is made when the observation is built and kept in slots; the
// rest is copied in its native form and turned into Python objects only when it is read, which
// most callers never do for the history and the other players.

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

namespace tavrel::tavrel_ext {

using namespace binding;

namespace {

// Another player in play as the observation saw them; kept behind the object, one per player.
struct Other {
  Amount remaining_balance;
  Amount committed_balance;
  std::uint8_t seat;
};

struct Record {
  game::SharedHistory history;                   // The entries there were; also knows the ids.
  std::array<rules::card::Card, 5> table_cards;  // The first table_card_count are dealt.
  std::uint8_t table_card_count;
  std::uint8_t other_count;  // Others stored after the object, in turn order.
};

// Slots: current_player, pot, minimum_bet, expected_bet.
using Object = Slotted<Record, 4>;

static_assert(sizeof(Object) % alignof(Other) == 0);

Other* others(Object& object) noexcept {
  return std::launder(
      reinterpret_cast<Other*>(reinterpret_cast<std::byte*>(&object) + sizeof(Object)));
}
const Other* others(const Object& object) noexcept { return others(const_cast<Object&>(object)); }

OwnedRef read_table_cards(const Object& object) {
  const Record& record = object.record();
  return card_list(std::span(record.table_cards.data(), record.table_card_count));
}

OwnedRef read_player_states(const Object& object) {
  const Record& record = object.record();
  return list_of(std::span(others(object), record.other_count), [&](const Other& other) {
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

PyMemberDef members[] = {
    slot_member<Object>("current_player", 0),
    slot_member<Object>("pot", 1),
    slot_member<Object>("minimum_bet", 2),
    slot_member<Object>("expected_bet", 3),
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"table_cards", slotted_getter<Object, read_table_cards>, nullptr, nullptr, nullptr},
    {"player_states", slotted_getter<Object, read_player_states>, nullptr, nullptr, nullptr},
    {"game_history", slotted_getter<Object, read_game_history>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* order[] = {"table_cards", "current_player", "player_states", "game_history",
                                 "pot",         "minimum_bet",    "expected_bet"};

PyTypeObject* make_type() {
  return create_slotted_type("builtins.PyPokerEnvironment", sizeof(Object), dealloc_slotted<Object>,
                             members, properties, order);
}

}  // namespace

PyTypeObject* environment_type() { return cached_type<make_type>(); }

namespace {

// Whether `text` is the str of `id`. Identifiers are short and nearly always ASCII, which a str
// keeps as its own bytes.
bool is_text_of(PyObject* text, std::string_view id) {
  std::string_view bytes;
  if (PyUnicode_IS_COMPACT_ASCII(text)) [[likely]] {
    bytes = {static_cast<const char*>(PyUnicode_DATA(text)),
             static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
  } else {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
      PyErr_Clear();
      return false;
    }
    bytes = {data, static_cast<std::size_t>(size)};
  }
  if (bytes.size() != id.size()) {
    return false;
  }
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (bytes[i] != id[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

OwnedRef player_text(std::string_view player_id) {
  // Direct-mapped: a text that collides with another simply replaces it. FNV-1a, since
  // identifiers are short.
  static std::array<PyObject*, 256> kept{};
  std::uint32_t hash = 2166136261U;
  for (const char c : player_id) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  }
  PyObject*& entry = kept[hash % kept.size()];
  if (entry == nullptr || !is_text_of(entry, player_id)) {
    OwnedRef text = from_text(player_id);
    Py_XSETREF(entry, text.release());
  }
  return OwnedRef(Py_NewRef(entry));
}

OwnedRef new_environment(const game::BettingRound& round) {
  const game::TableView view = round.view();
  const std::span<const std::uint8_t> other_seats = view.other_seats();
  return new_slotted<Object>(
      environment_type(), other_seats.size() * sizeof(Other),
      [&] {
        Record record{view.game_history->share(), {}, 0, 0};
        std::copy(view.table_cards.begin(), view.table_cards.end(), record.table_cards.begin());
        record.table_card_count = static_cast<std::uint8_t>(view.table_cards.size());
        record.other_count = static_cast<std::uint8_t>(other_seats.size());
        return record;
      },
      [&](Object& object) {
        Other* stored = others(object);
        for (const std::uint8_t seat : other_seats) {
          const game::player::DealtPlayer& player = view.seats[seat];
          new (stored++) Other{player.remaining_balance, player.committed_balance, seat};
        }
        const game::player::DealtPlayer& current = view.current_player();
        object.slots[0] = new_dealt_player(current, player_text(current.player_id)).release();
        object.slots[1] = from_amount(view.pot).release();
        object.slots[2] = from_amount(view.minimum_bet).release();
        object.slots[3] = from_amount(view.expected_bet).release();
      });
}

}  // namespace tavrel::tavrel_ext
