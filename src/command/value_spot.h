// Where a value lands in the shell's reading of a subcommand: the quoting
// context and what around it could join the value's first characters to the
// text before (a name, an operator, a reserved word). The tracker works it
// out; the quote functions (value_quote.h) act on it.
#pragma once
#include <cstdint>
#include <string_view>

namespace zu {

// Where a value lands, as far as its quoting goes.
enum class Context : uint8_t {
  BARE,
  SINGLE,
  DOUBLE,
  BRACE_DOUBLE,  // inside ${ } that stands inside "..." (or an expanding here-document)
  ARITHMETIC,    // arithmetic, array subscripts, substring offsets
  PARAM_NAME,    // a parameter's name in ${ }
  COMMENT,
  HERE_DOC_EXPANDING,
  HERE_DOC_LITERAL,
};

// Numbers no value of a subcommand.
inline constexpr uint32_t NO_VALUE = UINT32_MAX;

struct ValueSpot {
  Context ctx = Context::BARE;
  bool fWordStart = false;       // the value's first byte would begin its word
  bool fAfterExpansion = false;  // only expansions (which may be empty) come before it in its word
  bool fTokenStart = false;      // nothing at all of the word precedes the value
  bool fReservedPos = false;     // a reserved word could stand here and the word so far is letters only
  std::string_view wordSoFar;    // with fReservedPos: those letters
  bool fTilde = false;
  bool fEscape = false;  // the text before ends in a backslash that would take the value's first character
  bool fAfterDollar = false;
  bool fAfterName = false;       // a name character at the value's start would lengthen a name before it
  bool fAfterLessLess = false;   // the value begins a here-document's delimiter
  bool fInDelimiter = false;     // the value is part of a here-document's delimiter
  bool fLayerEscape = false;     // a backquotes' backslash waits
  bool fAnsiC = false;           // inside $'...'
  bool fPattern = false;         // in ${ }: a pattern (# % / ^ ,)
  bool fSlashPattern = false;    // in ${ }: the pattern of ${v/pattern/...}, ended by '/'
  bool fOperandStart = false;    // in ${ } with a pattern: nothing of the pattern (or the replacement) yet
  std::string_view opExtenders;  // in ${ }: the characters that would lengthen the operator just before
  bool fReplacement = false;     // in ${ }: ${v/pattern/replacement}'s replacement
  bool fNestedDq = false;        // DOUBLE: "..." inside ${ } inside "..."
  bool fArithWord = false;       // the word is evaluated as arithmetic ([[ -eq ]], let)
  bool fRegex = false;           // BARE: the right operand of [[ =~ ]]
  bool fBraceInWord = false;     // BARE: an unquoted '{' before it in its word
  std::string_view hereLine;     // in a here-document's body: its line before the value
  std::string_view hereDelim;    // ... and the delimiter that line is compared with
  bool fHereStrip = false;       // ... after its leading tabs (<<-)
  bool fLost = false;
};

}  // namespace zu
