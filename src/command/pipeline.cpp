// The command pipeline: one file's path into expanded subcommands, each run in
// the chosen mode.
#include "command/pipeline.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "command/confirm.h"
#include "command/execute.h"
#include "driver/run_options.h"
#include "platform/filesys.h"
#include "platform/process.h"
#include "platform/text.h"

namespace zu {

bool CCommandBuffer::Assign(std::string_view text) {
  if (text.size() >= CMD_BUF_SIZE) {
    sz[0] = '\0';
    return false;
  }
  std::memcpy(sz, text.data(), text.size());
  sz[text.size()] = '\0';
  return true;
}

int ReplaceAll(CCommandBuffer& buf, const char* pszName, const char* pszValue) {
  return ReplaceAll(buf.sz, CMD_BUF_SIZE, pszName, pszValue);
}

int ReplaceAll(char* psz, size_t cbCapacity, const char* pszName, const char* pszValue) {
  if (pszName == nullptr || *pszName == '\0' || psz == nullptr || *psz == '\0' ||
      pszValue == nullptr || cbCapacity == 0) {
    return 0;
  }
  const size_t cchName = std::strlen(pszName);
  const size_t cchValue = std::strlen(pszValue);
  size_t cchText = std::strlen(psz);

  // First pass: count the occurrences the replacing pass will meet. Since the
  // search goes on right after each inserted value, these are the
  // non-overlapping occurrences of the original text from left to right.
  size_t nFound = 0;
  for (const char* p = std::strstr(psz, pszName); p != nullptr; p = std::strstr(p + cchName, pszName)) {
    ++nFound;
  }
  if (nFound == 0) return 0;

  // The result must fit with its terminator; otherwise nothing changes. The
  // text only grows (or only shrinks) on the way, so the final length bounds
  // every intermediate one.
  if (cchText >= cbCapacity) return REPLACE_OVERFLOW;
  if (cchValue > cchName && nFound > (cbCapacity - 1 - cchText) / (cchValue - cchName)) {
    return REPLACE_OVERFLOW;
  }

  int nReplaced = 0;
  char* p = std::strstr(psz, pszName);
  while (p != nullptr) {
    char* pszRest = p + cchName;
    const size_t cchRest = cchText - static_cast<size_t>(pszRest - psz);
    std::memmove(p + cchValue, pszRest, cchRest + 1);  // terminator included
    std::memcpy(p, pszValue, cchValue);
    cchText = cchText - cchName + cchValue;
    ++nReplaced;
    p = std::strstr(p + cchValue, pszName);
  }
  return nReplaced;
}

int ExpandFileCommand(const char* pszPath) {
  const CRunOptions& o = gOptions;
  const SplitPath pieces = _splitpath(pszPath);

  std::string dir = pieces.dir;
  if (!dir.empty()) dir.pop_back();  // the separator that ends it
  const std::string& root = pieces.fname;
  const std::string ext = pieces.ext.empty() ? std::string() : pieces.ext.substr(1);
  const std::string name = pieces.ext.empty() ? root : root + pieces.ext;

  CCommandBuffer buf;
  bool fFits = buf.Assign(o.pszCommand != nullptr ? o.pszCommand : "");
  if (fFits) {
    const std::string aValues[][2] = {
        {name, ToUpperAscii(name)},           {root, ToUpperAscii(root)},
        {ext, ToUpperAscii(ext)},             {dir, ToUpperAscii(dir)},
        {pszPath, ToUpperAscii(pszPath)},     {pieces.drive, ToUpperAscii(pieces.drive)},
    };
    static constexpr const char* apszNames[][2] = {
        {"@n", "@N"}, {"@r", "@R"}, {"@e", "@E"}, {"@p", "@P"}, {"@f", "@F"}, {"@d", "@D"},
    };
    for (size_t i = 0; fFits && i < std::size(apszNames); ++i) {
      for (int iCase = 0; fFits && iCase < 2; ++iCase) {
        fFits = ReplaceAll(buf, apszNames[i][iCase], aValues[i][iCase].c_str()) != REPLACE_OVERFLOW;
      }
    }
  }
  if (!fFits) {
    std::fprintf(stderr, "zu: command for %s does not fit %zu characters; not run\n", pszPath,
                 CMD_BUF_SIZE - 1);
    std::fflush(stderr);
    return 0;
  }
  return RunSubcommands(buf);
}

namespace {

bool IsSeparator(char c, const char* pszSeparators) {
  return c != '\0' && std::strchr(pszSeparators, c) != nullptr;
}

}  // namespace

int RunSubcommands(CCommandBuffer& buf) {
  const CRunOptions& o = gOptions;
  const char* pszSeparators = o.pszSeparators != nullptr ? o.pszSeparators : "";

  std::string dir;
  if (!_getcwd(dir)) dir.clear();

  if (o.fQuery) {
    if (QueryCommand(dir.c_str(), buf.sz) == CONFIRM_NO) return 0;
  } else if (o.nVerbosity >= 3) {
    std::fprintf(stdout, "(%s: %s)\n", dir.c_str(), buf.sz);
    std::fflush(stdout);
  }

  // Each subcommand is expanded in a buffer of its own, so that its prompt
  // answer never shifts or overwrites the subcommands after it.
  CCommandBuffer sub;
  char* p = buf.sz;
  for (;;) {
    while (IsSeparator(*p, pszSeparators)) ++p;
    if (*p == '\0') return 1;
    char* pszStart = p;
    while (*p != '\0' && !IsSeparator(*p, pszSeparators)) ++p;
    if (*p != '\0') *p++ = '\0';

    const char cPrefix = pszStart[0];
    const bool fPrefixed = cPrefix == '?' || cPrefix == '&';
    if (fPrefixed && QuerySubcommand(dir.c_str(), pszStart + 1) == CONFIRM_NO) {
      if (cPrefix == '&') return 0;
      continue;
    }

    sub.Assign(pszStart);  // always fits: it comes from a buffer of the same size
    if (PromptStep(sub.sz, CMD_BUF_SIZE) == 0) {
      // As for a command that does not fit: the rest of it is not run and
      // the file does not count.
      std::fprintf(stderr,
                   "zu: subcommand \"%s\" does not fit %zu characters once expanded; the rest of the command is "
                   "not run\n",
                   pszStart, CMD_BUF_SIZE - 1);
      std::fflush(stderr);
      return 0;
    }
    ExecuteCommand(fPrefixed ? sub.sz + 1 : sub.sz);
  }
}

int ExecuteCommand(char* pszSubcommand) {
  switch (gOptions.nExecMode) {
    case EXEC_SPAWN:
      return SpawnCommand(pszSubcommand);
    case EXEC_BATCH:
    case EXEC_SAVED_BATCH:
      return WriteBatchLine(pszSubcommand);
    case EXEC_SHELL:
    default:
      return RunShell(pszSubcommand);
  }
}

}  // namespace zu
