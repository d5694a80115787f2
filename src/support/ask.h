// The single-key yes/no/all/quit question.
#pragma once
#include <cstdio>

namespace zu {

class Keyboard;
class StandardStreams;

inline constexpr int ASK_YES = 1;
inline constexpr int ASK_NO = 2;
inline constexpr int ASK_ALL = 4;
inline constexpr int ASK_QUIT = 8;
inline constexpr int ASK_ERASE = 256;
inline constexpr int ASK_ANSWER_KEYS_ONLY = 512;  // only y, n, a, q, Enter and space answer; other keys ring
inline constexpr int ASK_BRIEF = 1024;

inline constexpr int ANSWER_YES = 1;
inline constexpr int ANSWER_NO = 0;
inline constexpr int ANSWER_QUIT = -1;

inline constexpr int STICKY_ALL = 2;
inline constexpr int ERASE_WIDTH = 69;

// The questions of one run, with the sticky "all" answer they share.
class Asker {
 public:
  // pOut: where the questions are written; nullptr for the keyboard's
  // display, else standard output.
  Asker(Keyboard& keyboard, StandardStreams& streams, std::FILE* pOut = nullptr)
      : keyboard_(keyboard), streams_(streams), pOut_(pOut) {}

  // Drops the keys typed ahead, writes the question and the offered answers,
  // reads one key: ANSWER_YES (y, a), ANSWER_NO (n), ANSWER_QUIT (q) or
  // nDefault for any other key. The upper-case keys mean what the lower-case
  // ones do. With ASK_ANSWER_KEYS_ONLY only those keys, Enter and space (the
  // default) answer: any other key rings the bell and the question waits.
  // Without a keyboard, or when the key cannot be read, the answer is no.
  int AskUser(const char* pszQuestion, int flags, int nDefault);

  // Where a question or a prompt is written: the stream given, else the
  // terminal the keys come from, else standard output (standard error once
  // the run's standard output holds only a script or a job list). When that
  // is not standard output, what standard output holds is flushed first, so
  // that it comes before the question.
  std::FILE* StartQuestion();
  void SetFallbackToStandardError(bool fToError) { fFallbackToError_ = fToError; }

  int StickyAnswer() const { return nStickyAnswer_; }

 private:
  Keyboard& keyboard_;
  StandardStreams& streams_;
  std::FILE* pOut_;
  bool fFallbackToError_ = false;
  int nStickyAnswer_ = 0;
};

}  // namespace zu
