#pragma once

// The compact byte form of a state: what it was made from and every action, replayed on reading.
// Replaying makes the engine rebuild everything else, the generator's position included, so the
// form does not depend on how the engine stores a game. A fingerprint of the dealt cards and the
// pot is checked after the replay, so bytes written by an engine that deals differently are
// refused rather than read as a different game, and a checksum refuses truncated or changed
// bytes.
//
// Version 1, integers little-endian:
//   "TVRL", u8 version, u8 seats
//   per seat: u32 identifier length, identifier (UTF-8), u64 stack
//   u64 minimum bet, u64 seed
//   2 x seats + 5 fixed cards, one byte each: Card::rank_index(), or 0xFF where the deck deals
//   u32 action count; per action: u8 kind (0 raise, 1 call, 2 fold), then u64 amount for a raise
//   fingerprint: u8 table cards dealt, then the hole cards seat by seat and the table cards, one
//   byte each; u64 pot
//   u64 FNV-1a checksum of every byte before it

#include <cstdint>
#include <string>
#include <string_view>

#include "rl/checked.hpp"
#include "rl/state.hpp"

namespace tavrel::rl {

inline constexpr std::uint8_t serial_version = 1;

[[nodiscard]] std::string to_bytes(const State& state);
[[nodiscard]] Checked<State> from_bytes(std::string_view bytes);

}  // namespace tavrel::rl
