#include "walk/sources.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command/pipeline.h"
#include "driver/run_options.h"
#include "driver/zu_main.h"
#include "platform/text.h"
#include "support/cstring.h"
#include "walk/walker.h"

namespace zu {

int WalkPathDirs(const char* pszVar) {
  CRunOptions& o = gOptions;
  const char* pszValue = std::getenv(pszVar);
  if (pszValue == nullptr) return 0;

  if (o.fSubdirs) o.ulWalkFlags |= WALK_RECURSE;
  o.szPathList = pszValue;

  // Directory entries are separated by ';'; an empty entry is the root, and a
  // trailing ';' adds nothing.
  size_t cursor = 0;
  std::string search;
  while (cursor < o.szPathList.size()) {
    const size_t semi = o.szPathList.find(';', cursor);
    const size_t end = semi == std::string::npos ? o.szPathList.size() : semi;
    const std::string dir = o.szPathList.substr(cursor, end - cursor);
    for (o.iCurSpec = 0; o.iCurSpec < o.nSpecs; ++o.iCurSpec) {
      search = dir;
      search += '/';
      search += o.apszSpecs[o.iCurSpec];
      ForEachFile(ProcessFoundFile, search.c_str(), o.ulFindAttr | FIND_DEFER_EXTENDED, o.ulWalkFlags, 0);
    }
    if (semi == std::string::npos) break;
    cursor = semi + 1;
  }
  return 0;
}

namespace {

// The line takes the place of the first of @n, @N, @f, @F that the command
// holds; only that one kind is replaced. Returns false when the result does
// not fit the command buffer.
bool SubstituteLine(CCommandBuffer& buf, const std::string& line) {
  const std::string upper = ToUpperAscii(line);
  static constexpr struct {
    const char* pszName;
    bool fUpper;
  } kVariables[] = {{"@n", false}, {"@N", true}, {"@f", false}, {"@F", true}};
  for (const auto& var : kVariables) {
    const int n = ReplaceAll(buf, var.pszName, var.fUpper ? upper.c_str() : line.c_str());
    if (n == REPLACE_OVERFLOW) return false;
    if (n > 0) break;
  }
  return true;
}

}  // namespace

void RunStdinLines() {
  CRunOptions& o = gOptions;
  std::string line;
  CCommandBuffer buf;
  while (ReadInputLine(line)) {
    // A NUL byte would end the name early and make the command act on another.
    if (line.find('\0') != std::string::npos) {
      std::fputs("zu: input line holds a NUL byte; not run\n", stderr);
      std::fflush(stderr);
      continue;
    }
    if (!buf.Assign(o.pszCommand) || !SubstituteLine(buf, line)) {
      std::fprintf(stderr, "zu: command for input line \"%s\" does not fit %zu characters; not run\n",
                   line.c_str(), CMD_BUF_SIZE - 1);
      std::fflush(stderr);
      continue;
    }
    RunSubcommands(buf);
    ++o.cFilesDone;
  }
}

}  // namespace zu
