/*
 * Folds ASCII case, reads decimal numbers, joins strings and makes control bytes visible, keeping
 * no state between calls. Both signed readers skip blanks and a sign with one helper, then rely on
 * ReadMagnitude, which gathers an unsigned value and flags overflow. They differ on bad input:
 * AtolValue goes through ReadDigitRun, which clamps, while ParseWholeDecimal returns nullopt.
 */
#include "support/ascii.h"

#include <cstdint>

namespace zu {

std::string UpperAsciiCopy(std::string_view text) {
  std::string out(text);
  UpperAsciiInPlace(out);
  return out;
}

std::string LowerAsciiCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

void UpperAsciiInPlace(std::string& text) {
  for (char& c : text) c = UpperAscii(c);
}

namespace {

// The digits at the start of text as a magnitude up to 2^63 (one more than
// INT64_MAX, for INT64_MIN); *pfOver when they are more than that.
uint64_t ReadMagnitude(std::string_view text, size_t* pcchUsed, bool* pfOver) {
  constexpr uint64_t LIMIT = static_cast<uint64_t>(INT64_MAX) + 1;
  uint64_t value = 0;
  bool fOver = false;
  size_t i = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying, so value * 10 + digit never exceeds LIMIT. With value
    // 922337203685477580, a digit 8 passes and gives exactly 2^63, while a 9 lowers the quotient
    // to ...579 and sets fOver.
    if (fOver || value > (LIMIT - digit) / 10) {
      fOver = true;
      // Keeps walking after overflow so that the count covers the whole digit run;
      // ParseWholeDecimal needs it to find where the number ends.
      continue;
    }
    value = value * 10 + digit;
  }
  if (pcchUsed != nullptr) *pcchUsed = i;
  if (pfOver != nullptr) *pfOver = fOver;
  return value;
}

}  // namespace

int64_t ReadDigitRun(std::string_view text, size_t* pcchUsed) {
  bool fOver = false;
  const uint64_t value = ReadMagnitude(text, pcchUsed, &fOver);
  return fOver || value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

namespace {

// Blanks and a sign; returns the index of what follows them.
size_t SkipBlanksAndSign(std::string_view text, bool* pfNegative) {
  size_t i = 0;
  while (i < text.size() && IsAsciiBlank(text[i])) ++i;
  *pfNegative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) *pfNegative = text[i++] == '-';
  return i;
}

}  // namespace

int64_t AtolValue(std::string_view text) {
  bool fNegative = false;
  const size_t i = SkipBlanksAndSign(text, &fNegative);
  const int64_t value = ReadDigitRun(text.substr(i), nullptr);
  return fNegative ? -value : value;
}

std::optional<int64_t> ParseWholeDecimal(std::string_view text) {
  bool fNegative = false;
  const size_t i = SkipBlanksAndSign(text, &fNegative);
  size_t cchDigits = 0;
  bool fOver = false;
  const uint64_t magnitude = ReadMagnitude(text.substr(i), &cchDigits, &fOver);
  // The count, not the value, tells "0" from no digits at all; the sum check refuses trailing
  // text, such as the "x" in "12x".
  if (cchDigits == 0 || i + cchDigits != text.size() || fOver) return std::nullopt;
  if (fNegative) {
    // 2^63 has no positive int64_t counterpart to negate, so it is answered before the cast below.
    if (magnitude == static_cast<uint64_t>(INT64_MAX) + 1) return INT64_MIN;
    return -static_cast<int64_t>(magnitude);
  }
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::string StrCat(std::initializer_list<std::string_view> pieces) {
  size_t cb = 0;
  for (const std::string_view piece : pieces) cb += piece.size();
  std::string out;
  out.reserve(cb);
  for (const std::string_view piece : pieces) out.append(piece.data(), piece.size());
  return out;
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (!IsAsciiControl(c)) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      // Three octal digits, high bits first: ESC is 27, giving 0, 3, 3. The array has no
      // terminator, hence the explicit length in the append.
      const char octal[] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                            static_cast<char>('0' + (b & 7))};
      out.append(octal, sizeof octal);
    }
  }
  return out;
}

}  // namespace zu
