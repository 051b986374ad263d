// Any bytes into the State byte-form reader. Mutated bytes almost never carry a matching checksum,
// so the first input byte chooses: odd, the rest is read as it is; even, the rest gets its last
// eight bytes replaced by the checksum of what precedes them, and the reader's work past the
// checksum is fuzzed.
//
// A form the reader accepts must be one it could have written: writing the state back gives the
// same bytes, every identifier is valid UTF-8 (the state has to be able to show it), every step
// names a seat of the game, and a game that is not over has a seat to act.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "check.hpp"
#include "game/unicode.hpp"
#include "rl/serialise.hpp"
#include "rl/state.hpp"

namespace {

constexpr std::size_t checksum_size = 8;

// The form's checksum, FNV-1a over 64 bits, from its definition, not from the code under test.
// test.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

void reseal(std::string& bytes) {
  if (bytes.size() < checksum_size) {
    return;
  }
  const std::size_t body = bytes.size() - checksum_size;
  std::uint64_t sum = fnv1a(std::string_view(bytes).substr(0, body));
  for (std::size_t i = 0; i < checksum_size; ++i) {
    bytes[body + i] = static_cast<char>(sum & 0xFFU);
    sum >>= 8U;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1U) == 0) {
    reseal(bytes);
  }
  tavrel::rl::Checked<tavrel::rl::State> read = tavrel::rl::from_bytes(bytes);
  const auto* state = std::get_if<tavrel::rl::State>(&read);
  if (state == nullptr) {
    CHECK(!std::get<tavrel::rl::Invalid>(read).reason.empty());
    return 0;
  }
  CHECK(tavrel::rl::to_bytes(*state) == bytes);
  for (const std::string& id : state->setup().player_ids) {
    CHECK(tavrel::game::unicode::is_utf8(id));
  }
  for (const tavrel::rl::Step& step : state->steps()) {
    CHECK(step.seat < state->seat_count());
  }
  CHECK(state->is_terminal() != state->current_seat().has_value());
  return 0;
}
