/*
 * Reads shell command text one character at a time and keeps a stack of frames for the quotes,
 * substitutions and here-documents open around it. A character passes first through the backquote
 * and here-document layers from the outside in (FeedFrom), then reaches MachineChar, which hands
 * it to the routine for the top frame. Command frames also carry the grammar: words and operators
 * move the expected next item and a stack of open compounds shared by the frames. PrepareValue
 * tells what a value put at the present point would stand in. StartLine begins a line and EndLine
 * feeds its newline and names what is still open. Where shells would read the text differently, or
 * a table is full, fLost_ is set and the answer becomes uncertain.
 */
#include "command/shell_context.h"

#include <cstring>

#include "support/ascii.h"

namespace zu {

namespace {

// The kinds MachineChar gives to CommandChar; only these frames have words of a command.
bool IsCommandFrame(FrameKind kind) {
  return kind == FrameKind::TOP || kind == FrameKind::PAREN || kind == FrameKind::BACKQUOTE;
}

// -a ... -z, -G -L -N -O -R -S: a unary test of [[ ]].
bool IsUnaryTestOp(std::string_view word) { return word.size() == 2 && word[0] == '-' && IsAsciiLetter(word[1]); }

// These operators evaluate both sides as arithmetic, so TestWord also goes back to the values in
// the operand before them.
bool IsArithmeticTestOp(std::string_view word) {
  return word == "-eq" || word == "-ne" || word == "-lt" || word == "-le" || word == "-gt" || word == "-ge";
}

// The characters that lengthen a ${ } operator after its first one.
std::string_view OperatorExtenders(char cOp) {
  // With "/" the second character may be another "/" (replace all), "#" or "%" (match at the start
  // or end). BraceChar takes such a character into the operator, and PrepareValue reports the set
  // for a value that would stand right after the first one.
  switch (cOp) {
    case '#': return "#";
    case '%': return "%";
    case '^': return "^";
    case ',': return ",";
    case '/': return "/#%";
    default: return "";
  }
}

}  // namespace

Frame* ShellTracker::Push(FrameKind kind) {
  // A full stack gives nullptr and loses the line's context until StartLine. Callers test the
  // result, or the kind of the top frame, before they set fields meant for the new frame.
  if (depth_ == MAX_FRAMES) {
    fLost_ = true;
    return nullptr;
  }
  Frame& f = frames_.Construct(depth_++);
  f.kind = kind;
  // Counts the frames that see characters before the frames above them do; PopTo takes them off
  // again.
  if (kind == FrameKind::BACKQUOTE || kind == FrameKind::HERE_DOC) ++nLayers_;
  return &f;
}

void ShellTracker::PopTo(size_t depth) {
  // The bottom frame stays whatever depth is asked for, so Top() has a frame to return.
  while (depth_ > depth && depth_ > 1) {
    const Frame& f = frames_[--depth_];
    // A frame's compounds lie together at the end of the shared stack, so dropping its count
    // removes just its own. An "if" left open inside "$( )" goes with the substitution.
    cCompounds_ -= f.cCompound;
    if (f.kind == FrameKind::BACKQUOTE || f.kind == FrameKind::HERE_DOC) --nLayers_;
    // Quotes are part of the surrounding word, so their state goes back to it. After "" the word
    // is still empty, while "a" leaves it not empty and with literal text.
    if (f.kind == FrameKind::SINGLE || f.kind == FrameKind::DOUBLE) {
      Frame& outer = frames_[depth_ - 1];
      outer.fWordEmpty = outer.fWordEmpty && f.fWordEmpty;
      outer.fLiteral = outer.fLiteral || f.fLiteral;
    }
  }
  // The frame in which a here-document's delimiter was being read is gone, for example because a
  // backquote ended it, so the reading stops too.
  if (collect_.fActive && collect_.iFrame >= depth_) collect_.fActive = false;
}

// Finds the first layer at or above iFrom and lets it pass on what is left with i + 1. In
// backquotes inside a here-document body, the body sees the character first, then the backquotes,
// then MachineChar.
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
  // The backslash was held back until its partner came. From \$ only the $ goes on, while \n goes
  // on as both characters, since the backslash has no meaning to this layer there.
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
    // Closes the backquotes together with all that was opened inside them, even a quote still
    // without its end.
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
    // The line goes on: its backslash is taken out and the next line's text is added to the same
    // h.line, so the delimiter is compared with the joined line. The newline still goes to the
    // frames above, which saw the backslash as well.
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
    // The line is compared before the frames above see its newline, so the delimiter ends the body
    // even with a substitution open in it. When a value supplied part of that line, the value has
    // helped to end the document, which fBroken_ records.
    if (line == h.delim) {
      if (h.fValueOnLine) fBroken_ = true;
      PopTo(i);
      StartNextHereDoc();
      return;
    }
    // The state for the next line is set before the newline goes on: a command in the body can add
    // to hereDocs_, so h is not used after FeedFrom. A newline that came from a value means that
    // the next line begins in the value too.
    h.line.clear();
    h.fValueOnLine = fValueActive_;
    FeedFrom(i + 1, c);
    return;
  }
  // Backslashes pair up: after one the flag is true, after two it is false again, so a line ending
  // in two of them is not joined to the next. A quoted delimiter makes the body literal and joins
  // nothing.
  if (!h.fQuoted) h.fBackslash = c == '\\' && !h.fBackslash;
  h.line.push_back(c);
  if (fValueActive_) h.fValueOnLine = true;
  FeedFrom(i + 1, c);
}

