// The single-key yes/no/all/quit question.
#pragma once

namespace zu {

inline constexpr int ASK_YES = 1;
inline constexpr int ASK_NO = 2;
inline constexpr int ASK_ALL = 4;
inline constexpr int ASK_QUIT = 8;
inline constexpr int ASK_ERASE = 256;
inline constexpr int ASK_BRIEF = 1024;

inline constexpr int ANSWER_YES = 1;
inline constexpr int ANSWER_NO = 0;
inline constexpr int ANSWER_QUIT = -1;

inline constexpr int STICKY_ALL = 2;
inline constexpr int ERASE_WIDTH = 69;

extern int nStickyAnswer;

int AskUser(const char* pszQuestion, int fFlags, int nDefault);

}  // namespace zu
