#pragma once

// Determinisation for search under hidden information: a game that looks exactly the same to one
// observer, with every card that observer has not seen dealt afresh.

#include <cstddef>
#include <cstdint>

#include "rl/state.hpp"

namespace tavrel::rl {

// A state with the same seats, stacks and actions in which the observer's own hole cards, the table
// cards dealt so far and the hands shown at a showdown stay, and every other card (the other
// players' hole cards, the table cards still to come) is drawn uniformly from the cards the
// observer has not seen, by a generator seeded with `seed`. Every card of the result is fixed, so
// its future is decided by `seed` alone, and its setup carries `seed` rather than the original one,
// which would tell the real cards.
[[nodiscard]] State resample_hidden(const State& state, std::size_t observer, std::uint64_t seed);

}  // namespace tavrel::rl
