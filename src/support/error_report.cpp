/*
 * Flushes standard output, then writes text by length, needing no terminator.
 */
#include "support/error_report.h"

#include <cstdio>

namespace zu {

void WriteMessage(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zu
