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

int64_t ReadDigitRun(std::string_view text, size_t* pcchUsed) {
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
    const int digit = text[i] - '0';
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
  }
  if (pcchUsed != nullptr) *pcchUsed = i;
  return value;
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
  const int64_t value = ReadDigitRun(text.substr(i), &cchDigits);
  if (cchDigits == 0 || i + cchDigits != text.size() || value == INT64_MAX) return std::nullopt;
  return fNegative ? -value : value;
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
    if (b >= 0x20 && b != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      const char octal[] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                            static_cast<char>('0' + (b & 7))};
      out.append(octal, sizeof octal);
    }
  }
  return out;
}

}  // namespace zu
