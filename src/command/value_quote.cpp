// The quote functions: one value's text for the quoting context it lands in.
#include "command/value_quote.h"

#include <algorithm>

#include "command/shell_context.h"
#include "support/ascii.h"

namespace zu {

namespace {

// Whether a value needs quoting outside quotes (see template.h).
bool NeedsBareQuoting(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (IsAsciiControl(c)) return true;
    switch (c) {
      case ' ':
      case '|':
      case '&':
      case ';':
      case '<':
      case '>':
      case '(':
      case ')':
      case '$':
      case '`':
      case '\\':
      case '"':
      case '\'':
      case '*':
      case '?':
      case '[':
      case ']':
      case '{':
      case '}':
      case ',':
      case '!':
      case '=': return true;
      case '#':
        if (i == 0) return true;
        break;
      case '~':
        if (i == 0 || value[i - 1] == ':' || value[i - 1] == '=') return true;
        break;
      default: break;
    }
  }
  return false;
}

// Words the shell reads as its own syntax where a command begins; as a
// quoted word they are ordinary arguments.
constexpr std::string_view RESERVED_WORDS[] = {"case",   "coproc", "do",   "done",     "elif", "else",
                                               "esac",   "fi",     "for",  "function", "if",   "in",
                                               "select", "then",   "time", "until",    "while"};

bool IsReservedWord(std::string_view value) {
  return std::find(std::begin(RESERVED_WORDS), std::end(RESERVED_WORDS), value) != std::end(RESERVED_WORDS);
}

// Whether letters before a value and the value's letters could begin a
// reserved word (the template's text after it could complete one).
bool CouldMakeReservedWord(std::string_view before, std::string_view value) {
  if (!std::all_of(value.begin(), value.end(), IsAsciiLetter)) return false;
  return std::any_of(std::begin(RESERVED_WORDS), std::end(RESERVED_WORDS), [&](std::string_view word) {
    return word.size() >= before.size() + value.size() && word.substr(0, before.size()) == before &&
           word.substr(before.size(), value.size()) == value;
  });
}

// A parameter's name in ${ }: only letters, digits and _ can stand there.
bool IsParameterNameSafe(std::string_view value) { return std::all_of(value.begin(), value.end(), IsShellNameChar); }

// Arithmetic evaluates its text after expanding it, quotes or not, and takes
// a name for a variable whose value is evaluated in turn: only a decimal
// integer passes, without leading zeros (a leading 0 makes an octal number)
// and short enough to stay exact.
bool IsPlainInteger(std::string_view value) {
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) value.remove_prefix(1);
  if (value.empty() || value.size() > 18) return false;
  if (value.size() > 1 && value.front() == '0') return false;
  return std::all_of(value.begin(), value.end(), IsAsciiDigit);
}

// The right operand of [[ =~ ]]: quoted parts match literally.
bool NeedsRegexQuoting(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    return !(IsShellNameChar(c) || c == '/' || c == ':' || c == '@' || c == '%' || c == '-' ||
             static_cast<unsigned char>(c) >= 0x80);
  });
}

// One shell, reading a here-document's line that begins like the delimiter,
// drops a byte 0xff where the line first differs from it. Whether the
// value's bytes are at that place.
bool HereDocLineLosesAByte(std::string_view line, std::string_view value, std::string_view delim, bool fStrip) {
  std::string whole(line);
  whole.append(value.data(), value.size());
  std::string_view rest = whole;
  size_t cchStripped = 0;
  if (fStrip) {
    while (!rest.empty() && rest.front() == '\t') {
      rest.remove_prefix(1);
      ++cchStripped;
    }
  }
  size_t k = 0;
  while (k < rest.size() && k < delim.size() && rest[k] == delim[k]) ++k;
  return k > 0 && k < rest.size() && rest[k] == '\xff' && cchStripped + k >= line.size();
}

// What the quote functions take: the value's text as it goes in (a signed
// number in parentheses), the "./" before it, and what the place does to its
// first character.
struct Placed {
  std::string_view text;
  std::string_view lead;  // "./" or nothing
  bool fLengthensOp = false;
};

