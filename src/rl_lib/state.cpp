// tavrel_rl.State: one game for learning and search code. It owns an rl::State by value; methods
// that change it work on a copy or check everything first, so a call that fails leaves it as it
// was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/arguments.hpp"
#include "lib/boundary.hpp"
#include "lib/convert.hpp"
#include "lib/object_model.hpp"
#include "rl/state.hpp"
#include "rl_lib/classes.hpp"
#include "rl_lib/convert.hpp"
#include "rl_lib/parameters.hpp"

namespace tavrel::rl_lib {

namespace {

using lib::ExclusiveHold;
using lib::instance_of;
using lib::OwnedRef;
using lib::SharedHold;
using Record = rl::State;

template <class T>
T value_or_raise(rl::Checked<T> checked) {
  if (auto* invalid = std::get_if<rl::Invalid>(&checked)) {
    lib::raise_format(PyExc_ValueError, "%s", invalid->reason.c_str());
  }
  return std::move(std::get<T>(checked));
}

// --- creation ------------------------------------------------------------------------------------

constexpr Parameters<6> constructor_parameters{
    "State()", {"stacks", "minimum_bet", "seed", "player_ids", "hole_cards", "board"}, 3, 3};

std::vector<std::optional<rules::card::Card>> to_hole_cards(Borrowed object, std::size_t seats) {
  const Items entries(object);
  if (entries.size() != seats) {
    lib::raise_format(PyExc_ValueError,
                      "hole_cards has %zu entries for %zu seats: give one per seat, None or two "
                      "cards (either of which may be None)",
                      entries.size(), seats);
  }
  std::vector<std::optional<rules::card::Card>> cards;
  cards.reserve(2 * seats);
  for (std::size_t seat = 0; seat < seats; ++seat) {
    if (entries[seat] == Py_None) {
      cards.insert(cards.end(), 2, std::nullopt);
      continue;
    }
    const Items pair(entries[seat]);
    if (pair.size() != 2) {
      lib::raise_format(PyExc_ValueError, "hole_cards[%zu] names %zu cards, not 2", seat,
                        pair.size());
    }
    cards.push_back(to_optional_card(pair[0]));
    cards.push_back(to_optional_card(pair[1]));
  }
  return cards;
}

std::array<std::optional<rules::card::Card>, rl::board_size> to_board(Borrowed object) {
  const Items entries(object);
  if (entries.size() > rl::board_size) {
    lib::raise_format(PyExc_ValueError, "board names %zu cards; the table has 5", entries.size());
  }
  std::array<std::optional<rules::card::Card>, rl::board_size> board;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    board[i] = to_optional_card(entries[i]);
  }
  return board;
}

rl::Setup to_setup(const Arguments<6>& arguments) {
  rl::Setup setup;
  setup.stacks = lib::convert_argument("stacks", [&] { return to_amounts(arguments[0]); });
  setup.minimum_bet =
      lib::convert_argument("minimum_bet", [&] { return lib::to_amount(arguments[1]); });
  setup.seed = lib::convert_argument("seed", [&] { return lib::to_u64(arguments[2]); });
  const std::size_t seats = setup.stacks.size();
  if (omitted(arguments[3])) {
    for (std::size_t seat = 0; seat < seats; ++seat) {
      setup.player_ids.push_back(std::to_string(seat));
    }
  } else {
    setup.player_ids = lib::convert_argument("player_ids", [&] { return to_texts(arguments[3]); });
  }
  if (!omitted(arguments[4])) {
    setup.hole_cards =
        lib::convert_argument("hole_cards", [&] { return to_hole_cards(arguments[4], seats); });
  }
  if (!omitted(arguments[5])) {
    setup.board = lib::convert_argument("board", [&] { return to_board(arguments[5]); });
  }
  return setup;
}

OwnedRef construct(PyTypeObject* type, const Arguments<6>& arguments) {
  rl::State state = value_or_raise(rl::State::create(to_setup(arguments)));
  return lib::new_instance(type, std::move(state));
}

PyObject* vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                     PyObject* kwnames) noexcept {
  return lib::enter([&] {
    return construct(reinterpret_cast<PyTypeObject*>(type),
                     bind(constructor_parameters, args, nargsf, kwnames))
        .release();
  });
}

PyObject* new_state_object(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return lib::enter(
      [&] { return construct(type, bind(constructor_parameters, args, kwargs)).release(); });
}

// --- reading -------------------------------------------------------------------------------------

// A method without arguments that reads the state under a shared hold.
template <OwnedRef (*read)(const Record&)>
PyObject* reader(PyObject* self, PyObject* /*unused*/) noexcept {
  return lib::enter([&] {
    auto& object = instance_of<Record>(self);
    const SharedHold hold(object.borrows);
    return read(object.record).release();
  });
}

OwnedRef read_num_players(const Record& state) {
  return lib::require_new(PyLong_FromSize_t(state.seat_count()));
}

OwnedRef read_is_terminal(const Record& state) { return lib::from_bool(state.is_terminal()); }

OwnedRef read_current_player(const Record& state) {
  if (const std::optional<std::size_t> seat = state.current_seat()) {
    return lib::require_new(PyLong_FromSize_t(*seat));
  }
  return lib::none();
}

template <class Function>
PyCFunction as_method(Function function) {
  // The interpreter calls through the pointer type that the method's flags name.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef methods[] = {
    {"num_players", as_method(reader<read_num_players>), METH_NOARGS,
     "num_players($self, /)\n--\n\nThe number of seats."},
    {"current_player", as_method(reader<read_current_player>), METH_NOARGS,
     "current_player($self, /)\n--\n\nThe seat to act, or None once the game is over."},
    {"is_terminal", as_method(reader<read_is_terminal>), METH_NOARGS,
     "is_terminal($self, /)\n--\n\nTrue once the game is over."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* state_doc =
    "State(stacks, minimum_bet, seed, *, player_ids=None, hole_cards=None, board=None)\n--\n\n"
    "One game of tavrel's Hold'em, for learning and search code.\n"
    "\n"
    "stacks are the starting chips in seat order (seat 0 posts twice the minimum bet, the last\n"
    "seat once, seat 1 acts first); the seed deals the cards exactly as tavrel.PyPokerGame deals\n"
    "them. player_ids default to '0', '1', ...; hole_cards (one entry per seat: None or two\n"
    "cards) and board (up to five cards) fix cards in advance, None leaving a card to the deck.";

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(state_doc)},
    {Py_tp_new, reinterpret_cast<void*>(new_state_object)},
    {Py_tp_alloc, reinterpret_cast<void*>(lib::allocate)},
    {Py_tp_dealloc, reinterpret_cast<void*>(lib::dealloc<Record>)},
    {Py_tp_free, reinterpret_cast<void*>(PyObject_Free)},
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec spec = {
    .name = "tavrel_rl.State",
    .basicsize = sizeof(lib::Instance<Record>),
    .itemsize = 0,
    .flags = lib::type_flags,
    .slots = slots,
};

PyTypeObject* make_type() {
  PyTypeObject* type = lib::create_type(spec);
  type->tp_vectorcall = vectorcall;
  return type;
}

PyMethodDef functions[] = {
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* state_type() { return lib::cached_type<make_type>(); }

PyMethodDef* state_functions() { return functions; }

}  // namespace tavrel::rl_lib
