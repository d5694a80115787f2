// The tracker's machine: its frames, the layers (backquotes, here-document
// bodies) that each character passes through, quotes and here-documents'
// delimiters, and the script's lines.
#include "command/shell_context.h"

#include <cstring>

#include "support/ascii.h"

namespace zu {

Frame* ShellTracker::Push(FrameKind kind) {
  if (depth_ == MAX_FRAMES) {
    fLost_ = true;
    return nullptr;
  }
  Frame& f = frames_.Construct(depth_++);
  f.kind = kind;
  if (kind == FrameKind::BACKQUOTE || kind == FrameKind::HERE_DOC) ++nLayers_;
  return &f;
}

void ShellTracker::PopTo(size_t depth) {
  while (depth_ > depth && depth_ > 1) {
    const Frame& f = frames_[--depth_];
    cCompounds_ -= f.cCompound;
    if (f.kind == FrameKind::BACKQUOTE || f.kind == FrameKind::HERE_DOC) --nLayers_;
    if (f.kind == FrameKind::SINGLE || f.kind == FrameKind::DOUBLE) {
      Frame& outer = frames_[depth_ - 1];
      outer.fWordEmpty = outer.fWordEmpty && f.fWordEmpty;
      outer.fLiteral = outer.fLiteral || f.fLiteral;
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
    case FrameKind::SINGLE: SingleChar(f, c); return;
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
        PushBrace(IsDoubleLike(f), f.fDollarAtStart);
        return true;
      }
      if (c == '[') {
        PushArith(true);
        return true;
      }
      if (c == '\'' && !IsDoubleLike(f)) {
        // $'...': a quoted string with backslash escapes to one shell, '$'
        // and a quote to another; they agree where it ends unless \' is in it.
        PushQuote(FrameKind::SINGLE, f.fWordEmpty, f.fLiteral);
        if (depth_ > 1 && Top().kind == FrameKind::SINGLE) Top().fAnsiC = true;
        return true;
      }
      if (IsAsciiLetter(c) || c == '_') {
        f.pend = Pending::DOLLAR_NAME;
        return true;
      }
      // A special or positional parameter: one character.
      return IsAsciiDigit(c) || (c != '\0' && std::strchr("@*#?-$!", c) != nullptr);
    case Pending::DOLLAR_NAME:
      if (IsShellNameChar(c)) {
        f.pend = Pending::DOLLAR_NAME;
        return true;
      }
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

void ShellTracker::PushQuote(FrameKind kind, bool fWordEmpty, bool fLiteral) {
  if (Frame* p = Push(kind)) {
    p->fWordEmpty = fWordEmpty;
    p->fLiteral = fLiteral;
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

void ShellTracker::PushBrace(bool fDq, bool fBeganWord) {
  if (Frame* p = Push(FrameKind::BRACE)) {
    p->fDq = fDq;
    p->fBeganWord = fBeganWord;
    p->fWordEmpty = false;
    p->fTokenStart = false;
  }
}

Frame* ShellTracker::PushArith(bool fBracket) {
  Frame* p = Push(FrameKind::ARITH);
  if (p != nullptr) {
    p->fBracket = fBracket;
    p->fWordEmpty = false;
    p->fTokenStart = false;
  }
  return p;
}

void ShellTracker::SingleChar(Frame& f, char c) {
  if (f.fAnsiC) {
    // To the shell that has $'...', a backslash escapes the next character.
    if (f.fEscape) {
      f.fEscape = false;
      if (c == '\'') fLost_ = true;
      f.fWordEmpty = false;
      f.fLiteral = true;
      return;
    }
    if (c == '\\') {
      f.fEscape = true;
      return;
    }
  }
  if (c == '\'') {
    PopTo(depth_ - 1);
    return;
  }
  f.fWordEmpty = false;
  f.fLiteral = true;
}

void ShellTracker::DoubleChar(Frame& f, char c) {
  if (f.fInBraceDq) NoteProcessSubstitution(f, c);
  if (f.fEscape) {
    f.fEscape = false;
    if (c != '\n') {
      f.fWordEmpty = false;
      f.fLiteral = true;
    }
    return;
  }
  switch (c) {
    case '\\': f.fEscape = true; return;
    case '"': PopTo(depth_ - 1); return;
    case '$':
      f.fDollarAtStart = f.fWordEmpty;
      f.fWordEmpty = false;
      f.pend = Pending::DOLLAR;
      return;
    case '`':
      f.fWordEmpty = false;
      PushBackquote(true);
      return;
    default:
      f.fWordEmpty = false;
      f.fLiteral = true;
      return;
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
  Top().fRedirect = false;
  collect_.fActive = true;
  collect_.iFrame = depth_ - 1;
  collect_.fStarted = false;
  collect_.fEscape = false;
  collect_.fStrip = fStrip;
  collect_.fQuoted = false;
  collect_.word.clear();
}

// In quotes within the delimiter: their characters go into it as the shell
// removes the quotes. False past the quotes' frames (the delimiter ended).
bool ShellTracker::CollectQuotedChar(Frame& top, char c) {
  if (top.kind == FrameKind::SINGLE) {
    if (c == '\'') {
      PopTo(depth_ - 1);
    } else {
      collect_.word.push_back(c);
    }
    return true;
  }
  if (top.kind == FrameKind::DOUBLE) {
    if (top.fEscape) {
      top.fEscape = false;
      if (c == '\n') return true;
      if (c != '$' && c != '`' && c != '"' && c != '\\') collect_.word.push_back('\\');
      collect_.word.push_back(c);
      return true;
    }
    if (c == '\\') {
      top.fEscape = true;
    } else if (c == '"') {
      PopTo(depth_ - 1);
    } else {
      collect_.word.push_back(c);
    }
    return true;
  }
  return false;
}

// The word after "<<": quote removal without expansions; any quoting makes
// the body literal.
void ShellTracker::CollectChar(char c) {
  Frame& top = Top();
  if (depth_ - 1 > collect_.iFrame) {
    if (CollectQuotedChar(top, c)) return;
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
  if (EndsWord(c)) {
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
  }
  collect_.fStarted = true;
  MarkContent(top);
  switch (c) {
    case '\'':
      collect_.fQuoted = true;
      PushQuote(FrameKind::SINGLE, false, true);
      return;
    case '"':
      collect_.fQuoted = true;
      PushQuote(FrameKind::DOUBLE, false, true);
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

OpenConstruct ShellTracker::EndLine() {
  const Frame& t = Top();
  const bool fContinuation = !collect_.fActive && IsCommandFrame(t.kind) && t.fEscape;
  Feed('\n');
  if (fContinuation) return OpenConstruct::CONTINUATION;
  if (fLost_) return OpenConstruct::UNCERTAIN;
  if (depth_ > 1) {
    switch (frames_[1].kind) {
      case FrameKind::SINGLE: return OpenConstruct::SINGLE_QUOTE;
      case FrameKind::DOUBLE: return OpenConstruct::DOUBLE_QUOTE;
      case FrameKind::PAREN: return OpenConstruct::SUBSTITUTION;
      case FrameKind::BACKQUOTE: return OpenConstruct::BACKQUOTES;
      case FrameKind::BRACE: return OpenConstruct::PARAMETER;
      case FrameKind::ARITH: return OpenConstruct::ARITHMETIC;
      case FrameKind::HERE_DOC: return OpenConstruct::HERE_DOCUMENT;
      case FrameKind::COMMENT:
      case FrameKind::TOP: return OpenConstruct::UNCERTAIN;
    }
  }
  if (collect_.fActive || iNextHereDoc_ < hereDocs_.size()) return OpenConstruct::HERE_DOCUMENT;
  if (frames_[0].expect == Expect::TEST) return OpenConstruct::TEST;
  return OpenConstruct::NONE;
}

void ShellTracker::StartLine() {
  depth_ = 1;
  cCompounds_ = frames_[0].cCompound;
  nLayers_ = 0;
  fLost_ = false;
  fBroken_ = false;
  fValueActive_ = false;
  hereDocs_.clear();
  iNextHereDoc_ = 0;
  collect_.fActive = false;
  arithValues_.clear();
  Frame& t = frames_[0];
  t.pend = Pending::NONE;
  t.fEscape = false;
  t.fAfterParen = false;
  t.cLastOp = '\0';
}

FrameKinds FrameKinds::Of(const ShellTracker& tracker) {
  FrameKinds kinds;
  kinds.depth = tracker.Depth();
  for (size_t i = 0; i < kinds.depth && i < MAX_KINDS; ++i) kinds.aKind[i] = tracker.KindAt(i);
  return kinds;
}

bool operator==(const FrameKinds& a, const FrameKinds& b) {
  if (a.depth != b.depth) return false;
  for (size_t i = 0; i < a.depth && i < FrameKinds::MAX_KINDS; ++i) {
    if (a.aKind[i] != b.aKind[i]) return false;
  }
  return true;
}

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

std::string ScriptLineRefusal(OpenConstruct open) {
  return StrCat({"as a line of the script the subcommand ", OpenPredicate(open)});
}

}  // namespace zu
