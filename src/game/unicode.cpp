#include "game/unicode.hpp"

#include <algorithm>

namespace tavrel::game::unicode {

UpperCase to_upper(char32_t code_point) {
  if (code_point < 0x80) {
    const bool lower = code_point >= U'a' && code_point <= U'z';
    return {{lower ? code_point - (U'a' - U'A') : code_point}, 1};
  }
  const auto& runs = tables::upper_runs;
  const auto run =
      std::upper_bound(runs.begin(), runs.end(), code_point,
                       [](char32_t c, const tables::UpperRun& r) { return c < r.first; });
  if (run != runs.begin()) {
    const tables::UpperRun& r = *(run - 1);
    if (code_point <= r.last && (code_point - r.first) % r.stride == 0) {
      return {{static_cast<char32_t>(static_cast<std::int32_t>(code_point) + r.delta)}, 1};
    }
  }
  const auto& expansions = tables::upper_expansions;
  const auto expansion = std::lower_bound(
      expansions.begin(), expansions.end(), code_point,
      [](const tables::UpperExpansion& e, char32_t c) { return e.code_point < c; });
  if (expansion != expansions.end() && expansion->code_point == code_point) {
    return {expansion->upper, expansion->size};
  }
  return {{code_point}, 1};
}

bool is_white_space(char32_t code_point) {
  if (code_point < 0x80) {
    return code_point == U' ' || (code_point >= U'\t' && code_point <= U'\r');
  }
  const auto& ranges = tables::white_space;
  return std::any_of(ranges.begin(), ranges.end(), [code_point](const tables::CodePointRange& r) {
    return code_point >= r.first && code_point <= r.last;
  });
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  const auto byte_at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte_at(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte, an overlong two-byte lead, or beyond U+10FFFF
  }
  if (text.size() - pos < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char continuation = byte_at(pos + i);
    if ((continuation & 0xC0u) != 0x80u) {
      return std::nullopt;
    }
    value = (value << 6) | (continuation & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  pos += length;
  return value;
}

bool is_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!decode_utf8(text, pos)) {
      return false;
    }
  }
  return true;
}

}  // namespace tavrel::game::unicode
