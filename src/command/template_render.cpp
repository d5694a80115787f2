// Rendering a parsed subcommand for one file: text for /bin/sh, an argument
// vector, or a display form.
//
// Shell rendering follows the shell's quoting along the emitted text
// (ShellTracker) and quotes each value for the context it lands in. After a
// value's text has gone through the tracker the frames must be exactly those
// before it; anything else refuses the value.
//
// The same renderer, with values standing in by their kind, reads a parsed
// template once as the lines of a script (AnalyseTemplate): what each
// subcommand leaves open for the next line, where the script is back at its
// top level, which values are arithmetic before the text shows it.
#include <algorithm>

#include "command/shell_context.h"
#include "command/template.h"
#include "support/ascii.h"

namespace zu {

namespace {

// Slots whose values name files or directories: they get "./" before a
// leading '-' when they begin a word.
bool TakesDotSlash(VariableSlot slot) {
  return slot.var == Variable::NAME || slot.var == Variable::FULL || slot.var == Variable::DIR;
}

// ---------------------------------------------------------------------------
// Value checks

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

void AppendSingleQuotedBody(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
}

// ---------------------------------------------------------------------------
// Rendering

// A value as the renderers take it: a slot's, or a prompt's answer read as
// data.
struct ValueIn {
  VariableSlot slot;
  bool fAnswer = false;
  std::string_view text;
  uint8_t rules = 0;  // RULE_* flags
  uint32_t id = NO_VALUE;

  // Names a file or directory: "./" goes before a leading '-' where it begins a word.
  bool TakesDotSlash() const { return !fAnswer && zu::TakesDotSlash(slot); }
};

enum class ShellPass : uint8_t {
  RUN,       // the text that runs
  DISPLAY,   // the text shown: a value that cannot run is shown as it is
  ANALYSIS,  // the template's shape: values stand in by their kind alone
};

// Shell text: the template's text and a typed answer go in as they are and
// are tracked; each value is quoted for where it lands.
class ShellRenderer {
 public:
  ShellRenderer(std::string& out, ShellPass pass, ShellTracker& tracker) : out_(out), pass_(pass), tracker_(tracker) {}

  void Text(std::string_view text) {
    if (failed_) return;
    out_ += text;
    tracker_.Feed(text);
    // The line end that closes a line holding a value comes from here.
    if (tracker_.Broken() && pass_ == ShellPass::RUN) HereDocBroken();
  }
  // Shown but standing for text the tracker cannot know yet (a prompt's answer).
  void Placeholder(std::string_view shown) {
    if (failed_) return;
    out_ += shown;
    tracker_.Feed(std::string_view("@l"));
  }
  void Value(const ValueIn& v);
  // The text as a line of a script that other lines follow: it must leave
  // nothing open for them.
  void EndScriptLine();

  bool Failed() const { return failed_; }
  const std::string& Message() const { return message_; }
  // ANALYSIS: a value was part of a here-document's delimiter.
  bool DelimiterValue() const { return fDelimiterValue_; }
  // ANALYSIS: the values found in arithmetic where they stand.
  const std::vector<uint32_t>& ArithmeticIds() const { return arithmeticIds_; }

 private:
  void StandIn(const ValueIn& v);
  void Fail(const ValueIn& v, std::string_view why);
  void HereDocBroken() { Fail(last_, "in a here-document (its line would end the here-document)"); }

