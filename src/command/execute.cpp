// Direct and batch-file execution: subcommands started without a shell, or
// collected in a shell script that runs once at the end (or is saved).
#include "command/execute.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

// The most a /b script's report of its failed commands holds.
constexpr size_t CB_REPORT_MAX = 32;

struct BatchPlace {
  const char* pszVariable;  // where it came from
  std::string dir;
};

// The directory for the batch file: TEMP, else TMP, else TMPDIR, else /tmp;
// an empty value counts as not set. Never the start directory, where the
// walk would meet it.
BatchPlace BatchDirectory() {
  for (const char* pszVar : {"TEMP", "TMP", "TMPDIR"}) {
    const char* pszValue = std::getenv(pszVar);
    if (pszValue != nullptr && *pszValue != '\0') return BatchPlace{pszVar, pszValue};
  }
  return BatchPlace{nullptr, "/tmp"};
}

ScriptForm FormOf(const CommandSettings& s) {
  switch (s.nExecMode) {
    case EXEC_JOB_LIST: return ScriptForm::JOB_LIST;
    case EXEC_SAVED_BATCH: return ScriptForm::SAVED;
    default: return ScriptForm::RUN;
  }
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

bool ExecuteCommand(CommandContext& ctx, std::string_view text, const CommandDir& dir, bool fEndsAtTopLevel) {
  switch (ctx.settings.nExecMode) {
    case EXEC_BATCH:
    case EXEC_SAVED_BATCH: return ctx.state.batch->WriteCommand(dir.path, text, fEndsAtTopLevel);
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
    const BatchPlace place = BatchDirectory();
    if (files.OthersMayReplaceFilesIn(place.dir)) {
      // Another user could put a file of theirs in its place.
      const std::string text = StrCat(
          {"zu: ", place.pszVariable != nullptr ? place.pszVariable : "the", " directory ", EscapeControls(place.dir),
           " may be written by others and has no sticky bit; no batch file is made there:"});
      ctx.errors.CheckOSError(ERROR_ACCESS_DENIED, text.c_str(), "");
    }
    const uint32_t rc = files.CreateUnique(place.dir, "ZU", ".CMD", &file);
    if (rc != NO_ERROR) {
      const std::string where = place.dir + "/ZU*.CMD";
      ctx.errors.CheckOSError(rc, EscapeControls(where).c_str(), "");
    }
  }
  const ScriptForm form = FormOf(s);
  int nScript = -1;
  int nReport = -1;
  if (form == ScriptForm::RUN && !ctx.launcher.ChooseHandOverNumbers(&nScript, &nReport)) {
    ctx.errors.CheckOSError(ERROR_TOO_MANY_OPEN_FILES,
                            "zu: no two of the descriptors 3 to 9 are free to hand the batch file to the shell:", "");
  }
  ctx.state.batch = std::make_unique<BatchScript>(std::move(file), ctx.errors, form);
  ctx.state.batch->WriteHeader(s.nVerbosity >= 3, startDir, nScript, nReport);
}

bool FinishBatch(CommandContext& ctx, std::string_view startDir, const WorkDir& startWorkDir) {
  const CommandSettings& s = ctx.settings;
  BatchScript& batch = *ctx.state.batch;
  batch.WriteEnd(startDir);
  ScriptFile& file = batch.File();
  const std::string path = file.Path();
  const char* pszSaveName = s.pszSaveName != nullptr ? s.pszSaveName : "";
  const bool fSaved = s.nExecMode != EXEC_BATCH;
  std::FILE* out = s.ReportStream();
  if (s.nVerbosity >= 10) {
    std::fprintf(out, "%s %s\n", EscapeControls(path).c_str(), fSaved ? EscapeControls(pszSaveName).c_str() : "");
    std::fflush(out);
  }

  bool fComplete = true;
  if (!fSaved) {
    // The file must still be the one written: nobody may have put another in
    // its place.
    if (!file.PathStillNamesIt()) ctx.errors.CheckOSError(ERROR_ACCESS_DENIED, EscapeControls(path).c_str(), "");
    const ScriptHandOver handOver{file.Descriptor(), batch.ScriptDescriptor(), batch.ReportDescriptor()};
    const int status = ctx.launcher.RunShellScript(batch.RunnerText(), handOver, startWorkDir);
    std::string report;
    file.ReadAppended(CB_REPORT_MAX, &report);
    // Interrupted, or its output's reader gone: the run ends as after such a command.
    if (ctx.state.tally.nStopSignal == 0) ctx.state.tally.nStopSignal = EndOfWaitStatus(status).StopSignal(true);
    ctx.errors.CheckOSError(file.Delete(), EscapeControls(path).c_str(), "");
    // The count comes only from a script that ran its last line: anything
    // else means a directory line (or a command) ended it.
    const std::optional<uint64_t> cFailed = BatchScript::ParseReport(report);
    if (!cFailed) {
      WriteMessage("zu: the batch script stopped before its end (" +
                   (status < 0 ? std::string("not started") : DescribeWaitStatus(status)) + ")\n");
      fComplete = false;
    } else {
      const uint64_t cCounted = batch.CountedCommands();
      ctx.state.tally.cCommands += cCounted;
      ctx.state.tally.cFailedCommands += *cFailed < cCounted ? *cFailed : cCounted;
    }
  } else if (!s.JobListToStdout()) {
    // (J=-: the list went to standard output as it was written.)
    if (s.ScriptToStdout()) {
      ctx.errors.CheckOSError(file.CopyToStandardOutput(), "standard output", path.c_str());
    } else {
      ctx.errors.CheckOSError(file.SaveAs(pszSaveName), EscapeControls(pszSaveName).c_str(), path.c_str());
    }
    file.Delete();
    // A script written to standard output was shown, not saved under a name.
    if (s.nVerbosity >= 1 && !s.ScriptToStdout()) {
      std::fprintf(out, "%s Saved\n", EscapeControls(pszSaveName).c_str());
      std::fflush(out);
    }
  }
  ctx.state.batch.reset();
  return fComplete;
}

}  // namespace zu
