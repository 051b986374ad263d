// PyPokerDealtPlayer: a player dealt into a game, with both hole cards. Made only by the game, for
// the finished game's players and for the player to act in an observation. Every read makes a new
// object from the record, card texts included.

#include <array>
#include <cstddef>
#include <span>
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

struct Record {
  std::string player_id;
  Amount remaining_balance;
  Amount committed_balance;
  std::array<rules::card::Card, 2> hand;  // In the order the engine holds the cards.
};

// One is made on every step, for the player to act; its memory is kept for the next.
using Object = Trailed<Record>;

OwnedRef read_player_id(const Object& object) { return from_text(object.record().player_id); }
OwnedRef read_remaining_balance(const Object& object) {
  return from_amount(object.record().remaining_balance);
}
OwnedRef read_committed_balance(const Object& object) {
  return from_amount(object.record().committed_balance);
}
OwnedRef read_hand(const Object& object) { return card_list(object.record().hand); }

PyGetSetDef properties[] = {
    {"player_id", trailed_getter<Object, read_player_id>, nullptr, nullptr, nullptr},
    {"remaining_balance", trailed_getter<Object, read_remaining_balance>, nullptr, nullptr,
     nullptr},
    {"committed_balance", trailed_getter<Object, read_committed_balance>, nullptr, nullptr,
     nullptr},
    {"hand", trailed_getter<Object, read_hand>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_type() {
  return create_class({.name = "builtins.PyPokerDealtPlayer",
                       .basicsize = sizeof(Object),
                       .dealloc = dealloc_trailed<Object>,
                       .properties = properties,
                       .lookup = property_lookup<properties>});
}

// A card's two-character text, a new str each time.
PyObject* new_card_text(rules::card::Card card) {
  const std::string_view suit = rules::card::short_text(card.suit);
  const std::string_view value = rules::card::short_text(card.value);
  ensure(suit.size() == 1 && value.size() == 1, "A card's text is two characters");
  PyObject* text = require(PyUnicode_New(2, 127));
  auto* chars = PyUnicode_1BYTE_DATA(text);
  chars[0] = static_cast<Py_UCS1>(suit[0]);
  chars[1] = static_cast<Py_UCS1>(value[0]);
  return text;
}

// New texts for the cards, all made before any is handed on.
class CardTexts {
 public:
  explicit CardTexts(std::span<const rules::card::Card> cards) {
    for (std::size_t i = 0; i < cards.size(); ++i) {
      texts_[i] = OwnedRef(new_card_text(cards[i]));
    }
  }
  [[nodiscard]] PyObject* release(std::size_t index) noexcept { return texts_[index].release(); }

 private:
  std::array<OwnedRef, 5> texts_;
};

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
    CardTexts texts(cards);
    OwnedRef list = require_new(PyList_New(static_cast<Py_ssize_t>(cards.size())));
    for (std::size_t i = 0; i < cards.size(); ++i) {
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), texts.release(i));
    }
    return list;
  }

  // A caller may have stored anything in the list before letting go of it; what it held is
  // released only once the list is whole again, since releasing it may run Python code.
  static void refill(PyObject* list, std::span<const rules::card::Card> cards) {
    CardTexts texts(cards);
    std::array<PyObject*, 5> old{};
    for (std::size_t i = 0; i < cards.size(); ++i) {
      const auto index = static_cast<Py_ssize_t>(i);
      old[i] = PyList_GET_ITEM(list, index);
      PyList_SET_ITEM(list, index, texts.release(i));
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
      Py_DECREF(old[i]);
    }
  }

  std::array<std::array<PyObject*, per_length>, 6> lists_{};  // By length: hands 2, tables 0-5.
};

}  // namespace

OwnedRef card_list(std::span<const rules::card::Card> cards) {
  static CardListPool pool;
  return pool.take(cards);
}

PyTypeObject* dealt_player_type() { return cached_type<make_type>(); }

OwnedRef new_dealt_player(std::string_view player_id, const game::player::DealtPlayer& player) {
  // pot_share is the engine's bookkeeping for the showdown and stays behind.
  return new_trailed<Object>(
      dealt_player_type(), 0,
      [&] {
        return Record{std::string(player_id), player.remaining_balance, player.committed_balance,
                      player.hand};
      },
      [](Object& /*object*/) {});
}

OwnedRef new_dealt_player(const game::player::DealtPlayer& player) {
  return new_dealt_player(player.player_id, player);
}

}  // namespace tavrel::tavrel_ext