void ShellTracker::MachineChar(char c) {
  // While a delimiter word is read, characters are not command text, so this comes before
  // lookahead and frame handling.
  if (collect_.fActive) {
    CollectChar(c);
    return;
  }
  Frame& f = Top();
  // A lookahead that does not take the character has only been settled, and the character is then
  // read as usual. In "$x;" the ";" ends the name and goes on to end the command.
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
      // The newline is not part of the comment. It is fed again to the frame below, where it ends
      // the command and may start a here-document.
      if (c == '\n') {
        PopTo(depth_ - 1);
        MachineChar(c);
      }
      return;
    case FrameKind::HERE_DOC: HereDocBodyChar(f, c); return;
  }
}

// Tells whether text here is read as within double quotes: "$'" then opens no quote, and a "${"
// opened here passes the same reading on to its operand.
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
  // Cleared first, so a case that needs one more character has to set it again. Returning false
  // leaves no lookahead behind.
  const Pending pend = f.pend;
  f.pend = Pending::NONE;
  switch (pend) {
    case Pending::NONE: return false;
    case Pending::DOLLAR:
      // One more character is needed to tell "$(" from "$((".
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
        // The push can fail on a full stack, and then Top() is still the old frame, which must not
        // be marked.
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
      // The character after "$(" is the first of the command inside, so it is read again in the
      // new frame.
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
      // The character after "<<" already belongs to the delimiter or to the blanks before it. With
      // collection active, MachineChar hands it to CollectChar.
      StartCollect(false);
      MachineChar(c);
      return true;
    // Only two closing parentheses in a row end this arithmetic; after a single one the next
    // character is read as arithmetic again.
    case Pending::ARITH_CLOSE:
      if (c == ')') {
        PopTo(depth_ - 1);
        return true;
      }
      return false;
  }
  return false;
}

// A byte of the word that is not plain text (escaped, or a delimiter's).
void ShellTracker::MarkContent(Frame& f) {
  MarkExpansion(f);
  f.fLiteral = true;
}

// An expansion: the word may get bytes from it, or none.
void ShellTracker::MarkExpansion(Frame& f) {
  // What the word will be is unknown, so the token length is put past its limit and EndWord
  // reports the word without its text. fLiteral is left alone: a word that is not empty but has no
  // literal text is one made of expansions only, which PrepareValue reports.
  f.fWordEmpty = false;
  f.fTokenStart = false;
  f.fPlain = false;
  f.fTilde = false;
  f.fAfterAssign = false;
  f.fName = false;
  f.cchToken = Frame::TOKEN_SIZE + 1;
}

void ShellTracker::Content(Frame& f, char c) {
  // A tilde counts at the start of a word and after "=" or ":", as in "p=a:~/b". The state lasts
  // through a user name until the "/" ends it.
  if (c == '~' && (f.fTokenStart || f.fAfterAssign)) {
    f.fTilde = true;
  } else if (c == '/') {
    f.fTilde = false;
  }
  // Tested before fName is updated: at the "=" of "ab=c" the text so far is still a name, so the
  // word is an assignment. "1a=c" is none, since a digit first has already cleared fName.
  if (c == '=' && f.fName && !f.fTokenStart) f.fAssign = true;
  if (c == '{') f.fBraceInWord = true;
  f.fAfterAssign = c == '=' || c == ':';
  const bool fNameChar = IsAsciiLetter(c) || c == '_' || (IsAsciiDigit(c) && !f.fTokenStart);
  f.fName = f.fName && fNameChar;
  f.fWordEmpty = false;
  f.fLiteral = true;
  f.fTokenStart = false;
  // The length may reach TOKEN_SIZE + 1 and stops there. That one value means "too long", and a
  // token of exactly TOKEN_SIZE characters is still known in full.
  if (f.cchToken < Frame::TOKEN_SIZE) f.aToken[f.cchToken] = c;
  if (f.cchToken <= Frame::TOKEN_SIZE) ++f.cchToken;
}

void ShellTracker::EndWord(Frame& f) {
  // Several blanks in a row end just one word, but "" does count as a word, because the quote has
  // cleared fTokenStart. Word runs before the fields are reset, as TestWord needs the ids of the
  // values in the word.
  if (!f.fTokenStart) {
    const bool fKnown = f.fPlain && f.cchToken <= Frame::TOKEN_SIZE;
    Word(f, fKnown ? std::string_view(f.aToken, f.cchToken) : std::string_view());
    f.fLastWordAssign = f.fAssign;
  }
  f.fWordEmpty = true;
  f.fLiteral = false;
  f.fTokenStart = true;
  f.fPlain = true;
  f.fTilde = false;
  f.fAfterAssign = false;
  f.fBraceInWord = false;
  f.fAssign = false;
  f.fName = true;
  f.cchToken = 0;
  f.firstWordValue = NO_VALUE;
  f.lastValue = NO_VALUE;
  if (f.expect == Expect::TEST) f.nNest = 0;
}

bool ShellTracker::PushCompound(Frame& f, Compound kind) {
  // The table is shared by the frames, and a frame counts its own part in one byte; a failure at
  // either limit loses the context. The present f.expect is saved as the state to resume, so
  // callers set the new one only after this call.
  if (cCompounds_ == compounds_.size() || f.cCompound == UINT8_MAX) {
    fLost_ = true;
    return false;
  }
  compounds_[cCompounds_++] = CompoundEntry{kind, f.expect, false};
  ++f.cCompound;
  return true;
}

// A closing word that closes nothing open is a syntax error to the shell;
// it is passed over.
bool ShellTracker::PopCompound(Frame& f, Compound kind) {
  // Only the innermost compound of this very frame is compared. A "done" directly inside an open
  // "if" removes nothing, and a "fi" within "$( )" cannot close an "if" outside it.
  if (f.cCompound == 0 || compounds_[cCompounds_ - 1].kind != kind) return false;
  DropCompound(f);
  return true;
}

