// The directory walker.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/oserror.h"

namespace zu {

inline constexpr uint32_t WALK_RECURSE = 1;
// Commands run in each entry's own directory: the entries reach the visitor
// with an empty prefix.
inline constexpr uint32_t WALK_CHANGE_DIR = 2;
// The visitor is told the specification of every directory searched.
inline constexpr uint32_t WALK_VERBOSE = 4096;

// How deep the walk goes below its start; deeper directories are passed over
// with a message, so no tree can exhaust the stack.
inline constexpr int MAX_WALK_DEPTH = 3000;

// What the visitor answers for an entry.
enum class WalkAnswer {
  CONTINUE,        // the next entry
  SKIP_DIRECTORY,  // no more entries of this directory (its subdirectories are still walked)
  STOP,            // end the whole walk
};

// A directory or an entry the walk could not take in; it goes on without it.
struct WalkError {
  enum class Kind {
    NOT_WALKED,          // the directory could not be opened or read (rc)
    TOO_DEEP,            // it lies deeper than MAX_WALK_DEPTH below the start
    NOT_READ_TO_END,     // its listing broke off (rc)
    NOT_WALKED_FURTHER,  // its place could not be held for its subdirectories (rc)
    MOVED,               // it moved while its subdirectories were walked: the rest of it is not walked
    NOT_EXAMINED,        // an entry that was listed but could not be described (rc, pEntry)
  };
  Kind kind;
  std::string_view path;                 // the directory, or the entry, as the walk names it
  uint32_t rc = NO_ERROR;                // the reason
  const FILEFINDBUF3* pEntry = nullptr;  // NOT_EXAMINED: what is known of the entry
};

// The line the error is reported with: "zu: directory PATH not walked:
// REASON" and the like, the path's control characters shown as escapes.
std::string WalkErrorText(const WalkError& error);

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // An entry of the directory being walked; prefix is the text to put before
  // its name to reach it from the directory the walk started in (the
  // directory part as written, with its final '/'), empty with
  // WALK_CHANGE_DIR.
  virtual WalkAnswer OnEntry(const FoundEntry& entry, std::string_view prefix) = 0;
  // What the walk could not take in; the visitor decides what is reported.
  // An entry that could not be described is never handed to OnEntry.
  virtual void OnError(const WalkError& error) = 0;
  // With WALK_VERBOSE: the specification of each directory, before it is
  // searched.
  virtual void OnSearch(std::string_view spec) { (void)spec; }
};

struct WalkOutcome {
  bool fStopped = false;  // the visitor answered STOP
};

// Hands every entry that matches spec (an optional directory part, relative
// to baseFd or absolute, and a wildcard pattern) to the visitor; with
// WALK_RECURSE then walks each subdirectory the same way, depth first. A
// subdirectory is entered through its parent's open directory, never through
// a symbolic link. A directory that cannot be read or entered (permission,
// too many open files, vanished, the depth limit), and an entry that is
// listed but cannot be described, go to the visitor's OnError with the path
// and the reason, and the walk goes on; a directory part that does not exist
// finds nothing, silently. The walk needs no descriptor per level: the levels
// within the descriptor budget keep their directories open, and each deeper
// one holds its place through the current directory.
WalkOutcome ForEachFile(FileSystem& fs, WalkVisitor& visitor, std::string_view spec, uint32_t ulAttrMask,
                        uint32_t ulFlags, int baseFd);

}  // namespace zu
