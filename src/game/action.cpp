#include "game/action.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "game/unicode.hpp"

namespace tavrel::game::action {
namespace {

// Reads the upper-cased text one code point at a time and keeps only what the verdict depends on,
// so no upper-cased copy of the text is ever built: the first word while it can still be a keyword,
// and the second word as the amount it spells.
class WordScanner {
 public:
  // False once the second word has ended: nothing after it can change the verdict.
  bool feed(char32_t code_point, bool white_space) {
    if (white_space) {
      if (in_word_) {
        in_word_ = false;
        ++words_ended_;
      }
      return words_ended_ < 2;
    }
    in_word_ = true;
    if (words_ended_ == 0) {
      keyword_feed(code_point);
    } else {
      amount_feed(code_point);
    }
    return true;
  }

  [[nodiscard]] std::optional<Action> verdict() const {
    const std::size_t words = words_ended_ + (in_word_ ? 1 : 0);
    if (words == 1) {
      if (keyword_is("CALL")) {
        return Action(Call{});
      }
      if (keyword_is("FOLD")) {
        return Action(Fold{});
      }
    } else if (words >= 2 && keyword_is("RAISE") && amount_valid_ && amount_digits_ > 0) {
      return Action(Raise{amount_});
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t keyword_capacity = 5;  // "RAISE"

  void keyword_feed(char32_t code_point) {
    if (keyword_length_ < keyword_capacity && code_point < 0x80) {
      keyword_[keyword_length_] = static_cast<char>(code_point);
    } else {
      keyword_possible_ = false;
    }
    ++keyword_length_;
  }

  [[nodiscard]] bool keyword_is(std::string_view keyword) const {
    return keyword_possible_ && std::string_view(keyword_, keyword_length_) == keyword;
  }

  void amount_feed(char32_t code_point) {
    const bool leading = amount_length_++ == 0;
    if (leading && code_point == U'+') {
      return;
    }
    if (code_point < U'0' || code_point > U'9') {
      amount_valid_ = false;
      return;
    }
    const Amount digit = code_point - U'0';
    if (amount_ > (std::numeric_limits<Amount>::max() - digit) / 10) {
      amount_valid_ = false;
      return;
    }
    amount_ = amount_ * 10 + digit;
    ++amount_digits_;
  }

  bool in_word_ = false;
  std::size_t words_ended_ = 0;

  char keyword_[keyword_capacity] = {};
  std::size_t keyword_length_ = 0;
  bool keyword_possible_ = true;

  Amount amount_ = 0;
  std::size_t amount_length_ = 0;
  std::size_t amount_digits_ = 0;
  bool amount_valid_ = true;
};

constexpr bool is_ascii_white_space(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

constexpr char32_t ascii_upper(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? char32_t{byte} - (U'a' - U'A') : char32_t{byte};
}

bool is_ascii(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) {
    seen |= static_cast<unsigned char>(c);  // no early exit, so the loop vectorises
  }
  return seen < 0x80;
}

// ASCII letters only: no other byte becomes a keyword letter when its 0x20 bit is set.
bool is_keyword_ignoring_case(std::string_view word, std::string_view lower_keyword) {
  if (word.size() != lower_keyword.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((static_cast<unsigned char>(word[i]) | 0x20u) !=
        static_cast<unsigned char>(lower_keyword[i])) {
      return false;
    }
  }
  return true;
}

std::optional<Amount> ascii_amount(std::string_view word) {
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
  }
  if (word.empty()) {
    return std::nullopt;
  }
  Amount amount = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const Amount digit = static_cast<unsigned char>(c - '0');
    if (amount > (std::numeric_limits<Amount>::max() - digit) / 10) {
      return std::nullopt;
    }
    amount = amount * 10 + digit;
  }
  return amount;
}

// For ASCII text upper-casing maps only a-z and White_Space is only the six ASCII blanks, so the
// words can be cut straight out of the text.
std::optional<Action> parse_ascii(std::string_view text) {
  std::size_t pos = 0;
  const auto next_word = [&text, &pos] {
    while (pos < text.size() && is_ascii_white_space(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    }
    const std::size_t start = pos;
    while (pos < text.size() && !is_ascii_white_space(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    }
    return text.substr(start, pos - start);
  };
  const std::string_view first = next_word();
  const std::string_view second = next_word();
  if (second.empty()) {
    if (is_keyword_ignoring_case(first, "call")) {
      return Action(Call{});
    }
    if (is_keyword_ignoring_case(first, "fold")) {
      return Action(Fold{});
    }
    return std::nullopt;
  }
  if (!is_keyword_ignoring_case(first, "raise")) {
    return std::nullopt;
  }
  const std::optional<Amount> amount = ascii_amount(second);
  if (!amount) {
    return std::nullopt;
  }
  return Action(Raise{*amount});
}

// Non-ASCII text may still upper-case to ASCII letters (U+0131, U+017F, U+FB00...) or separate
// words, so every code point is mapped first and each code point of its upper-case form goes
// through the same split.
std::optional<Action> parse_unicode(std::string_view text) {
  WordScanner scanner;
  std::size_t pos = 0;
  bool scanning = true;
  while (scanning && pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      scanning = scanner.feed(ascii_upper(byte), is_ascii_white_space(byte));
      ++pos;
      continue;
    }
    const std::optional<char32_t> code_point = unicode::decode_utf8(text, pos);
    if (!code_point) {
      return std::nullopt;
    }
    const unicode::UpperCase upper = unicode::to_upper(*code_point);
    for (std::size_t i = 0; scanning && i < upper.size; ++i) {
      const char32_t mapped = upper.code_points[i];
      scanning = scanner.feed(mapped, unicode::is_white_space(mapped));
    }
  }
  // Words past the second are never read, but malformed UTF-8 anywhere still fails the parse.
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else if (!unicode::decode_utf8(text, pos)) {
      return std::nullopt;
    }
  }
  return scanner.verdict();
}

}  // namespace

std::string Action::to_string() const {
  if (const auto* raise = std::get_if<Raise>(&variant_)) {
    return "RAISE " + std::to_string(raise->amount);
  }
  return std::holds_alternative<Call>(variant_) ? "CALL" : "FOLD";
}

std::optional<Action> Action::try_from(std::string_view text) {
  // The forms to_string writes are what nearly every caller sends; they need no scan for blanks or
  // case. Anything else ("call", "RAISE  5", "RAISE 5 " ...) takes the general path.
  if (text == "CALL") {
    return Action(Call{});
  }
  if (text == "FOLD") {
    return Action(Fold{});
  }
  if (text.starts_with("RAISE ")) {
    if (const std::optional<Amount> amount = ascii_amount(text.substr(6))) {
      return Action(Raise{*amount});
    }
  }
  return is_ascii(text) ? parse_ascii(text) : parse_unicode(text);
}

}  // namespace tavrel::game::action