  std::string& out_;
  ShellPass pass_;
  ShellTracker& tracker_;
  bool failed_ = false;
  bool fDelimiterValue_ = false;
  std::string message_;
  std::string scratch_;
  std::string number_;
  ValueIn last_;
  std::vector<uint32_t> arithmeticIds_;
};

void ShellRenderer::Fail(const ValueIn& v, std::string_view why) {
  if (pass_ != ShellPass::RUN) {
    // A display shows the value as it is where it cannot run.
    if (pass_ == ShellPass::DISPLAY) out_ += v.text;
    return;
  }
  failed_ = true;
  if (v.fAnswer) {
    message_ = "the answer";
  } else {
    message_ = "the value of ";
    message_ += SlotName(v.slot);
  }
  message_ += " cannot be passed safely to the shell ";
  message_ += why;
}

// In the analysis a value stands in by what it is (empty or not); where it
// lands decides what it stands in as.
void ShellRenderer::StandIn(const ValueIn& v) {
  if (v.text.empty()) return;
  const ValueSpot spot = tracker_.PrepareValue(v.id);
  if (spot.fInDelimiter) fDelimiterValue_ = true;
  const bool fArithmetic = spot.ctx == Context::ARITHMETIC || spot.fArithWord;
  if (fArithmetic) arithmeticIds_.push_back(v.id);
  tracker_.BeginValue();
  tracker_.Feed(fArithmetic ? std::string_view("1") : std::string_view("zq"));
  tracker_.EndValue();
}

void ShellRenderer::Value(const ValueIn& v) {
  if (failed_) return;
  if (pass_ == ShellPass::ANALYSIS) {
    StandIn(v);
    return;
  }
  const std::string_view value = v.text;
  if (value.empty()) {
    // An empty value leaves no trace, but arithmetic needs a number.
    if ((v.rules & RULE_ARITHMETIC) != 0 || tracker_.InArithmetic()) {
      last_ = v;
      Fail(v, "in arithmetic (it is empty)");
    }
    return;
  }
  if (value.find('\0') != std::string_view::npos) {
    Fail(v, "(it holds a NUL byte)");
    return;
  }
  last_ = v;
  const ValueSpot spot = tracker_.PrepareValue(v.id);
  if (spot.fLost) {
    Fail(v, "here (the quoting at this point cannot be told for certain)");
    return;
  }
  if (spot.fAfterDollar) {
    Fail(v, "right after '$'");
    return;
  }
  if (spot.fLayerEscape) {
    Fail(v, "right after a backslash inside backquotes");
    return;
  }
  if (spot.fAnsiC) {
    Fail(v, "inside $'...' (the shells read its backslashes differently)");
    return;
  }
  std::string_view text = value;
  if (spot.ctx == Context::ARITHMETIC || spot.fArithWord || (v.rules & RULE_ARITHMETIC) != 0) {
    if (!IsPlainInteger(value)) {
      Fail(v, "in arithmetic (only a decimal integer without leading zeros can stand there)");
      return;
    }
    if (spot.fAfterName) {
      Fail(v, "right after a name in arithmetic (it would lengthen the name)");
      return;
    }
    // A sign after an operator would make another operator.
    if (!IsAsciiDigit(value.front())) {
      number_ = StrCat({"(", value, ")"});
      text = number_;
    }
  }
  const bool fLeadingDash = text.front() == '-' && v.TakesDotSlash();
  if (fLeadingDash && spot.fAfterExpansion) {
    Fail(v, "after an expansion that begins its word (when the expansion is empty, its '-' makes an option)");
    return;
  }
  const bool fDotSlash = fLeadingDash && spot.fWordStart;
  const std::string_view lead = fDotSlash ? std::string_view("./") : std::string_view();
  const bool fHasLineEnd = text.find('\n') != std::string_view::npos;
  const char first = text.front();
  // Right after ${v# and the like: a character that would lengthen the
  // operator, or a '~' that would begin a tilde prefix of the pattern.
  const bool fLengthensOp =
      spot.opExtenders.find(first) != std::string_view::npos || (spot.fPattern && spot.fOperandStart && first == '~');
  const size_t mark = out_.size();
  switch (spot.ctx) {
    case Context::BARE: {
      const bool fQuote = NeedsBareQuoting(text) || (spot.fTokenStart && IsReservedWord(text)) ||
                          (spot.fReservedPos && CouldMakeReservedWord(spot.wordSoFar, text)) ||
                          (spot.fAfterLessLess && !fDotSlash && first == '-') ||
                          (spot.fAfterName && IsShellNameChar(first)) ||
                          (spot.fBraceInWord && text.find("..") != std::string_view::npos) ||
                          (spot.fRegex && NeedsRegexQuoting(text)) || fLengthensOp ||
                          (spot.fSlashPattern && text.find('/') != std::string_view::npos);
      if (fQuote) {
        // A backslash just before would take the opening quote; with a line
        // end after it, it is a line continuation and vanishes.
        if (spot.fEscape) out_.push_back('\n');
        out_.push_back('\'');
        out_ += lead;
        AppendSingleQuotedBody(out_, text);
        out_.push_back('\'');
      } else {
        out_ += lead;
        out_ += text;
      }
      break;
    }
    case Context::SINGLE:
      out_ += lead;
      AppendSingleQuotedBody(out_, text);
      break;
    case Context::BRACE_DOUBLE:
      if (text.find('\'') != std::string_view::npos) {
        Fail(v, "inside ${ } within double quotes (it holds a ')");
        return;
      }
      if (spot.fReplacement && (text.find('&') != std::string_view::npos || (spot.fOperandStart && first == '~'))) {
        Fail(v, "in a replacement inside ${ } within double quotes (shell versions read its '&' and '~' differently)");
        return;
      }
      if (spot.fAfterName && IsShellNameChar(first)) {
        Fail(v, "right after a name inside ${ } within double quotes (it would lengthen the name)");
        return;
      }
      [[fallthrough]];
    case Context::DOUBLE: {
      if (spot.fNestedDq &&
          (text.find_first_of("{},") != std::string_view::npos || text.find("..") != std::string_view::npos)) {
        Fail(v, "in double quotes inside ${ } within double quotes (one shell expands braces there)");
        return;
      }
      const bool fBrace = spot.ctx == Context::BRACE_DOUBLE;
      if ((fBrace || spot.fNestedDq) &&
          (text.find("<(") != std::string_view::npos || text.find(">(") != std::string_view::npos ||
           text.back() == '<' || text.back() == '>')) {
        Fail(v, "inside ${ } within double quotes (one shell reads <( and >( there as a process substitution)");
        return;
      }
      const bool fPattern = fBrace && spot.fPattern;
      const auto escaped = [&](char c) {
        return c == '\\' || c == '$' || c == '`' || c == '"' ||
               (fBrace && (c == '}' || (spot.fSlashPattern && c == '/'))) ||
               (fPattern && (c == '*' || c == '?' || c == '[' || c == '('));
      };
      // Control characters too: one shell garbles some after a backslash.
      if (spot.fEscape && (escaped(first) || IsAsciiControl(first) || (fBrace && fLengthensOp))) out_.push_back('\n');
      // "$NAME" followed by a name character: an empty pair of quotes ends the name.
      if (!fBrace && spot.fAfterName && IsShellNameChar(first)) out_ += "\"\"";
      out_ += lead;
      for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escaped(c) || (i == 0 && fBrace && fLengthensOp)) out_.push_back('\\');
        out_.push_back(c);
      }
      break;
    }
    case Context::ARITHMETIC: out_ += text; break;
    case Context::PARAM_NAME:
      if (!IsParameterNameSafe(text)) {
        Fail(v, "as a parameter's name (only letters, digits and _ can stand there)");
        return;
      }
      out_ += text;
      break;
    case Context::COMMENT:
      if (fHasLineEnd) {
        Fail(v, "in a comment (it holds a line end)");
        return;
      }
      out_ += text;
      break;
    case Context::HERE_DOC_EXPANDING:
    case Context::HERE_DOC_LITERAL:
      if (fHasLineEnd) {
        Fail(v, "in a here-document (it holds a line end)");
        return;
      }
      if (HereDocLineLosesAByte(spot.hereLine, text, spot.hereDelim, spot.fHereStrip)) {
        Fail(v, "in a here-document (one shell drops its byte 0xff after the delimiter's first characters)");
        return;
      }
      if (spot.ctx == Context::HERE_DOC_LITERAL) {
        out_ += text;
        break;
      }
      if (spot.fAfterName && IsShellNameChar(first)) {
        Fail(v, "right after a name in a here-document (it would lengthen the name)");
        return;
      }
      if (spot.fEscape && (first == '\\' || first == '$' || first == '`' || IsAsciiControl(first))) {
        out_.push_back('\n');
      }
      for (const char c : text) {
        if (c == '\\' || c == '$' || c == '`') out_.push_back('\\');
        out_.push_back(c);
      }
      break;
  }
  tracker_.EscapeForBackquotes(out_, mark, scratch_);

