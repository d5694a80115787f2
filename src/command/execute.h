// Direct and batch-file execution.
#pragma once
#include <string>

namespace zu {

inline constexpr int MAX_SPAWN_ARGS = 30;  // at most 28 words
inline constexpr const char* BATCH_FILE_NAME = "ZU$$$$.CMD";

// The directory the batch file has last made current; empty until the first
// line is written (then the start directory).
extern std::string szBatchDir;

int SpawnCommand(char* pszSubcommand);
void OpenBatchFile();
int WriteBatchLine(const char* pszSubcommand);
int FinishBatch();

}  // namespace zu
