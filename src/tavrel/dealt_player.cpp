// PyPokerDealtPlayer: a player dealt into a game, with both hole cards. Made only by the game, for
// the finished game's players and for the player to act in an observation.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "binding/convert.hpp"
#include "binding/object_model.hpp"
#include "rules/card.hpp"
#include "tavrel/classes.hpp"

namespace tavrel::tavrel_ext {

using namespace binding;

namespace {

struct Record {
  std::array<rules::card::Card, 2> hand;  // In the order the engine holds the cards.
};

// Slots: player_id, remaining_balance, committed_balance.
using Object = Slotted<Record, 3>;

OwnedRef read_hand(const Object& object) { return card_list(object.record().hand); }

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

// A card's two-character text.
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

// Every card's text, made with the class and kept for the life of the process: a str never
// changes, so every list of cards shares them.
std::array<PyObject*, rules::card::card_count> card_texts{};

void make_card_texts() {
  for (unsigned index = 0; index < card_texts.size(); ++index) {
    if (card_texts[index] == nullptr) {
      card_texts[index] = make_card_text(rules::card::Card::from_rank_index(index)).release();
    }
  }
}

PyObject* shared_card_text(rules::card::Card card) { return card_texts[card.rank_index()]; }

PyTypeObject* make_type() {
  make_card_texts();
  return create_slotted_type("builtins.PyPokerDealtPlayer", sizeof(Object), dealloc_slotted<Object>,
                             members, properties, order);
}

// Lists of card texts, by length, that the module has handed out and may hand out again: a list
// whose only reference is the pool's is one that every caller has let go of, which nobody can see
// any more, so it is refilled instead of a new list being made (CPython's zip() reuses its result
// tuples the same way). A list that anyone else still holds is never touched. A few per length,
// because a loop often keeps the last list it read while it reads the next.
class CardListPool {
 public:
  [[nodiscard]] OwnedRef take(std::span<const rules::card::Card> cards) {
    auto& pool = lists_[cards.size()];
    for (PyObject*& list : pool) {
      if (list == nullptr) {
        list = fresh(cards).release();
        return OwnedRef(Py_NewRef(list));
      }
      if (Py_REFCNT(list) == 1 && PyList_GET_SIZE(list) == static_cast<Py_ssize_t>(cards.size())) {
        refill(list, cards);
        return OwnedRef(Py_NewRef(list));
      }
    }
    return fresh(cards);
  }

 private:
  static constexpr std::size_t per_length = 4;

  static OwnedRef fresh(std::span<const rules::card::Card> cards) {
    std::array<PyObject*, 5> texts{};
    for (std::size_t i = 0; i < cards.size(); ++i) {
      texts[i] = shared_card_text(cards[i]);
    }
    OwnedRef list = require_new(PyList_New(static_cast<Py_ssize_t>(cards.size())));
    for (std::size_t i = 0; i < cards.size(); ++i) {
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), Py_NewRef(texts[i]));
    }
    return list;
  }

  // A caller may have stored anything in the list before letting go of it; what it held is
  // released only once the list is whole again, since releasing it may run Python code.
  static void refill(PyObject* list, std::span<const rules::card::Card> cards) {
    std::array<PyObject*, 5> texts{};
    for (std::size_t i = 0; i < cards.size(); ++i) {
      texts[i] = shared_card_text(cards[i]);
    }
    std::array<PyObject*, 5> old{};
    for (std::size_t i = 0; i < cards.size(); ++i) {
      const auto index = static_cast<Py_ssize_t>(i);
      old[i] = PyList_GET_ITEM(list, index);
      PyList_SET_ITEM(list, index, Py_NewRef(texts[i]));
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
      Py_DECREF(old[i]);
    }
  }

  std::array<std::array<PyObject*, per_length>, 6> lists_{};  // By length: hands 2, tables 0-5.
};

}  // namespace

OwnedRef card_text(rules::card::Card card) { return OwnedRef(Py_NewRef(shared_card_text(card))); }

OwnedRef card_list(std::span<const rules::card::Card> cards) {
  static CardListPool pool;
  return pool.take(cards);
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

}  // namespace tavrel::tavrel_ext
