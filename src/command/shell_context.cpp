#include "command/shell_context.h"

#include <cstring>

#include "support/ascii.h"

namespace zu {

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

}  // namespace zu
