// The runners: direct starts, the shell, and the batch file from its
// creation to its run or its saving.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/command_fixture.h"
#include "helpers/env_guard.h"
#include "helpers/harness.h"
#include "platform/batchfile.h"
#include "platform/filesys.h"
#include "platform/oserror.h"
#include "platform/process.h"

namespace zutest {
namespace {

using zu::FileOutcome;

// Adds an environment guard to the command fixture. SpawnTest and BatchFileTest are aliases of
// this one class, so they share its set-up and differ just in the suite name that the test runner
// reports; HostBatchTest derives from it.
class ExecuteTest : public CommandTest {
 protected:
  // TEMP, TMP and TMPDIR are set through this guard, since the directory of the batch file is
  // chosen from them.
  EnvGuard env_;
};

using SpawnTest = ExecuteTest;

// The template is cut into words at spaces, and a value then goes whole into the word it stands
// in. Quotes stay in the words as plain characters and a tab does not cut, because no shell reads
// this text.
TEST_F(SpawnTest, WordsCutAtBlanksOnlyAndValuesNeverSplit) {
  Mode(zu::ExecMode::SPAWN);
  struct Case {
    const char* pszTemplate;
    const char* pszPath;
    const char* pszWords;  // joined with '|'
  } cases[] = {
      {"prog 'a b'\tc", "f", "prog|'a|b'\tc"},
      {"   prog    x   ", "f", "prog|x"},
      {"\"quoted arg\"", "f", "\"quoted|arg\""},
      {"tab\tonly", "f", "tab\tonly"},
      {"p a>b|c", "f", "p|a>b|c"},
      // A value is part of one word, whatever it holds.
      {"echo @n x", "a b;c 'd'", "echo|a b;c 'd'|x"},
      {"cp @f @p/@r.bak", "d ir/f g.c", "cp|d ir/f g.c|d ir/f g.bak"},
      {"mv @n pre@n", "-rf", "mv|./-rf|pre-rf"},  // "./" only where the value starts a word
      {"ls @e", "x.-l", "ls|-l"},                 // and only for the name, path and directory
  };
  // For "cp @f @p/@r.bak" and the path "d ir/f g.c", @p gives "d ir" and @r gives "f g", so the
  // third word is "d ir/f g.bak": one argument despite its two blanks. In "   prog    x   " a run
  // of spaces cuts once and the outer ones leave no empty words.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszTemplate);
    // A fresh run for each row leaves one record in the launcher, which is what lets the checks
    // below read records[0] and compare the whole list.
    FreshRun();
    Template(c.pszTemplate);
    EXPECT_EQ(Expand(c.pszPath), FileOutcome::DONE);
    ASSERT_EQ(launcher_.records.size(), 1u);
    EXPECT_EQ(launcher_.records[0].kind, LaunchRecord::Kind::SPAWN);
    EXPECT_EQ(launcher_.records[0].dirFd, DIR_FD);
    EXPECT_EQ(Texts(), Strings{c.pszWords});
  }
}

// More than 28 words are refused as a subcommand over the command buffer
// is: one line, nothing of it or after it started, the file not counted.
TEST_F(SpawnTest, MoreThan28WordsAreRefusedNeverCutShort) {
  Mode(zu::ExecMode::SPAWN);
  std::string words;
  // The loop adds w1 to w27, which with "prog" makes 28 words, the most that is accepted. The
  // over-long case adds w28 and so has 29.
  for (int i = 1; i < 28; ++i) words += " w" + std::to_string(i);
  for (const bool fOver : {false, true}) {
    SCOPED_TRACE(fOver);
    FreshRun();
    // The long subcommand stands between two short ones, so that the test can tell what ran before
    // the refusal from what would have run after it.
    Template("first;prog" + words + (fOver ? " w28" : "") + ";last");
    FileOutcome outcome = FileOutcome::DONE;
    const Written w = Recorded([&] { outcome = Expand("f.c"); });
    if (fOver) {
      EXPECT_EQ(outcome, FileOutcome::REFUSED);
      // The limit is met when its subcommand's turn comes, not checked for the whole template
      // beforehand, so "first" has already been started by then.
      EXPECT_EQ(Texts(), Strings{"first"});
      EXPECT_NE(w.err.find("more than 28 words"), std::string::npos) << w.err;
      EXPECT_EQ(std::count(w.err.begin(), w.err.end(), '\n'), 1);
      // A refused subcommand is neither a command that ran nor one that failed: the tally holds
      // "first" alone, and the failure count below stays at zero in both cases.
      EXPECT_EQ(Tally().cCommands, 1u);
    } else {
      EXPECT_EQ(outcome, FileOutcome::DONE);
      ASSERT_EQ(launcher_.records.size(), 3u);
      // The program's own name is one of the 28 words.
      EXPECT_EQ(launcher_.records[1].argv.size(), 28u);
      EXPECT_EQ(w.err, "");
      EXPECT_EQ(Tally().cCommands, 3u);
    }
    EXPECT_EQ(Tally().cFailedCommands, 0u);
  }
}

// One subcommand's words handed to the runner.
zu::FileOutcome RunWords(zu::Runner& runner, const Strings& words, const zu::CommandDir& dir) {
  // Builds the step by hand, without a template, so that a test can give the runner a word list
  // directly, even an empty one.
  zu::CommandStep step;
  step.fWords = true;
  step.words = words;
  return runner.Run(step, dir);
}

// A program that cannot be started does not stop the file's processing: the runner still answers
// DONE, and the failure shows in the tally and, from verbosity 1 on, in one line on standard
// error.
TEST_F(SpawnTest, ProgramThatCannotBeStarted) {
  Mode(zu::ExecMode::SPAWN);
  struct Case {
    // With an empty list there is no program name, so the message begins at its colon. An escape
    // character in a name is printed as the four characters \033, which keeps it from acting on
    // the terminal.
    Strings words;
    uint32_t nVerbosity;
    const char* pszErr;
  } cases[] = {
      {{"missing-prog", "arg"}, 1, "missing-prog: No such file or directory\n"},
      {{"missing-prog", "arg"}, 2, "missing-prog: No such file or directory\n"},
      {{"missing-prog", "arg"}, 0, ""},
      {{"missing\033[2J"}, 2, "missing\\033[2J: No such file or directory\n"},
      {{}, 1, ": No such file or directory\n"},
      {{}, 0, ""},
  };
  // The rows share one run, with no FreshRun between them, so the tally goes on growing and is
  // compared with the number of rows done so far.
  uint64_t cAttempts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.words.size() << " words v=" << c.nVerbosity);
    settings_.nVerbosity = c.nVerbosity;
    const Written w = Recorded([&] { EXPECT_EQ(RunWords(Runner(), c.words, Dir()), FileOutcome::DONE); });
    EXPECT_EQ(w.err, c.pszErr);
    // Counted as a failed command whatever the verbosity.
    ++cAttempts;
    EXPECT_EQ(Tally().cCommands, cAttempts);
    EXPECT_EQ(Tally().cFailedCommands, cAttempts);
  }
  // The rows above fail with the text for a missing file. This last start fails with EACCES
  // instead, which shows that the message follows the error number of the failed start.
  launcher_.failPrefix.clear();
  launcher_.fFailSpawns = true;
  launcher_.failErrno = EACCES;
  settings_.nVerbosity = 2;
  const Written w = Recorded([&] { EXPECT_EQ(RunWords(Runner(), {"prog"}, Dir()), FileOutcome::DONE); });
  EXPECT_EQ(w.err, "prog: Permission denied\n");
  EXPECT_EQ(Tally().nStopSignal, 0);
}

