// Byte-level text helpers used everywhere: ASCII case folding and reading
// decimal numbers the way the C library's atoi/atol do, without overflow.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zu {

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// 0x00-0x1f and 0x7f.
constexpr bool IsAsciiControl(char c) {
  const auto uc = static_cast<unsigned char>(c);
  return uc < 0x20 || uc == 0x7f;
}
// The blanks isspace() knows in the C locale.
constexpr bool IsAsciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies with ASCII letters raised (or lowered); every other byte unchanged.
std::string UpperAsciiCopy(std::string_view text);
std::string LowerAsciiCopy(std::string_view text);
void UpperAsciiInPlace(std::string& text);

// A run of digits at the start of text, as a value that saturates at
// INT64_MAX; *pcchUsed receives the number of digits read (0 when text does
// not begin with one).
int64_t ReadDigitRun(std::string_view text, size_t* pcchUsed);

// atoi/atol's reading: leading blanks, an optional sign, the digits that
// follow (0 when there are none); the rest is ignored. Saturates at the
// int64 range instead of overflowing.
int64_t AtolValue(std::string_view text);

// A whole decimal number: optional leading blanks, an optional sign, one or
// more digits and nothing after them. nullopt for anything else, and for a
// value outside the int64 range.
std::optional<int64_t> ParseWholeDecimal(std::string_view text);

// The pieces one after the other, in one allocation.
std::string StrCat(std::initializer_list<std::string_view> pieces);

// Control characters (0x00-0x1f and 0x7f) written visibly: \n, \t, \r, and
// \ooo (three octal digits, \033 for ESC) for the others; every other byte as
// it is. For names shown in questions and messages.
std::string EscapeControls(std::string_view text);

}  // namespace zu
