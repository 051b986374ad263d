// The facts of the game that Python code needs to read tensors and name cards: the tensor's size
// and layout, the card order and the seat limits. The adapters in python/tavrel_rl take them from
// here, so a change in src/rl reaches them without a copy to keep in step.

#include <cstddef>
#include <cstdint>
#include <span>

#include "binding/arguments.hpp"
#include "binding/boundary.hpp"
#include "binding/convert.hpp"
#include "rl/observation.hpp"
#include "rl/setup.hpp"
#include "rules/card.hpp"
#include "tavrel_rl/classes.hpp"
#include "tavrel_rl/convert.hpp"

namespace tavrel::tavrel_rl_ext {

namespace {

using binding::OwnedRef;

std::size_t to_seats(PyObject* players) {
  const std::uint64_t seats = convert_argument("players", [&] { return binding::to_u64(players); });
  if (seats < rl::least_seats || seats > rl::most_seats) {
    binding::raise_format(PyExc_ValueError, "a game takes %zu to %zu seats, got %llu",
                          rl::least_seats, rl::most_seats, static_cast<unsigned long long>(seats));
  }
  return static_cast<std::size_t>(seats);
}

PyObject* observation_size(PyObject* /*module*/, PyObject* players) noexcept {
  return binding::enter(
      [&] { return binding::from_size(rl::observation_size(to_seats(players))).release(); });
}

PyObject* observation_layout(PyObject* /*module*/, PyObject* players) noexcept {
  return binding::enter([&] {
    OwnedRef layout = binding::require_new(PyDict_New());
    for (const rl::ObservationSlice& slice : rl::observation_layout(to_seats(players))) {
      const OwnedRef start = binding::from_size(slice.offset);
      const OwnedRef stop = binding::from_size(slice.offset + slice.size);
      const OwnedRef range = binding::require_new(PySlice_New(start.get(), stop.get(), nullptr));
      const OwnedRef name = binding::from_text(slice.name);
      binding::require_status(PyDict_SetItem(layout.get(), name.get(), range.get()));
    }
    return layout.release();
  });
}

// The card texts by card index, the order of the tensor's one-hot card slices.
OwnedRef card_texts() {
  constexpr auto count = static_cast<unsigned>(rules::card::card_count);
  OwnedRef cards = binding::require_new(PyTuple_New(count));
  for (unsigned index = 0; index < count; ++index) {
    OwnedRef text =
        binding::from_text(rules::card::short_text(rules::card::Card::from_rank_index(index)));
    PyTuple_SET_ITEM(cards.get(), static_cast<Py_ssize_t>(index), text.release());
  }
  return cards;
}

OwnedRef least_seats() { return binding::from_size(rl::least_seats); }

OwnedRef most_seats() { return binding::from_size(rl::most_seats); }

constexpr Constant constants[] = {
    {"CARDS", card_texts},
    {"MIN_PLAYERS", least_seats},
    {"MAX_PLAYERS", most_seats},
};

PyMethodDef functions[] = {
    {"observation_size", observation_size, METH_O,
     "observation_size(players, /)\n--\n\nThe length of State.observation_tensor for a game of "
     "`players` seats."},
    {"observation_layout", observation_layout, METH_O,
     "observation_layout(players, /)\n--\n\nThe slices of State.observation_tensor for a game of "
     "`players` seats, by name in tensor order: hole_cards, board, betting_round, seat, to_act, "
     "in_hand, stacks, committed (one value per seat, the observer first), pot, expected_bet, "
     "minimum_bet and owed."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* facts_functions() { return functions; }

std::span<const Constant> facts_constants() { return constants; }

}  // namespace tavrel::tavrel_rl_ext