// One subcommand's failure does not keep the later ones from running, and the file's outcome is
// still DONE.
TEST_F(SpawnTest, EverySubcommandRunsAndTheFileCounts) {
  Mode(zu::ExecMode::SPAWN);
  settings_.nVerbosity = 0;
  Template("first @n;missing x;   ;last 'q @r'");
  EXPECT_EQ(Expand("f.c"), FileOutcome::DONE);
  // A start that fails still leaves a record, so "missing|x" is listed. The blank subcommand has
  // no words and leaves none, which is why three records stand against four counted commands.
  EXPECT_EQ(Texts(), (Strings{"first|f.c", "missing|x", "last|'q|f'"}));
  // The missing program and the blank one could not be started.
  EXPECT_EQ(Tally().cCommands, 4u);
  // The two failures are "missing x" and the blank subcommand, counted although verbosity 0 prints
  // nothing about them.
  EXPECT_EQ(Tally().cFailedCommands, 2u);
}

// One subcommand's shell text handed to the runner.
zu::FileOutcome RunText(zu::Runner& runner, const std::string& text, const zu::CommandDir& dir) {
  // The step's fWords keeps its default here, so the runner takes the text and not a word list.
  zu::CommandStep step;
  step.text = text;
  return runner.Run(step, dir);
}

