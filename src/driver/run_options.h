// The run-wide settings, filled by the option loop and read by every part of
// the system.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/batchfile.h"
#include "select/criteria.h"
#include "select/name_pattern.h"

namespace zu {

inline constexpr int EXEC_SHELL = 0;
inline constexpr int EXEC_SPAWN = 1;
inline constexpr int EXEC_BATCH = 2;
inline constexpr int EXEC_SAVED_BATCH = 3;

// The specification and exclusion tables grow as needed: more than this many
// entries are accepted rather than refused.
inline constexpr int MAX_SPECS = 50;

struct CRunOptions {
  const char* pszCommand = nullptr;
  int nExecMode = EXEC_SHELL;
  const char* pszSaveName = nullptr;
  int fQuery = 0;
  int fRegex = 0;
  int fSubdirs = 0;
  int fDirsOnly = 0;
  int fChangeDir = 1;
  uint32_t nVerbosity = 2;
  const char* pszPathVar = nullptr;
  const char* pszSeparators = ";";

  std::vector<char*> apszSpecs;              // writable: the walk edits them in place
  std::vector<CNamePattern> aSpecPatterns;   // parallel to apszSpecs
  int nSpecs = 0;
  int iCurSpec = 0;
  std::vector<const char*> apszExcludes;
  std::vector<CNamePattern> aExcludePatterns;
  int nExcludes = 0;

  uint32_t ulFindAttr = 0;
  uint32_t ulWalkFlags = 0;

  // The six criteria records; the accessors below give their fields the
  // names the rest of the system uses.
  CFileCriteria critEqual;
  CFileCriteria critAtMost;
  CFileCriteria critAtLeast;
  CFileCriteria critNoneOf;
  CFileCriteria critAnyOf;
  CFileCriteria critAlsoFind;

  std::string szStartDir;
  std::string szPathList;
  std::string szBatchPath;
  HFILE hBatch = 0;

  uint64_t cFilesDone = 0;
  uint64_t cbBytesDone = 0;

  uint64_t& cbSizeEqual() { return critEqual.cbSize; }
  uint32_t& attrExact() { return critEqual.ulAttr; }
  TIMEVAL& tmCreateTo() { return critAtMost.tmCreate; }
  TIMEVAL& tmAccessTo() { return critAtMost.tmAccess; }
  TIMEVAL& tmWriteTo() { return critAtMost.tmWrite; }
  uint64_t& cbSizeTo() { return critAtMost.cbSize; }
  TIMEVAL& tmCreateFrom() { return critAtLeast.tmCreate; }
  TIMEVAL& tmAccessFrom() { return critAtLeast.tmAccess; }
  TIMEVAL& tmWriteFrom() { return critAtLeast.tmWrite; }
  uint64_t& cbSizeFrom() { return critAtLeast.cbSize; }
  uint32_t& attrNone() { return critNoneOf.ulAttr; }
  uint32_t& attrAny() { return critAnyOf.ulAttr; }
  uint32_t& attrPlus() { return critAlsoFind.ulAttr; }
};

// The one instance. Tests reset it with gOptions = CRunOptions{}.
extern CRunOptions gOptions;

}  // namespace zu