// Gives nullptr when this frame has nothing open, even if a frame below it has.
CompoundEntry* ShellTracker::TopCompound(const Frame& f) {
  return f.cCompound > 0 ? &compounds_[cCompounds_ - 1] : nullptr;
}

void ShellTracker::DropCompound(Frame& f) {
  --f.cCompound;
  --cCompounds_;
}

// A complete word (empty when it can be no reserved word or operator: it
// holds quotes, expansions or is long).
void ShellTracker::Word(Frame& f, std::string_view word) {
  // The word after a redirection is its target and leaves the grammar where it was: in "> out if"
  // the "if" still stands where a command begins.
  if (f.fRedirect) {
    f.fRedirect = false;
    return;
  }
  // Records that something stands between the parentheses, so CloseParen does not take "f(x)" for
  // the start of a function definition.
  if (CompoundEntry* top = TopCompound(f); top != nullptr && top->kind == Compound::FUNC_PARENS) top->fContent = true;
  if (f.expect == Expect::TEST) {
    TestWord(f, word);
  } else {
    CommandWord(f, word);
  }
}

void ShellTracker::CommandWord(Frame& f, std::string_view w) {
  f.fContinues = false;
  switch (f.expect) {
    // Any command may be the body, so the word is read at once as a command's beginning.
    case Expect::FUNCTION_BODY: f.expect = Expect::COMMAND; [[fallthrough]];
    case Expect::COMMAND:
      // The expected item stays COMMAND, since the condition is itself a list of commands.
      if (w == "if") {
        PushCompound(f, Compound::IF);
        return;
      }
      if (w == "while" || w == "until") {
        PushCompound(f, Compound::LOOP);
        return;
      }
      if (w == "for" || w == "select") {
        PushCompound(f, Compound::LOOP);
        f.expect = Expect::FOR_NAME;
        return;
      }
      if (w == "case") {
        PushCompound(f, Compound::CASE);
        f.expect = Expect::CASE_WORD;
        return;
      }
      if (w == "{") {
        PushCompound(f, Compound::GROUP);
        return;
      }
      if (w == "[[") {
        PushCompound(f, Compound::TEST);
        f.expect = Expect::TEST;
        f.testPos = TestPos::OPERAND;
        return;
      }
      // A command must still follow, and reserved words are still known there, so only the open
      // end is noted. GrammarOpen reports it when the line stops here.
      if (w == "!" || w == "time") {
        f.fContinues = true;
        return;
      }
      if (w == "function") {
        f.expect = Expect::FUNCTION_NAME;
        return;
      }
      // The arguments of let are arithmetic; fLet marks them so until the next operator ends the
      // command.
      if (w == "let") {
        f.expect = Expect::ARGUMENTS;
        f.fLet = true;
        f.cWords = 1;
        return;
      }
      [[fallthrough]];
    case Expect::CLOSER:
      if (w == "then" || w == "else" || w == "elif" || w == "do") {
        f.expect = Expect::COMMAND;
        return;
      }
      if (w == "fi" || w == "done" || w == "esac" || w == "}") {
        const Compound kind = w == "fi"     ? Compound::IF
                              : w == "done" ? Compound::LOOP
                              : w == "esac" ? Compound::CASE
                                            : Compound::GROUP;
        // Another closing word may follow at once, as in "fi done", so CLOSER is expected whether
        // or not something was closed.
        PopCompound(f, kind);
        f.expect = Expect::CLOSER;
        return;
      }
      // A command's first word; after a compound command a word is a
      // syntax error to the shell, and no function definition follows.
      f.cWords = f.expect == Expect::COMMAND ? 1 : 2;
      f.expect = Expect::ARGUMENTS;
      return;
    case Expect::ARGUMENTS:
      // Held at its maximum, since wrapping round to 1 would make a late argument look like a
      // command's first word to OpenParen.
      if (f.cWords < UINT8_MAX) ++f.cWords;
      return;
    case Expect::FOR_NAME: f.expect = Expect::FOR_IN; return;
    // "for i do" has no list, so the "do" already starts the body. Otherwise the words are skipped
    // until an operator.
    case Expect::FOR_IN: f.expect = w == "do" ? Expect::COMMAND : Expect::FOR_WORDS; return;
    case Expect::FOR_WORDS: return;
    case Expect::CASE_WORD: f.expect = Expect::CASE_IN; return;
    case Expect::CASE_IN:
      f.expect = Expect::PATTERN;
      f.fPatternStart = true;
      return;
    case Expect::PATTERN:
      // "esac" closes the case only where a pattern would begin; after the first word of a pattern
      // it is ordinary pattern text.
      if (f.fPatternStart && w == "esac") {
        PopCompound(f, Compound::CASE);
        f.expect = Expect::CLOSER;
        return;
      }
      f.fPatternStart = false;
      return;
    case Expect::FUNCTION_NAME: f.expect = Expect::FUNCTION_BODY; return;
    case Expect::TEST: return;
  }
}

