#include "command/batch_script.h"

#include <climits>

#include "command/template.h"
#include "support/ascii.h"
#include "support/reporter.h"

namespace zu {

namespace {

// Lines are gathered and written in large pieces; the pipeline writes them
// out before every question as well, so a failing write is known before the
// user is asked anything more.
constexpr size_t FLUSH_SIZE = 65536;

std::string Quoted(std::string_view text) {
  std::string out;
  AppendShellQuoted(out, text);
  return out;
}

// The name of dir's last component when dir is a direct subdirectory of parent.
bool IsChildOf(std::string_view parent, std::string_view dir, std::string_view* pName) {
  if (parent.empty() || dir.size() <= parent.size() + 1) return false;
  if (dir.substr(0, parent.size()) != parent) return false;
  const size_t start = parent == "/" ? 1 : parent.size() + 1;
  if (parent != "/" && dir[parent.size()] != '/') return false;
  const std::string_view name = dir.substr(start);
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  *pName = name;
  return true;
}

std::string StepDown(std::string_view name) {
  const std::string q = Quoted(name);
  // From the root the next level is "/NAME", not "//NAME".
  return StrCat({"[ \"$PWD\" = \"$zu_d\" ] && cd -P -- ", q, " && zu_d=${zu_d%/}/", q,
                 " && [ \"$PWD\" = \"$zu_d\" ] || exit 1\n"});
}

// Up one level; zu_d stays "/" at the root.
constexpr const char* STEP_UP =
    "[ \"$PWD\" = \"$zu_d\" ] && cd -P .. && zu_d=${zu_d%/*} && zu_d=${zu_d:-/} && [ \"$PWD\" = \"$zu_d\" ] || exit "
    "1\n";

// False when the shell would go on reading the command on the next line (a
// pipe, "&&" or "||" at the end, a backslash before the line end), or there
// is no command at all: a status line after it would change it.
bool EndsItsCommand(std::string_view text) {
  const size_t last = text.find_last_not_of(" \t");
  if (last == std::string_view::npos) return false;
  text = text.substr(0, last + 1);
  if (text.back() == '|' || (text.size() >= 2 && text.substr(text.size() - 2) == "&&")) return false;
  size_t cBackslashes = 0;
  while (cBackslashes < text.size() && text[text.size() - 1 - cBackslashes] == '\\') ++cBackslashes;
  return cBackslashes % 2 == 0;
}

// A simple command: nothing in it that makes a list, a pipeline, a negation,
// a comment or a here-document, and one line; " || zu_c $?" after it then
// acts on the command alone.
bool IsSimpleCommand(std::string_view text) {
  return text.find_first_of("&|;!#\n") == std::string_view::npos && text.find("<<") == std::string_view::npos;
}

// A subcommand on a job line as it is when that is safe, else through eval:
// a comment, a quote or backslash that might not close, a blank subcommand
// or one that ends its own list would take the rest of the line with it.
void AppendJobPart(std::string& line, std::string_view part) {
  const size_t last = part.find_last_not_of(" \t");
  const bool fPlain = last != std::string_view::npos && part.find_first_of("#'\"`\\") == std::string_view::npos &&
                      part[last] != ';' && part[last] != '&' && part[last] != '|';
  if (fPlain) {
    line.append(part.data(), part.size());
    return;
  }
  line += "eval ";
  AppendShellQuoted(line, part);
}

}  // namespace

std::string AbsoluteDirLine(std::string_view dir) {
  const std::string q = Quoted(dir);
  return "cd -P -- " + q + " && [ \"$PWD\" = " + q + " ] || exit 1\n";
}

BatchScript::BatchScript(std::unique_ptr<ScriptFile> file, Reporter& reporter, ScriptForm form)
    : file_(std::move(file)), reporter_(reporter), form_(form), fJobList_(form == ScriptForm::JOB_LIST) {}

BatchScript::~BatchScript() = default;

void BatchScript::Append(std::string_view bytes, std::string_view command) {
  pending_.append(bytes.data(), bytes.size());
  lines_.push_back(PendingLine{pending_.size(), std::string(command)});
  if (pending_.size() >= FLUSH_SIZE) Flush();
}

void BatchScript::Flush() {
  if (pending_.empty()) return;
  size_t cbWritten = 0;
  const uint32_t rc = file_->Write(pending_, &cbWritten);
  if (rc != 0) {
    // The first line that did not reach the file whole names the command.
    std::string command;
    for (const PendingLine& line : lines_) {
      if (line.cbEnd > cbWritten) {
        command = line.text;
        break;
      }
    }
    reporter_.CheckOSError(rc, EscapeControls(command).c_str(), "");
  }
  pending_.clear();
  lines_.clear();
}

void BatchScript::WriteHeader(bool fEcho, std::string_view startDir, int nScript, int nReport) {
  scriptDir_ = std::string(startDir);
  if (fJobList_) return;  // every line of a job list stands alone
  if (form_ == ScriptForm::SAVED) Append(SAVED_SCRIPT_SHEBANG, "");
  Append(BATCH_HEADER, "");
  if (form_ == ScriptForm::RUN) {
    nScript_ = nScript;
    nReport_ = nReport;
    // The shell has opened the script on a descriptor of its own: the one it
    // was handed goes before any command could inherit it.
    Append(StrCat({"exec ", std::to_string(nScript), "<&-\n"}), "");
  }
  // The shell then shows each line as it runs it.
  if (fEcho) Append("set -v\n", "");
  // Run later from anywhere, the script first goes where it was made.
  if (form_ == ScriptForm::SAVED) Append(AbsoluteDirLine(startDir), "");
  Append(COUNT_SETUP, "");
}

std::string BatchScript::DirectoryLines(std::string_view dir) {
  if (dir.size() <= ABSOLUTE_DIR_LINE_LIMIT) {
    fStepVarValid_ = false;
    return AbsoluteDirLine(dir);
  }
  std::string out;
  std::string_view name;
  if (IsChildOf(scriptDir_, dir, &name)) {
    if (!fStepVarValid_) out += StrCat({"zu_d=", Quoted(scriptDir_), "\n"});
    fStepVarValid_ = true;
    out += StepDown(name);
    return out;
  }
  if (dir.size() < PATH_MAX) {
    fStepVarValid_ = false;
    return AbsoluteDirLine(dir);
  }
  // Too long for any one cd: up to the nearest common directory, then down,
  // one checked step at a time.
  if (!fStepVarValid_) out += StrCat({"zu_d=", Quoted(scriptDir_), "\n"});
  fStepVarValid_ = true;
  std::string_view from = scriptDir_;
  std::string_view common = from;
  while (!(dir.size() > common.size() && dir.substr(0, common.size()) == common &&
           (common == "/" || dir[common.size()] == '/'))) {
    const size_t slash = common.rfind('/');
    common = slash == 0 ? std::string_view("/") : common.substr(0, slash);
    out += STEP_UP;
  }
  std::string_view rest = dir.substr(common == "/" ? 1 : common.size() + 1);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    out += StepDown(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return out;
}

bool BatchScript::WriteCommand(std::string_view dir, std::string_view text, bool fCounted) {
  std::string bytes;
  if (dir != scriptDir_) {
    if (dir.empty()) {
      // The script could not make this directory current: leave the command
      // out rather than run it elsewhere.
      reporter_.Message(StrCat(
          {"zu: the directory of \"", EscapeControls(text), "\" cannot be named in the batch file; not written\n"}));
      return false;
    }
    bytes = DirectoryLines(dir);
    scriptDir_ = std::string(dir);
  }
  bytes.append(text.data(), text.size());
  if (!fCounted || !EndsItsCommand(text)) {
    bytes += '\n';
  } else if (IsSimpleCommand(text)) {
    bytes += COUNT_FAILURE_SUFFIX;
    bytes += '\n';
    ++cCounted_;
  } else {
    bytes += '\n';
    bytes += COUNT_FAILURE_LINE;
    ++cCounted_;
  }
  Append(bytes, text);
  return true;
}

void BatchScript::AddJobPart(std::string_view text) { jobParts_.emplace_back(text); }

bool BatchScript::EndJob(std::string_view dir) {
  std::string all;
  bool fLineEnd = dir.find('\n') != std::string_view::npos;
  for (const std::string& part : jobParts_) {
    all += part;
    all += ';';
    fLineEnd = fLineEnd || part.find('\n') != std::string::npos;
  }
  // A job list holds one command per line: a value with a line end in it
  // would split its command in two.
  if (dir.empty() || dir.size() >= PATH_MAX || fLineEnd) {
    reporter_.Message(StrCat({"zu: ", fLineEnd ? "the command" : "the directory of", " \"", EscapeControls(all),
                              "\" cannot be written on one line of the job list; not written\n"}));
    jobParts_.clear();
    return false;
  }
  if (jobParts_.empty()) return true;  // every subcommand was declined: nothing to run
  std::string line = AbsoluteDirLine(dir);
  line.pop_back();  // the line end: the subcommands follow on the same line
  for (const std::string& part : jobParts_) {
    line += "; ";
    AppendJobPart(line, part);
  }
  line += '\n';
  jobParts_.clear();
  Append(line, all);
  return true;
}

void BatchScript::WriteEnd(std::string_view startDir) {
  if (!fJobList_) {
    // The script's status is then 1 when a command failed.
    const std::string end = StrCat({"cd -- ", Quoted(startDir), "\n[ \"$zu_f\" = 0 ]\n"});
    Append(end, end);
  }
  Flush();
}

std::string BatchScript::RunnerText() const {
  const std::string script = std::to_string(nScript_);
  const std::string report = std::to_string(nReport_);
  return StrCat({"{ . /dev/fd/", script, "; } ", report, ">&-; printf '%s\\n' \"$zu_f\" >&", report});
}

std::optional<uint64_t> BatchScript::ParseReport(std::string_view report) {
  if (report.size() < 2 || report.size() > 20 || report.back() != '\n') return std::nullopt;
  uint64_t n = 0;
  for (const char c : report.substr(0, report.size() - 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

}  // namespace zu
