// The grammar of the frames that hold commands: words, reserved words and
// compound commands, operators, parentheses and [[ ]].
#include "command/shell_context.h"

#include "support/ascii.h"

namespace zu {

namespace {

// -a ... -z, -G -L -N -O -R -S: a unary test of [[ ]].
bool IsUnaryTestOp(std::string_view word) { return word.size() == 2 && word[0] == '-' && IsAsciiLetter(word[1]); }

bool IsArithmeticTestOp(std::string_view word) {
  return word == "-eq" || word == "-ne" || word == "-lt" || word == "-le" || word == "-gt" || word == "-ge";
}

}  // namespace

// A byte of the word that is not plain text (escaped, or a delimiter's).
void ShellTracker::MarkContent(Frame& f) {
  MarkExpansion(f);
  f.fLiteral = true;
}

// An expansion: the word may get bytes from it, or none.
void ShellTracker::MarkExpansion(Frame& f) {
  f.fWordEmpty = false;
  f.fTokenStart = false;
  f.fPlain = false;
  f.fTilde = false;
  f.fAfterAssign = false;
  f.fName = false;
  f.cchToken = Frame::TOKEN_SIZE + 1;
}

void ShellTracker::Content(Frame& f, char c) {
  if (c == '~' && (f.fTokenStart || f.fAfterAssign)) {
    f.fTilde = true;
  } else if (c == '/') {
    f.fTilde = false;
  }
  if (c == '=' && f.fName && !f.fTokenStart) f.fAssign = true;
  if (c == '{') f.fBraceInWord = true;
  f.fAfterAssign = c == '=' || c == ':';
  const bool fNameChar = IsAsciiLetter(c) || c == '_' || (IsAsciiDigit(c) && !f.fTokenStart);
  f.fName = f.fName && fNameChar;
  f.fWordEmpty = false;
  f.fLiteral = true;
  f.fTokenStart = false;
  if (f.cchToken < Frame::TOKEN_SIZE) f.aToken[f.cchToken] = c;
  if (f.cchToken <= Frame::TOKEN_SIZE) ++f.cchToken;
}

void ShellTracker::EndWord(Frame& f) {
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
  if (f.cCompound == 0 || compounds_[cCompounds_ - 1].kind != kind) return false;
  DropCompound(f);
  return true;
}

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
  if (f.fRedirect) {
    f.fRedirect = false;
    return;
  }
  if (CompoundEntry* top = TopCompound(f); top != nullptr && top->kind == Compound::FUNC_PARENS) top->fContent = true;
  if (f.expect == Expect::TEST) {
    TestWord(f, word);
  } else {
    CommandWord(f, word);
  }
}

// Where a command begins: the words that open a compound command or a
// test, begin a function's definition or a let, or wait for the command
// after them (! and time). False for any other word.
bool ShellTracker::OpeningWord(Frame& f, std::string_view w) {
  if (w == "if") {
    PushCompound(f, Compound::IF);
    return true;
  }
  if (w == "while" || w == "until") {
    PushCompound(f, Compound::LOOP);
    return true;
  }
  if (w == "for" || w == "select") {
    PushCompound(f, Compound::LOOP);
    f.expect = Expect::FOR_NAME;
    return true;
  }
  if (w == "case") {
    PushCompound(f, Compound::CASE);
    f.expect = Expect::CASE_WORD;
    return true;
  }
  if (w == "{") {
    PushCompound(f, Compound::GROUP);
    return true;
  }
  if (w == "[[") {
    PushCompound(f, Compound::TEST);
    f.expect = Expect::TEST;
    f.testPos = TestPos::OPERAND;
    return true;
  }
  if (w == "!" || w == "time") {
    f.fContinues = true;
    return true;
  }
  if (w == "function") {
    f.expect = Expect::FUNCTION_NAME;
    return true;
  }
  if (w == "let") {
    f.expect = Expect::ARGUMENTS;
    f.fLet = true;
    f.cWords = 1;
    return true;
  }
  return false;
}

