// Rendering a parsed subcommand for one file: text for /bin/sh, an argument
// vector, or a display form.
//
// Shell rendering follows the shell's quoting along the emitted text
// (ShellTracker) and quotes each value for the context it lands in. After a
// value's text has gone through the tracker the frames must be exactly those
// before it; anything else refuses the value.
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
bool IsReservedWord(std::string_view value) {
  static constexpr std::string_view WORDS[] = {"case",   "coproc", "do",   "done",     "elif", "else",
                                               "esac",   "fi",     "for",  "function", "if",   "in",
                                               "select", "then",   "time", "until",    "while"};
  return std::find(std::begin(WORDS), std::end(WORDS), value) != std::end(WORDS);
}

// Arithmetic evaluates its text after expanding it, quotes or not: only a
// plain number or variable name passes.
bool IsArithmeticSafe(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return IsAsciiDigit(c) || IsAsciiLetter(c) || c == '_'; });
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

// Shell text: the template's text and the answer go in as they are and are
// tracked; each value is quoted for where it lands.
class ShellRenderer {
 public:
  ShellRenderer(std::string& out, bool fDisplay) : out_(out), fDisplay_(fDisplay) {}

  void Text(std::string_view text) {
    if (failed_) return;
    out_ += text;
    tracker_.Feed(text);
    // The line end that closes a line holding a value comes from here.
    if (tracker_.Broken() && !fDisplay_) HereDocBroken();
  }
  // Shown but standing for text the tracker cannot know yet (a prompt's answer).
  void Placeholder(std::string_view shown) {
    if (failed_) return;
    out_ += shown;
    tracker_.Feed(std::string_view("@l"));
  }
  void Value(VariableSlot slot, std::string_view value);

  bool Failed() const { return failed_; }
  const std::string& Message() const { return message_; }

 private:
  void Fail(VariableSlot slot, std::string_view value, std::string_view why);
  void HereDocBroken() { Fail(lastSlot_, {}, "in a here-document (its line would end the here-document)"); }

  std::string& out_;
  bool fDisplay_;
  bool failed_ = false;
  std::string message_;
  ShellTracker tracker_;
  std::string scratch_;
  VariableSlot lastSlot_;
};

void ShellRenderer::Fail(VariableSlot slot, std::string_view value, std::string_view why) {
  if (fDisplay_) {
    // A display shows the value as it is where it cannot run.
    out_ += value;
    return;
  }
  failed_ = true;
  message_ = "the value of ";
  message_ += SlotName(slot);
  message_ += " cannot be passed safely to the shell ";
  message_ += why;
}

