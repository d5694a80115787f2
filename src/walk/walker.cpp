#include "walk/walker.h"

#include <string>
#include <vector>

#include "support/ascii.h"

namespace zu {

namespace {

// What one walk shares between its levels.
struct WalkContext {
  FileSystem& fs;
  WalkVisitor& visitor;
  uint32_t ulAttrMask;
  uint32_t ulFlags;
  int baseFd;             // what a relative directory part is found from (-1: the current directory)
  int nDescriptorBudget;  // levels shallower than this keep their directory open
  FILEFINDBUF3 entry;     // one record for every level: a level is done with its entries before its children run
  WalkOutcome outcome;
  int heldDir = -1;  // the directory current before the walk first anchored
  bool fHeld = false;
};

struct LevelResult {
  bool fAnchored = false;  // the level made its directory the current one
  bool fLost = false;      // the current directory is no longer known
};

// The name of a subdirectory of the directory shown as parent.
std::string ChildShown(const std::string& parent, const std::string& name) {
  if (parent == ".") return name;
  if (parent == "/") return "/" + name;
  return StrCat({parent, "/", name});
}

void Report(WalkContext& ctx, WalkError::Kind kind, const std::string& shown, uint32_t rc = NO_ERROR) {
  ctx.visitor.OnError(WalkError{kind, shown, rc});
}

// An entry of the directory shown that was listed but could not be
// described. Kept out of line: its temporaries would otherwise widen every
// level's frame of the recursive walk.
[[gnu::noinline]] void ReportUndescribed(WalkContext& ctx, const std::string& shown, const FILEFINDBUF3& entry) {
  const std::string path = ChildShown(shown, entry.achName);
  ctx.visitor.OnError(WalkError{WalkError::Kind::NOT_EXAMINED, path, entry.rcDescribe, &entry});
}

class SearchCloser {
 public:
  SearchCloser(FileSystem& fs, DirSearch* pSearch) : fs_(fs), pSearch_(pSearch) {}
  ~SearchCloser() { fs_.DosFindClose(pSearch_); }
  SearchCloser(const SearchCloser&) = delete;
  SearchCloser& operator=(const SearchCloser&) = delete;