  // The value's text must leave the quoting as it found it.
  const size_t depth = tracker_.Depth();
  std::array<FrameKind, 64> aKinds{};
  const size_t cKinds = std::min(depth, aKinds.size());
  for (size_t i = 0; i < cKinds; ++i) aKinds[i] = tracker_.KindAt(i);
  tracker_.BeginValue();
  tracker_.Feed(std::string_view(out_).substr(mark));
  tracker_.EndValue();
  bool fSame = tracker_.Depth() == depth && !tracker_.Broken();
  for (size_t i = 0; fSame && i < cKinds; ++i) fSame = tracker_.KindAt(i) == aKinds[i];
  if (!fSame && pass_ == ShellPass::RUN) {
    out_.resize(mark);
    if (tracker_.Broken()) {
      HereDocBroken();
    } else {
      Fail(v, "here");
    }
  }
}

// What a line that leaves something open does to the script, as the rest of
// a sentence that names the line.
std::string_view OpenPredicate(OpenConstruct open) {
  switch (open) {
    case OpenConstruct::NONE: return "leaves nothing open";
    case OpenConstruct::SINGLE_QUOTE: return "leaves a single quote open";
    case OpenConstruct::DOUBLE_QUOTE: return "leaves a double quote open";
    case OpenConstruct::SUBSTITUTION: return "leaves a command substitution $( ) open";
    case OpenConstruct::BACKQUOTES: return "leaves backquotes open";
    case OpenConstruct::PARAMETER: return "leaves a parameter expansion ${ } open";
    case OpenConstruct::ARITHMETIC: return "leaves arithmetic open";
    case OpenConstruct::HERE_DOCUMENT: return "leaves a here-document open";
    case OpenConstruct::CONTINUATION: return "ends in a backslash that joins the next line to it";
    case OpenConstruct::TEST: return "leaves [[ ]] open";
    case OpenConstruct::UNCERTAIN: return "holds quoting that the shells read differently";
    case OpenConstruct::DELIMITER: return "takes a here-document's delimiter from a value";
    case OpenConstruct::COMPOUND: return "leaves a compound command (if, case, for, while, until, { }, ( )) open";
    case OpenConstruct::LIST: return "ends in | && || ! or time, which wait for another command";
  }
  return "";
}

