#pragma once

// The two pieces of Unicode character data the action parser needs, and a strict UTF-8 decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrel::game::unicode {

// The longest full upper-case form of one code point is three code points (U+0390, U+FB03, ...).
struct UpperCase {
  std::array<char32_t, 3> code_points;
  std::size_t size;
};

// Full upper-case mapping: unconditional SpecialCasing entries over the simple UnicodeData mapping.
[[nodiscard]] UpperCase to_upper(char32_t code_point);

// The White_Space property.
[[nodiscard]] bool is_white_space(char32_t code_point);

// Decodes the code point starting at text[pos] and advances pos past it. Overlong forms, encoded
// surrogates, values above U+10FFFF and truncated or stray bytes give nullopt.
[[nodiscard]] std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// The whole text decodes by decode_utf8, as the interpreter's strict UTF-8 decoder would accept it.
[[nodiscard]] bool is_utf8(std::string_view text);

namespace tables {

// Code points first, first + stride, ..., last each map to code point + delta.
struct UpperRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};

struct UpperExpansion {
  char32_t code_point;
  std::uint8_t size;
  std::array<char32_t, 3> upper;
};

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Sorted by code point, disjoint; written by scripts/generate_unicode_tables.py.
extern const std::span<const UpperRun> upper_runs;
extern const std::span<const UpperExpansion> upper_expansions;
extern const std::span<const CodePointRange> white_space;

}  // namespace tables

}  // namespace tavrel::game::unicode