void ShellTracker::TestWord(Frame& f, std::string_view w) {
  if (w == "]]") {
    PopCompound(f, Compound::TEST);
    f.expect = Expect::CLOSER;
    return;
  }
  // Keeps the ids of the operand's values as a range with an open end. With values 3 and 4 in one
  // word the range is 3 to 5, and a following "-eq" adds 3 and 4 to arithValues_. A word without
  // values has NO_VALUE at both ends.
  const auto operand = [&] {
    f.firstOperandValue = f.firstWordValue;
    f.endOperandValue = f.lastValue == NO_VALUE ? NO_VALUE : f.lastValue + 1;
    f.testPos = TestPos::BINARY;
  };
  switch (f.testPos) {
    case TestPos::OPERAND:
      if (w == "!") return;
      // Only looked for where an operand may begin, so "-f" is a test there but an operator or
      // plain text elsewhere. The word after it goes through the default case as a plain operand.
      if (IsUnaryTestOp(w)) {
        f.testPos = TestPos::RIGHT_PLAIN;
        return;
      }
      operand();
      return;
    // The operator decides how the right side is read. PrepareValue reports the regex and
    // arithmetic positions for a value there, and an unknown word leads to a plain operand.
    case TestPos::BINARY:
      if (w == "==" || w == "=" || w == "!=") {
        f.testPos = TestPos::RIGHT_PATTERN;
      } else if (w == "=~") {
        f.testPos = TestPos::RIGHT_REGEX;
      } else if (IsArithmeticTestOp(w)) {
        // The operand before is arithmetic too.
        if (f.firstOperandValue != NO_VALUE) {
          for (uint32_t id = f.firstOperandValue; id < f.endOperandValue; ++id) arithValues_.push_back(id);
        }
        f.testPos = TestPos::RIGHT_ARITH;
      } else {
        f.testPos = TestPos::RIGHT_PLAIN;
      }
      return;
    default: operand(); return;
  }
}

// A redirection still without its target is dropped here, so it cannot swallow the first word of
// the next command.
void ShellTracker::Operator(Frame& f, Op op) {
  f.fRedirect = false;
  switch (op) {
    // A newline ends a command but leaves fContinues set, so "a &&" at a line's end still asks for
    // more. States such as a case pattern or a function body go on over it unchanged.
    case Op::NEWLINE:
      f.fLet = false;
      if (f.expect == Expect::ARGUMENTS || f.expect == Expect::CLOSER || f.expect == Expect::FOR_IN ||
          f.expect == Expect::FOR_WORDS) {
        f.expect = Expect::COMMAND;
      }
      return;
    case Op::SEMI:
    case Op::AMP:
      f.fLet = false;
      f.fContinues = false;
      if (f.expect != Expect::TEST) f.expect = Expect::COMMAND;
      return;
    case Op::DSEMI:
      f.fLet = false;
      f.fContinues = false;
      // The first ";" has already been handled as a plain separator and set COMMAND. The second
      // one corrects that to the next pattern, if a case is the innermost compound.
      if (const CompoundEntry* top = TopCompound(f); top != nullptr && top->kind == Compound::CASE) {
        f.expect = Expect::PATTERN;
        f.fPatternStart = true;
      } else {
        f.expect = Expect::COMMAND;
      }
      return;
    case Op::AND_OR:
    case Op::PIPE:
      f.fLet = false;
      if (f.expect == Expect::PATTERN && op == Op::PIPE) return;  // a|b): alternatives of one pattern
      f.fContinues = true;
      f.expect = Expect::COMMAND;
      return;
  }
}

void ShellTracker::OpenParen(Frame& f, bool fAfterParen) {
  if (const CompoundEntry* top = TopCompound(f); fAfterParen && top != nullptr && top->kind == Compound::SUBSHELL) {
    // "((" where a command begins: the arithmetic command of one shell, two
    // subshells to another.
    DropCompound(f);
    // The first "(" left COMMAND expected, and the arithmetic command now counts as complete once
    // it is closed. After "for" the state is FOR_WORDS instead and is kept.
    if (f.expect == Expect::COMMAND) f.expect = Expect::CLOSER;
    if (Frame* p = PushArith(false)) p->fCommand = true;
    return;
  }
  // CommandChar clears this at the next character, so only a "(" directly after this one is read
  // as "((".
  f.fAfterParen = true;
  switch (f.expect) {
    case Expect::COMMAND: PushCompound(f, Compound::SUBSHELL); return;
    case Expect::FOR_NAME:
      // for (( ...; ...; ... )): only as "((".
      PushCompound(f, Compound::SUBSHELL);
      f.expect = Expect::FOR_WORDS;
      return;
    case Expect::FUNCTION_BODY: PushCompound(f, Compound::FUNC_PARENS); return;
    case Expect::PATTERN:
      if (f.fPatternStart) return;  // the optional '(' before a pattern
      break;
    case Expect::ARGUMENTS:
      // "f (" opens a definition only after the first word of a command. In "a=(x y)" that word is
      // an assignment, so the parentheses hold array elements instead.
      if (!f.fRedirect && f.cWords == 1 && !f.fLastWordAssign) {
        PushCompound(f, Compound::FUNC_PARENS);
        return;
      }
      break;
    default: break;
  }
  // Parentheses in a word's place: bash's arrays, process substitution
  // (a command list inside) and extended patterns.
  const bool fCommands = f.fRedirect;
  // Cleared so that the first word inside the parentheses is not taken for the redirection's
  // target.
  f.fRedirect = false;
  if (PushCompound(f, Compound::WORD_PARENS)) f.expect = fCommands ? Expect::COMMAND : Expect::ARGUMENTS;
}