void ShellRenderer::EndScriptLine() {
  if (failed_) return;
  const OpenConstruct open = tracker_.EndLine();
  if (open == OpenConstruct::NONE) return;
  failed_ = true;
  message_ = StrCat({"as a line of the script the subcommand ", OpenPredicate(open)});
}

// Words for /x: cut at blanks of the template's text and a typed answer.
class WordsRenderer {
 public:
  explicit WordsRenderer(std::vector<std::string>& words) : words_(words) {}
  void Text(std::string_view text) {
    for (const char c : text) {
      if (c == ' ') {
        Flush();
      } else {
        current_.push_back(c);
      }
    }
  }
  void Value(const ValueIn& v) {
    if (current_.empty() && !v.text.empty() && v.text.front() == '-' && v.TakesDotSlash()) current_ += "./";
    current_ += v.text;
  }
  void Finish() { Flush(); }

 private:
  void Flush() {
    if (!current_.empty()) words_.push_back(std::move(current_));
    current_.clear();
  }
  std::vector<std::string>& words_;
  std::string current_;
};

// Display text: the template's text and the values as they are. With
// fDotSlash a value that begins a word gets "./" as the words would hold it.
class PlainRenderer {
 public:
  PlainRenderer(std::string& out, bool fDotSlash) : out_(out), fDotSlash_(fDotSlash) {}
  void Text(std::string_view text) {
    for (const char c : text) fWordEmpty_ = c == ' ';
    out_ += text;
  }
  void Placeholder(std::string_view shown) { Text(shown); }
  void Value(const ValueIn& v) {
    if (fDotSlash_ && fWordEmpty_ && !v.text.empty() && v.text.front() == '-' && v.TakesDotSlash()) out_ += "./";
    out_ += v.text;
    fWordEmpty_ = fWordEmpty_ && v.text.empty();
  }

