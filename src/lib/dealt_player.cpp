// PyPokerDealtPlayer: a player dealt into a game, with both hole cards. Made only by the game, for
// the finished game's players and for the player to act in an observation.

#include <array>
#include <string_view>

#include "lib/classes.hpp"
#include "lib/convert.hpp"
#include "lib/object_model.hpp"
#include "rules/card.hpp"

namespace tavrel::lib {

namespace {

struct Record {
  std::array<rules::card::Card, 2> hand;  // In the order the engine holds the cards.
};

// Slots: player_id, remaining_balance, committed_balance.
using Object = Slotted<Record, 3>;

OwnedRef read_hand(const Object& object) {
  const auto& hand = object.record().hand;
  OwnedRef first = card_text(hand[0]);
  OwnedRef second = card_text(hand[1]);
  OwnedRef list = require_new(PyList_New(2));
  PyList_SET_ITEM(list.get(), 0, first.release());
  PyList_SET_ITEM(list.get(), 1, second.release());
  return list;
}

PyMemberDef members[] = {
    slot_member<Object>("player_id", 0),
    slot_member<Object>("remaining_balance", 1),
    slot_member<Object>("committed_balance", 2),
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"hand", slotted_getter<Object, read_hand>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* order[] = {"player_id", "remaining_balance", "committed_balance", "hand"};

PyTypeObject* make_type() {
  return create_slotted_type("builtins.PyPokerDealtPlayer", sizeof(Object),
                             dealloc_slotted<Object>, members, properties, order);
}

// Every card's text, made once per process and then shared: a str never changes.
OwnedRef make_card_text(rules::card::Card card) {
  const std::string_view suit = rules::card::short_text(card.suit);
  const std::string_view value = rules::card::short_text(card.value);
  ensure(suit.size() == 1 && value.size() == 1, "A card's text is two characters");
  OwnedRef text = require_new(PyUnicode_New(2, 127));
  auto* chars = PyUnicode_1BYTE_DATA(text.get());
  chars[0] = static_cast<Py_UCS1>(suit[0]);
  chars[1] = static_cast<Py_UCS1>(value[0]);
  return text;
}

}  // namespace

OwnedRef card_text(rules::card::Card card) {
  static std::array<PyObject*, rules::card::card_count> texts{};
  PyObject*& text = texts[card.rank_index()];
  if (text == nullptr) [[unlikely]] {
    text = make_card_text(card).release();
  }
  return OwnedRef(Py_NewRef(text));
}

PyTypeObject* dealt_player_type() { return cached_type<make_type>(); }

OwnedRef new_dealt_player(const game::player::DealtPlayer& player, OwnedRef player_id) {
  // pot_share is the engine's bookkeeping for the showdown and stays behind.
  return new_slotted<Object>(
      dealt_player_type(), 0, [&] { return Record{player.hand}; },
      [&](Object& object) {
        object.slots[0] = player_id.release();
        object.slots[1] = from_amount(player.remaining_balance).release();
        object.slots[2] = from_amount(player.committed_balance).release();
      });
}

OwnedRef new_dealt_player(const game::player::DealtPlayer& player) {
  return new_dealt_player(player, from_text(player.player_id));
}

}  // namespace tavrel::lib
