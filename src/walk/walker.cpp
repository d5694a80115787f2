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
  std::string_view spec;  // as the user wrote it: the first level's verbose echo
  std::string_view pattern;
  // The level being walked: the text to put before its entries' names and
  // its name in messages. One buffer each for the whole walk, grown as a
  // level is entered and cut back as it is left, so that a deep walk holds
  // one path, not one per level.
  std::string prefix;
  std::string shown;
};

struct LevelResult {
  bool fAnchored = false;  // the level made its directory the current one
  bool fLost = false;      // the current directory is no longer known
};

// The name of a subdirectory of the directory shown as parent.
std::string ChildShown(std::string_view parent, std::string_view name) {
  if (parent == ".") return std::string(name);
  if (parent == "/") return StrCat({"/", name});
  return StrCat({parent, "/", name});
}

// Makes ctx's buffers name the subdirectory name of the level they name, and
// back again when the object ends.
class EnteredLevel {
 public:
  EnteredLevel(WalkContext& ctx, std::string_view name)
      : ctx_(ctx), prefixLen_(ctx.prefix.size()), shownLen_(ctx.shown.size()), fDot_(ctx.shown == ".") {
    ctx.prefix.append(name);
    ctx.prefix += '/';
    if (fDot_) {
      ctx.shown.clear();
    } else if (ctx.shown != "/") {
      ctx.shown += '/';
    }
    ctx.shown.append(name);
  }
  ~EnteredLevel() {
    ctx_.prefix.resize(prefixLen_);
    ctx_.shown.resize(fDot_ ? 0 : shownLen_);
    if (fDot_) ctx_.shown.push_back('.');
  }
  EnteredLevel(const EnteredLevel&) = delete;
  EnteredLevel& operator=(const EnteredLevel&) = delete;

 private:
  WalkContext& ctx_;
  size_t prefixLen_;
  size_t shownLen_;
  bool fDot_;
};

void Report(WalkContext& ctx, WalkError::Kind kind, std::string_view shown, uint32_t rc = NO_ERROR) {
  ctx.visitor.OnError(WalkError{kind, shown, rc});
}

// An entry of the directory shown that was listed but could not be
// described. Kept out of line: its temporaries would otherwise widen every
// level's frame of the recursive walk.
[[gnu::noinline]] void ReportUndescribed(WalkContext& ctx, std::string_view shown, const FILEFINDBUF3& entry) {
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

LevelResult WalkLevel(WalkContext& ctx, DirSearch* pParent, std::string_view dir, int nDepth);

// The subdirectories of the level pSearch searches, depth first. result tells
// whether the level is anchored, and is marked lost when the level cannot
// get back to its place.
void WalkSubdirectories(WalkContext& ctx, DirSearch* pSearch, const std::vector<std::string>& subdirs, int nDepth,
                        LevelResult& result) {
  const std::string& shown = ctx.shown;
  for (size_t i = 0; i < subdirs.size(); ++i) {
    LevelResult child;
    {
      const EnteredLevel entered(ctx, subdirs[i]);
      child = WalkLevel(ctx, pSearch, subdirs[i], nDepth + 1);
    }
    if (ctx.outcome.fStopped) return;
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
      return;
    }
  }
}

// The text the verbose echo shows for a level below the first.
[[gnu::noinline]] void EchoSearch(WalkContext& ctx, std::string_view dir, bool fChangeDir) {
  const std::string spec = fChangeDir ? StrCat({dir, "/", ctx.pattern}) : StrCat({ctx.prefix, ctx.pattern});
  ctx.visitor.OnSearch(spec);
}

// One directory: its entries, then (with WALK_RECURSE) its subdirectories.
// ctx.prefix is what the visitor gets without WALK_CHANGE_DIR, ctx.shown the
// directory's name in messages.
LevelResult WalkLevel(WalkContext& ctx, DirSearch* pParent, std::string_view dir, int nDepth) {
  LevelResult result;
  const bool fRecurse = (ctx.ulFlags & WALK_RECURSE) != 0;
  const bool fChangeDir = (ctx.ulFlags & WALK_CHANGE_DIR) != 0;
  if ((ctx.ulFlags & WALK_VERBOSE) != 0) {
    if (pParent == nullptr) {
      ctx.visitor.OnSearch(ctx.spec);
    } else {
      EchoSearch(ctx, dir, fChangeDir);
    }
  }
  const std::string& shown = ctx.shown;
  const std::string_view pattern = ctx.pattern;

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

  const std::string_view shownPrefix = fChangeDir ? std::string_view() : std::string_view(ctx.prefix);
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

  if (nDepth >= MAX_WALK_DEPTH) {
    for (const std::string& name : subdirs) Report(ctx, WalkError::Kind::TOO_DEEP, ChildShown(shown, name));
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

  WalkSubdirectories(ctx, pSearch, subdirs, nDepth, result);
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
  // The directory part keeps its final '/'; the pattern follows it.
  const std::string text(spec);
  const size_t slash = text.rfind('/');
  const bool fHaveDir = slash != std::string::npos;
  const std::string dirPart = fHaveDir ? text.substr(0, slash + 1) : std::string();
  const std::string pattern = fHaveDir ? text.substr(slash + 1) : text;
  std::string dir = dirPart;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  WalkContext ctx{fs, visitor, ulAttrMask, ulFlags, baseFd,  DirectoryDescriptorBudget(),      {}, {},
                  -1, false,   text,       pattern, dirPart, fHaveDir ? dir : std::string(".")};
  WalkLevel(ctx, nullptr, fHaveDir ? std::string_view(dir) : std::string_view("."), 0);
  // The walk leaves the current directory as it found it.
  if (ctx.fHeld) ctx.fs.ReturnToHeldDirectory(ctx.heldDir);
  return ctx.outcome;
}

}  // namespace zu
