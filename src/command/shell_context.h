// The shell's reading of a text, followed character by character, for the
// renderer and for the check of a whole script: which quoting context a value
// lands in, whether a value's text left the quoting as it found it, and what
// a line leaves open.
//
// A stack of frames follows the quoting. Backquotes and here-document bodies
// are layers: the shell first cuts their text out (undoing the backquotes'
// backslashes, or reading the body line by line up to its delimiter) and only
// then parses what is inside, so the tracker passes each character through
// those layers before the frame on top sees it.
//
// The frames that hold commands (the text itself, $( ) and backquotes) also
// follow the grammar as far as quoting and the script's shape need it: where
// a command word stands (reserved words count there), the compound commands
// still open, case patterns (whose ')' closes no $( )), [[ ]] with its
// pattern, regular-expression and arithmetic operands, and let's arithmetic
// arguments.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "command/template.h"
#include "support/ascii.h"

namespace zu {

enum class FrameKind : uint8_t {
  TOP,        // the subcommand's own text
  PAREN,      // $( ... )
  ARITH,      // $(( )), (( )), $[ ] or an array subscript [ ]
  BRACE,      // ${ ... }
  SINGLE,     // '...' (or bash's $'...')
  DOUBLE,     // "..."
  COMMENT,    // # to the line end
  BACKQUOTE,  // ` ... ` (a layer)
  HERE_DOC,   // a here-document body (a layer)
};

enum class Pending : uint8_t {
  NONE,
  DOLLAR,        // after an active '$'
  DOLLAR_NAME,   // within $NAME: a further name character would belong to it
  DOLLAR_PAREN,  // after "$(": command substitution or arithmetic
  LESS,          // after an operator '<'
  LESS_LESS,     // after "<<": maybe "<<-"
  ARITH_CLOSE,   // after a ')' that may close the arithmetic
};

// What the next word of a command frame is, in the shell's grammar.
enum class Expect : uint8_t {
  COMMAND,        // a command's first word: reserved words count
  ARGUMENTS,      // the further words of a simple command
  CLOSER,         // after a compound command: only words that close or continue one count
  FOR_NAME,       // after for or select: the variable
  FOR_IN,         // after the variable: in, do, ';' or a line end
  FOR_WORDS,      // the words after in
  CASE_WORD,      // after case: its word
  CASE_IN,        // after the word: in
  PATTERN,        // a case pattern list, up to its ')'
  FUNCTION_NAME,  // after bash's function
  FUNCTION_BODY,  // after a function's name and (): its compound command
  TEST,           // inside [[ ]]
};

// The compound commands (and parentheses) a command frame has open.
enum class Compound : uint8_t {
  IF,           // if ... fi
  LOOP,         // while, until, for, select ... done
  CASE,         // case ... esac
  GROUP,        // { ... }
  SUBSHELL,     // ( ... )
  WORD_PARENS,  // ( ) within a word's place: bash's a=( ), <( ) and extglob
  FUNC_PARENS,  // the () of a function definition
  TEST,         // [[ ... ]]
};

// Where [[ ]] stands between its words.
enum class TestPos : uint8_t {
  OPERAND,        // an operand, a unary operator, '!' or '(' comes
  BINARY,         // after an operand: a binary operator, &&, || or ]] comes
  RIGHT_PLAIN,    // the right operand of a string comparison or file test
  RIGHT_PATTERN,  // the right operand of == != =: a pattern
  RIGHT_REGEX,    // the right operand of =~
  RIGHT_ARITH,    // the right operand of -eq -ne -lt -le -gt -ge: arithmetic
};

// Where a value lands, as far as its quoting goes.
enum class Context : uint8_t {
  BARE,
  SINGLE,
  DOUBLE,
  BRACE_DOUBLE,  // inside ${ } that stands inside "..." (or an expanding here-document)
  ARITHMETIC,    // arithmetic, array subscripts, substring offsets
  PARAM_NAME,    // a parameter's name in ${ }
  COMMENT,
  HERE_DOC_EXPANDING,
  HERE_DOC_LITERAL,
};

inline constexpr uint32_t NO_VALUE = UINT32_MAX;

// A character of a shell variable's name (the first may not be a digit).
inline bool IsShellNameChar(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; }

struct CompoundEntry {
  Compound kind = Compound::IF;
  Expect resume = Expect::COMMAND;  // WORD_PARENS: what the frame expected before
  bool fContent = false;            // FUNC_PARENS: a word inside (a subshell body, not a definition's ())
};

struct Frame {
  static constexpr size_t TOKEN_SIZE = 8;  // the longest word the grammar tells apart ("function")