 private:
  std::string& out_;
  bool fDotSlash_;
  bool fWordEmpty_ = true;
};

// A TEXT or VALUE piece; id numbers the value within its subcommand.
template <typename Renderer>
void RenderPiece(Renderer& r, const TemplatePiece& piece, const VariableValues& values, uint32_t id) {
  if (piece.kind == TemplatePiece::Kind::TEXT) {
    r.Text(piece.text);
  } else if (const auto value = values.Get(piece.slot)) {
    r.Value(ValueIn{piece.slot, false, *value, piece.rules, id});
  } else {
    r.Text(SlotName(piece.slot));
  }
}

// Calls piece(p, id) for the pieces before the prompt, prompt(id) in its
// place and piece(p, id) for those after it; id numbers the values (slots,
// ANSWER pieces, the prompt's place) in that order.
template <typename Piece, typename Prompt>
void WalkPieces(const ParsedSubcommand& sub, Piece piece, Prompt prompt) {
  uint32_t id = 0;
  const auto list = [&](const std::vector<TemplatePiece>& pieces) {
    for (const TemplatePiece& p : pieces) piece(p, p.kind == TemplatePiece::Kind::TEXT ? NO_VALUE : id++);
  };
  list(sub.before);
  if (sub.fHasPrompt) prompt(id++);
  list(sub.after);
}

// Runs the subcommand's pieces in order with the answer in place.
template <typename Renderer>
void RenderRun(Renderer& r, const ParsedSubcommand& sub, const VariableValues& values, const PromptAnswer& answer) {
  const auto answerAt = [&](uint8_t rules, uint32_t id) {
    if (answer.fData) {
      r.Value(ValueIn{{}, true, answer.text, rules, id});
    } else {
      r.Text(answer.text);
    }
  };
  WalkPieces(
      sub,
      [&](const TemplatePiece& piece, uint32_t id) {
        if (piece.kind != TemplatePiece::Kind::ANSWER) {
          RenderPiece(r, piece, values, id);
        } else if (answer.fGiven) {
          answerAt(piece.rules, id);
        } else {
          r.Text("@l");
        }
      },
      [&](uint32_t id) {
        if (answer.fGiven) {
          answerAt(sub.answerRules, id);
          return;
        }
        r.Text("@'");
        for (const TemplatePiece& piece : sub.promptText) RenderPiece(r, piece, values, NO_VALUE);
        r.Text("'");
      });
}

// The subcommand for display: the prompt as shown (not yet answered) and
// every ANSWER as "@l".
template <typename Renderer>
void RenderDisplay(Renderer& r, const ParsedSubcommand& sub, const VariableValues& values, std::string_view prompt) {
  WalkPieces(
      sub,
      [&](const TemplatePiece& piece, uint32_t id) {
        if (piece.kind == TemplatePiece::Kind::ANSWER) {
          r.Placeholder("@l");
        } else {
          RenderPiece(r, piece, values, id);
        }
      },
      [&](uint32_t) { r.Placeholder(prompt); });
}

size_t EstimateSize(const ParsedSubcommand& sub, const VariableValues& values, size_t cchAnswer) {
  size_t cch = 1;
  for (const auto* list : {&sub.before, &sub.promptText, &sub.after}) {
    for (const TemplatePiece& piece : *list) {
      if (piece.kind == TemplatePiece::Kind::TEXT) {
        cch += piece.text.size();
      } else if (piece.kind == TemplatePiece::Kind::ANSWER) {
        cch += cchAnswer + 2;
      } else if (const auto value = values.Get(piece.slot)) {
        cch += value->size() + value->size() / 4 + 4;
      } else {
        cch += 2;
      }
    }
  }
  return cch + cchAnswer + 4;
}

}  // namespace

