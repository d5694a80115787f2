// The walker tests' visitor: it records what the walk hands over and
// reports, and answers as told.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "walk/walker.h"

namespace zutest {

using zu::FILEFINDBUF3;
using zu::WalkAnswer;

// Where an entry was handed over: its prefix, and the entry itself (for its
// directory).
struct Handed {
  std::string_view prefix;
  const zu::FoundEntry& found;
};

// Records every entry the walk hands over (the prefix and name, the
// physical path of its directory and whether a command could be started
// there), the lines of its errors and the verbose echo; answers as told.
class Recorder final : public zu::WalkVisitor {
 public:
  struct Visit {
    std::string prefix;
    std::string name;
    std::string dir;  // the physical path of the entry's directory
    bool fDescriptor = false;
  };
  std::function<WalkAnswer(const FILEFINDBUF3&, const Handed&)> answer;
  std::function<bool(const FILEFINDBUF3&)> mightTake;  // unset: every entry

  WalkAnswer OnEntry(const zu::FoundEntry& found, std::string_view prefix) override {
    visits.push_back(
        Visit{std::string(prefix), found.Record().achName, found.DirectoryPath(), found.DirectoryDescriptor() >= 0});
    return answer ? answer(found.Record(), Handed{prefix, found}) : WalkAnswer::CONTINUE;
  }
  // An entry that could not be described is reported when it might have
  // been taken, as the run's visitor does.
  void OnError(const zu::WalkError& error) override {
    if (error.kind == zu::WalkError::Kind::NOT_EXAMINED && mightTake && !mightTake(*error.pEntry)) return;
    errors += zu::WalkErrorText(error);
    fIncomplete = true;
  }
  void OnSearch(std::string_view spec) override { echo += "ForEachFile: " + std::string(spec) + "\n"; }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const Visit& v : visits) out.push_back(v.prefix + v.name);
    return out;
  }
  std::vector<Visit> visits;
  std::string errors;
  std::string echo;
  bool fIncomplete = false;
};

// What one walk gave: its outcome, the errors reported and the verbose echo.
struct Walked {
  zu::WalkOutcome outcome;
  std::string err;
  std::string out;
  bool fIncomplete = false;
};

inline Walked Walk(zu::FileSystem& fs, Recorder& visitor, const std::string& spec, uint32_t mask, uint32_t flags,
                   int baseFd) {
  visitor.errors.clear();
  visitor.echo.clear();
  visitor.fIncomplete = false;
  Walked w;
  w.outcome = zu::ForEachFile(fs, visitor, spec, mask, flags, baseFd);
  w.err = visitor.errors;
  w.out = visitor.echo;
  w.fIncomplete = visitor.fIncomplete;
  return w;
}

}  // namespace zutest
