// Shared fixture of the command tests: fresh run settings, recorded children,
// scripted keys, answers on standard input, a scratch directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "helpers/scratch.h"
#include <vector>

#include "command/confirm.h"
#include "command/execute.h"
#include "command/pipeline.h"
#include "driver/run_options.h"
#include "platform/console.h"
#include "platform/filesys.h"
#include "platform/process.h"
#include "support/ask.h"

namespace zutest_command {

namespace fs = std::filesystem;

using zutest::ReadFile;
using zutest::WriteFile;

// A scratch directory of these tests.
class ScratchDir : public zutest::ScratchDir {
 public:
  ScratchDir() : zutest::ScratchDir("zu-cmd-") {}
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zu::gOptions = zu::CRunOptions{};
    zu::nStickyAnswer = 0;
    zu::szLastAnswer.clear();
    zu::szBatchDir.clear();
    startDir_ = fs::current_path();
    zu::SetChildRunnerForTesting([this](const zu::ChildRecord& r) {
      children_.push_back(r);
      if (r.kind == zu::ChildRecord::kSpawn && !r.words.empty() && r.words[0].rfind("missing", 0) == 0) {
        return -1;
      }
      return 0;
    });
    zu::SetKeySourceForTesting([this]() {
      ++keysAsked_;
      if (keys_.empty()) return -1;
      const int key = static_cast<unsigned char>(keys_.front());
      keys_.pop_front();
      return key;
    });
  }

  void TearDown() override {
    zu::SetChildRunnerForTesting(nullptr);
    zu::SetKeySourceForTesting(nullptr);
    zu::ChangeDir(fs::path(startDir_).c_str());
    if (stdinRedirected_) {
      std::freopen("/dev/null", "r", stdin);
      std::error_code ec;
      fs::remove(stdinFile_, ec);
    }
    zu::gOptions = zu::CRunOptions{};
    zu::nStickyAnswer = 0;
    zu::szLastAnswer.clear();
    zu::szBatchDir.clear();
  }

  void Keys(const std::string& keys) { keys_.assign(keys.begin(), keys.end()); }

  // Standard input reads these lines from now on.
  void Answers(const std::string& text) {
    if (stdinRedirected_) {
      std::error_code ec;
      fs::remove(stdinFile_, ec);
    }
    stdinFile_ = fs::temp_directory_path() / ("zu-cmd-stdin-" + std::to_string(std::random_device{}()));
    WriteFile(stdinFile_, text);
    ASSERT_NE(std::freopen(stdinFile_.c_str(), "r", stdin), nullptr);
    stdinRedirected_ = true;
  }

  // Texts (or joined argument vectors) of the recorded children.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& child : children_) {
      std::string text;
      for (size_t i = 0; i < child.words.size(); ++i) text += (i ? "|" : "") + child.words[i];
      texts.push_back(text);
    }
    return texts;
  }

  // Runs RunSubcommands on a copy of text.
  int Walk(const std::string& text) {
    zu::CCommandBuffer buf;
    EXPECT_TRUE(buf.Assign(text));
    return zu::RunSubcommands(buf);
  }

  static std::string Cwd() {
    std::string dir;
    zu::_getcwd(dir);
    return dir;
  }

  std::vector<zu::ChildRecord> children_;
  std::deque<char> keys_;
  int keysAsked_ = 0;
  fs::path startDir_;
  fs::path stdinFile_;
  bool stdinRedirected_ = false;
};

}  // namespace zutest_command