TEST_F(ExecuteTest, EachModesRunnerTakesASubcommand) {
  Mode(zu::ExecMode::SHELL);
  EXPECT_EQ(RunText(Runner(), "prog arg", Dir()), FileOutcome::DONE);
  ASSERT_EQ(launcher_.records.size(), 1u);
  EXPECT_EQ(launcher_.records[0].kind, LaunchRecord::Kind::SHELL);
  EXPECT_EQ(launcher_.records[0].text, "prog arg");
  EXPECT_EQ(launcher_.records[0].dirFd, DIR_FD);

  // The three modes that write a file take the same step as the shell runner but start nothing;
  // they differ in what they write for it.
  for (const zu::ExecMode mode : {zu::ExecMode::BATCH, zu::ExecMode::SAVED_BATCH, zu::ExecMode::JOB_LIST}) {
    SCOPED_TRACE(static_cast<int>(mode));
    FreshRun();
    ScriptFileState& file = OpenMemoryBatch(mode, "/start");
    EXPECT_EQ(RunText(Runner(), "prog arg", Dir()), FileOutcome::DONE);
    // A job list gathers one file's commands into a single line, so the line has to be ended with
    // EndFile before it can be found in the content.
    if (mode == zu::ExecMode::JOB_LIST) {
      EXPECT_EQ(Runner().EndFile(Dir(), FileOutcome::DONE), FileOutcome::DONE);
    }
    // Text may still be held back by the runner; this call brings it into the file, so the content
    // can be looked at before the run is finished.
    Runner().BeforeQuestion();
    EXPECT_TRUE(launcher_.records.empty()) << "nothing runs while the batch file is written";
    // A script counts the command's failure on its line; a job list leaves
    // that to whatever runs it.
    const std::string line = mode == zu::ExecMode::JOB_LIST ? "prog arg\n" : "prog arg || zu_c $?\n";
    EXPECT_NE(file.content.find(line), std::string::npos) << file.content;
  }
}

using BatchFileTest = ExecuteTest;

TEST_F(BatchFileTest, HeaderByVerbosityThenRunInTheStartDirectoryAndDeleted) {
  struct Case {
    uint32_t nVerbosity;
    // The first line of shell code closes descriptor 8, through which the shell opened this file,
    // so that the script's commands do not inherit it. "set -v" comes in from verbosity 3 on and
    // stands before the counting set-up.
    std::string header;
  } cases[] = {
      {0, "# Generated By ZU.EXE\nexec 8<&-\n" + std::string(zu::COUNT_SETUP)},
      {2, "# Generated By ZU.EXE\nexec 8<&-\n" + std::string(zu::COUNT_SETUP)},
      {3, "# Generated By ZU.EXE\nexec 8<&-\nset -v\n" + std::string(zu::COUNT_SETUP)},
      {10, "# Generated By ZU.EXE\nexec 8<&-\nset -v\n" + std::string(zu::COUNT_SETUP)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nVerbosity);
    FreshRun();
    settings_.nVerbosity = c.nVerbosity;
    ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::BATCH, "/start");
    bool fComplete = false;
    // Finish does the rest in order: it writes the closing lines, starts the script and deletes
    // the file.
    const Written w = Recorded([&] { fComplete = Finish(); });
    EXPECT_TRUE(fComplete);
    // The closing lines go back to the start directory and then test the failure count, so the
    // script's last status is 0 just when no failure was counted.
    EXPECT_EQ(file.content, c.header + "cd -- '/start'\n[ \"$zu_f\" = 0 ]\n");
    EXPECT_EQ(w.out, c.nVerbosity >= 10 ? file.path + " \n" : "");
    ASSERT_EQ(launcher_.records.size(), 1u);
    EXPECT_EQ(launcher_.records[0].kind, LaunchRecord::Kind::SCRIPT);
    // The shell reads the file from the descriptor it is handed (the
    // launcher's numbers 8 and 9), never by its name.
    EXPECT_EQ(launcher_.records[0].text, "{ . /dev/fd/8; } 9>&-; printf '%s\\n' \"$zu_f\" >&9");
    // In the shell line above, descriptor 9 is closed for the script inside the braces, so its
    // commands cannot write into the report. The count is printed after the braces, and a script
    // that calls exit ends the shell before that point; a missing report therefore means an early
    // stop.
    EXPECT_EQ(launcher_.scriptHandOver.fd, file.fd);
    EXPECT_EQ(launcher_.scriptHandOver.nScript, 8);
    EXPECT_EQ(launcher_.scriptHandOver.nReport, 9);
    EXPECT_EQ(launcher_.records[0].dirFd, 7);
    EXPECT_TRUE(file.fDeleted);
    EXPECT_TRUE(file.savedAs.empty());
    EXPECT_FALSE(Runner().IsOwnFile(file.identity.idDevice, file.identity.idInode)) << "the batch file is let go";
  }
}

