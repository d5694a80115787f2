// Being replaced by zutest::TempTree (helpers/harness.h), which also gives
// the whole-file ReadFile and WriteFile this header used to define. Deleted
// once nothing includes it.
#pragma once
#include <filesystem>
#include <random>
#include <string>

#include "helpers/harness.h"

namespace zutest {

namespace fs = std::filesystem;

// Its name holds letters, digits and '-' only, so it can stand in a death
// test's pattern.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "zu-test-") {
    std::random_device rd;
    path_ = fs::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
    path_ = fs::canonical(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& Path() const { return path_; }
  std::string Str(const std::string& rel = "") const { return rel.empty() ? path_.string() : (path_ / rel).string(); }

 private:
  fs::path path_;
};

}  // namespace zutest
