// The shell's quoting along a text, followed character by character, for the
// renderer: which quoting context a value lands in, and whether a value's text
// left the quoting as it found it.
//
// A stack of frames follows the quoting. Backquotes and here-document bodies
// are layers: the shell first cuts their text out (undoing the backquotes'
// backslashes, or reading the body line by line up to its delimiter) and only
// then parses what is inside, so the tracker passes each character through
// those layers before the frame on top sees it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zu {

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

}  // namespace zu
