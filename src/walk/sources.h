// The two other sources of names: a directory list in an environment
// variable, and the lines of standard input.
#pragma once

namespace zu {

int WalkPathDirs(const char* pszVar);
void RunStdinLines();

}  // namespace zu
