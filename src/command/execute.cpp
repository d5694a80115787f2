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

bool SpawnWordsUsable(CommandContext& ctx, const std::vector<std::string>& words) {
  if (words.size() > MAX_SPAWN_WORDS) {
    std::string all;
    for (const std::string& w : words) all += (all.empty() ? "" : " ") + w;
    WriteMessage(StrCat(
        {"zu: more than ", std::to_string(MAX_SPAWN_WORDS), " words, not started: ", EscapeControls(all), "\n"}));
    return false;
  }
  if (words.empty()) {
    // No program name: a program that cannot be started.
    if (ctx.settings.nVerbosity >= 1) ReportErrno("", ENOENT);
    return false;
  }
  return true;
}

int SpawnCommand(CommandContext& ctx, const std::vector<std::string>& words, const CommandDir& dir) {
  if (!SpawnWordsUsable(ctx, words)) return -1;
  int err = 0;
  if (ctx.launcher.Spawn(words, dir.dir, &err) != 0) {
    if (ctx.settings.nVerbosity >= 1) ReportErrno(EscapeControls(words[0]).c_str(), err);
    return -1;
  }
  return 0;
}

bool ExecuteCommand(CommandContext& ctx, std::string_view text, const CommandDir& dir) {
  switch (ctx.settings.nExecMode) {
    case EXEC_BATCH:
    case EXEC_SAVED_BATCH: return ctx.state.batch->WriteCommand(dir.path, text);
    case EXEC_JOB_LIST: ctx.state.batch->AddJobPart(text); return true;
    case EXEC_SHELL:
    default: ctx.launcher.RunShell(text, dir.dir); return true;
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