  FrameKind kind = FrameKind::TOP;
  Pending pend = Pending::NONE;
  bool fEscape = false;          // a backslash waits for the character it escapes
  bool fLayerEscape = false;     // BACKQUOTE: a backslash of the backquoted text waits
  bool fDqUnsure = false;        // BACKQUOTE: the shells disagree whether "..." rules apply here
  bool fDq = false;              // BRACE, BACKQUOTE: stands where "..." rules apply
  bool fAnsiC = false;           // SINGLE: bash's $'...'
  bool fInBraceDq = false;       // DOUBLE: inside ${ } that stands inside "..."
  bool fWordEmpty = true;        // the current word has no byte yet (BRACE: its word operand has none)
  bool fLiteral = false;         // the current word has a byte that no expansion made
  bool fTokenStart = true;       // the current word has no character yet
  bool fPlain = true;            // the current word is so far unquoted literal characters only
  bool fTilde = false;           // the current word is in a tilde prefix
  bool fAfterAssign = false;     // the last character was an unquoted '=' or ':'
  bool fAfterParen = false;      // the last character was an operator '('
  bool fBraceInWord = false;     // the current word holds an unquoted '{' (brace expansion may follow)
  bool fName = true;             // the current word is so far a variable name (BRACE: still in the parameter's name)
  bool fColon = false;           // BRACE: ':' right after the parameter
  bool fArith = false;           // BRACE: a substring offset and length (arithmetic)
  bool fWordOp = false;          // BRACE: its operand is a word (- = + ?, with or without ':')
  bool fPatternOp = false;       // BRACE: its operand is a pattern (# % / ^ ,)
  bool fReplacement = false;     // BRACE: past the pattern of ${v/pattern/replacement}
  bool fBeganWord = false;       // BRACE: the ${ began its word
  bool fDollarAtStart = false;   // a '$' just seen began its word (BRACE: its word operand)
  bool fAssign = false;          // command frames: the current word begins NAME=
  bool fLastWordAssign = false;  // command frames: the word before was an assignment
  char cOp = '\0';               // BRACE: the operator's first character
  uint8_t cchOp = 0;             // BRACE: the operator's length (## %% // /# /% ^^ ,,)
  bool fBracket = false;         // ARITH: closed by ']' (else by "))")
  bool fCommand = false;         // ARITH: the (( )) command, nested subshells to a shell without it
  bool fAfterName = false;       // ARITH: the last character belongs to a name
  bool fContinues = false;       // command frames: a | && || ! or time waits for its command
  bool fRedirect = false;        // command frames: the next word is a redirection's target
  bool fLet = false;             // command frames: let's arguments, each arithmetic
  bool fPatternStart = false;    // command frames: no word of the case pattern yet
  char cLastOp = '\0';           // command frames: the operator character just before
  char cPrev = '\0';             // ARITH, BRACE and DOUBLE within ${ } within "...": the character before
  Expect expect = Expect::COMMAND;
  TestPos testPos = TestPos::OPERAND;
  uint8_t cchToken = 0;                   // the current word's length so far, saturating (BRACE: the parameter's)
  char aToken[TOKEN_SIZE] = {};           // the current word's first characters
  uint8_t cWords = 0;                     // command frames: words of the simple command so far, saturating
  uint8_t cCompound = 0;                  // command frames: the compound commands open, on top of the tracker's stack
  uint32_t nNest = 0;                     // ARITH: open parentheses or brackets; command frames: ( in a [[ ]] word
  uint32_t iHereDoc = 0;                  // HERE_DOC
  uint32_t firstWordValue = NO_VALUE;     // command frames: the first value in the current word
  uint32_t firstOperandValue = NO_VALUE;  // TEST: the values of the last operand, from here ...
  uint32_t endOperandValue = NO_VALUE;    // ... to before here
  uint32_t lastValue = NO_VALUE;          // command frames: the last value seen in the current word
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
  bool fWordStart = false;       // the value's first byte would begin its word
  bool fAfterExpansion = false;  // only expansions (which may be empty) come before it in its word
  bool fTokenStart = false;      // nothing at all of the word precedes the value
  bool fReservedPos = false;     // a reserved word could stand here and the word so far is letters only
  std::string_view wordSoFar;    // with fReservedPos: those letters
  bool fTilde = false;
  bool fEscape = false;  // the text before ends in a backslash that would take the value's first character
  bool fAfterDollar = false;
  bool fAfterName = false;       // a name character at the value's start would lengthen a name before it
  bool fAfterLessLess = false;   // the value begins a here-document's delimiter
  bool fInDelimiter = false;     // the value is part of a here-document's delimiter
  bool fLayerEscape = false;     // a backquotes' backslash waits
  bool fAnsiC = false;           // inside $'...'
  bool fPattern = false;         // in ${ }: a pattern (# % / ^ ,)
  bool fSlashPattern = false;    // in ${ }: the pattern of ${v/pattern/...}, ended by '/'
  bool fOperandStart = false;    // in ${ } with a pattern: nothing of the pattern (or the replacement) yet
  std::string_view opExtenders;  // in ${ }: the characters that would lengthen the operator just before
  bool fReplacement = false;     // in ${ }: ${v/pattern/replacement}'s replacement
  bool fNestedDq = false;        // DOUBLE: "..." inside ${ } inside "..."
  bool fArithWord = false;       // the word is evaluated as arithmetic ([[ -eq ]], let)
  bool fRegex = false;           // BARE: the right operand of [[ =~ ]]
  bool fBraceInWord = false;     // BARE: an unquoted '{' before it in its word
  std::string_view hereLine;     // in a here-document's body: its line before the value
  std::string_view hereDelim;    // ... and the delimiter that line is compared with
  bool fHereStrip = false;       // ... after its leading tabs (<<-)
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
  // id numbers the value within its subcommand.
  ValueSpot PrepareValue(uint32_t id);
  // Whether a value here would be read as arithmetic (without settling
  // anything: for an empty value, which leaves no trace).
  bool InArithmetic() const;
  void BeginValue() { fValueActive_ = true; }
  void EndValue() { fValueActive_ = false; }

