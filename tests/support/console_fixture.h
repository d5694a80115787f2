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

#include "helpers/scratch.h"

#include "platform/console.h"
#include "support/ask.h"

namespace zutest_support {

namespace fs = std::filesystem;

using zutest::ReadFile;
using zutest::WriteFile;

// A scratch directory of these tests.
class ScratchDir : public zutest::ScratchDir {
 public:
  ScratchDir() : zutest::ScratchDir("zu-support-") {}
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
