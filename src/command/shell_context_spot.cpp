// What the tracker tells about where it stands: the place a value lands
// (its quoting context and what around it could join the value), and the
// state of the word and the grammar.
#include "command/shell_context.h"

#include "support/ascii.h"

namespace zu {

// The command frame whose current word the top frame's text belongs to:
// the top itself, or the frame under the quotes on top.
const Frame* ShellTracker::CommandFrameOfWord() const {
  // The walk goes from the top frame down. Quotes are passed through because they are part of the
  // word around them. Anything else, such as ${ } or arithmetic, ends the search with nullptr, so
  // a value in ${v:-@n} has no command frame here.
  for (size_t i = depth_; i-- > 0;) {
    const Frame& f = frames_[i];
    if (IsCommandFrame(f.kind)) return &f;
    if (f.kind != FrameKind::SINGLE && f.kind != FrameKind::DOUBLE) return nullptr;
  }
  return nullptr;
}

// Casting const away is legal here: this overload runs only on a non-const tracker.
Frame* ShellTracker::CommandFrameOfWord() {
  return const_cast<Frame*>(static_cast<const ShellTracker*>(this)->CommandFrameOfWord());
}

// Two things make a place arithmetic: an enclosing frame, or a word that let or a numeric [[ ]]
// operator evaluates.
bool ShellTracker::InArithmetic() const {
  for (size_t i = depth_; i-- > 0;) {
    const Frame& f = frames_[i];
    // After "${v:" the next character decides: - = ? + make a word operator, and others make
    // BraceChar set fArith. Until then the top frame counts as arithmetic.
    if (f.kind == FrameKind::ARITH || (f.kind == FrameKind::BRACE && (f.fArith || (f.fColon && i + 1 == depth_)))) {
      return true;
    }
    // Other frames, such as a command substitution, are read by their own rules, so arithmetic
    // further out does not reach into them.
    if (f.kind != FrameKind::SINGLE && f.kind != FrameKind::DOUBLE && f.kind != FrameKind::BRACE) break;
  }
  const Frame* cf = CommandFrameOfWord();
  return cf != nullptr && (cf->fLet || (cf->expect == Expect::TEST && cf->testPos == TestPos::RIGHT_ARITH));
}

// Lookaheads a value's first character cannot continue are settled before
// it.
void ShellTracker::SettleBeforeValue(ValueSpot& spot) {
  if (collect_.fActive) return;
  Frame& f = Top();
  switch (f.pend) {
    // "$(" was waiting for a second '('. A value cannot supply it, so this is a command
    // substitution. pend is cleared first because after Push the top is another frame.
    case Pending::DOLLAR_PAREN:
      f.pend = Pending::NONE;
      Push(FrameKind::PAREN);
      break;
    case Pending::LESS:
    case Pending::ARITH_CLOSE: f.pend = Pending::NONE; break;
    // A value after "<<" begins the delimiter. PrepareValue reads collect_ after this call, so it
    // sees the collection started here.
    case Pending::LESS_LESS:
      f.pend = Pending::NONE;
      StartCollect(false);
      spot.fAfterLessLess = true;
      break;
    // DOLLAR and DOLLAR_NAME stay pending because a value can continue them; PrepareValue reports
    // them as fAfterDollar and fAfterName.
    default: break;
  }
}

// A value outside quotes in a command frame's word.
void ShellTracker::SpotInCommand(const Frame& t, ValueSpot& spot) const {
  spot.ctx = Context::BARE;
  spot.fWordStart = t.fWordEmpty;
  // The word holds only expansions so far, as in $U@n. If they turn out empty, the value begins
  // the word after all.
  spot.fAfterExpansion = !t.fWordEmpty && !t.fLiteral && !collect_.fActive;
  spot.fTokenStart = t.fTokenStart;
  spot.fTilde = t.fTilde;
  spot.fEscape = collect_.fActive ? collect_.fEscape : t.fEscape;
  spot.fRegex = t.expect == Expect::TEST && t.testPos == TestPos::RIGHT_REGEX;
  spot.fBraceInWord = t.fBraceInWord;
  const bool fReservedHere = t.expect == Expect::COMMAND || t.expect == Expect::CLOSER ||
                             t.expect == Expect::FUNCTION_BODY || t.expect == Expect::FOR_IN ||
                             t.expect == Expect::CASE_IN || (t.expect == Expect::PATTERN && t.fPatternStart);
  // Template text "i" before a value "f" would make "if", so the caller gets the characters so
  // far. Redirection targets and delimiters are excluded, and so is a token longer than aToken,
  // which could not be viewed whole. The view points into the frame, so it must be used before the
  // frame changes.
  if (fReservedHere && !t.fRedirect && !collect_.fActive && t.fPlain && t.cchToken <= Frame::TOKEN_SIZE) {
    spot.fReservedPos = true;
    spot.wordSoFar = std::string_view(t.aToken, t.cchToken);
  }
}

// A value in ${ } outside quotes there.
void ShellTracker::SpotInBrace(const Frame& t, ValueSpot& spot) {
  // fColon is tested first because BraceNameChar leaves fName set when it reads the ':'.
  if (t.fColon) {
    spot.ctx = Context::ARITHMETIC;  // the offset, or an operator a value must not make
  } else if (t.fName) {
    spot.ctx = Context::PARAM_NAME;
  } else {
    spot.ctx = t.fDq ? Context::BRACE_DOUBLE : Context::BARE;
  }
  spot.fWordStart = t.fBeganWord && t.fWordOp && t.fWordEmpty;
  spot.fAfterExpansion = t.fBeganWord && t.fWordOp && !t.fWordEmpty && !t.fLiteral;
  spot.fPattern = t.fPatternOp && !t.fReplacement;
  spot.fSlashPattern = spot.fPattern && t.cOp == '/';
  // True at the start of the pattern and again at the start of the replacement, since BraceChar
  // sets fWordEmpty anew at the second '/'.
  spot.fOperandStart = t.fPatternOp && t.fWordEmpty;
  // In ${v#@n} a value "#x" would turn the operator into "##". Once cchOp is 2 the operator cannot
  // grow, so no extenders are given.
  if (spot.fPattern && t.fWordEmpty && t.cchOp == 1) spot.opExtenders = OperatorExtenders(t.cOp);
  spot.fReplacement = t.fReplacement;
  spot.fEscape = t.fEscape;
}

ValueSpot ShellTracker::PrepareValue(uint32_t id) {
  ValueSpot spot;
  SettleBeforeValue(spot);
  spot.fLost = fLost_;
  spot.fInDelimiter = collect_.fActive;
  // Taken only after SettleBeforeValue, which may have pushed a frame.
  const Frame& t = Top();
  spot.fAfterDollar = t.pend == Pending::DOLLAR;
  spot.fAfterName = t.pend == Pending::DOLLAR_NAME || (t.kind == FrameKind::ARITH && t.fAfterName);
  for (size_t i = 0; i < depth_; ++i) {
    if (frames_[i].kind == FrameKind::BACKQUOTE && frames_[i].fLayerEscape) spot.fLayerEscape = true;
  }
  // Done before the arithmetic return below, so values in let's arguments and the like are
  // recorded too. The first id is kept and the last is overwritten, which brackets the values of
  // one word.
  if (Frame* cf = CommandFrameOfWord()) {
    if (cf->firstWordValue == NO_VALUE) cf->firstWordValue = id;
    cf->lastValue = id;
    spot.fArithWord = cf->fLet || (cf->expect == Expect::TEST && cf->testPos == TestPos::RIGHT_ARITH);
  }
  // Quotes and ${ } inside arithmetic are arithmetic too.
  for (size_t i = depth_; i-- > 0;) {
    const Frame& f = frames_[i];
    // A pending ':' is not tested here, unlike in InArithmetic; SpotInBrace handles it and fills
    // in the other brace fields as well.
    if (f.kind == FrameKind::ARITH || (f.kind == FrameKind::BRACE && f.fArith)) {
      spot.ctx = Context::ARITHMETIC;
      return spot;
    }
    if (f.kind != FrameKind::SINGLE && f.kind != FrameKind::DOUBLE && f.kind != FrameKind::BRACE) break;
  }
  switch (t.kind) {
    case FrameKind::TOP:
    case FrameKind::PAREN:
    case FrameKind::BACKQUOTE: SpotInCommand(t, spot); break;
    case FrameKind::BRACE: SpotInBrace(t, spot); break;
    case FrameKind::ARITH: spot.ctx = Context::ARITHMETIC; break;
    case FrameKind::SINGLE:
      spot.ctx = Context::SINGLE;
      // An opening quote adds no character to the word, so the value in "@n" or '@n' can still be
      // its start.
      spot.fWordStart = t.fWordEmpty && !collect_.fActive;
      spot.fAfterExpansion = !t.fWordEmpty && !t.fLiteral && !collect_.fActive;
      spot.fAnsiC = t.fAnsiC;
      break;
    case FrameKind::DOUBLE:
      spot.ctx = Context::DOUBLE;
      spot.fWordStart = t.fWordEmpty && !collect_.fActive;
      spot.fAfterExpansion = !t.fWordEmpty && !t.fLiteral && !collect_.fActive;
      spot.fEscape = t.fEscape;
      spot.fNestedDq = t.fInBraceDq;
      break;
    case FrameKind::COMMENT: spot.ctx = Context::COMMENT; break;
    case FrameKind::HERE_DOC: {
      const HereDoc& h = hereDocs_[t.iHereDoc];
      // A quoted delimiter, as in <<'E', makes the body literal; otherwise $ and ` still expand in
      // it.
      spot.ctx = h.fQuoted ? Context::HERE_DOC_LITERAL : Context::HERE_DOC_EXPANDING;
      spot.fEscape = t.fEscape;
      spot.hereLine = h.line;
      spot.hereDelim = h.delim;
      spot.fHereStrip = h.fStrip;
      break;
    }
  }
  return spot;
}

// Looks at the bottom frame alone, so open quotes and substitutions are not reported here. A
// compound command wins over a waiting list: "if a &&" gives COMPOUND.
OpenConstruct ShellTracker::GrammarOpen() const {
  const Frame& t = frames_[0];
  if (t.cCompound > 0 || t.expect == Expect::FUNCTION_NAME || t.expect == Expect::FUNCTION_BODY) {
    return OpenConstruct::COMPOUND;
  }
  return t.fContinues ? OpenConstruct::LIST : OpenConstruct::NONE;
}

bool ShellTracker::TopIsCommandFrame() const { return IsCommandFrame(frames_[depth_ - 1].kind); }

// None of the states listed is one where SpotInCommand looks for a reserved word. Elsewhere only a
// redirection's target qualifies, and not within [[ ]], where < and > compare.
bool ShellTracker::WordEndIsInert() const {
  const Frame& t = frames_[depth_ - 1];
  if (!IsCommandFrame(t.kind)) return false;
  switch (t.expect) {
    case Expect::ARGUMENTS:
    case Expect::FOR_NAME:
    case Expect::FOR_WORDS:
    case Expect::CASE_WORD:
    case Expect::FUNCTION_NAME: return true;
    default: return t.fRedirect && t.expect != Expect::TEST;
  }
}

// Judges the character alone; whether it is quoted or escaped is for the caller to know.
bool ShellTracker::EndsWord(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case ';':
    case '&':
    case '|':
    case '<':
    case '>':
    case '(':
    case ')': return true;
    default: return false;
  }
}

// As Content and MarkContent follow a word's name.
bool ShellTracker::StaysName(bool fName, bool fTokenStart, bool fEscape, std::string_view text) {
  if (fEscape) return false;
  for (const char c : text) {
    // A digit fails only as the token's first character: "a1" stays a name, "1a" does not. Once
    // false, the result stays false, and an empty text returns fName unchanged.
    fName = fName && (IsAsciiLetter(c) || c == '_' || (IsAsciiDigit(c) && !fTokenStart));
    fTokenStart = false;
  }
  return fName;
}

}  // namespace zu
