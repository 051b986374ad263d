#pragma once

#include <optional>
#include <string_view>

#include "rules/card.hpp"

namespace tavrel::rl {

// The engine's two-character card text ("SA", "DX", "H2"), in either case; nothing else.
[[nodiscard]] std::optional<rules::card::Card> parse_card(std::string_view text);

}  // namespace tavrel::rl
