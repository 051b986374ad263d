// PyPokerDealtPlayer: a player dealt into a game, with both hole cards. Made only by the game, for
// the finished game's players and for the player to act in an observation.

#include <string_view>

#include "lib/classes.hpp"
#include "lib/convert.hpp"
#include "lib/object_model.hpp"
#include "rules/card.hpp"

namespace tavrel::lib {

namespace {

using Record = DealtPlayerRecord;

OwnedRef read_player_id(const Record& record) { return from_text(record.player_id); }
OwnedRef read_remaining_balance(const Record& record) {
  return from_amount(record.remaining_balance);
}
OwnedRef read_committed_balance(const Record& record) {
  return from_amount(record.committed_balance);
}
OwnedRef read_hand(const Record& record) {
  OwnedRef first = card_text(record.hand[0]);
  OwnedRef second = card_text(record.hand[1]);
  OwnedRef list = require_new(PyList_New(2));
  PyList_SET_ITEM(list.get(), 0, first.release());
  PyList_SET_ITEM(list.get(), 1, second.release());
  return list;
}

PyGetSetDef properties[] = {
    {"player_id", getter<Record, read_player_id>, nullptr, nullptr, nullptr},
    {"remaining_balance", getter<Record, read_remaining_balance>, nullptr, nullptr, nullptr},
    {"committed_balance", getter<Record, read_committed_balance>, nullptr, nullptr, nullptr},
    {"hand", getter<Record, read_hand>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_type() {
  return create_record_type<Record>("builtins.PyPokerDealtPlayer", properties);
}

}  // namespace

OwnedRef card_text(rules::card::Card card) {
  const std::string_view suit = rules::card::short_text(card.suit);
  const std::string_view value = rules::card::short_text(card.value);
  ensure(suit.size() == 1 && value.size() == 1, "A card's text is two characters");
  OwnedRef text = require_new(PyUnicode_New(2, 127));
  auto* chars = PyUnicode_1BYTE_DATA(text.get());
  chars[0] = static_cast<Py_UCS1>(suit[0]);
  chars[1] = static_cast<Py_UCS1>(value[0]);
  return text;
}

DealtPlayerRecord dealt_player_record(const game::player::DealtPlayer& player) {
  // pot_share is the engine's bookkeeping for the showdown and stays behind.
  return {
      .player_id = player.player_id,
      .remaining_balance = player.remaining_balance,
      .committed_balance = player.committed_balance,
      .hand = player.hand,
  };
}

PyTypeObject* dealt_player_type() { return cached_type<make_type>(); }

OwnedRef new_dealt_player(const game::player::DealtPlayer& player) {
  return emplace_instance<Record>(dealt_player_type(), [&] { return dealt_player_record(player); });
}

}  // namespace tavrel::lib