std::optional<std::string> RenderShellText(const ParsedSubcommand& sub, const VariableValues& values,
                                           const PromptAnswer& answer, RenderError* pError, bool fScriptLine) {
  std::string out;
  out.reserve(EstimateSize(sub, values, answer.fGiven ? answer.text.size() : 0));
  ShellTracker tracker;
  ShellRenderer renderer(out, ShellPass::RUN, tracker);
  RenderRun(renderer, sub, values, answer);
  if (fScriptLine) renderer.EndScriptLine();
  if (renderer.Failed()) {
    if (pError != nullptr) pError->message = renderer.Message();
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> RenderWords(const ParsedSubcommand& sub, const VariableValues& values,
                                     const PromptAnswer& answer) {
  std::vector<std::string> words;
  WordsRenderer renderer(words);
  RenderRun(renderer, sub, values, answer);
  renderer.Finish();
  return words;
}

std::string RenderPromptText(const ParsedSubcommand& sub, const VariableValues& values) {
  std::string out;
  if (!sub.fHasPrompt) return out;
  PlainRenderer renderer(out, false);
  for (const TemplatePiece& piece : sub.promptText) RenderPiece(renderer, piece, values, NO_VALUE);
  return out;
}

std::string RenderSubcommandDisplay(const ParsedSubcommand& sub, const VariableValues& values, RenderMode mode,
                                    bool fWithPrefix) {
  std::string out;
  out.reserve(EstimateSize(sub, values, 0) + 4);
  if (fWithPrefix && sub.cPrefix != '\0') out.push_back(sub.cPrefix);
  std::string prompt;
  if (sub.fHasPrompt) {
    prompt = "@'";
    prompt += RenderPromptText(sub, values);
    prompt += "'";
  }
  if (mode == RenderMode::WORDS) {
    // The values as the words would hold them ("./" included).
    PlainRenderer renderer(out, true);
    RenderDisplay(renderer, sub, values, prompt);
  } else {
    ShellTracker tracker;
    ShellRenderer renderer(out, ShellPass::DISPLAY, tracker);
    RenderDisplay(renderer, sub, values, prompt);
  }
  return out;
}

std::string RenderCommandDisplay(const ParsedTemplate& tmpl, const VariableValues& values, RenderMode mode) {
  std::string out;
  out.reserve(tmpl.cchSource + 16);
  for (size_t i = 0; i < tmpl.subcommands.size(); ++i) {
    if (i < tmpl.gaps.size()) out += tmpl.gaps[i];
    out += RenderSubcommandDisplay(tmpl.subcommands[i], values, mode, true);
  }
  if (!tmpl.gaps.empty() && tmpl.gaps.size() > tmpl.subcommands.size()) out += tmpl.gaps.back();
  return out;
}

void AnalyseTemplate(ParsedTemplate& tmpl) {
  // Where each subcommand's values are in the order the renderer numbers them.
  std::vector<std::vector<uint8_t*>> rules(tmpl.subcommands.size());
  for (size_t i = 0; i < tmpl.subcommands.size(); ++i) {
    ParsedSubcommand& sub = tmpl.subcommands[i];
    const auto list = [&](std::vector<TemplatePiece>& pieces) {
      for (TemplatePiece& piece : pieces) {
        if (piece.kind != TemplatePiece::Kind::TEXT) rules[i].push_back(&piece.rules);
      }
    };
    list(sub.before);
    if (sub.fHasPrompt) rules[i].push_back(&sub.answerRules);
    list(sub.after);
  }
  // The kinds of variable the template uses, empty or not: an empty value
  // leaves no trace, so the words around it may read differently. Every
  // value empty, none, and each kind alone empty or alone not.
  std::array<Variable, VARIABLE_KINDS> aKinds{};
  size_t cKinds = 0;
  for (size_t k = 0; k < VARIABLE_KINDS; ++k) {
    if (tmpl.aUsed[2 * k] || tmpl.aUsed[2 * k + 1]) aKinds[cKinds++] = static_cast<Variable>(k);
  }
  std::vector<uint32_t> combos = {0};
  if (cKinds > 0) combos.push_back((1u << cKinds) - 1);
  if (cKinds > 1) {
    for (size_t k = 0; k < cKinds; ++k) {
      combos.push_back(1u << k);
      combos.push_back(((1u << cKinds) - 1) & ~(1u << k));
    }
  }
  const PromptAnswer answer{true, "zq", true};
  std::string out;
  for (const uint32_t combo : combos) {
    VariableValues values;
    for (size_t k = 0; k < cKinds; ++k) values.Set(aKinds[k], (combo >> k) & 1 ? "zq" : "");
    ShellTracker tracker;
    for (size_t i = 0; i < tmpl.subcommands.size(); ++i) {
      ParsedSubcommand& sub = tmpl.subcommands[i];
      if (i > 0) tracker.StartLine();
      out.clear();
      ShellRenderer renderer(out, ShellPass::ANALYSIS, tracker);
      RenderRun(renderer, sub, values, answer);
      OpenConstruct open = tracker.EndLine();
      if (renderer.DelimiterValue()) open = OpenConstruct::DELIMITER;
      if (sub.leavesOpen == OpenConstruct::NONE) sub.leavesOpen = open;
      if (open != OpenConstruct::NONE || tracker.GrammarOpen() != OpenConstruct::NONE) sub.fEndsAtTopLevel = false;
      for (const auto* ids : {&tracker.ArithmeticValues(), &renderer.ArithmeticIds()}) {
        for (const uint32_t id : *ids) {
          if (id < rules[i].size()) *rules[i][id] |= RULE_ARITHMETIC;
        }
      }
    }
    if (tmpl.openAtEnd == OpenConstruct::NONE) tmpl.openAtEnd = tracker.GrammarOpen();
  }
}

std::optional<std::string> CheckSharedScript(const ParsedTemplate& tmpl) {
  const VariableValues none;
  const size_t cSubs = tmpl.subcommands.size();
  for (size_t i = 0; i < cSubs; ++i) {
    const ParsedSubcommand& sub = tmpl.subcommands[i];
    if (sub.leavesOpen == OpenConstruct::NONE) continue;
    const std::string text = EscapeControls(RenderSubcommandDisplay(sub, none, RenderMode::SHELL, true));
    std::string message =
        StrCat({"zu: ", cSubs > 1 ? "subcommand \"" : "the command \"", text, "\" ", OpenPredicate(sub.leavesOpen),
                ": where the subcommands share one shell (/b, w=, J=) the script's next line would be read as part of "
                "it"});
    // A separator inside a quote or a here-document cut the subcommand.
    if (i + 1 < cSubs) {
      message +=
          "; to keep a subcommand that holds a separator whole, choose the separators with S= (S= with an "
          "empty value makes the template one subcommand)";
    }
    message += "\n";
    return message;
  }
  if (tmpl.openAtEnd != OpenConstruct::NONE) {
    const std::string text = EscapeControls(RenderCommandDisplay(tmpl, none, RenderMode::SHELL));
    const std::string_view end = tmpl.openAtEnd == OpenConstruct::LIST
                                     ? "ends in | && || ! or time, which waits for another command"
                                     : "ends inside a compound command (if, case, for, while, until, { }, ( ))";
    return StrCat({"zu: the command \"", text, "\" ", end,
                   ": where the subcommands share one shell (/b, w=, J=) the script's next line would be read as part "
                   "of it\n"});
  }
  return std::nullopt;
}

void AppendShellQuoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  AppendSingleQuotedBody(out, text);
  out.push_back('\'');
}

}  // namespace zu