TEST_F(BatchFileTest, WhereTheBatchFileIsCreated) {
  using Opt = std::optional<std::string>;
  struct Case {
    const char* pszLabel;
    // The variables are listed in their order of precedence. No value takes the variable out of
    // the environment, while an empty string leaves it set but empty; both make the search go on
    // to the next one.
    Opt temp, tmp, tmpdir;
    const char* pszDir;
  } cases[] = {
      {"TEMP", "/t1", std::nullopt, std::nullopt, "/t1"},
      {"TEMP before TMP and TMPDIR", "/t1", "/t2", "/t3", "/t1"},
      {"TMP before TMPDIR", std::nullopt, "/t2", "/t3", "/t2"},
      {"TMPDIR", std::nullopt, std::nullopt, "/t3", "/t3"},
      {"an empty value counts as unset", "", "", "/t3", "/t3"},
      {"none: /tmp, never the start directory", std::nullopt, std::nullopt, std::nullopt, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    FreshRun();
    // All three are set or removed for each row, so that the environment the tests were started in
    // cannot decide the result.
    env_.Set("TEMP", c.temp);
    env_.Set("TMP", c.tmp);
    env_.Set("TMPDIR", c.tmpdir);
    ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::BATCH, "/start");
    // The directory asked for last is the one that belongs to this row, whatever earlier rows have
    // left in the list.
    EXPECT_EQ(files_.dirs.back(), c.pszDir);
    EXPECT_EQ(file.path, std::string(c.pszDir) + "/ZU" + std::to_string(files_.files.size()) + ".CMD");
  }
}

TEST_F(BatchFileTest, ABatchFileThatCannotBeMadeEndsTheRun) {
  env_.Set("TEMP", "/t1");
  files_.createResult = zu::ERROR_ACCESS_DENIED;
  Mode(zu::ExecMode::BATCH);
  // Creating the context creates the runner, and with it the batch file, so the failure comes
  // before a single file has been expanded.
  const CallFailureEnd end = CallFailureOf([&] { Ctx(); });
  EXPECT_EQ(end.status, static_cast<int>(zu::ERROR_ACCESS_DENIED));
  // No file name has been given out yet, so the message shows the pattern ZU*.CMD in the chosen
  // directory.
  EXPECT_EQ(end.text, "/t1/ZU*.CMD " + zu::SystemMessageText(zu::ERROR_ACCESS_DENIED));
}

// A TEMP directory that others may write without the sticky bit is refused
// before anything is made or asked: one message naming it, status 5.
TEST_F(BatchFileTest, ASharedDirectoryWithoutTheStickyBitIsRefused) {
  for (const zu::ExecMode mode : {zu::ExecMode::BATCH, zu::ExecMode::SAVED_BATCH, zu::ExecMode::JOB_LIST}) {
    SCOPED_TRACE(static_cast<int>(mode));
    FreshRun();
    env_.Set("TEMP", "/shared");
    files_.sharedDir = "/shared";
    // Cleared so that the check at the end of the loop speaks for this mode alone.
    files_.dirs.clear();
    settings_.execMode = mode;
    settings_.pszSaveName = "saved";
    const CallFailureEnd end = CallFailureOf([&] { Ctx(); });
    EXPECT_EQ(end.status, static_cast<int>(zu::ERROR_ACCESS_DENIED));
    EXPECT_EQ(end.text,
              "zu: TEMP directory /shared may be written by others and has no sticky bit; no batch file is made "
              "there: " +
                  zu::SystemMessageText(zu::ERROR_ACCESS_DENIED));
    EXPECT_TRUE(files_.dirs.empty()) << "nothing is made there";
  }
}

TEST_F(BatchFileTest, WithoutTwoFreeDescriptorsForTheShellTheRunEndsBeforeItBegins) {
  // The shell needs one descriptor for the script and one for the report. They must be single
  // digits, since a POSIX shell need not accept larger numbers in a redirection, and 0 to 2 are
  // the standard streams.
  launcher_.fHandOverNumbers = false;
  Mode(zu::ExecMode::BATCH);
  const CallFailureEnd end = CallFailureOf([&] { Ctx(); });
  EXPECT_EQ(end.status, static_cast<int>(zu::ERROR_TOO_MANY_OPEN_FILES));
  EXPECT_NE(end.text.find("descriptors 3 to 9"), std::string::npos) << end.text;
}

