// The run driver: the option loop, the run sequence and the per-file dispatch.
#pragma once
#include "platform/find.h"

namespace zu {

// The whole program; its result is the process's exit status.
int ZuMain(int argc, char** argv);

// Reads one command-line argument (from the second on) into gOptions.
void ReadOption(char* pszArg);

int WalkFileSpecs();
int ProcessFoundFile(const FILEFINDBUF3* pEntry, const char* pszPrefix, int nUser);
int ReplaceChar(char* psz, char cFrom, char cTo);

}  // namespace zu
