#include "command/script_runners.h"

#include <optional>
#include <string>

#include "platform/batchfile.h"
#include "platform/environment.h"
#include "platform/oserror.h"
#include "platform/process.h"
#include "support/ascii.h"
#include "support/reporter.h"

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
BatchPlace BatchDirectory(const Environment& env) {
  for (const char* pszVar : {"TEMP", "TMP", "TMPDIR"}) {
    const char* pszValue = env.Get(pszVar);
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

std::unique_ptr<ScriptFile> CreateBatchFile(const CommandSettings& s, const RunnerServices& services) {
  std::unique_ptr<ScriptFile> file;
  if (s.JobListToStdout()) return services.files.StandardOutputFile();
  const BatchPlace place = BatchDirectory(services.env);
  Reporter& reporter = services.reporter;
  if (services.files.OthersMayReplaceFilesIn(place.dir)) {
    // Another user could put a file of theirs in its place.
    const std::string text = StrCat({"zu: ", place.pszVariable != nullptr ? place.pszVariable : "the", " directory ",
                                     EscapeControls(place.dir),
                                     " may be written by others and has no sticky bit; no batch file is made there:"});
    reporter.CheckOSError(ERROR_ACCESS_DENIED, text.c_str(), "");
  }
  const uint32_t rc = services.files.CreateUnique(place.dir, "ZU", ".CMD", &file);
  if (rc != NO_ERROR) {
    const std::string where = place.dir + "/ZU*.CMD";
    reporter.CheckOSError(rc, EscapeControls(where).c_str(), "");
  }
  return file;
}

}  // namespace

BatchFileRunner::BatchFileRunner(const CommandSettings& settings, const RunnerServices& services)
    : Runner(settings, services) {
  std::unique_ptr<ScriptFile> file = CreateBatchFile(settings, services);
  const ScriptForm form = FormOf(settings);
  int nScript = -1;
  int nReport = -1;
  if (form == ScriptForm::RUN && !services.launcher.ChooseHandOverNumbers(&nScript, &nReport)) {
    reporter_.CheckOSError(ERROR_TOO_MANY_OPEN_FILES,
                           "zu: no two of the descriptors 3 to 9 are free to hand the batch file to the shell:", "");
  }
  script_ = std::make_unique<BatchScript>(std::move(file), reporter_, form);
  script_->WriteHeader(settings.nVerbosity >= 3, services.startDirPath, nScript, nReport);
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
  script_->WriteEnd(services_.startDirPath);
  if (settings_.nVerbosity >= 10) {
    const bool fSaved = settings_.execMode != ExecMode::BATCH;
    const char* pszSaveName = settings_.pszSaveName != nullptr ? settings_.pszSaveName : "";
    reporter_.Report(
        StrCat({EscapeControls(script_->File().Path()), " ", fSaved ? EscapeControls(pszSaveName) : "", "\n"}));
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
    reporter_.CheckOSError(file.CopyToStandardOutput(), "standard output", path.c_str());
  } else {
    reporter_.CheckOSError(file.SaveAs(pszSaveName), EscapeControls(pszSaveName).c_str(), path.c_str());
  }
  file.Delete();
  // A script written to standard output was shown, not saved under a name.
  if (settings_.nVerbosity >= 1 && !settings_.ScriptToStdout()) {
    reporter_.Report(StrCat({EscapeControls(pszSaveName), " Saved\n"}));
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
  if (!file.PathStillNamesIt()) reporter_.CheckOSError(ERROR_ACCESS_DENIED, EscapeControls(path).c_str(), "");
  const ScriptHandOver handOver{file.Descriptor(), batch.ScriptDescriptor(), batch.ReportDescriptor()};
  const int status = services_.launcher.RunShellScript(batch.RunnerText(), handOver, services_.startDir);
  std::string report;
  file.ReadAppended(CB_REPORT_MAX, &report);
  // Interrupted, or its output's reader gone: the run ends as after such a command.
  if (tally_.nStopSignal == 0) tally_.nStopSignal = EndOfWaitStatus(status).StopSignal(true);
  reporter_.CheckOSError(file.Delete(), EscapeControls(path).c_str(), "");
  // The count comes only from a script that ran its last line: anything
  // else means a directory line (or a command) ended it.
  const std::optional<uint64_t> cFailed = BatchScript::ParseReport(report);
  if (!cFailed) {
    reporter_.Message("zu: the batch script stopped before its end (" +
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