 private:
  FileSystem& fs_;
  DirSearch* pSearch_;
};

// One directory: its entries, then (with WALK_RECURSE) its subdirectories.
// spec is the text the verbose echo shows, prefix what the visitor gets
// without WALK_CHANGE_DIR, shown the directory's name in messages.
LevelResult WalkLevel(WalkContext& ctx, DirSearch* pParent, std::string_view dir, const std::string& spec,
                      const std::string& prefix, const std::string& pattern, const std::string& shown, int nDepth) {
  LevelResult result;
  if (ctx.ulFlags & WALK_VERBOSE) ctx.visitor.OnSearch(spec);
  const bool fRecurse = (ctx.ulFlags & WALK_RECURSE) != 0;
  const bool fChangeDir = (ctx.ulFlags & WALK_CHANGE_DIR) != 0;

  DirSearch* pSearch = nullptr;
  const uint32_t mask = ctx.ulAttrMask | (fRecurse ? FIND_COLLECT_SUBDIRS : 0);
  uint32_t rc = pParent != nullptr ? ctx.fs.FindFirstInSubdirectory(pParent, dir, pattern, mask, &pSearch, &ctx.entry)
                                   : ctx.fs.DosFindFirst(dir, ctx.baseFd, pattern, mask, &pSearch, &ctx.entry);
  if (pSearch == nullptr) {
    // A directory part the user named that does not exist finds nothing.
    const bool fNamedAndMissing = pParent == nullptr && rc == ERROR_PATH_NOT_FOUND;
    if (!fNamedAndMissing) Report(ctx, WalkError::Kind::NOT_WALKED, shown, rc);
    return result;
  }
  SearchCloser closer(ctx.fs, pSearch);

  const std::string_view shownPrefix = fChangeDir ? std::string_view() : std::string_view(prefix);
  while (rc == NO_ERROR) {
    if (ctx.entry.rcDescribe != NO_ERROR) {
      ReportUndescribed(ctx, shown, ctx.entry);
      rc = ctx.fs.DosFindNext(pSearch, &ctx.entry);
      continue;
    }
    const WalkAnswer answer = ctx.visitor.OnEntry(FoundEntry(ctx.fs, pSearch, ctx.entry), shownPrefix);
    if (answer == WalkAnswer::STOP) {
      ctx.outcome.fStopped = true;
      return result;
    }
    if (answer == WalkAnswer::SKIP_DIRECTORY) break;
    rc = ctx.fs.DosFindNext(pSearch, &ctx.entry);
  }
  if (rc != NO_ERROR && rc != ERROR_NO_MORE_FILES) Report(ctx, WalkError::Kind::NOT_READ_TO_END, shown, rc);
  if (!fRecurse) return result;

  std::vector<std::string> subdirs;
  const uint32_t rcSub = ctx.fs.TakeSubdirectories(pSearch, &subdirs);
  // (A failure of the entries' own reading has been reported already.)
  const bool fReadToTheEnd = rc == NO_ERROR || rc == ERROR_NO_MORE_FILES;
  if (rcSub != NO_ERROR && fReadToTheEnd) Report(ctx, WalkError::Kind::NOT_READ_TO_END, shown, rcSub);
  if (subdirs.empty()) return result;

  std::string childShown;
  if (nDepth >= MAX_WALK_DEPTH) {
    for (const std::string& name : subdirs) {
      childShown = ChildShown(shown, name);
      Report(ctx, WalkError::Kind::TOO_DEEP, childShown);
    }
    return result;
  }

  // Past the descriptor budget the directory is held as the current one, and
  // each child returns to it through "..", checked.
  if (nDepth >= ctx.nDescriptorBudget) {
    if (!ctx.fHeld) {
      ctx.heldDir = ctx.fs.HoldCurrentDirectory();
      ctx.fHeld = true;
    }
    const uint32_t rcAnchor = ctx.fs.AnchorAtCurrent(pSearch);
    if (rcAnchor != NO_ERROR) {
      Report(ctx, WalkError::Kind::NOT_WALKED_FURTHER, shown, rcAnchor);
      return result;
    }
    result.fAnchored = true;
  }

  std::string childSpec;
  std::string childPrefix;
  for (size_t i = 0; i < subdirs.size(); ++i) {
    const std::string& name = subdirs[i];
    childSpec.clear();
    if (!fChangeDir) childSpec += prefix;
    childSpec += name;
    childSpec += '/';
    childSpec += pattern;
    childPrefix = prefix + name + "/";
    childShown = ChildShown(shown, name);
    const LevelResult child = WalkLevel(ctx, pSearch, name, childSpec, childPrefix, pattern, childShown, nDepth + 1);
    if (ctx.outcome.fStopped) return result;
    if (!result.fAnchored) continue;  // this level's own descriptor needs no current directory
    uint32_t rcBack = NO_ERROR;
    if (child.fLost) {
      rcBack = ERROR_PATH_NOT_FOUND;
    } else if (child.fAnchored) {
      rcBack = ctx.fs.ReturnToAnchor(pSearch);
    }
    if (rcBack != NO_ERROR) {
      // Without its place the level cannot go on: what is left of it is
      // reported, and so is every anchored level above it.
      if (i + 1 < subdirs.size()) Report(ctx, WalkError::Kind::MOVED, shown);
      result.fLost = true;
      return result;
    }
  }
  return result;
}

}  // namespace

std::string WalkErrorText(const WalkError& error) {
  const std::string path = EscapeControls(std::string(error.path));
  switch (error.kind) {
    case WalkError::Kind::TOO_DEEP:
      return StrCat({"zu: directory ", path, " not walked: deeper than ", std::to_string(MAX_WALK_DEPTH), " levels\n"});
    case WalkError::Kind::NOT_WALKED:
      return StrCat({"zu: directory ", path, " not walked: ", ReasonText(error.rc), "\n"});
    case WalkError::Kind::NOT_READ_TO_END:
      return StrCat({"zu: directory ", path, " not read to its end: ", ReasonText(error.rc), "\n"});
    case WalkError::Kind::NOT_WALKED_FURTHER:
      return StrCat({"zu: directory ", path, " not walked further: ", ReasonText(error.rc), "\n"});
    case WalkError::Kind::MOVED:
      return StrCat({"zu: directory ", path, " moved during the walk; the rest of it is not walked\n"});
    case WalkError::Kind::NOT_EXAMINED:
      return StrCat({"zu: entry ", path, " not examined: ", ReasonText(error.rc), "\n"});
  }
  return std::string();
}

WalkOutcome ForEachFile(FileSystem& fs, WalkVisitor& visitor, std::string_view spec, uint32_t ulAttrMask,
                        uint32_t ulFlags, int baseFd) {
  WalkContext ctx{fs, visitor, ulAttrMask, ulFlags, baseFd, DirectoryDescriptorBudget(), FILEFINDBUF3{}, WalkOutcome{},
                  -1, false};

  // The directory part keeps its final '/'; the pattern follows it.
  const std::string text(spec);
  const size_t slash = text.rfind('/');
  const bool fHaveDir = slash != std::string::npos;
  const std::string dirPart = fHaveDir ? text.substr(0, slash + 1) : std::string();
  const std::string pattern = fHaveDir ? text.substr(slash + 1) : text;

  std::string dir = dirPart;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string shown = fHaveDir ? dir : std::string(".");
  WalkLevel(ctx, nullptr, fHaveDir ? std::string_view(dir) : std::string_view("."), text, dirPart, pattern, shown, 0);
  // The walk leaves the current directory as it found it.
  if (ctx.fHeld) ctx.fs.ReturnToHeldDirectory(ctx.heldDir);
  return ctx.outcome;
}

}  // namespace zu
