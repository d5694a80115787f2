// Quoting one value for the place where it lands: a quote function per
// quoting context, and the checks that refuse a value no quoting can make
// safe there (see template.h for the rules).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "command/template.h"
#include "command/value_spot.h"

namespace zu {

// A value as the renderers take it: a slot's, or a prompt's answer read as
// data.
struct ValueIn {
  VariableSlot slot;
  bool fAnswer = false;
  std::string_view text;
  uint8_t rules = 0;  // RULE_* flags
  uint32_t id = NO_VALUE;

  // Names a file or directory: "./" goes before a leading '-' where it begins a word.
  bool TakesDotSlash() const;
};

// Appends the value's text (not empty, without NUL bytes) quoted for spot.
// False when it cannot stand there: *pWhy then says why, as the end of a
// sentence "... cannot be passed safely to the shell ", and nothing is
// appended. The text is not yet escaped for enclosing backquotes.
bool QuoteValue(const ValueSpot& spot, const ValueIn& v, std::string& out, std::string_view* pWhy);

// The message for a value that cannot stand where it lands: "the value of
// @n cannot be passed safely to the shell " (or "the answer ...") and why.
std::string ValueRefusal(const ValueIn& v, std::string_view why);

// Appends the text between single quotes: each ' written as '\''.
void AppendSingleQuotedBody(std::string& out, std::string_view text);

}  // namespace zu
