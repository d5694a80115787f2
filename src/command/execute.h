// Direct and batch-file execution.
#pragma once

namespace zu {

inline constexpr int MAX_SPAWN_ARGS = 30;  // at most 28 words
inline constexpr const char* BATCH_FILE_NAME = "ZU$$$$.CMD";

int SpawnCommand(char* pszSubcommand);
void OpenBatchFile();
int WriteBatchLine(const char* pszSubcommand);
int FinishBatch();

}  // namespace zu
