// Expansions: arithmetic and ${ } with its name, operators and words.
#include "command/shell_context.h"

#include <cstring>

#include "support/ascii.h"

namespace zu {

std::string_view OperatorExtenders(char cOp) {
  switch (cOp) {
    case '#': return "#";
    case '%': return "%";
    case '^': return "^";
    case ',': return ",";
    case '/': return "/#%";
    default: return "";
  }
}

void ShellTracker::ArithChar(Frame& f, char c) {
  const char prev = f.cPrev;
  f.cPrev = c;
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
    case '\'': PushQuote(FrameKind::SINGLE, false, true); return;
    case '"': PushQuote(FrameKind::DOUBLE, false, true); return;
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
    default: f.fAfterName = IsAsciiLetter(c) || c == '_' || (IsAsciiDigit(c) && fAfterName); return;
  }
}

// To one shell, "<(" and ">(" inside ${ } within "..." begin a process
// substitution that goes on to a ')' (the other sees the characters).
void ShellTracker::NoteProcessSubstitution(Frame& f, char c) {
  if (c == '(' && (f.cPrev == '<' || f.cPrev == '>')) fLost_ = true;
  f.cPrev = f.fEscape ? '\0' : c;
}

// In ${ } while the parameter's name is read: the name's characters, and
// the subscript, ':' or operator that ends it. False where the character
// is read as after the name.
bool ShellTracker::BraceNameChar(Frame& f, char c) {
  if (c == '[') {
    PushArith(true);
    return true;
  }
  if (c == ':') {
    f.fColon = true;
    return true;
  }
  const bool fNameChar =
      IsAsciiLetter(c) || c == '_' || IsAsciiDigit(c) || (f.cchToken == 0 && std::strchr("#!@*?$-", c) != nullptr);
  if (fNameChar && c != '\0') {
    if (f.cchToken < UINT8_MAX) ++f.cchToken;
    return true;
  }
  f.fName = false;
  switch (c) {
    case '-':
    case '=':
    case '+':
    case '?':
      f.fWordOp = c != '?';
      f.fWordEmpty = true;
      return true;
    case '#':
    case '%':
    case '/':
    case '^':
    case ',':
      f.fPatternOp = true;
      f.cOp = c;
      f.cchOp = 1;
      f.fWordEmpty = true;
      return true;
    default: break;
  }
  return false;
}

void ShellTracker::BraceChar(Frame& f, char c) {
  if (f.fDq) NoteProcessSubstitution(f, c);
  if (f.fEscape) {
    f.fEscape = false;
    f.fWordEmpty = false;
    f.fLiteral = true;
    return;
  }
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
    if (BraceNameChar(f, c)) return;
  } else if (f.fPatternOp && f.cchOp == 1 && f.fWordEmpty &&
             OperatorExtenders(f.cOp).find(c) != std::string_view::npos) {
    f.cchOp = 2;
    return;
  }
  switch (c) {
    case '\\': f.fEscape = true; return;
    case '}': PopTo(depth_ - 1); return;
    case '$':
      f.fDollarAtStart = f.fBeganWord && f.fWordOp && f.fWordEmpty;
      f.fWordEmpty = false;
      f.pend = Pending::DOLLAR;
      return;
    case '`':
      f.fWordEmpty = false;
      PushBackquote(f.fDq);
      return;
    case '"': {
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

}  // namespace zu