TEST_F(BatchFileTest, LinesWithDirectoryChangesFromThePipeline) {
  ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::BATCH, "/s");
  Template("echo @n > out;cat @n");
  // The first directory is the start directory, so it gets no change line. The three later ones
  // differ from the one before and get one each, the return to /s included.
  for (const char* pszDir : {"/s", "/s/sub", "/s/it's", "/s"}) {
    dirPath_ = pszDir;
    EXPECT_EQ(Expand("a b"), FileOutcome::DONE);
  }
  EXPECT_TRUE(launcher_.records.empty()) << "nothing runs while the batch file is written";
  // Nothing has finished the script yet, so the held text is brought into the file before it is
  // compared; the closing lines are therefore absent below.
  Runner().BeforeQuestion();
  const std::string count = std::string(zu::COUNT_FAILURE_SUFFIX) + "\n";
  const std::string cmds = "echo 'a b' > out" + count + "cat 'a b'" + count;
  // A change line leaves the script if cd fails or if $PWD then differs from the expected path, as
  // it would after passing through a symbolic link; otherwise the commands would run in the wrong
  // directory. A quote inside a name closes the quoted text, is written as \' and opens it again:
  // it's becomes 'it'\''s'.
  EXPECT_EQ(file.content, "# Generated By ZU.EXE\nexec 8<&-\n" + std::string(zu::COUNT_SETUP) + cmds +
                              "cd -P -- '/s/sub' && [ \"$PWD\" = '/s/sub' ] || exit 1\n" + cmds +
                              "cd -P -- '/s/it'\\''s' && [ \"$PWD\" = '/s/it'\\''s' ] || exit 1\n" + cmds +
                              "cd -P -- '/s' && [ \"$PWD\" = '/s' ] || exit 1\n" + cmds);
}

// The count of failed commands comes from the report of a script that ran
// to its end; without one the script stopped early, whatever its status.
TEST_F(BatchFileTest, TheScriptsReportGivesTheFailuresAndAScriptWithoutOneStoppedEarly) {
  struct Case {
    // A status as wait gives it: 1 << 8 is exit status 1, 9 is an end by signal 9, and -1 stands
    // for a script that was not started.
    int status;
    const char* pszReport;
    bool fComplete;
    uint64_t cFailed;
    const char* pszErr;
  } cases[] = {
      {0, "0\n", true, 0, ""},
      {0, "2\n", true, 2, ""},
      {0, "7\n", true, 3, ""},  // never more than the commands it counts
      {1 << 8, "", false, 0, "zu: the batch script stopped before its end (exit status 1)\n"},
      {0, "", false, 0, "zu: the batch script stopped before its end (exit status 0)\n"},
      {9, "", false, 0, "zu: the batch script stopped before its end (signal 9)\n"},
      {-1, "", false, 0, "zu: the batch script stopped before its end (not started)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.pszReport);
    FreshRun();
    launcher_.scriptStatus = c.status;
    // The prepared file has to be in place before OpenMemoryBatch, which takes it as the batch
    // file. No real shell runs here, so the report is put into it in advance.
    files_.next = std::make_shared<ScriptFileState>();
    files_.next->appended = c.pszReport;
    ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::BATCH, "/start");
    Template("one @n;two @n;three @n");
    Expand("x");
    // Starts as the opposite of the expected result, so a Finish that did not return would fail
    // the check.
    bool fComplete = !c.fComplete;
    const Written w = Recorded([&] { fComplete = Finish(); });
    EXPECT_EQ(fComplete, c.fComplete);
    EXPECT_EQ(w.err, c.pszErr);
    // The commands are counted once the report has come: three for one file and three subcommands.
    // Without a report it is unknown how many ran, so none are counted. A reported 7 is cut down
    // to those 3.
    EXPECT_EQ(Tally().cCommands, c.fComplete ? 3u : 0u);
    EXPECT_EQ(Tally().cFailedCommands, c.cFailed);
    EXPECT_TRUE(file.fDeleted) << "deleted whatever became of its run";
  }
}

TEST_F(BatchFileTest, AFileNoLongerItsOwnIsNeverRun) {
  ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::BATCH, "/start");
  // The name no longer leads to the file that was written. Finish notices this before it starts
  // the shell, so the launcher has no record.
  file.fStillNamed = false;
  const CallFailureEnd end = CallFailureOf([&] { Finish(); });
  EXPECT_EQ(end.status, static_cast<int>(zu::ERROR_ACCESS_DENIED));
  EXPECT_TRUE(launcher_.records.empty());
  EXPECT_EQ(end.text, file.path + " " + zu::SystemMessageText(zu::ERROR_ACCESS_DENIED));
}

TEST_F(BatchFileTest, AFailingDeleteEndsTheRunWithItsCode) {
  ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::BATCH, "/start");
  // The delete comes after the run, so its failure can end the program but cannot undo what the
  // script has done.
  file.deleteResult = zu::ERROR_SHARING_VIOLATION;
  const CallFailureEnd end = CallFailureOf([&] { Finish(); });
  EXPECT_EQ(end.status, static_cast<int>(zu::ERROR_SHARING_VIOLATION));
  EXPECT_EQ(launcher_.records.size(), 1u) << "it ran first";
}