void ShellTracker::CloseParen(Frame& f) {
  f.fContinues = false;
  if (const CompoundEntry* pTop = TopCompound(f)) {
    const CompoundEntry top = *pTop;
    switch (top.kind) {
      case Compound::SUBSHELL:
        DropCompound(f);
        f.expect = Expect::CLOSER;
        return;
      // Goes back to the state saved when the parentheses were opened, so after "a=(x y)" the
      // arguments go on.
      case Compound::WORD_PARENS:
        DropCompound(f);
        f.expect = top.resume;
        return;
      case Compound::FUNC_PARENS:
        DropCompound(f);
        f.expect = top.fContent ? Expect::CLOSER : Expect::FUNCTION_BODY;
        return;
      default: break;
    }
  }
  // Tested before the frame is closed: in "$(case x in a) b;; esac)" the first ")" ends the
  // pattern and only the last one ends the substitution.
  if (f.expect == Expect::PATTERN) {
    f.expect = Expect::COMMAND;
    f.fPatternStart = false;
    return;
  }
  // Compounds still open in the substitution are dropped along with its frame.
  if (f.kind == FrameKind::PAREN) PopTo(depth_ - 1);
  // Elsewhere a ')' that closes nothing is a syntax error to the shell.
}

void ShellTracker::PushQuote(FrameKind kind, bool fWordEmpty, bool fLiteral) {
  // The quote starts with the state of the word around it, so a value inside can tell whether the
  // word is still empty. PopTo merges the result back.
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
  // Looks outward through double quotes and ${ } only. A command frame ends the search, because a
  // new command has its own quoting.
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

// fBeganWord says that the expansion is the first thing in its word, so the operand of "${x:-" can
// supply the word's first characters.
void ShellTracker::PushBrace(bool fDq, bool fBeganWord) {
  if (Frame* p = Push(FrameKind::BRACE)) {
    p->fDq = fDq;
    p->fBeganWord = fBeganWord;
    p->fWordEmpty = false;
    p->fTokenStart = false;
  }
}

// With fBracket the frame ends at "]", otherwise at "))". The caller gets nullptr when the stack
// is full.
Frame* ShellTracker::PushArith(bool fBracket) {
  Frame* p = Push(FrameKind::ARITH);
  if (p != nullptr) {
    p->fBracket = fBracket;
    p->fWordEmpty = false;
    p->fTokenStart = false;
  }
  return p;
}

// The command text itself, $( ) and backquotes: words, operators, quotes.
void ShellTracker::CommandChar(Frame& f, char c) {
  // Both marks hold for one character only: ">&" is one operator, but in "> &" the blank has
  // cleared the mark and the "&" stands alone.
  const bool fAfterParen = f.fAfterParen;
  f.fAfterParen = false;
  const char lastOp = f.cLastOp;
  f.cLastOp = '\0';
  if (f.fEscape) {
    // A backslash and a line end vanish together, leaving the word as it was.
    f.fEscape = false;
    if (c != '\n') MarkContent(f);
    return;
  }
  if (f.expect == Expect::TEST && TestChar(f, c, lastOp)) return;
  switch (c) {
    case '\\': f.fEscape = true; return;
    case '\'':
    case '"': {
      // The emptiness is saved and goes to the quote's frame, while fTokenStart is cleared so that
      // a bare "" still counts as a word. The quotes also keep the word from being matched as a
      // reserved word.
      const bool fWordEmpty = f.fWordEmpty;
      f.fTokenStart = false;
      f.fTilde = false;
      f.fName = false;
      f.fPlain = false;
      f.cchToken = Frame::TOKEN_SIZE + 1;
      PushQuote(c == '\'' ? FrameKind::SINGLE : FrameKind::DOUBLE, fWordEmpty, f.fLiteral);
      return;
    }
    case '`':
      MarkExpansion(f);
      PushBackquote(false);
      return;
    case '$':
      // Taken before MarkExpansion, which clears fWordEmpty.
      f.fDollarAtStart = f.fWordEmpty;
      MarkExpansion(f);
      f.pend = Pending::DOLLAR;
      return;
    case ' ':
    case '\t': EndWord(f); return;
    case ';':
      EndWord(f);
      Operator(f, lastOp == ';' ? Op::DSEMI : Op::SEMI);
      f.cLastOp = ';';
      return;
    case '&':
      EndWord(f);
      f.cLastOp = '&';
      // The second character only completes the operator. After ">&" fRedirect stays set for the
      // target, and after "|&" the pipe has already been handled.
      if (lastOp == '>' || lastOp == '<' || lastOp == '|') return;  // >& <& |&
      // Both ";&" and ";;&" end a case branch just as ";;" does.
      Operator(f, lastOp == '&' ? Op::AND_OR : lastOp == ';' ? Op::DSEMI : Op::AMP);
      return;
    case '|':
      EndWord(f);
      f.cLastOp = '|';
      if (lastOp == '>') return;  // >|
      Operator(f, Op::PIPE);
      return;
    case '>':
      EndWord(f);
      // Set only after EndWord, or the word before the ">" would itself be passed over as the
      // target.
      f.fRedirect = true;
      f.cLastOp = '>';
      return;
    case '<':
      EndWord(f);
      f.fRedirect = true;
      f.cLastOp = '<';
      f.pend = Pending::LESS;
      return;
    case '\n':
      // The order matters: the last word is finished, then the command, and only then is the
      // body's frame put on top, so that it starts with the first character of the next line.
      EndWord(f);
      Operator(f, Op::NEWLINE);
      StartNextHereDoc();
      return;
    case '(':
      EndWord(f);
      OpenParen(f, fAfterParen);
      return;
    case ')':
      EndWord(f);
      CloseParen(f);
      return;
    case '#':
      // Only at a word's start, so in "a#b" the "#" is ordinary text.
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

// Inside [[ ]]: '<' and '>' compare, '(' ')' group (or, within a word, make
// an extended pattern), && || ! join. Returns false for what is read as
// elsewhere.
bool ShellTracker::TestChar(Frame& f, char c, char cLastOp) {
  switch (c) {
    case '<':
    case '>':
      EndWord(f);
      // A shell without [[ ]] reads "<<" as a here-document.
      if (c == '<' && cLastOp == '<') fLost_ = true;
      // EndWord has just made the word before it the left operand, so what follows is the right
      // one.
      if (f.testPos == TestPos::BINARY) f.testPos = TestPos::RIGHT_PLAIN;
      f.cLastOp = c;
      return true;
    case '(':
      // In "@(a|b)" the "(" comes within a word and raises nNest to 1, the "|" is then plain text,
      // and the ")" brings it back to 0. With nNest at 0 the same characters group or join tests.
      if (!f.fTokenStart) {
        ++f.nNest;
        Content(f, c);
        return true;
      }
      EndWord(f);
      f.testPos = TestPos::OPERAND;
      return true;
    case ')':
      if (f.nNest > 0) {
        --f.nNest;
        Content(f, c);
        return true;
      }
      EndWord(f);
      f.testPos = TestPos::BINARY;
      return true;
    case '|':
      if (f.nNest > 0) {
        Content(f, c);
        return true;
      }
      EndWord(f);
      f.testPos = TestPos::OPERAND;
      return true;
    case '&':
      EndWord(f);
      f.testPos = TestPos::OPERAND;
      return true;
    // A newline ends the word but not the test, so EndLine can report it as open.
    case '\n': EndWord(f); return true;
    default: return false;
  }
}

void ShellTracker::ArithChar(Frame& f, char c) {
  const char prev = f.cPrev;
  f.cPrev = c;
  // Follows a name that ends right before the next character: "a1" counts as one, "1" does not.
  // PrepareValue uses it for a value that would lengthen the name.
  const bool fAfterName = f.fAfterName;
  f.fAfterName = false;
  if (f.fEscape) {
    f.fEscape = false;
    return;
  }
  if (f.fCommand) {
    // To a shell without (( )) this is command text: a comment or a
    // here-document there would end elsewhere.
    if (c == '#' && (prev == '\0' || prev == ' ' || prev == '\t' || prev == '\n' || prev == '(' || prev == ';')) {
      fLost_ = true;
    }
    if (c == '<' && prev == '<') fLost_ = true;
  }
  switch (c) {
    case '\\': f.fEscape = true; return;
    // Arithmetic has no word whose start matters, so quotes here begin as not empty and literal.
    case '\'': PushQuote(FrameKind::SINGLE, false, true); return;
    case '"': PushQuote(FrameKind::DOUBLE, false, true); return;
    case '`': PushBackquote(false); return;
    case '$': f.pend = Pending::DOLLAR; return;
    case '(':
      if (!f.fBracket) ++f.nNest;
      return;
    case ')':
      if (f.fBracket) return;
      // Nested parentheses are matched first. In "$((a*(b+c)))" the first ")" takes nNest from 1
      // to 0, the second sets the lookahead and the third ends the frame.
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
    default: f.fAfterName = IsAsciiLetter(c) || c == '_' || (IsAsciiDigit(c) && fAfterName); return;
  }
}

// To one shell, "<(" and ">(" inside ${ } within "..." begin a process
// substitution that goes on to a ')' (the other sees the characters).
void ShellTracker::NoteProcessSubstitution(Frame& f, char c) {
  if (c == '(' && (f.cPrev == '<' || f.cPrev == '>')) fLost_ = true;
  // An escaped character is stored as none, so "\<(" does not match. The callers therefore run
  // this before they clear fEscape.
  f.cPrev = f.fEscape ? '\0' : c;
}

void ShellTracker::BraceChar(Frame& f, char c) {
  if (f.fDq) NoteProcessSubstitution(f, c);
  if (f.fEscape) {
    f.fEscape = false;
    f.fWordEmpty = false;
    f.fLiteral = true;
    return;
  }
  // A colon with one of - = ? + after it is a word operator. Any other character begins an offset,
  // is read as ordinary text below, and the rest up to the "}" counts as arithmetic.
  if (f.fColon) {
    f.fColon = false;
    f.fName = false;
    if (c == '-' || c == '=' || c == '?' || c == '+') {
      f.fWordOp = c != '?';
      f.fWordEmpty = true;
      return;
    }
    f.fArith = true;  // ${name:offset:length}
  }
  if (f.fName) {
    // fName stays set while the subscript is read, so an operator may still follow its "]".
    if (c == '[') {
      PushArith(true);
      return;
    }
    if (c == ':') {
      f.fColon = true;
      return;
    }
    // A special parameter is taken only as the first character: in "${#v}" the "#" belongs to the
    // name part, in "${v#p}" it is the operator. cchToken only counts here; the characters are not
    // stored.
    const bool fNameChar =
        IsAsciiLetter(c) || c == '_' || IsAsciiDigit(c) || (f.cchToken == 0 && std::strchr("#!@*?$-", c) != nullptr);
    if (fNameChar && c != '\0') {
      if (f.cchToken < UINT8_MAX) ++f.cchToken;
      return;
    }
    f.fName = false;
    switch (c) {
      case '-':
      case '=':
      case '+':
      case '?':
        f.fWordOp = c != '?';
        f.fWordEmpty = true;
        return;
      case '#':
      case '%':
      case '/':
      case '^':
      case ',':
        f.fPatternOp = true;
        // The operand starts empty, and the next character may still lengthen the operator.
        f.cOp = c;
        f.cchOp = 1;
        f.fWordEmpty = true;
        return;
      default: break;
    }
  } else if (f.fPatternOp && f.cchOp == 1 && f.fWordEmpty &&
             OperatorExtenders(f.cOp).find(c) != std::string_view::npos) {
    // In "${v//x}" the second "/" is taken here, before the switch could read it as the start of
    // the replacement.
    f.cchOp = 2;
    return;
  }
  switch (c) {
    case '\\': f.fEscape = true; return;
    case '}': PopTo(depth_ - 1); return;
    case '$':
      // An expansion begins the word only if the outer one did and nothing precedes it in the
      // operand, as in "${a:-${b:-".
      f.fDollarAtStart = f.fBeganWord && f.fWordOp && f.fWordEmpty;
      f.fWordEmpty = false;
      f.pend = Pending::DOLLAR;
      return;
    case '`':
      f.fWordEmpty = false;
      PushBackquote(f.fDq);
      return;
    case '"': {
      // Only the operand of a word operator at the word's start hands its emptiness to the quotes.
      // Elsewhere they begin as not empty and literal.
      const bool fStart = f.fBeganWord && f.fWordOp;
      PushQuote(FrameKind::DOUBLE, fStart && f.fWordEmpty, !fStart || f.fLiteral);
      if (f.fDq && depth_ > 1 && Top().kind == FrameKind::DOUBLE) Top().fInBraceDq = true;
      return;
    }
    case '\'':
      // Single quotes in ${ } within "..." are quotes to some shells and
      // versions and plain characters to others.
      if (f.fDq) {
        fLost_ = true;
      } else {
        const bool fStart = f.fBeganWord && f.fWordOp;
        PushQuote(FrameKind::SINGLE, fStart && f.fWordEmpty, !fStart || f.fLiteral);
      }
      return;
    case '/':
      // The first "/" after the pattern begins the replacement; later ones are part of its text.
      if (f.fPatternOp && f.cOp == '/' && !f.fReplacement) {
        f.fReplacement = true;
        f.fWordEmpty = true;
        return;
      }
      break;
    default: break;
  }
  f.fWordEmpty = false;
  f.fLiteral = true;
}

void ShellTracker::SingleChar(Frame& f, char c) {
  if (f.fAnsiC) {
    // To the shell that has $'...', a backslash escapes the next character.
    if (f.fEscape) {
      f.fEscape = false;
      // The quote ends the string to a shell without this form but not to one that has it, so the
      // two part here.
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
    // An escaped newline vanishes and leaves the word as it was.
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
  // A literal body has no expansions, so there is nothing to follow; HereDocChar has already
  // checked the line for the delimiter.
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
  // Quotes within the delimiter push frames above this one, which is how CollectChar knows that it
  // is inside them.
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
        // In double quotes the backslash stays unless it escapes one of these four: "a\b" keeps
        // it, while "a\$" becomes a$.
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
    // No quote of the delimiter is on top, so the reading is given up and the character goes to
    // that frame.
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
      // An operator or a line end directly after "<<" leaves no delimiter, and no document is
      // recorded.
      if (collect_.fStarted) {
        HereDoc h;
        h.delim = collect_.word;
        h.fQuoted = collect_.fQuoted;
        h.fStrip = collect_.fStrip;
        hereDocs_.push_back(std::move(h));
      }
      // Must be off before the character is passed on, since MachineChar would hand it straight
      // back here. A newline passed on this way starts the body just recorded.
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
  // Bodies come in the order of their "<<". For "<<A <<B" the newline starts the first, and the
  // line that ends it starts the second through HereDocChar.
  if (iNextHereDoc_ >= hereDocs_.size()) return;
  if (Frame* p = Push(FrameKind::HERE_DOC)) {
    p->iHereDoc = static_cast<uint32_t>(iNextHereDoc_);
    p->fWordEmpty = false;
    p->fTokenStart = false;
  }
  ++iNextHereDoc_;
}

// The command frame whose current word the top frame's text belongs to:
// the top itself, or the frame under the quotes on top.
const Frame* ShellTracker::CommandFrameOfWord() const {
  for (size_t i = depth_; i-- > 0;) {
    const Frame& f = frames_[i];
    if (IsCommandFrame(f.kind)) return &f;
    // Text in ${ }, arithmetic, a comment or a here-document is no direct part of a command's
    // word, so there is no frame to give.
    if (f.kind != FrameKind::SINGLE && f.kind != FrameKind::DOUBLE) return nullptr;
  }
  return nullptr;
}

Frame* ShellTracker::CommandFrameOfWord() {
  return const_cast<Frame*>(static_cast<const ShellTracker*>(this)->CommandFrameOfWord());
}

bool ShellTracker::InArithmetic() const {
  for (size_t i = depth_; i-- > 0;) {
    const Frame& f = frames_[i];
    // A colon alone counts only on the top frame, where the offset would begin at this point. The
    // search stops at a command frame, so a command within arithmetic is not arithmetic itself.
    if (f.kind == FrameKind::ARITH || (f.kind == FrameKind::BRACE && (f.fArith || (f.fColon && i + 1 == depth_)))) {
      return true;
    }
    if (f.kind != FrameKind::SINGLE && f.kind != FrameKind::DOUBLE && f.kind != FrameKind::BRACE) break;
  }
  const Frame* cf = CommandFrameOfWord();
  return cf != nullptr && (cf->fLet || (cf->expect == Expect::TEST && cf->testPos == TestPos::RIGHT_ARITH));
}

// Describes the point where the value with this id would go. It also changes the state: it settles
// lookaheads and notes the id in the current word, so it belongs before the value's own characters
// are fed.
ValueSpot ShellTracker::PrepareValue(uint32_t id) {
  ValueSpot spot;
  if (!collect_.fActive) {
    // Lookaheads a value's first character cannot continue are settled now.
    Frame& f = Top();
    switch (f.pend) {
      case Pending::DOLLAR_PAREN:
        // The value begins the command inside "$(", and its first character is not to turn that
        // into "$((".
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
  spot.fInDelimiter = collect_.fActive;
  // Taken only now, as settling the lookahead may have put a new frame on top.
  const Frame& t = Top();
  spot.fAfterDollar = t.pend == Pending::DOLLAR;
  spot.fAfterName = t.pend == Pending::DOLLAR_NAME || (t.kind == FrameKind::ARITH && t.fAfterName);
  for (size_t i = 0; i < depth_; ++i) {
    if (frames_[i].kind == FrameKind::BACKQUOTE && frames_[i].fLayerEscape) spot.fLayerEscape = true;
  }
  if (Frame* cf = CommandFrameOfWord()) {
    // The first and last id in the word are what TestWord turns into an operand's range.
    if (cf->firstWordValue == NO_VALUE) cf->firstWordValue = id;
    cf->lastValue = id;
    spot.fArithWord = cf->fLet || (cf->expect == Expect::TEST && cf->testPos == TestPos::RIGHT_ARITH);
  }
  // Quotes and ${ } inside arithmetic are arithmetic too.
  for (size_t i = depth_; i-- > 0;) {
    const Frame& f = frames_[i];
    // Arithmetic outranks the quotes and braces inside it, so the fields that describe those are
    // not filled in.
    if (f.kind == FrameKind::ARITH || (f.kind == FrameKind::BRACE && f.fArith)) {
      spot.ctx = Context::ARITHMETIC;
      return spot;
    }
    if (f.kind != FrameKind::SINGLE && f.kind != FrameKind::DOUBLE && f.kind != FrameKind::BRACE) break;
  }
  switch (t.kind) {
    case FrameKind::TOP:
    case FrameKind::PAREN:
    case FrameKind::BACKQUOTE: {
      spot.ctx = Context::BARE;
      spot.fWordStart = t.fWordEmpty;
      // All the word has so far came from expansions, which may turn out empty, so the value could
      // still be its beginning.
      spot.fAfterExpansion = !t.fWordEmpty && !t.fLiteral && !collect_.fActive;
      spot.fTokenStart = t.fTokenStart;
      spot.fTilde = t.fTilde;
      spot.fEscape = collect_.fActive ? collect_.fEscape : t.fEscape;
      spot.fRegex = t.expect == Expect::TEST && t.testPos == TestPos::RIGHT_REGEX;
      spot.fBraceInWord = t.fBraceInWord;
      // Places where the shell would know a reserved word. The text so far goes along, since "i"
      // followed by a value of "f" would make one.
      const bool fReservedHere = t.expect == Expect::COMMAND || t.expect == Expect::CLOSER ||
                                 t.expect == Expect::FUNCTION_BODY || t.expect == Expect::FOR_IN ||
                                 t.expect == Expect::CASE_IN || (t.expect == Expect::PATTERN && t.fPatternStart);
      if (fReservedHere && !t.fRedirect && !collect_.fActive && t.fPlain && t.cchToken <= Frame::TOKEN_SIZE) {
        spot.fReservedPos = true;
        spot.wordSoFar = std::string_view(t.aToken, t.cchToken);
      }
      break;
    }
    case FrameKind::BRACE:
      // Tested before fName, which is still set right after the colon.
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
      spot.fOperandStart = t.fPatternOp && t.fWordEmpty;
      // A value that begins with "#" right after "${v#" would turn the operator into "##", so
      // these characters are reported while only one has been read.
      if (spot.fPattern && t.fWordEmpty && t.cchOp == 1) spot.opExtenders = OperatorExtenders(t.cOp);
      spot.fReplacement = t.fReplacement;
      spot.fEscape = t.fEscape;
      break;
    case FrameKind::ARITH: spot.ctx = Context::ARITHMETIC; break;
    case FrameKind::SINGLE:
      spot.ctx = Context::SINGLE;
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

void ShellTracker::EscapeForBackquotes(std::string& out, size_t from, std::string& scratch) const {
  // Adds for each backquote layer the backslashes that BackquoteChar takes away, from the
  // innermost outward and only to the text after from. Through two layers "$" becomes "\$" and
  // then "\\\$". The characters escaped must match those that BackquoteChar unescapes.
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
  // Read before the newline is fed, because the newline uses up the escape.
  const bool fContinuation = !collect_.fActive && IsCommandFrame(t.kind) && t.fEscape;
  Feed('\n');
  if (fContinuation) return OpenConstruct::CONTINUATION;
  if (fLost_) return OpenConstruct::UNCERTAIN;
  if (depth_ > 1) {
    // Names the outermost construct still open, not the one on top.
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
  // A delimiter still being read, or a body not yet started, is an open here-document without a
  // frame of its own.
  if (collect_.fActive || iNextHereDoc_ < hereDocs_.size()) return OpenConstruct::HERE_DOCUMENT;
  if (frames_[0].expect == Expect::TEST) return OpenConstruct::TEST;
  return OpenConstruct::NONE;
}

// Drops what the last line left open above the bottom frame but keeps that frame's expected item,
// compounds and fContinues, so an "if" or a loop can span lines.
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

// Reports what may go on over several lines, read from the bottom frame alone. An open compound or
// an unfinished function definition comes before a list that ends in "&&", "||" or "|".
OpenConstruct ShellTracker::GrammarOpen() const {
  const Frame& t = frames_[0];
  if (t.cCompound > 0 || t.expect == Expect::FUNCTION_NAME || t.expect == Expect::FUNCTION_BODY) {
    return OpenConstruct::COMPOUND;
  }
  return t.fContinues ? OpenConstruct::LIST : OpenConstruct::NONE;
}

}  // namespace zu
