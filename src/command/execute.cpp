// Direct and batch-file execution: subcommands started without a shell, or
// collected in a shell script that runs once at the end (or is saved).
#include "command/execute.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command/batch_script.h"
#include "command/pipeline.h"
#include "platform/batchfile.h"
#include "platform/oserror.h"
#include "platform/process.h"
#include "support/ascii.h"
#include "support/error_report.h"

namespace zu {

namespace {

constexpr size_t MAX_SPAWN_WORDS = MAX_SPAWN_ARGS - 2;

// The directory for the batch file: TEMP, else TMP, else TMPDIR, else /tmp;
// an empty value counts as not set. Never the start directory, where the
// walk would meet it.
std::string BatchDirectory() {
  for (const char* pszVar : {"TEMP", "TMP", "TMPDIR"}) {
    const char* pszValue = std::getenv(pszVar);
    if (pszValue != nullptr && *pszValue != '\0') return pszValue;
  }
  return "/tmp";
}

}  // namespace

std::string SpawnWordsRefusal(const std::vector<std::string>& words) {
  if (words.size() <= MAX_SPAWN_WORDS) return std::string();
  std::string all;
  for (const std::string& w : words) all += (all.empty() ? "" : " ") + w;
  return StrCat(
      {"zu: more than ", std::to_string(MAX_SPAWN_WORDS), " words, not started: ", EscapeControls(all), "\n"});
}

namespace {

// A command's end into the tally. A command that failed while standard
// output lost its reader (a pipe's reading end closed, its SIGPIPE ignored)
// stops the run as the reader's signal would.
void CountEnd(CommandContext& ctx, const CommandEnd& end, bool fShell) {
  CommandTally& tally = ctx.state.tally;
  tally.Add(end, fShell);
  if (end.Failed() && tally.nStopSignal == 0 && StandardOutputReaderGone()) tally.StopForGoneReader();
}

}  // namespace

CommandEnd SpawnCommand(CommandContext& ctx, const std::vector<std::string>& words, const CommandDir& dir) {
  int err = ENOENT;
  const int status = words.empty() ? -1 : ctx.launcher.Spawn(words, dir.dir, &err);
  const CommandEnd end = status == -1 ? CommandEnd::NotStarted(err) : EndOfWaitStatus(status);
  if (end.kind == CommandEnd::Kind::NOT_STARTED && ctx.settings.nVerbosity >= 1)
    ReportErrno(words.empty() ? "" : EscapeControls(words[0]).c_str(), err);
  CountEnd(ctx, end, false);
  return end;
}

bool ExecuteCommand(CommandContext& ctx, std::string_view text, const CommandDir& dir) {
  switch (ctx.settings.nExecMode) {
    case EXEC_BATCH:
    case EXEC_SAVED_BATCH: return ctx.state.batch->WriteCommand(dir.path, text);
    case EXEC_JOB_LIST: ctx.state.batch->AddJobPart(text); return true;
    case EXEC_SHELL:
    default: {
      errno = 0;
      const int status = ctx.launcher.RunShell(text, dir.dir);
      const int err = errno != 0 ? errno : ENOENT;
      if (status == -1 && ctx.settings.nVerbosity >= 1) ReportErrno("/bin/sh", err);
      CountEnd(ctx, status == -1 ? CommandEnd::NotStarted(err) : EndOfWaitStatus(status), true);
      return true;
    }
  }
}

void OpenBatchFile(CommandContext& ctx, ScriptFileHost& files, std::string_view startDir) {
  const CommandSettings& s = ctx.settings;
  std::unique_ptr<ScriptFile> file;
  if (s.JobListToStdout()) {
    file = StandardOutputScriptFile();
  } else {
    const std::string dir = BatchDirectory();
    const uint32_t rc = files.CreateUnique(dir, "ZU", ".CMD", &file);
    if (rc != NO_ERROR) {
      const std::string where = dir + "/ZU*.CMD";
      ctx.errors.CheckOSError(rc, EscapeControls(where).c_str(), "");
    }
  }
  ctx.state.batch = std::make_unique<BatchScript>(std::move(file), ctx.errors, s.nExecMode == EXEC_JOB_LIST);
  ctx.state.batch->WriteHeader(s.nVerbosity >= 3, startDir);
}

bool FinishBatch(CommandContext& ctx, std::string_view startDir, const WorkDir& startWorkDir) {
  const CommandSettings& s = ctx.settings;
  BatchScript& batch = *ctx.state.batch;
  batch.WriteEnd(startDir);
  ScriptFile& file = batch.File();
  const std::string path = file.Path();
  const char* pszSaveName = s.pszSaveName != nullptr ? s.pszSaveName : "";
  const bool fSaved = s.nExecMode != EXEC_BATCH;
  if (s.nVerbosity >= 10) {
    std::fprintf(stdout, "%s %s\n", EscapeControls(path).c_str(), fSaved ? EscapeControls(pszSaveName).c_str() : "");
    std::fflush(stdout);
  }

  bool fComplete = true;
  if (!fSaved) {
    // The file must still be the one written: nobody may have put another in
    // its place.
    if (!file.PathStillNamesIt()) ctx.errors.CheckOSError(ERROR_ACCESS_DENIED, EscapeControls(path).c_str(), "");
    const int status = ctx.launcher.RunShellScript(path, startWorkDir);
    // Interrupted, or its output's reader gone: the run ends as after such a command.
    if (ctx.state.tally.nStopSignal == 0) ctx.state.tally.nStopSignal = EndOfWaitStatus(status).StopSignal(true);
    ctx.errors.CheckOSError(file.Delete(), EscapeControls(path).c_str(), "");
    // A completed script ends with its last line, the return to the start
    // directory: anything else means a directory line (or a command) ended it.
    if (status != 0) {
      WriteMessage("zu: the batch script stopped before its end (" +
                   (status < 0 ? std::string("not started") : DescribeWaitStatus(status)) + ")\n");
      fComplete = false;
    }
  } else if (!s.JobListToStdout()) {
    ctx.errors.CheckOSError(file.SaveAs(pszSaveName), EscapeControls(pszSaveName).c_str(), path.c_str());
    file.Delete();
    if (s.nVerbosity >= 1) {
      std::fprintf(stdout, "%s Saved\n", EscapeControls(pszSaveName).c_str());
      std::fflush(stdout);
    }
  }
  ctx.state.batch.reset();
  return fComplete;
}

}  // namespace zu