TEST_F(BatchFileTest, SavedBatchMessagesByVerbosity) {
  struct Case {
    uint32_t nVerbosity;
    bool fWithPath;
    const char* pszSaved;
  } cases[] = {
      {0, false, ""},
      {1, false, "saved.sh Saved\n"},
      {10, true, "saved.sh Saved\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nVerbosity);
    FreshRun();
    settings_.nVerbosity = c.nVerbosity;
    // The name is set before the batch is opened, because the runner is created there with these
    // settings.
    settings_.pszSaveName = "saved.sh";
    ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::SAVED_BATCH, "/work/dir");
    Template("echo @n");
    Expand("x");
    bool fComplete = false;
    const Written w = Recorded([&] { fComplete = Finish(); });
    EXPECT_TRUE(fComplete);
    EXPECT_EQ(w.out, (c.fWithPath ? file.path + " saved.sh\n" : std::string()) + c.pszSaved);
    EXPECT_TRUE(launcher_.records.empty()) << "a saved script is not run";
    EXPECT_EQ(file.savedAs, Strings{"saved.sh"});
    // A saved script differs from one run at once: it has an interpreter line, does not close
    // descriptor 8, and begins with a change to the absolute start directory, since it may be run
    // later from elsewhere. The file expanded here lies in that directory, so no second change
    // line follows.
    EXPECT_EQ(file.savedContent,
              std::string("#!/bin/sh\n# Generated By ZU.EXE\n") + (c.nVerbosity >= 3 ? "set -v\n" : "") +
                  "cd -P -- '/work/dir' && [ \"$PWD\" = '/work/dir' ] || exit 1\n" + zu::COUNT_SETUP + "echo x" +
                  zu::COUNT_FAILURE_SUFFIX + "\ncd -- '/work/dir'\n[ \"$zu_f\" = 0 ]\n")
        << "saved complete";
    EXPECT_EQ(Tally().cCommands, 0u) << "nothing ran";
    // Saving leaves the result under the new name; the temporary file is removed here just as it
    // is after a run.
    EXPECT_TRUE(file.fDeleted);
  }
}

TEST_F(BatchFileTest, ASaveThatFailsEndsTheRunNamingTheFile) {
  settings_.pszSaveName = "/nowhere/saved.sh";
  ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::SAVED_BATCH, "/start");
  file.saveResult = zu::ERROR_PATH_NOT_FOUND;
  const CallFailureEnd end = CallFailureOf([&] { Finish(); });
  EXPECT_EQ(end.status, static_cast<int>(zu::ERROR_PATH_NOT_FOUND));
  // The message names the file the user asked for, not the temporary one.
  EXPECT_EQ(end.text, "/nowhere/saved.sh " + zu::SystemMessageText(zu::ERROR_PATH_NOT_FOUND));
}

TEST_F(BatchFileTest, JobListOneLinePerFileAndSaved) {
  settings_.pszSaveName = "jobs";
  ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::JOB_LIST, "/start");
  Template("gzip @n;&echo @n done");
  // The answers go one to each of the three files. The no for the second drops its whole line,
  // gzip included, because a job list is written by the file and not by the command.
  keys_.Set("yny");
  dirPath_ = "/d1";
  Recorded([&] { EXPECT_EQ(Expand("a.log"), FileOutcome::DONE); });
  dirPath_ = "/d2";
  Recorded([&] { EXPECT_EQ(Expand("b c.log"), FileOutcome::DECLINED); });  // no line for it
  dirPath_ = "/start";
  Recorded([&] { EXPECT_EQ(Expand("-d.log"), FileOutcome::DONE); });
  Recorded([&] { EXPECT_TRUE(Finish()); });
  EXPECT_EQ(file.savedAs, Strings{"jobs"});
  // Each line carries its own directory change, even the one for /start where the list was opened,
  // so that a line can run without those before it. The declined file leaves no trace of /d2
  // either.
  EXPECT_EQ(file.savedContent,
            "cd -P -- '/d1' && [ \"$PWD\" = '/d1' ] || exit 1; gzip a.log; echo a.log done\n"
            "cd -P -- '/start' && [ \"$PWD\" = '/start' ] || exit 1; gzip ./-d.log; echo ./-d.log done\n");
  EXPECT_TRUE(launcher_.records.empty());
}

TEST_F(BatchFileTest, JobListOnStandardOutput) {
  settings_.pszSaveName = "-";
  Mode(zu::ExecMode::JOB_LIST);
  Template("gzip @n");
  const Written w = Recorded([&] {
    // The context is created inside the recording, so output from creating the runner would be
    // caught as well.
    Ctx();
    EXPECT_EQ(Expand("a.log"), FileOutcome::DONE);
    EXPECT_TRUE(Finish());
  });
  EXPECT_TRUE(files_.dirs.empty()) << "no file is made";
  // Asserted rather than expected, because the next check reads through this pointer.
  ASSERT_NE(files_.standardOutput, nullptr);
  EXPECT_EQ(files_.standardOutput->content,
            "cd -P -- '/work/dir' && [ \"$PWD\" = '/work/dir' ] || exit 1; gzip a.log\n");
  EXPECT_EQ(w.out, "") << "no \"Saved\" for standard output";
  EXPECT_TRUE(launcher_.records.empty());
}