void ShellTracker::CommandWord(Frame& f, std::string_view w) {
  f.fContinues = false;
  switch (f.expect) {
    case Expect::FUNCTION_BODY: f.expect = Expect::COMMAND; [[fallthrough]];
    case Expect::COMMAND:
      if (OpeningWord(f, w)) return;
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
      if (f.cWords < UINT8_MAX) ++f.cWords;
      return;
    case Expect::FOR_NAME: f.expect = Expect::FOR_IN; return;
    case Expect::FOR_IN: f.expect = w == "do" ? Expect::COMMAND : Expect::FOR_WORDS; return;
    case Expect::FOR_WORDS: return;
    case Expect::CASE_WORD: f.expect = Expect::CASE_IN; return;
    case Expect::CASE_IN:
      f.expect = Expect::PATTERN;
      f.fPatternStart = true;
      return;
    case Expect::PATTERN:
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
  const auto operand = [&] {
    f.firstOperandValue = f.firstWordValue;
    f.endOperandValue = f.lastValue == NO_VALUE ? NO_VALUE : f.lastValue + 1;
    f.testPos = TestPos::BINARY;
  };
  switch (f.testPos) {
    case TestPos::OPERAND:
      if (w == "!") return;
      if (IsUnaryTestOp(w)) {
        f.testPos = TestPos::RIGHT_PLAIN;
        return;
      }
      operand();
      return;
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

void ShellTracker::Operator(Frame& f, Op op) {
  f.fRedirect = false;
  switch (op) {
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
    if (f.expect == Expect::COMMAND) f.expect = Expect::CLOSER;
    if (Frame* p = PushArith(false)) p->fCommand = true;
    return;
  }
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
  if (f.expect == Expect::PATTERN) {
    f.expect = Expect::COMMAND;
    f.fPatternStart = false;
    return;
  }
  if (f.kind == FrameKind::PAREN) PopTo(depth_ - 1);
  // Elsewhere a ')' that closes nothing is a syntax error to the shell.
}

// The command text itself, $( ) and backquotes: words, operators, quotes.
// A character that ends a word and begins or continues an operator
// (cLastOp: the operator character before it, if any).
void ShellTracker::OperatorChar(Frame& f, char c, char cLastOp, bool fAfterParen) {
  switch (c) {
    case ';':
      Operator(f, cLastOp == ';' ? Op::DSEMI : Op::SEMI);
      f.cLastOp = ';';
      return;
    case '&':
      f.cLastOp = '&';
      if (cLastOp == '>' || cLastOp == '<' || cLastOp == '|') return;  // >& <& |&
      Operator(f, cLastOp == '&' ? Op::AND_OR : cLastOp == ';' ? Op::DSEMI : Op::AMP);
      return;
    case '|':
      f.cLastOp = '|';
      if (cLastOp == '>') return;  // >|
      Operator(f, Op::PIPE);
      return;
    case '>':
      f.fRedirect = true;
      f.cLastOp = '>';
      return;
    case '<':
      f.fRedirect = true;
      f.cLastOp = '<';
      f.pend = Pending::LESS;
      return;
    case '\n':
      Operator(f, Op::NEWLINE);
      StartNextHereDoc();
      return;
    case '(': OpenParen(f, fAfterParen); return;
    case ')': CloseParen(f); return;
    default: return;
  }
}

void ShellTracker::CommandChar(Frame& f, char c) {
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
  if (ShellTracker::EndsWord(c)) {
    EndWord(f);
    if (c != ' ' && c != '\t') OperatorChar(f, c, lastOp, fAfterParen);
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
      f.fDollarAtStart = f.fWordEmpty;
      MarkExpansion(f);
      f.pend = Pending::DOLLAR;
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
      if (f.testPos == TestPos::BINARY) f.testPos = TestPos::RIGHT_PLAIN;
      f.cLastOp = c;
      return true;
    case '(':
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
    case '\n': EndWord(f); return true;
    default: return false;
  }
}

}  // namespace zu
