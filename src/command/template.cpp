// The command template: parsed once into subcommands, text pieces and
// variable slots; rendered for one file as text for /bin/sh, as an argument
// vector, or as a display form.
//
// Shell rendering follows the shell's quoting along the emitted text with a
// stack of frames (ShellTracker) and quotes each value for the frame it lands
// in. Backquotes and here-document bodies are layers: the shell first cuts
// their text out (undoing the backquotes' backslashes, or reading the body
// line by line up to its delimiter) and only then parses what is inside, so
// the tracker passes each character through those layers before the frame on
// top sees it. After a value's text has gone through the tracker the frames
// must be exactly those before it; anything else refuses the value.
#include "command/template.h"

#include <algorithm>
#include <cstring>

#include "support/ascii.h"

namespace zu {

namespace {

// The letter after "@" for each slot index.
constexpr std::string_view SLOT_LETTERS = "nNrReEpPfFdD";

std::optional<VariableSlot> SlotForLetter(char c) {
  const size_t i = SLOT_LETTERS.find(c);
  if (i == std::string_view::npos) return std::nullopt;
  return VariableSlot{static_cast<Variable>(i / 2), (i % 2) != 0};
}

// Slots whose values name files or directories: they get "./" before a
// leading '-' when they begin a word.
bool TakesDotSlash(VariableSlot slot) {
  return slot.var == Variable::NAME || slot.var == Variable::FULL || slot.var == Variable::DIR;
}

// ---------------------------------------------------------------------------
// Parsing

struct Item {
  bool fSlot = false;
  char c = '\0';
  VariableSlot slot;
};

bool IsLiteral(const std::vector<Item>& items, size_t k, size_t end, char c) {
  return k < end && !items[k].fSlot && items[k].c == c;
}

void AppendChar(std::vector<TemplatePiece>& pieces, char c) {
  if (pieces.empty() || pieces.back().kind != TemplatePiece::Kind::TEXT) {
    pieces.push_back(TemplatePiece{});
  }
  pieces.back().text.push_back(c);
}

void AppendPieces(std::vector<TemplatePiece>& pieces, const std::vector<Item>& items, size_t begin, size_t end,
                  bool fAnswers) {
  for (size_t k = begin; k < end; ++k) {
    if (items[k].fSlot) {
      TemplatePiece piece;
      piece.kind = TemplatePiece::Kind::VALUE;
      piece.slot = items[k].slot;
      pieces.push_back(piece);
    } else if (fAnswers && IsLiteral(items, k, end, '@') && IsLiteral(items, k + 1, end, 'l')) {
      TemplatePiece piece;
      piece.kind = TemplatePiece::Kind::ANSWER;
      pieces.push_back(piece);
      ++k;
    } else {
      AppendChar(pieces, items[k].c);
    }
  }
}

ParsedSubcommand BuildSubcommand(const std::vector<Item>& items, size_t begin, size_t end) {
  ParsedSubcommand sub;
  if (IsLiteral(items, begin, end, '?') || IsLiteral(items, begin, end, '&')) {
    sub.cPrefix = items[begin].c;
    ++begin;
  }
  size_t iOpen = end;
  for (size_t k = begin; k + 1 < end; ++k) {
    if (IsLiteral(items, k, end, '@') && IsLiteral(items, k + 1, end, '\'')) {
      iOpen = k;
      break;
    }
  }
  size_t iClose = end;
  if (iOpen < end) {
    for (size_t k = iOpen + 2; k < end; ++k) {
      if (IsLiteral(items, k, end, '\'')) {
        iClose = k;
        break;
      }
    }
  }
  if (iClose < end) {
    sub.fHasPrompt = true;
    AppendPieces(sub.before, items, begin, iOpen, true);
    AppendPieces(sub.promptText, items, iOpen + 2, iClose, false);
    AppendPieces(sub.after, items, iClose + 1, end, true);
  } else {
    AppendPieces(sub.before, items, begin, end, false);
  }
  return sub;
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
// The shell's quoting along the emitted text

enum class FrameKind : uint8_t {
  TOP,        // the subcommand's own text
  PAREN,      // $( ... )
  ARITH,      // $(( )), (( )), $[ ] or an array subscript [ ]
  BRACE,      // ${ ... }
  SINGLE,     // '...'
  DOUBLE,     // "..."
  COMMENT,    // # to the line end
  BACKQUOTE,  // ` ... ` (a layer)
  HERE_DOC,   // a here-document body (a layer)
};

enum class Pending : uint8_t {
  NONE,
  DOLLAR,        // after an active '$'
  DOLLAR_PAREN,  // after "$(": command substitution or arithmetic
  LESS,          // after an operator '<'
  LESS_LESS,     // after "<<": maybe "<<-"
  ARITH_CLOSE,   // after a ')' that may close the arithmetic
};

// Where a value lands, as far as its quoting goes.
enum class Context : uint8_t {
  BARE,
  SINGLE,
  DOUBLE,
  BRACE_DOUBLE,  // inside ${ } that stands inside "..." (or an expanding here-document)
  ARITHMETIC,    // arithmetic, array subscripts, substring offsets, a parameter's name
  COMMENT,
  HERE_DOC_EXPANDING,
  HERE_DOC_LITERAL,
};

struct Frame {
  FrameKind kind = FrameKind::TOP;
  Pending pend = Pending::NONE;
  bool fEscape = false;       // a backslash waits for the character it escapes
  bool fLayerEscape = false;  // BACKQUOTE: a backslash of the backquoted text waits
  bool fDqUnsure = false;     // BACKQUOTE: the shells disagree whether "..." rules apply here
  bool fDq = false;           // BRACE, BACKQUOTE: stands where "..." rules apply
  bool fWordEmpty = true;     // the current word has no byte yet
  bool fTokenStart = true;    // the current word has no character yet
  bool fTilde = false;        // the current word is in a tilde prefix
  bool fAfterAssign = false;  // the last character was an unquoted '=' or ':'
  bool fAfterParen = false;   // the last character was an operator '('
  bool fName = true;          // the current word is so far a variable name (BRACE: still in the parameter's name)
  bool fColon = false;        // BRACE: ':' right after the parameter
  bool fArith = false;        // BRACE: a substring offset and length (arithmetic)
  bool fBracket = false;      // ARITH: closed by ']' (else by "))")
  uint8_t cchToken = 0;       // the current word's length so far, saturating (BRACE: the parameter's)
  char aToken[4] = {};        // the current word's first characters (so that PAREN notices "case")
  uint32_t nNest = 0;         // PAREN, ARITH: open parentheses or brackets
  uint32_t iHereDoc = 0;
};

struct HereDoc {
  std::string delim;
  bool fQuoted = false;  // a quoted delimiter: the body is literal
  bool fStrip = false;   // "<<-": leading tabs do not count
  std::string line;      // the body's current line
  bool fValueOnLine = false;
  bool fBackslash = false;  // the line ends in an unescaped backslash so far
};

struct ValueSpot {
  Context ctx = Context::BARE;
  bool fWordStart = false;   // the value's first byte would begin its word
  bool fTokenStart = false;  // nothing at all of the word precedes the value
  bool fTilde = false;
  bool fEscape = false;  // the text before ends in a backslash that would take the value's first character
  bool fAfterDollar = false;
  bool fAfterLessLess = false;
  bool fLayerEscape = false;  // a backquotes' backslash waits
  bool fLost = false;
};

class ShellTracker {
 public:
  void Feed(char c) {
    if (nLayers_ == 0) {
      MachineChar(c);
    } else {
      FeedFrom(0, c);
    }
  }
  void Feed(std::string_view text) {
    for (const char c : text) Feed(c);
  }

  // Settles what the text so far leaves open and tells where a value lands.
  ValueSpot PrepareValue();
  void BeginValue() { fValueActive_ = true; }
  void EndValue() { fValueActive_ = false; }

  // The frames' kinds, to check that a value left them as they were.
  size_t Depth() const { return depth_; }
  FrameKind KindAt(size_t i) const { return frames_[i].kind; }
  bool Broken() const { return fBroken_; }

  // Escapes out[from..] for each backquote level, innermost first.
  void EscapeForBackquotes(std::string& out, size_t from, std::string& scratch) const;

 private:
  static constexpr size_t MAX_FRAMES = 48;

  Frame& Top() { return frames_[depth_ - 1]; }
  Frame* Push(FrameKind kind);
  void PopTo(size_t depth);
  void FeedFrom(size_t iFrom, char c);
  void BackquoteChar(size_t i, char c);
  void HereDocChar(size_t i, char c);
  void MachineChar(char c);
  bool ResolvePending(Frame& f, char c);
  void CommandChar(Frame& f, char c);
  void ArithChar(Frame& f, char c);
  void BraceChar(Frame& f, char c);
  void DoubleChar(Frame& f, char c);
  void HereDocBodyChar(Frame& f, char c);
  void CollectChar(char c);
  void StartCollect(bool fStrip);
  void StartNextHereDoc();
  void Content(Frame& f, char c);
  static void MarkContent(Frame& f);
  void EndWord(Frame& f);
  void PushQuote(FrameKind kind, bool fWordEmpty);
  void PushBackquote(bool fDq);
  void PushBrace(bool fDq);
  void PushArith(bool fBracket);
  bool IsDoubleLike(const Frame& f) const;

  std::array<Frame, MAX_FRAMES> frames_{};
  size_t depth_ = 1;
  size_t nLayers_ = 0;
  bool fLost_ = false;    // too deep, or a construct whose end the shells do not agree on
  bool fBroken_ = false;  // a value's line ended a here-document
  bool fValueActive_ = false;
  std::vector<HereDoc> hereDocs_;
  size_t iNextHereDoc_ = 0;
  struct {
    bool fActive = false;
    size_t iFrame = 0;
    bool fStarted = false;
    bool fEscape = false;
    bool fStrip = false;
    bool fQuoted = false;
    std::string word;
  } collect_;  // a here-document's delimiter being read
};

Frame* ShellTracker::Push(FrameKind kind) {
  if (depth_ == MAX_FRAMES) {
    fLost_ = true;
    return nullptr;
  }
  Frame& f = frames_[depth_++];
  f = Frame{};
  f.kind = kind;
  if (kind == FrameKind::BACKQUOTE || kind == FrameKind::HERE_DOC) ++nLayers_;
  return &f;
}

void ShellTracker::PopTo(size_t depth) {
  while (depth_ > depth && depth_ > 1) {
    const Frame& f = frames_[--depth_];
    if (f.kind == FrameKind::BACKQUOTE || f.kind == FrameKind::HERE_DOC) --nLayers_;
    if (f.kind == FrameKind::SINGLE || f.kind == FrameKind::DOUBLE) {
      Frame& outer = frames_[depth_ - 1];
      outer.fWordEmpty = outer.fWordEmpty && f.fWordEmpty;
    }
  }
  if (collect_.fActive && collect_.iFrame >= depth_) collect_.fActive = false;
}

void ShellTracker::FeedFrom(size_t iFrom, char c) {
  for (size_t i = iFrom; i < depth_; ++i) {
    if (frames_[i].kind == FrameKind::BACKQUOTE) {
      BackquoteChar(i, c);
      return;
    }
    if (frames_[i].kind == FrameKind::HERE_DOC) {
      HereDocChar(i, c);
      return;
    }
  }
  MachineChar(c);
}

// Inside backquotes a backslash before \ ` $ (and " within "...") stands for
// that character alone; an unescaped backquote ends them.
void ShellTracker::BackquoteChar(size_t i, char c) {
  Frame& f = frames_[i];
  if (f.fLayerEscape) {
    f.fLayerEscape = false;
    if (c == '"' && f.fDqUnsure) fLost_ = true;
    if (c == '\\' || c == '`' || c == '$' || (c == '"' && f.fDq)) {
      FeedFrom(i + 1, c);
    } else {
      FeedFrom(i + 1, '\\');
      FeedFrom(i + 1, c);
    }
    return;
  }
  if (c == '\\') {
    f.fLayerEscape = true;
  } else if (c == '`') {
    PopTo(i);
  } else {
    // An unescaped '"' in backquotes within "..." ends the "..." to one
    // shell and not to another.
    if (c == '"' && f.fDq) fLost_ = true;
    FeedFrom(i + 1, c);
  }
}

// A body is read line by line (an expanding body joins a line ending in a
// backslash to the next) until a line equal to the delimiter.
void ShellTracker::HereDocChar(size_t i, char c) {
  HereDoc& h = hereDocs_[frames_[i].iHereDoc];
  if (c == '\n') {
    if (h.fBackslash) {
      h.fBackslash = false;
      h.line.pop_back();
      FeedFrom(i + 1, c);
      return;
    }
    std::string_view line = h.line;
    if (h.fStrip) {
      while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
    }
    if (line == h.delim) {
      if (h.fValueOnLine) fBroken_ = true;
      PopTo(i);
      StartNextHereDoc();
      return;
    }
    h.line.clear();
    h.fValueOnLine = fValueActive_;
    FeedFrom(i + 1, c);
    return;
  }
  if (!h.fQuoted) h.fBackslash = c == '\\' && !h.fBackslash;
  h.line.push_back(c);
  if (fValueActive_) h.fValueOnLine = true;
  FeedFrom(i + 1, c);
}

void ShellTracker::MachineChar(char c) {
  if (collect_.fActive) {
    CollectChar(c);
    return;
  }
  Frame& f = Top();
  if (f.pend != Pending::NONE && ResolvePending(f, c)) return;
  switch (f.kind) {
    case FrameKind::TOP:
    case FrameKind::PAREN:
    case FrameKind::BACKQUOTE: CommandChar(f, c); return;
    case FrameKind::ARITH: ArithChar(f, c); return;
    case FrameKind::BRACE: BraceChar(f, c); return;
    case FrameKind::SINGLE:
      if (c == '\'') {
        PopTo(depth_ - 1);
      } else {
        f.fWordEmpty = false;
      }
      return;
    case FrameKind::DOUBLE: DoubleChar(f, c); return;
    case FrameKind::COMMENT:
      if (c == '\n') {
        PopTo(depth_ - 1);
        MachineChar(c);
      }
      return;
    case FrameKind::HERE_DOC: HereDocBodyChar(f, c); return;
  }
}

bool ShellTracker::IsDoubleLike(const Frame& f) const {
  switch (f.kind) {
    case FrameKind::DOUBLE:
    case FrameKind::ARITH: return true;
    case FrameKind::BRACE: return f.fDq;
    case FrameKind::HERE_DOC: return !hereDocs_[f.iHereDoc].fQuoted;
    default: return false;
  }
}

// Returns true when c was taken by the lookahead.
bool ShellTracker::ResolvePending(Frame& f, char c) {
  const Pending pend = f.pend;
  f.pend = Pending::NONE;
  switch (pend) {
    case Pending::NONE: return false;
    case Pending::DOLLAR:
      if (c == '(') {
        f.pend = Pending::DOLLAR_PAREN;
        return true;
      }
      if (c == '{') {
        PushBrace(IsDoubleLike(f));
        return true;
      }
      if (c == '[') {
        PushArith(true);
        return true;
      }
      // $'...' is a quoted string to one shell and '$' and a quote to another.
      if (c == '\'' && !IsDoubleLike(f)) fLost_ = true;
      return false;
    case Pending::DOLLAR_PAREN:
      if (c == '(') {
        PushArith(false);
        return true;
      }
      Push(FrameKind::PAREN);
      MachineChar(c);
      return true;
    case Pending::LESS:
      if (c == '<') {
        f.pend = Pending::LESS_LESS;
        return true;
      }
      return false;
    case Pending::LESS_LESS:
      if (c == '-') {
        StartCollect(true);
        return true;
      }
      if (c == '<') return true;  // "<<<": a here-string, no body
      StartCollect(false);
      MachineChar(c);
      return true;
    case Pending::ARITH_CLOSE:
      if (c == ')') {
        PopTo(depth_ - 1);
        return true;
      }
      return false;
  }
  return false;
}

void ShellTracker::MarkContent(Frame& f) {
  f.fWordEmpty = false;
  f.fTokenStart = false;
  f.fTilde = false;
  f.fAfterAssign = false;
  f.fName = false;
  f.cchToken = sizeof f.aToken + 1;
}

void ShellTracker::Content(Frame& f, char c) {
  if (c == '~' && (f.fTokenStart || f.fAfterAssign)) {
    f.fTilde = true;
  } else if (c == '/') {
    f.fTilde = false;
  }
  f.fAfterAssign = c == '=' || c == ':';
  const bool fNameChar = IsAsciiLetter(c) || c == '_' || (IsAsciiDigit(c) && !f.fTokenStart);
  f.fName = f.fName && fNameChar;
  f.fWordEmpty = false;
  f.fTokenStart = false;
  if (f.cchToken < sizeof f.aToken) {
    f.aToken[f.cchToken] = c;
  }
  if (f.cchToken <= sizeof f.aToken) ++f.cchToken;
}

void ShellTracker::EndWord(Frame& f) {
  // Inside $( ), the ')' after a case pattern does not close anything, and
  // telling the two apart needs the shell's grammar: values after "case"
  // there are refused.
  if (f.kind == FrameKind::PAREN && f.cchToken == sizeof f.aToken &&
      std::memcmp(f.aToken, "case", sizeof f.aToken) == 0) {
    fLost_ = true;
  }
  f.fWordEmpty = true;
  f.fTokenStart = true;
  f.fTilde = false;
  f.fAfterAssign = false;
  f.fName = true;
  f.cchToken = 0;
}

void ShellTracker::PushQuote(FrameKind kind, bool fWordEmpty) {
  if (Frame* p = Push(kind)) {
    p->fWordEmpty = fWordEmpty;
    p->fTokenStart = false;
  }
}

void ShellTracker::PushBackquote(bool fDq) {
  // Within a here-document, arithmetic or ${ } in "...", shells differ on
  // what \" in backquotes stands for.
  bool fDqUnsure = false;
  for (size_t i = depth_; i-- > 0;) {
    const Frame& f = frames_[i];
    if (f.kind == FrameKind::HERE_DOC || f.kind == FrameKind::ARITH || (f.kind == FrameKind::BRACE && f.fDq)) {
      fDqUnsure = true;
      break;
    }
    if (f.kind != FrameKind::DOUBLE && f.kind != FrameKind::BRACE) break;
  }
  if (Frame* p = Push(FrameKind::BACKQUOTE)) {
    p->fDq = fDq;
    p->fDqUnsure = fDqUnsure;
  }
}

void ShellTracker::PushBrace(bool fDq) {
  if (Frame* p = Push(FrameKind::BRACE)) {
    p->fDq = fDq;
    p->fWordEmpty = false;
    p->fTokenStart = false;
  }
}

void ShellTracker::PushArith(bool fBracket) {
  if (Frame* p = Push(FrameKind::ARITH)) {
    p->fBracket = fBracket;
    p->fWordEmpty = false;
    p->fTokenStart = false;
  }
}

// The command text itself, $( ) and backquotes: words, operators, quotes.
void ShellTracker::CommandChar(Frame& f, char c) {
  const bool fAfterParen = f.fAfterParen;
  f.fAfterParen = false;
  if (f.fEscape) {
    // A backslash and a line end vanish together, leaving the word as it was.
    f.fEscape = false;
    if (c != '\n') MarkContent(f);
    return;
  }
  switch (c) {
    case '\\': f.fEscape = true; return;
    case '\'':
    case '"': {
      const bool fWordEmpty = f.fWordEmpty;
      f.fTokenStart = false;
      f.fTilde = false;
      f.fName = false;
      f.cchToken = sizeof f.aToken + 1;
      PushQuote(c == '\'' ? FrameKind::SINGLE : FrameKind::DOUBLE, fWordEmpty);
      return;
    }
    case '`':
      MarkContent(f);
      PushBackquote(false);
      return;
    case '$':
      MarkContent(f);
      f.pend = Pending::DOLLAR;
      return;
    case ' ':
    case '\t':
    case ';':
    case '&':
    case '|':
    case '>': EndWord(f); return;
    case '<':
      EndWord(f);
      f.pend = Pending::LESS;
      return;
    case '\n':
      EndWord(f);
      StartNextHereDoc();
      return;
    case '(':
      EndWord(f);
      if (fAfterParen) {
        // "((": an arithmetic command to one shell, two subshells (with
        // comments, redirections, here-documents) to another.
        fLost_ = true;
        if (f.kind == FrameKind::PAREN && f.nNest > 0) --f.nNest;
        PushArith(false);
        return;
      }
      if (f.kind == FrameKind::PAREN) ++f.nNest;
      f.fAfterParen = true;
      return;
    case ')':
      EndWord(f);
      if (f.kind == FrameKind::PAREN) {
        if (f.nNest == 0) {
          PopTo(depth_ - 1);
        } else {
          --f.nNest;
        }
      }
      return;
    case '#':
      if (f.fTokenStart) {
        if (Frame* p = Push(FrameKind::COMMENT)) {
          p->fWordEmpty = false;
          p->fTokenStart = false;
        }
        return;
      }
      break;
    case '[':
      if (f.fName && !f.fTokenStart) {
        // name[...]: an array subscript to one shell, evaluated as arithmetic
        MarkContent(f);
        PushArith(true);
        return;
      }
      break;
    default: break;
  }
  Content(f, c);
}

void ShellTracker::ArithChar(Frame& f, char c) {
  if (f.fEscape) {
    f.fEscape = false;
    return;
  }
  switch (c) {
    case '\\': f.fEscape = true; return;
    case '\'': PushQuote(FrameKind::SINGLE, false); return;
    case '"': PushQuote(FrameKind::DOUBLE, false); return;
    case '`': PushBackquote(false); return;
    case '$': f.pend = Pending::DOLLAR; return;
    case '(':
      if (!f.fBracket) ++f.nNest;
      return;
    case ')':
      if (f.fBracket) return;
      if (f.nNest > 0) {
        --f.nNest;
      } else {
        f.pend = Pending::ARITH_CLOSE;
      }
      return;
    case '[':
      if (f.fBracket) ++f.nNest;
      return;
    case ']':
      if (!f.fBracket) return;
      if (f.nNest > 0) {
        --f.nNest;
      } else {
        PopTo(depth_ - 1);
      }
      return;
    default: return;
  }
}

void ShellTracker::BraceChar(Frame& f, char c) {
  if (f.fEscape) {
    f.fEscape = false;
    return;
  }
  if (f.fColon) {
    f.fColon = false;
    f.fName = false;
    if (c == '-' || c == '=' || c == '?' || c == '+') return;
    f.fArith = true;  // ${name:offset:length}
  }
  if (f.fName) {
    if (c == '[') {
      PushArith(true);
      return;
    }
    if (c == ':') {
      f.fColon = true;
      return;
    }
    const bool fNameChar =
        IsAsciiLetter(c) || c == '_' || IsAsciiDigit(c) || (f.cchToken == 0 && std::strchr("#!@*?$-", c) != nullptr);
    if (fNameChar) {
      ++f.cchToken;
      return;
    }
    f.fName = false;
  }
  switch (c) {
    case '\\': f.fEscape = true; return;
    case '}': PopTo(depth_ - 1); return;
    case '$': f.pend = Pending::DOLLAR; return;
    case '`': PushBackquote(f.fDq); return;
    case '"':
      // Quotes nested in ${ } within "..." are read differently by the
      // shells (and by one shell's brace expansion).
      if (f.fDq) fLost_ = true;
      PushQuote(FrameKind::DOUBLE, false);
      return;
    case '\'':
      if (f.fDq) {
        fLost_ = true;
      } else {
        PushQuote(FrameKind::SINGLE, false);
      }
      return;
    default: return;
  }
}

void ShellTracker::DoubleChar(Frame& f, char c) {
  if (f.fEscape) {
    f.fEscape = false;
    if (c != '\n') f.fWordEmpty = false;
    return;
  }
  switch (c) {
    case '\\': f.fEscape = true; return;
    case '"': PopTo(depth_ - 1); return;
    case '$':
      f.fWordEmpty = false;
      f.pend = Pending::DOLLAR;
      return;
    case '`':
      f.fWordEmpty = false;
      PushBackquote(true);
      return;
    default: f.fWordEmpty = false; return;
  }
}

void ShellTracker::HereDocBodyChar(Frame& f, char c) {
  if (hereDocs_[f.iHereDoc].fQuoted) return;
  if (f.fEscape) {
    f.fEscape = false;
    return;
  }
  switch (c) {
    case '\\': f.fEscape = true; return;
    case '$': f.pend = Pending::DOLLAR; return;
    case '`': PushBackquote(false); return;
    default: return;
  }
}

void ShellTracker::StartCollect(bool fStrip) {
  collect_.fActive = true;
  collect_.iFrame = depth_ - 1;
  collect_.fStarted = false;
  collect_.fEscape = false;
  collect_.fStrip = fStrip;
  collect_.fQuoted = false;
  collect_.word.clear();
}

// The word after "<<": quote removal without expansions; any quoting makes
// the body literal.
void ShellTracker::CollectChar(char c) {
  Frame& top = Top();
  if (depth_ - 1 > collect_.iFrame) {
    if (top.kind == FrameKind::SINGLE) {
      if (c == '\'') {
        PopTo(depth_ - 1);
      } else {
        collect_.word.push_back(c);
      }
      return;
    }
    if (top.kind == FrameKind::DOUBLE) {
      if (top.fEscape) {
        top.fEscape = false;
        if (c == '\n') return;
        if (c != '$' && c != '`' && c != '"' && c != '\\') collect_.word.push_back('\\');
        collect_.word.push_back(c);
        return;
      }
      if (c == '\\') {
        top.fEscape = true;
      } else if (c == '"') {
        PopTo(depth_ - 1);
      } else {
        collect_.word.push_back(c);
      }
      return;
    }
    collect_.fActive = false;
    MachineChar(c);
    return;
  }
  if (collect_.fEscape) {
    collect_.fEscape = false;
    if (c == '\n') return;
    collect_.word.push_back(c);
    return;
  }
  if (!collect_.fStarted && (c == ' ' || c == '\t')) return;
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case ';':
    case '&':
    case '|':
    case '(':
    case ')':
    case '<':
    case '>':
      if (collect_.fStarted) {
        HereDoc h;
        h.delim = collect_.word;
        h.fQuoted = collect_.fQuoted;
        h.fStrip = collect_.fStrip;
        hereDocs_.push_back(std::move(h));
      }
      collect_.fActive = false;
      MachineChar(c);
      return;
    default: break;
  }
  collect_.fStarted = true;
  MarkContent(top);
  switch (c) {
    case '\'':
      collect_.fQuoted = true;
      PushQuote(FrameKind::SINGLE, false);
      return;
    case '"':
      collect_.fQuoted = true;
      PushQuote(FrameKind::DOUBLE, false);
      return;
    case '\\':
      collect_.fQuoted = true;
      collect_.fEscape = true;
      return;
    default: collect_.word.push_back(c); return;
  }
}

void ShellTracker::StartNextHereDoc() {
  if (iNextHereDoc_ >= hereDocs_.size()) return;
  if (Frame* p = Push(FrameKind::HERE_DOC)) {
    p->iHereDoc = static_cast<uint32_t>(iNextHereDoc_);
    p->fWordEmpty = false;
    p->fTokenStart = false;
  }
  ++iNextHereDoc_;
}

ValueSpot ShellTracker::PrepareValue() {
  ValueSpot spot;
  if (!collect_.fActive) {
    // Lookaheads a value's first character cannot continue are settled now.
    Frame& f = Top();
    switch (f.pend) {
      case Pending::DOLLAR_PAREN:
        f.pend = Pending::NONE;
        Push(FrameKind::PAREN);
        break;
      case Pending::LESS:
      case Pending::ARITH_CLOSE: f.pend = Pending::NONE; break;
      case Pending::LESS_LESS:
        f.pend = Pending::NONE;
        StartCollect(false);
        spot.fAfterLessLess = true;
        break;
      default: break;
    }
  }
  spot.fLost = fLost_;
  const Frame& t = Top();
  spot.fAfterDollar = t.pend == Pending::DOLLAR;
  for (size_t i = 0; i < depth_; ++i) {
    if (frames_[i].kind == FrameKind::BACKQUOTE && frames_[i].fLayerEscape) spot.fLayerEscape = true;
  }
  // Quotes and ${ } inside arithmetic are arithmetic too.
  for (size_t i = depth_; i-- > 0;) {
    const Frame& f = frames_[i];
    if (f.kind == FrameKind::ARITH || (f.kind == FrameKind::BRACE && f.fArith)) {
      spot.ctx = Context::ARITHMETIC;
      return spot;
    }
    if (f.kind != FrameKind::SINGLE && f.kind != FrameKind::DOUBLE && f.kind != FrameKind::BRACE) break;
  }
  switch (t.kind) {
    case FrameKind::TOP:
    case FrameKind::PAREN:
    case FrameKind::BACKQUOTE:
      spot.ctx = Context::BARE;
      spot.fWordStart = t.fWordEmpty;
      spot.fTokenStart = t.fTokenStart;
      spot.fTilde = t.fTilde;
      spot.fEscape = collect_.fActive ? collect_.fEscape : t.fEscape;
      break;
    case FrameKind::BRACE:
      if (t.fName || t.fColon) {
        spot.ctx = Context::ARITHMETIC;  // the parameter's own name
      } else {
        spot.ctx = t.fDq ? Context::BRACE_DOUBLE : Context::BARE;
      }
      spot.fEscape = t.fEscape;
      break;
    case FrameKind::ARITH: spot.ctx = Context::ARITHMETIC; break;
    case FrameKind::SINGLE:
      spot.ctx = Context::SINGLE;
      spot.fWordStart = t.fWordEmpty && !collect_.fActive;
      break;
    case FrameKind::DOUBLE:
      spot.ctx = Context::DOUBLE;
      spot.fWordStart = t.fWordEmpty && !collect_.fActive;
      spot.fEscape = t.fEscape;
      break;
    case FrameKind::COMMENT: spot.ctx = Context::COMMENT; break;
    case FrameKind::HERE_DOC:
      spot.ctx = hereDocs_[t.iHereDoc].fQuoted ? Context::HERE_DOC_LITERAL : Context::HERE_DOC_EXPANDING;
      spot.fEscape = t.fEscape;
      break;
  }
  return spot;
}

void ShellTracker::EscapeForBackquotes(std::string& out, size_t from, std::string& scratch) const {
  for (size_t i = depth_; i-- > 0;) {
    const Frame& f = frames_[i];
    if (f.kind != FrameKind::BACKQUOTE) continue;
    scratch.clear();
    for (size_t k = from; k < out.size(); ++k) {
      const char c = out[k];
      if (c == '\\' || c == '`' || c == '$' || (c == '"' && f.fDq)) scratch.push_back('\\');
      scratch.push_back(c);
    }
    out.resize(from);
    out += scratch;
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

// ---------------------------------------------------------------------------

std::string_view SlotName(VariableSlot slot) {
  static constexpr std::string_view NAMES[2 * VARIABLE_KINDS] = {"@n", "@N", "@r", "@R", "@e", "@E",
                                                                 "@p", "@P", "@f", "@F", "@d", "@D"};
  const size_t i = SlotIndex(slot);
  return i < std::size(NAMES) ? NAMES[i] : std::string_view();
}

ParsedTemplate ParseTemplate(std::string_view text, std::string_view separators) {
  std::vector<Item> items;
  items.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 1 < text.size()) {
      if (const auto slot = SlotForLetter(text[i + 1])) {
        items.push_back(Item{true, '\0', *slot});
        ++i;
        continue;
      }
    }
    items.push_back(Item{false, text[i], {}});
  }

  ParsedTemplate tmpl;
  tmpl.cchSource = text.size();
  for (const Item& item : items) {
    if (item.fSlot) tmpl.aUsed[SlotIndex(item.slot)] = true;
  }
  const auto isSeparator = [&](const Item& item) {
    return !item.fSlot && separators.find(item.c) != std::string_view::npos;
  };
  size_t i = 0;
  for (;;) {
    std::string gap;
    while (i < items.size() && isSeparator(items[i])) gap.push_back(items[i++].c);
    tmpl.gaps.push_back(std::move(gap));
    if (i == items.size()) break;
    const size_t begin = i;
    while (i < items.size() && !isSeparator(items[i])) ++i;
    tmpl.subcommands.push_back(BuildSubcommand(items, begin, i));
  }
  return tmpl;
}

void VariableValues::Set(Variable var, std::string_view value) {
  const size_t i = static_cast<size_t>(var) * 2;
  aValue_[i].assign(value.data(), value.size());
  aState_[i] = 1;
  aState_[i + 1] = 2;
  aRaisedReady_[static_cast<size_t>(var)] = false;
}

void VariableValues::SetSlot(VariableSlot slot, std::string_view value) {
  const size_t i = SlotIndex(slot);
  const size_t iVar = static_cast<size_t>(slot.var);
  if (!slot.fUpper && aState_[i + 1] == 2) {
    // The upper-case form followed the value being replaced; it keeps it.
    if (!aRaisedReady_[iVar]) {
      aRaised_[iVar] = aValue_[i];
      UpperAsciiInPlace(aRaised_[iVar]);
    }
    aValue_[i + 1] = aRaised_[iVar];
    aState_[i + 1] = 1;
  }
  aValue_[i].assign(value.data(), value.size());
  aState_[i] = 1;
}

std::optional<std::string_view> VariableValues::Get(VariableSlot slot) const {
  const size_t i = SlotIndex(slot);
  switch (aState_[i]) {
    case 1: return std::string_view(aValue_[i]);
    case 2: {
      const size_t iVar = static_cast<size_t>(slot.var);
      if (!aRaisedReady_[iVar]) {
        aRaised_[iVar] = aValue_[i - 1];
        UpperAsciiInPlace(aRaised_[iVar]);
        aRaisedReady_[iVar] = true;
      }
      return std::string_view(aRaised_[iVar]);
    }
    default: return std::nullopt;
  }
}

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
