// The directory walker.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/file_system.h"

namespace zu {

inline constexpr uint32_t WALK_RECURSE = 1;
// Commands run in each entry's own directory: the entries reach the visitor
// with an empty prefix.
inline constexpr uint32_t WALK_CHANGE_DIR = 2;
inline constexpr uint32_t WALK_VERBOSE = 4096;
// The verbose echo goes to standard error (standard output holds a script).
inline constexpr uint32_t WALK_VERBOSE_TO_STDERR = 8192;

// How deep the walk goes below its start; deeper directories are passed over
// with a message, so no tree can exhaust the stack.
inline constexpr int MAX_WALK_DEPTH = 3000;

// What the visitor answers for an entry.
enum class WalkAnswer {
  CONTINUE,        // the next entry
  SKIP_DIRECTORY,  // no more entries of this directory (its subdirectories are still walked)
  STOP,            // end the whole walk
};

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // An entry of the directory being walked; prefix is the text to put before
  // its name to reach it from the directory the walk started in (the
  // directory part as written, with its final '/'), empty with
  // WALK_CHANGE_DIR.
  virtual WalkAnswer OnEntry(const FoundEntry& entry, std::string_view prefix) = 0;
  // Whether an entry that could not be described (only its name and the bits
  // its listing gives are known) might have been taken: such an entry is
  // reported, not visited.
  virtual bool MightTake(const FILEFINDBUF3& entry) const {
    (void)entry;
    return true;
  }
};

struct WalkOutcome {
  bool fStopped = false;     // the visitor answered STOP
  bool fIncomplete = false;  // some directory could not be read or entered (reported)
};

// Hands every entry that matches spec (an optional directory part, relative
// to baseFd or absolute, and a wildcard pattern) to the visitor; with
// WALK_RECURSE then walks each subdirectory the same way, depth first. A
// subdirectory is entered through its parent's open directory, never through
// a symbolic link. A directory that cannot be read or entered (permission,
// too many open files, vanished, the depth limit), and an entry that is
// listed but cannot be described and that the visitor might have taken, get
// one line on standard error with the path and the reason, and the walk goes
// on (the outcome is incomplete); a directory part that does not exist finds
// nothing, silently. The walk needs no descriptor per level: the levels
// within the descriptor budget keep their directories open, and each deeper
// one holds its place through the current directory.
WalkOutcome ForEachFile(FileSystem& fs, WalkVisitor& visitor, std::string_view spec, uint32_t ulAttrMask,
                        uint32_t ulFlags, int baseFd);

}  // namespace zu
