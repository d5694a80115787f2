// Fixtures of the console and string tests: scripted keys, text on standard
// input, standard output captured, a scratch directory.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "support/ask.h"

namespace zutest_support {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A scratch directory removed with its content at the end. Its name holds
// letters, digits and '-' only, so it can stand in a death test's pattern.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("zu-support-" + std::to_string(rd()) + std::to_string(rd()));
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

// While alive, the keyboard gives these keys in order, then -1 (no key).
class ScriptedKeys {
 public:
  explicit ScriptedKeys(std::deque<int> keys = {}) : keys_(std::move(keys)) {
    zu::SetKeySourceForTesting([this]() {
      ++asked_;
      if (keys_.empty()) return -1;
      const int key = keys_.front();
      keys_.pop_front();
      return key;
    });
  }
  ~ScriptedKeys() { zu::SetKeySourceForTesting(nullptr); }
  ScriptedKeys(const ScriptedKeys&) = delete;
  ScriptedKeys& operator=(const ScriptedKeys&) = delete;

  int Asked() const { return asked_; }

 private:
  std::deque<int> keys_;
  int asked_ = 0;
};

// While alive, standard input reads the given text (from a file), then ends.
// Whatever is left unread is dropped when it goes away.
class StdinText {
 public:
  explicit StdinText(const std::string& text) {
    WriteFile(dir_.Path() / "stdin.txt", text);
    std::fflush(stdin);
    saved_ = dup(0);
    std::FILE* f = std::fopen((dir_.Path() / "stdin.txt").c_str(), "rb");
    dup2(fileno(f), 0);
    std::fclose(f);
    std::clearerr(stdin);
  }
  ~StdinText() {
    while (std::getc(stdin) != EOF) {
    }
    dup2(saved_, 0);
    close(saved_);
    std::clearerr(stdin);
  }
  StdinText(const StdinText&) = delete;
  StdinText& operator=(const StdinText&) = delete;

 private:
  ScratchDir dir_;
  int saved_ = -1;
};

// Resets the question state that one run keeps.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { zu::nStickyAnswer = 0; }
  void TearDown() override { zu::nStickyAnswer = 0; }
};

}  // namespace zutest_support
