#include "command/script_runners.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/batchfile.h"
#include "platform/oserror.h"
#include "platform/process.h"
#include "support/ascii.h"
#include "support/error_report.h"

namespace zu {

namespace {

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
  switch (s.execMode) {
    case ExecMode::JOB_LIST: return ScriptForm::JOB_LIST;
    case ExecMode::SAVED_BATCH: return ScriptForm::SAVED;
    default: return ScriptForm::RUN;
  }
}

std::unique_ptr<ScriptFile> CreateBatchFile(const CommandSettings& s, ScriptFileHost& files, ErrorReporter& errors) {
  std::unique_ptr<ScriptFile> file;
  if (s.JobListToStdout()) return StandardOutputScriptFile();
  const BatchPlace place = BatchDirectory();
  if (files.OthersMayReplaceFilesIn(place.dir)) {
    // Another user could put a file of theirs in its place.
    const std::string text = StrCat({"zu: ", place.pszVariable != nullptr ? place.pszVariable : "the", " directory ",
                                     EscapeControls(place.dir),
                                     " may be written by others and has no sticky bit; no batch file is made there:"});
    errors.CheckOSError(ERROR_ACCESS_DENIED, text.c_str(), "");
  }
  const uint32_t rc = files.CreateUnique(place.dir, "ZU", ".CMD", &file);
  if (rc != NO_ERROR) {
    const std::string where = place.dir + "/ZU*.CMD";
    errors.CheckOSError(rc, EscapeControls(where).c_str(), "");
  }
  return file;
}

}  // namespace

BatchFileRunner::BatchFileRunner(const CommandSettings& settings, ErrorReporter& errors, ProcessLauncher& launcher,
                                 ScriptFileHost& files, std::string_view startDir, WorkDir startWorkDir)
    : Runner(settings, errors), launcher_(launcher), startDir_(startDir), startWorkDir_(startWorkDir) {
  std::unique_ptr<ScriptFile> file = CreateBatchFile(settings, files, errors);
  const ScriptForm form = FormOf(settings);
  int nScript = -1;
  int nReport = -1;
  if (form == ScriptForm::RUN && !launcher.ChooseHandOverNumbers(&nScript, &nReport)) {
    errors.CheckOSError(ERROR_TOO_MANY_OPEN_FILES,
                        "zu: no two of the descriptors 3 to 9 are free to hand the batch file to the shell:", "");
  }
  script_ = std::make_unique<BatchScript>(std::move(file), errors, form);
  script_->WriteHeader(settings.nVerbosity >= 3, startDir, nScript, nReport);
}

void BatchFileRunner::BeforeQuestion() {
  if (script_) script_->Flush();
}

bool BatchFileRunner::IsOwnFile(uint64_t idDevice, uint64_t idInode) const {
  return script_ && script_->File().Identity().Matches(idDevice, idInode);
}

bool BatchFileRunner::Finish(bool fQuit) {
  // A quit answer, or a stop, ends the run here: the batch file is neither
  // run nor saved then, and is removed.
  if (fQuit || Stopped()) {
    script_.reset();
    return true;
  }
  script_->WriteEnd(startDir_);
  if (settings_.nVerbosity >= 10) {
    const bool fSaved = settings_.execMode != ExecMode::BATCH;
    const char* pszSaveName = settings_.pszSaveName != nullptr ? settings_.pszSaveName : "";
    std::FILE* out = settings_.ReportStream();
    std::fprintf(out, "%s %s\n", EscapeControls(script_->File().Path()).c_str(),
                 fSaved ? EscapeControls(pszSaveName).c_str() : "");
    std::fflush(out);
  }
  const bool fComplete = RunOrSave();
  script_.reset();
  return fComplete;
}

void BatchFileRunner::Save() {
  ScriptFile& file = script_->File();
  const std::string path = file.Path();
  const char* pszSaveName = settings_.pszSaveName != nullptr ? settings_.pszSaveName : "";
  // (J=-: the list went to standard output as it was written.)
  if (settings_.JobListToStdout()) return;
  if (settings_.ScriptToStdout()) {
    errors_.CheckOSError(file.CopyToStandardOutput(), "standard output", path.c_str());
  } else {
    errors_.CheckOSError(file.SaveAs(pszSaveName), EscapeControls(pszSaveName).c_str(), path.c_str());
  }
  file.Delete();
  // A script written to standard output was shown, not saved under a name.
  if (settings_.nVerbosity >= 1 && !settings_.ScriptToStdout()) {
    std::FILE* out = settings_.ReportStream();
    std::fprintf(out, "%s Saved\n", EscapeControls(pszSaveName).c_str());
    std::fflush(out);
  }
}

FileOutcome ScriptRunner::Run(CommandStep& step, const CommandDir& dir) {
  return Script().WriteCommand(dir.path, step.text, step.fEndsAtTopLevel) ? FileOutcome::DONE : FileOutcome::REFUSED;
}

bool ScriptRunner::RunOrSave() {
  if (settings_.execMode == ExecMode::BATCH) return RunScript();
  Save();
  return true;
}

bool ScriptRunner::RunScript() {
  BatchScript& batch = Script();
  ScriptFile& file = batch.File();
  const std::string path = file.Path();
  // The file must still be the one written: nobody may have put another in
  // its place.
  if (!file.PathStillNamesIt()) errors_.CheckOSError(ERROR_ACCESS_DENIED, EscapeControls(path).c_str(), "");
  const ScriptHandOver handOver{file.Descriptor(), batch.ScriptDescriptor(), batch.ReportDescriptor()};
  const int status = launcher_.RunShellScript(batch.RunnerText(), handOver, startWorkDir_);
  std::string report;
  file.ReadAppended(CB_REPORT_MAX, &report);
  // Interrupted, or its output's reader gone: the run ends as after such a command.
  if (tally_.nStopSignal == 0) tally_.nStopSignal = EndOfWaitStatus(status).StopSignal(true);
  errors_.CheckOSError(file.Delete(), EscapeControls(path).c_str(), "");
  // The count comes only from a script that ran its last line: anything
  // else means a directory line (or a command) ended it.
  const std::optional<uint64_t> cFailed = BatchScript::ParseReport(report);
  if (!cFailed) {
    WriteMessage("zu: the batch script stopped before its end (" +
                 (status < 0 ? std::string("not started") : DescribeWaitStatus(status)) + ")\n");
    return false;
  }
  const uint64_t cCounted = batch.CountedCommands();
  tally_.cCommands += cCounted;
  tally_.cFailedCommands += *cFailed < cCounted ? *cFailed : cCounted;
  return true;
}

FileOutcome JobListRunner::Run(CommandStep& step, const CommandDir& dir) {
  (void)dir;
  Script().AddJobPart(step.text);
  return FileOutcome::DONE;
}

FileOutcome JobListRunner::EndFile(const CommandDir& dir, FileOutcome outcome) {
  if (outcome != FileOutcome::DONE) {
    Script().DropJob();
    return outcome;
  }
  return Script().EndJob(dir.path) ? FileOutcome::DONE : FileOutcome::REFUSED;
}

bool JobListRunner::RunOrSave() {
  Save();
  return true;
}

}  // namespace zu