// Outside quotes: as it is where nothing in it is special there, else in '...'.
void QuoteBare(const ValueSpot& spot, const Placed& p, std::string& out) {
  const std::string_view text = p.text;
  const char first = text.front();
  const bool fQuote =
      NeedsBareQuoting(text) || (spot.fTokenStart && IsReservedWord(text)) ||
      (spot.fReservedPos && CouldMakeReservedWord(spot.wordSoFar, text)) ||
      (spot.fAfterLessLess && p.lead.empty() && first == '-') || (spot.fAfterName && IsShellNameChar(first)) ||
      (spot.fBraceInWord && text.find("..") != std::string_view::npos) || (spot.fRegex && NeedsRegexQuoting(text)) ||
      p.fLengthensOp || (spot.fSlashPattern && text.find('/') != std::string_view::npos);
  if (!fQuote) {
    out += p.lead;
    out += text;
    return;
  }
  // A backslash just before would take the opening quote; with a line end
  // after it, it is a line continuation and vanishes.
  if (spot.fEscape) out.push_back('\n');
  out.push_back('\'');
  out += p.lead;
  AppendSingleQuotedBody(out, text);
  out.push_back('\'');
}

// What one shell or another reads differently in "..." within ${ } within
// "...", and in ${ } within "...": nullptr when none of it is in the text.
const char* DoubleQuoteHazard(const ValueSpot& spot, std::string_view text) {
  const bool fBrace = spot.ctx == Context::BRACE_DOUBLE;
  if (fBrace) {
    if (text.find('\'') != std::string_view::npos) return "inside ${ } within double quotes (it holds a ')";
    if (spot.fReplacement && (text.find('&') != std::string_view::npos || (spot.fOperandStart && text[0] == '~'))) {
      return "in a replacement inside ${ } within double quotes (shell versions read its '&' and '~' differently)";
    }
    if (spot.fAfterName && IsShellNameChar(text[0])) {
      return "right after a name inside ${ } within double quotes (it would lengthen the name)";
    }
  }
  if (spot.fNestedDq &&
      (text.find_first_of("{},") != std::string_view::npos || text.find("..") != std::string_view::npos)) {
    return "in double quotes inside ${ } within double quotes (one shell expands braces there)";
  }
  if ((fBrace || spot.fNestedDq) &&
      (text.find("<(") != std::string_view::npos || text.find(">(") != std::string_view::npos || text.back() == '<' ||
       text.back() == '>')) {
    return "inside ${ } within double quotes (one shell reads <( and >( there as a process substitution)";
  }
  return nullptr;
}

// Inside "..." (and ${ } within it): a backslash before what is special there.
bool QuoteDouble(const ValueSpot& spot, const Placed& p, std::string& out, std::string_view* pWhy) {
  const std::string_view text = p.text;
  if (const char* why = DoubleQuoteHazard(spot, text)) {
    *pWhy = why;
    return false;
  }
  const bool fBrace = spot.ctx == Context::BRACE_DOUBLE;
  const bool fPattern = fBrace && spot.fPattern;
  const auto escaped = [&](char c) {
    return c == '\\' || c == '$' || c == '`' || c == '"' ||
           (fBrace && (c == '}' || (spot.fSlashPattern && c == '/'))) ||
           (fPattern && (c == '*' || c == '?' || c == '[' || c == '('));
  };
  const char first = text.front();
  // Control characters too: one shell garbles some after a backslash.
  if (spot.fEscape && (escaped(first) || IsAsciiControl(first) || (fBrace && p.fLengthensOp))) out.push_back('\n');
  // "$NAME" followed by a name character: an empty pair of quotes ends the name.
  if (!fBrace && spot.fAfterName && IsShellNameChar(first)) out += "\"\"";
  out += p.lead;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped(c) || (i == 0 && fBrace && p.fLengthensOp)) out.push_back('\\');
    out.push_back(c);
  }
  return true;
}