void ShellRenderer::Value(VariableSlot slot, std::string_view value) {
  if (failed_ || value.empty()) return;  // an empty value leaves no trace in any context
  if (value.find('\0') != std::string_view::npos) {
    Fail(slot, value, "(it holds a NUL byte)");
    return;
  }
  lastSlot_ = slot;
  const ValueSpot spot = tracker_.PrepareValue();
  if (spot.fLost) {
    Fail(slot, value, "here (the quoting at this point cannot be told for certain)");
    return;
  }
  if (spot.fAfterDollar) {
    Fail(slot, value, "right after '$'");
    return;
  }
  if (spot.fLayerEscape) {
    Fail(slot, value, "right after a backslash inside backquotes");
    return;
  }
  const bool fDotSlash = spot.fWordStart && value.front() == '-' && TakesDotSlash(slot);
  const std::string_view lead = fDotSlash ? std::string_view("./") : std::string_view();
  const bool fHasLineEnd = value.find('\n') != std::string_view::npos;
  const size_t mark = out_.size();
  switch (spot.ctx) {
    case Context::BARE: {
      const bool fQuote = NeedsBareQuoting(value) || spot.fTilde || (spot.fTokenStart && IsReservedWord(value)) ||
                          (spot.fAfterLessLess && !fDotSlash && value.front() == '-');
      if (fQuote) {
        // A backslash just before would take the opening quote; with a line
        // end after it, it is a line continuation and vanishes.
        if (spot.fEscape) out_.push_back('\n');
        out_.push_back('\'');
        out_ += lead;
        AppendSingleQuotedBody(out_, value);
        out_.push_back('\'');
      } else {
        out_ += lead;
        out_ += value;
      }
      break;
    }
    case Context::SINGLE:
      out_ += lead;
      AppendSingleQuotedBody(out_, value);
      break;
    case Context::BRACE_DOUBLE:
      if (value.find('\'') != std::string_view::npos) {
        Fail(slot, value, "inside ${ } within double quotes (it holds a ')");
        return;
      }
      [[fallthrough]];
    case Context::DOUBLE: {
      const bool fBrace = spot.ctx == Context::BRACE_DOUBLE;
      // Control characters too: one shell garbles some after a backslash.
      const char first = value.front();
      if (spot.fEscape && (first == '\\' || first == '$' || first == '`' || first == '"' || IsAsciiControl(first) ||
                           (fBrace && first == '}'))) {
        out_.push_back('\n');
      }
      out_ += lead;
      for (const char c : value) {
        if (c == '\\' || c == '$' || c == '`' || c == '"' || (fBrace && c == '}')) out_.push_back('\\');
        out_.push_back(c);
      }
      break;
    }
    case Context::ARITHMETIC:
      if (!IsArithmeticSafe(value)) {
        Fail(slot, value, "in arithmetic or a parameter name (only letters, digits and _ can stand there)");
        return;
      }
      out_ += value;
      break;
    case Context::COMMENT:
      if (fHasLineEnd) {
        Fail(slot, value, "in a comment (it holds a line end)");
        return;
      }
      out_ += value;
      break;
    case Context::HERE_DOC_EXPANDING:
      if (fHasLineEnd) {
        Fail(slot, value, "in a here-document (it holds a line end)");
        return;
      }
      if (spot.fEscape &&
          (value.front() == '\\' || value.front() == '$' || value.front() == '`' || IsAsciiControl(value.front()))) {
        out_.push_back('\n');
      }
      for (const char c : value) {
        if (c == '\\' || c == '$' || c == '`') out_.push_back('\\');
        out_.push_back(c);
      }
      break;
    case Context::HERE_DOC_LITERAL:
      if (fHasLineEnd) {
        Fail(slot, value, "in a here-document (it holds a line end)");
        return;
      }
      out_ += value;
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
  if (!fSame && !fDisplay_) {
    out_.resize(mark);
    if (tracker_.Broken()) {
      HereDocBroken();
    } else {
      Fail(slot, value, "here");
    }
  }
}

// Words for /x: cut at blanks of the template's text and the answer.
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
  void Value(VariableSlot slot, std::string_view value) {
    if (current_.empty() && !value.empty() && value.front() == '-' && TakesDotSlash(slot)) current_ += "./";
    current_ += value;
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
  void Value(VariableSlot slot, std::string_view value) {
    if (fDotSlash_ && fWordEmpty_ && !value.empty() && value.front() == '-' && TakesDotSlash(slot)) out_ += "./";
    out_ += value;
    fWordEmpty_ = fWordEmpty_ && value.empty();
  }

 private:
  std::string& out_;
  bool fDotSlash_;
  bool fWordEmpty_ = true;
};

// What renders the pieces; ANSWER and prompts are handled by the caller.
template <typename Renderer>
void RenderPiece(Renderer& r, const TemplatePiece& piece, const VariableValues& values) {
  if (piece.kind == TemplatePiece::Kind::TEXT) {
    r.Text(piece.text);
  } else if (const auto value = values.Get(piece.slot)) {
    r.Value(piece.slot, *value);
  } else {
    r.Text(SlotName(piece.slot));
  }
}

// Runs the subcommand's pieces in order with the answer in place.
template <typename Renderer>
void RenderRun(Renderer& r, const ParsedSubcommand& sub, const VariableValues& values, const PromptAnswer& answer) {
  const auto pieces = [&](const std::vector<TemplatePiece>& list) {
    for (const TemplatePiece& piece : list) {
      if (piece.kind == TemplatePiece::Kind::ANSWER) {
        r.Text(answer.fGiven ? answer.text : std::string_view("@l"));
      } else {
        RenderPiece(r, piece, values);
      }
    }
  };
  pieces(sub.before);
  if (sub.fHasPrompt) {
    if (answer.fGiven) {
      r.Text(answer.text);
    } else {
      r.Text("@'");
      pieces(sub.promptText);
      r.Text("'");
    }
  }
  pieces(sub.after);
}

// The subcommand for display: the prompt as shown (not yet answered) and
// every ANSWER as "@l".
template <typename Renderer>
void RenderDisplay(Renderer& r, const ParsedSubcommand& sub, const VariableValues& values, std::string_view prompt) {
  const auto pieces = [&](const std::vector<TemplatePiece>& list) {
    for (const TemplatePiece& piece : list) {
      if (piece.kind == TemplatePiece::Kind::ANSWER) {
        r.Placeholder("@l");
      } else {
        RenderPiece(r, piece, values);
      }
    }
  };
  pieces(sub.before);
  if (sub.fHasPrompt) r.Placeholder(prompt);
  pieces(sub.after);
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
                                           const PromptAnswer& answer, RenderError* pError) {
  std::string out;
  out.reserve(EstimateSize(sub, values, answer.fGiven ? answer.text.size() : 0));
  ShellRenderer renderer(out, false);
  RenderRun(renderer, sub, values, answer);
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
  for (const TemplatePiece& piece : sub.promptText) RenderPiece(renderer, piece, values);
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
    ShellRenderer renderer(out, true);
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

void AppendShellQuoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  AppendSingleQuotedBody(out, text);
  out.push_back('\'');
}

}  // namespace zu