// w=- (and the dry run): the whole script goes to standard output once it is
// complete, and zu's own lines go to standard error.
TEST_F(BatchFileTest, ASavedScriptOnStandardOutputIsWrittenWholeAtTheEnd) {
  settings_.pszSaveName = "-";
  settings_.nVerbosity = 10;
  reporter_.SendReportsToStandardError(true);  // as the driver sends them for w=-
  ScriptFileState& file = OpenMemoryBatch(zu::ExecMode::SAVED_BATCH, "/start");
  Template("echo @n");
  // At this verbosity the command is echoed as it is expanded. That line goes to standard error,
  // which keeps standard output free for the script alone.
  Written w = Recorded([&] { EXPECT_EQ(Expand("a"), FileOutcome::DONE); });
  EXPECT_EQ(w.out, "") << "nothing reaches standard output before the script is complete";
  EXPECT_EQ(w.err, "(/work/dir: echo a)\n");
  w = Recorded([&] { EXPECT_TRUE(Finish()); });
  // Copied once and whole from the finished temporary file; "-" is not used as a file name, so
  // savedAs stays empty below.
  EXPECT_EQ(file.cCopiedToStdout, 1);
  EXPECT_EQ(file.copiedToStdout, file.content);
  EXPECT_EQ(file.content.rfind("#!/bin/sh\n", 0), 0u) << file.content;
  EXPECT_EQ(w.out, "");
  EXPECT_EQ(w.err, file.path + " -\n");
  EXPECT_TRUE(file.savedAs.empty());
  EXPECT_TRUE(file.fDeleted);
  EXPECT_TRUE(launcher_.records.empty());
}

TEST_F(BatchFileTest, AFailingWriteEndsTheRunBeforeTheNextQuestion) {
  files_.next = std::make_shared<ScriptFileState>();
  // The limit leaves room for the header and two more bytes, so writing breaks off inside the
  // first command's line.
  files_.next->failAfter = std::string("# Generated By ZU.EXE\nexec 8<&-\n" + std::string(zu::COUNT_SETUP)).size() + 2;
  settings_.fQuery = true;
  OpenMemoryBatch(zu::ExecMode::BATCH, "/work/dir");
  Template("echo @n");
  keys_.Set("yy");
  // Still DONE, because the command's text is held back and the full disk has not been met yet.
  Recorded([&] { EXPECT_EQ(Expand("one"), FileOutcome::DONE); });
  EXPECT_EQ(keys_.Asked(), 1);
  // Before asking about the second file the runner brings out the held text, and the write fails
  // there. A second answer is ready in the keys, so the count of questions stays at 1 because of
  // the failure and not for want of a key.
  const CallFailureEnd end = CallFailureOf([&] { Expand("two"); });
  EXPECT_EQ(end.status, static_cast<int>(zu::ERROR_DISK_FULL));
  EXPECT_EQ(keys_.Asked(), 1) << "nobody is asked about a command that cannot be written";
  EXPECT_EQ(end.text, "echo one " + zu::SystemMessageText(zu::ERROR_DISK_FULL));
}

// The real batch file and the real shell.
class HostBatchTest : public ExecuteTest {
 protected:
  // The directory names hold a quote and a command substitution, which would break the script or
  // run a command if they were not quoted. TEMP points into the tree, so the batch file can be
  // seen there and its removal checked.
  void SetUp() override {
    ExecuteTest::SetUp();
    tree_.Mkdir("tmp");
    tree_.Mkdir("start/sub");
    tree_.Mkdir("start/it's");
    tree_.Mkdir("start/$(touch PWNED)");
    start_ = tree_.Abs("start");
    env_.Set("TEMP", tree_.Abs("tmp"));
    startDir_ = zu::DirectoryHandle(start_.c_str());
  }

  // The walk's commands, written by a script runner on the host's services.
  void WriteWalk() {
    // The runner is created here, so a test must set the mode and the save name before it calls
    // WriteWalk. The launcher and the files are the real ones, while the reporter and the streams
    // stay the fixture's.
    hostRunner_ = std::make_unique<zu::ScriptRunner>(
        settings_, zu::RunnerServices{reporter_, streams_, hostLauncher_, hostFiles_, environment_, dirs_, start_,
                                      zu::WorkDir{startDir_.Descriptor()}});
    zu::CommandContext ctx{settings_, state_, *hostRunner_, *asker_, input_, reporter_};
    // The first command overwrites "out" and the second adds to it, so a directory ends with two
    // lines however often it is visited.
    Template("echo @n > out;echo @n >> out");
    for (const char* pszSub : {"", "/sub", "/it's", "/$(touch PWNED)", ""}) {
      // "/sub" gives the directory start/sub and the file name "sub"; the empty entry gives the
      // start directory and the name "top". It stands first and last, so the script must also find
      // its way back.
      const std::string dir = start_ + pszSub;
      EXPECT_EQ(zu::ExpandFileCommand(ctx, pszSub[0] != '\0' ? pszSub + 1 : "top", zu::CommandDir{{}, dir}),
                FileOutcome::DONE);
    }
  }