  // The frames' kinds, to check that a value left them as they were.
  size_t Depth() const { return depth_; }
  FrameKind KindAt(size_t i) const { return frames_[i].kind; }
  bool Broken() const { return fBroken_; }

  // Escapes out[from..] for each backquote level, innermost first.
  void EscapeForBackquotes(std::string& out, size_t from, std::string& scratch) const;

  // A script's line ends here: feeds the line end and tells what the line
  // leaves open for the next one (a quote, a substitution, a here-document,
  // a trailing backslash, quoting the shells read differently).
  OpenConstruct EndLine();
  // The next line: the quoting starts afresh (EndLine found nothing open);
  // the compound commands carry on.
  void StartLine();
  // After EndLine: what is open in the grammar (a compound command, or a
  // list waiting for its next command); NONE at the top level.
  OpenConstruct GrammarOpen() const;

  // Values found to be operands of [[ ]]'s arithmetic comparisons once the
  // operator after them was read.
  const std::vector<uint32_t>& ArithmeticValues() const { return arithValues_; }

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
  bool TestChar(Frame& f, char c, char cLastOp);
  void ArithChar(Frame& f, char c);
  void BraceChar(Frame& f, char c);
  void DoubleChar(Frame& f, char c);
  void SingleChar(Frame& f, char c);
  void NoteProcessSubstitution(Frame& f, char c);
  void HereDocBodyChar(Frame& f, char c);
  void CollectChar(char c);
  void StartCollect(bool fStrip);
  void StartNextHereDoc();
  void Content(Frame& f, char c);
  static void MarkContent(Frame& f);
  static void MarkExpansion(Frame& f);
  void EndWord(Frame& f);
  void Word(Frame& f, std::string_view word);
  void TestWord(Frame& f, std::string_view word);
  void CommandWord(Frame& f, std::string_view word);
  enum class Op : uint8_t { NEWLINE, SEMI, DSEMI, AMP, AND_OR, PIPE };
  void Operator(Frame& f, Op op);
  void OpenParen(Frame& f, bool fAfterParen);
  void CloseParen(Frame& f);
  bool PushCompound(Frame& f, Compound kind);
  bool PopCompound(Frame& f, Compound kind);
  CompoundEntry* TopCompound(const Frame& f);
  void DropCompound(Frame& f);
  void PushQuote(FrameKind kind, bool fWordEmpty, bool fLiteral);
  void PushBackquote(bool fDq);
  void PushBrace(bool fDq, bool fBeganWord);
  Frame* PushArith(bool fBracket);
  bool IsDoubleLike(const Frame& f) const;
  Frame* CommandFrameOfWord();
  const Frame* CommandFrameOfWord() const;

  // The frames, constructed as they are pushed (the array is not filled in
  // for every text rendered).
  union FrameSlot {
    FrameSlot() {}
    Frame f;
  };
  struct FrameArray {
    FrameArray() { Construct(0); }
    Frame& Construct(size_t i) { return *new (&aSlot[i].f) Frame{}; }
    Frame& operator[](size_t i) { return aSlot[i].f; }
    const Frame& operator[](size_t i) const { return aSlot[i].f; }
    std::array<FrameSlot, MAX_FRAMES> aSlot;
  };
  FrameArray frames_;
  size_t depth_ = 1;
  // The open compound commands of every command frame, inner frames' above
  // outer ones'.
  std::array<CompoundEntry, 64> compounds_;
  size_t cCompounds_ = 0;
  size_t nLayers_ = 0;
  bool fLost_ = false;    // too deep, or a construct whose end the shells do not agree on
  bool fBroken_ = false;  // a value's line ended a here-document
  bool fValueActive_ = false;
  std::vector<HereDoc> hereDocs_;
  size_t iNextHereDoc_ = 0;
  std::vector<uint32_t> arithValues_;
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

// Reads every subcommand of a parsed template as a line of a script, after
// the lines of the subcommands before it, with each kind of variable empty
// or not in turn, and sets what ParseTemplate promises (leavesOpen,
// fEndsAtTopLevel, openAtEnd, the rules). In template_render.cpp, beside the
// renderer it runs.
void AnalyseTemplate(ParsedTemplate& tmpl);

}  // namespace zu
