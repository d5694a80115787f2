// Confirmation questions and typed prompts within the subcommand walk.
#pragma once
#include <cstddef>
#include <string>

namespace zu {

inline constexpr int QUERY_BRIEF_LIMIT = 72;

// The last answer typed at any prompt, for the whole run (127 characters at most).
extern std::string szLastAnswer;

// Outcome of a question in the subcommand walk.
inline constexpr int CONFIRM_NO = 0;
inline constexpr int CONFIRM_YES = 1;

// The /q question about the whole command; quits the process (status 0,
// normal exit path) on q. CONFIRM_YES or CONFIRM_NO.
int QueryCommand(const char* pszDir, const char* pszCommand);
// The "?"/"&" question about one subcommand (text after the prefix); quits on q.
int QuerySubcommand(const char* pszDir, const char* pszText);

// Asks the subcommand's first complete @'prompt', replaces it by the answer
// in place (cbCapacity bytes available). Returns the answer, or nullptr when
// the subcommand holds no complete prompt. Sets *pfOverflow when the answer
// does not fit.
const char* ExpandPrompt(char* pszSubcommand, size_t cbCapacity, bool* pfOverflow);

// The prompt step for a subcommand about to run: ExpandPrompt, then every
// "@l" replaced by the answer. 1, or 0 when the result does not fit
// cbCapacity bytes (the subcommand must not run then).
int PromptStep(char* pszSubcommand, size_t cbCapacity);

}  // namespace zu