  TempTree tree_;
  std::string start_;
  zu::DirectoryHandle startDir_;
  zu::HostScriptFileHost hostFiles_;
  zu::HostProcessLauncher hostLauncher_;
  // Declared last so that it is destroyed first, while the launcher, the file host and the start
  // directory's descriptor that it works with still exist.
  std::unique_ptr<zu::ScriptRunner> hostRunner_;
};

TEST_F(HostBatchTest, TheScriptRunsEachLineInItsDirectoryAndIsDeleted) {
  settings_.execMode = zu::ExecMode::BATCH;
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  WriteWalk();
  EXPECT_EQ(tree_.List("tmp").size(), 1u);
  EXPECT_EQ(tree_.List("start/sub"), Strings{}) << "nothing runs while the batch file is written";
  bool fComplete = false;
  const Written w = Recorded([&] { fComplete = hostRunner_->Finish(false); });
  EXPECT_TRUE(fComplete) << w.err;
  EXPECT_EQ(w.out, "");
  // Two lines and not four, because the second visit overwrites what the first one wrote.
  EXPECT_EQ(tree_.Read("start/out"), "top\ntop\n");  // the last file's lines, after the return
  EXPECT_EQ(tree_.Read("start/sub/out"), "sub\nsub\n");
  EXPECT_EQ(tree_.Read("start/it's/out"), "it's\nit's\n");
  EXPECT_EQ(tree_.Read("start/$(touch PWNED)/out"), "$(touch PWNED)\n$(touch PWNED)\n");
  // grep ends with 1 when find prints nothing. The directory whose name merely contains PWNED does
  // not match, since -name compares the whole name.
  EXPECT_EQ(Shell("find '" + tree_.Path() + "' -name PWNED | grep -q ."), 1) << "a name ran as a command";
  EXPECT_EQ(tree_.List("tmp"), Strings{}) << "the batch file is deleted";
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before) << "the script runs in a child; this process stays where it is";
}

TEST_F(HostBatchTest, SavedScriptReplacesAnExistingFileRunsNothingAndRunsLater) {
  // The old content is long, so that a remainder of it behind the new script would fail the check
  // of the ending below.
  tree_.Write("saved.sh", std::string(4000, '#') + "\nold content\n");
  const std::string saved = tree_.Abs("saved.sh");
  settings_.execMode = zu::ExecMode::SAVED_BATCH;
  // The settings keep a bare pointer, so the string has to live unchanged until Finish has saved
  // the file.
  settings_.pszSaveName = saved.c_str();
  WriteWalk();
  const Written w = Recorded([&] { EXPECT_TRUE(hostRunner_->Finish(false)); });
  EXPECT_EQ(w.out, saved + " Saved\n");
  const std::string content = tree_.Read("saved.sh");
  const std::string count = std::string(zu::COUNT_FAILURE_SUFFIX) + "\n";
  // The start directory's commands follow the opening change line directly, and the next change
  // comes with the second directory. Searching backwards from position 0 makes this a test of how
  // the content begins.
  EXPECT_EQ(content.rfind("#!/bin/sh\n# Generated By ZU.EXE\n" + zu::AbsoluteDirLine(start_) + zu::COUNT_SETUP +
                              "echo top > out" + count + "echo top >> out" + count + "cd -P -- '",
                          0),
            0u)
      << content;
  EXPECT_TRUE(content.ends_with("cd -- '" + start_ + "'\n[ \"$zu_f\" = 0 ]\n")) << content;
  EXPECT_EQ(tree_.List("tmp"), Strings{});
  EXPECT_FALSE(tree_.Exists("start/out")) << "a saved script is not run";
  EXPECT_FALSE(tree_.Exists("start/sub/out"));
  // Run later, the way a user does, from anywhere.
  EXPECT_EQ(Shell("cd / && sh '" + saved + "'"), 0);
  // The script was started from the root directory, so the files are found here because of its
  // absolute directory changes. Its status of 0 comes from the closing test of the failure count.
  EXPECT_EQ(tree_.Read("start/sub/out"), "sub\nsub\n");
  EXPECT_EQ(tree_.Read("start/out"), "top\ntop\n");
}

}  // namespace
}  // namespace zutest
