// ASCII case folding, decimal numbers read without overflow, and control
// characters made visible.
#include "support/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zutest {
namespace {

// Runs the text helpers over tables of inputs, many of them at the edges: every byte value,
// numbers at and past the 64-bit limit, and control characters. The three number readers differ in
// what they forgive: one takes only leading digits, one also skips blanks and a sign and ignores
// what follows, and one refuses anything but a whole number in range.
TEST(AsciiCaseTest, OnlyAsciiLettersChange) {
  const std::string all = [] {
    std::string s;
    for (int i = 1; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  const std::string upper = zu::UpperAsciiCopy(all);
  const std::string lower = zu::LowerAsciiCopy(all);
  ASSERT_EQ(upper.size(), all.size());
  ASSERT_EQ(lower.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const char c = all[i];
    const bool fLower = c >= 'a' && c <= 'z';
    const bool fUpper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(upper[i], fLower ? static_cast<char>(c - 32) : c) << "byte " << i + 1;
    EXPECT_EQ(lower[i], fUpper ? static_cast<char>(c + 32) : c) << "byte " << i + 1;
  }
  std::string s("mIxEd\xc3\xa9\0z", 9);
  zu::UpperAsciiInPlace(s);
  EXPECT_EQ(s, std::string("MIXED\xc3\xa9\0Z", 9));  // NUL bytes and bytes from 0x80 stay
}

TEST(AsciiClassTest, DigitsAndTheCLocaleBlanks) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    // The expectation uses the int, so bytes from 0x80 up are compared as 128 to 255 even where
    // char is signed.
    EXPECT_EQ(zu::IsAsciiDigit(c), i >= '0' && i <= '9') << i;
    EXPECT_EQ(zu::IsAsciiBlank(c), i == ' ' || i == '\t' || i == '\n' || i == '\v' || i == '\f' || i == '\r') << i;
  }
}

TEST(ReadDigitRunTest, DigitsAtTheStartSaturating) {
  const struct {
    const char* text;
    int64_t value;
    size_t used;
  } cases[] = {
      {"123abc", 123, 3},
      {"0", 0, 1},
      {"007", 7, 3},
      {"", 0, 0},
      {"x12", 0, 0},
      {"-5", 0, 0},
      {" 5", 0, 0},
      {"9223372036854775807", INT64_MAX, 19},
      {"9223372036854775808", INT64_MAX, 19},
      {"99999999999999999999999", INT64_MAX, 23},  // every digit is still used
  };
  for (const auto& c : cases) {
    // A start value that no row expects shows that a count of 0 is really written and not just
    // left over.
    size_t used = 99;
    EXPECT_EQ(zu::ReadDigitRun(c.text, &used), c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
  // The count is optional, and a null pointer must not disturb the value.
  EXPECT_EQ(zu::ReadDigitRun("42", nullptr), 42);
}

// One sign at most is read, directly before the digits, so "+-3" and "- 3" give 0. Too large a
// number stops at INT64_MAX, and its negative at -INT64_MAX, not at INT64_MIN.
TEST(AtolValueTest, ReadsAsAtolDoesWithoutOverflow) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"42", 42},
      {"  -17xyz", -17},
      {"\t\n+8", 8},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"3 4", 3},
      {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", -INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(zu::AtolValue(c.text), c.value) << '"' << c.text << '"';
}

// An empty optional keeps a refusal apart from a real 0. Leading blanks are allowed and trailing
// ones are not: "  7" is 7, but "42 " is refused.
TEST(ParseWholeDecimalTest, TheWholeTextOrNothing) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"42", 42},
      {"-42", -42},
      {"+42", 42},
      {"  7", 7},
      {"0", 0},
      {"-0", 0},
      {"9223372036854775806", INT64_MAX - 1},
      {"-9223372036854775806", -(INT64_MAX - 1)},
      {"9223372036854775807", INT64_MAX},  // the ends of the range are inside it
      {"-9223372036854775807", -INT64_MAX},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"42 ", std::nullopt},
      {"4 2", std::nullopt},
      {"42x", std::nullopt},
      {"0x1f", std::nullopt},
      {"1e3", std::nullopt},
      {"--1", std::nullopt},
      {"9223372036854775808", std::nullopt},  // outside the range: not the saturated value
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zu::ParseWholeDecimal(c.text), c.value) << '"' << c.text << '"';
}

// Newline, tab and carriage return get their letter escapes, and other control characters three
// octal digits: 0x1f is 31, written \037, and 0x7f is 127, written \177. Since a backslash stays
// single, the result cannot always be turned back into the original text.
TEST(EscapeControlsTest, ControlCharactersVisibleEverythingElseAsItIs) {
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a\nb", "a\\nb"},
      {"tab\there", "tab\\there"},
      {"cr\r", "cr\\r"},
      {"\033[2J", "\\033[2J"},
      {std::string("nul\0x", 5), "nul\\000x"},
      {"\x7f", "\\177"},
      {"\x1f\x01", "\\037\\001"},
      {"back\\slash", "back\\slash"},              // a backslash itself is not escaped
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // bytes from 0x80 up stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(zu::EscapeControls(c.text), c.expected) << c.expected;
}

}  // namespace
}  // namespace zutest