// In a here-document's body: a line of its own, never one that ends it.
bool QuoteHereDoc(const ValueSpot& spot, const Placed& p, std::string& out, std::string_view* pWhy) {
  const std::string_view text = p.text;
  if (text.find('\n') != std::string_view::npos) {
    *pWhy = "in a here-document (it holds a line end)";
    return false;
  }
  if (HereDocLineLosesAByte(spot.hereLine, text, spot.hereDelim, spot.fHereStrip)) {
    *pWhy = "in a here-document (one shell drops its byte 0xff after the delimiter's first characters)";
    return false;
  }
  if (spot.ctx == Context::HERE_DOC_LITERAL) {
    out += text;
    return true;
  }
  const char first = text.front();
  if (spot.fAfterName && IsShellNameChar(first)) {
    *pWhy = "right after a name in a here-document (it would lengthen the name)";
    return false;
  }
  if (spot.fEscape && (first == '\\' || first == '$' || first == '`' || IsAsciiControl(first))) out.push_back('\n');
  for (const char c : text) {
    if (c == '\\' || c == '$' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  return true;
}

// What refuses a value wherever it lands at spot, before its context is
// looked at: nullptr when nothing does.
const char* PlaceHazard(const ValueSpot& spot) {
  if (spot.fLost) return "here (the quoting at this point cannot be told for certain)";
  if (spot.fAfterDollar) return "right after '$'";
  if (spot.fLayerEscape) return "right after a backslash inside backquotes";
  if (spot.fAnsiC) return "inside $'...' (the shells read its backslashes differently)";
  return nullptr;
}

}  // namespace

bool ValueIn::TakesDotSlash() const {
  return !fAnswer && (slot.var == Variable::NAME || slot.var == Variable::FULL || slot.var == Variable::DIR);
}

bool QuoteValue(const ValueSpot& spot, const ValueIn& v, std::string& out, std::string_view* pWhy) {
  if (const char* why = PlaceHazard(spot)) {
    *pWhy = why;
    return false;
  }
  Placed p{v.text, {}, false};
  std::string number;
  if (spot.ctx == Context::ARITHMETIC || spot.fArithWord || (v.rules & RULE_ARITHMETIC) != 0) {
    if (!IsPlainInteger(v.text)) {
      *pWhy = "in arithmetic (only a decimal integer without leading zeros can stand there)";
      return false;
    }
    if (spot.fAfterName) {
      *pWhy = "right after a name in arithmetic (it would lengthen the name)";
      return false;
    }
    // A sign after an operator would make another operator.
    if (!IsAsciiDigit(v.text.front())) {
      number = StrCat({"(", v.text, ")"});
      p.text = number;
    }
  }
  const char first = p.text.front();
  const bool fLeadingDash = first == '-' && v.TakesDotSlash();
  if (fLeadingDash && spot.fAfterExpansion) {
    *pWhy = "after an expansion that begins its word (when the expansion is empty, its '-' makes an option)";
    return false;
  }
  if (fLeadingDash && spot.fWordStart) p.lead = "./";
  // Right after ${v# and the like: a character that would lengthen the
  // operator, or a '~' that would begin a tilde prefix of the pattern.
  p.fLengthensOp =
      spot.opExtenders.find(first) != std::string_view::npos || (spot.fPattern && spot.fOperandStart && first == '~');
  switch (spot.ctx) {
    case Context::BARE: QuoteBare(spot, p, out); return true;
    case Context::SINGLE:
      out += p.lead;
      AppendSingleQuotedBody(out, p.text);
      return true;
    case Context::BRACE_DOUBLE:
    case Context::DOUBLE: return QuoteDouble(spot, p, out, pWhy);
    case Context::ARITHMETIC: out += p.text; return true;
    case Context::PARAM_NAME:
      if (!IsParameterNameSafe(p.text)) {
        *pWhy = "as a parameter's name (only letters, digits and _ can stand there)";
        return false;
      }
      out += p.text;
      return true;
    case Context::COMMENT:
      if (p.text.find('\n') != std::string_view::npos) {
        *pWhy = "in a comment (it holds a line end)";
        return false;
      }
      out += p.text;
      return true;
    case Context::HERE_DOC_EXPANDING:
    case Context::HERE_DOC_LITERAL: return QuoteHereDoc(spot, p, out, pWhy);
  }
  return true;
}

std::string ValueRefusal(const ValueIn& v, std::string_view why) {
  std::string message = v.fAnswer ? "the answer" : StrCat({"the value of ", SlotName(v.slot)});
  message += " cannot be passed safely to the shell ";
  message += why;
  return message;
}

void AppendSingleQuotedBody(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace zu
