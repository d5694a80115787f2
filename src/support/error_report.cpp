#include "support/error_report.h"

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/oserror.h"
#include "platform/process.h"

namespace zu {

namespace {

bool fErrorStreamChosen = false;
std::FILE* pErrorStream = nullptr;

}  // namespace

// The stream is chosen once: the file or device named by ERROR_OUTPUT, else
// the detached error file when there is no controlling terminal, else the
// console. It is opened in no-replace mode, so an existing file refuses it.
// When the open fails the failure is told once on standard error, and a sink
// takes its place: what is written later is lost, but callers always get a
// usable stream.
std::FILE* GetErrorStream() {
  if (fErrorStreamChosen) return pErrorStream;
  fErrorStreamChosen = true;

  // An empty ERROR_OUTPUT names nothing and counts as not set.
  std::string name;
  const char* pszEnv = std::getenv("ERROR_OUTPUT");
  if (pszEnv != nullptr && *pszEnv != '\0') {
    name = pszEnv;
  } else if (IsDetached()) {
    name = DETACHED_ERROR_FILE;
  } else {
    name = CONSOLE_DEVICE;
  }

  pErrorStream = OpenNoReplace(name.c_str());
  if (pErrorStream == nullptr) {
    std::fputs("Failure To Open Error Stream: ", stderr);
    std::fputs(name.c_str(), stderr);
    std::fflush(stderr);
    pErrorStream = std::fopen("/dev/null", "w");
  }
  return pErrorStream;
}

// The host's message for a code has no insertion points, so pszInsert is not
// used: the message stands as the system gives it.
int CheckOSError(uint32_t ulRc, const char* pszText, const char* pszInsert) {
  (void)pszInsert;
  if (ulRc == 0) return 0;

  std::FILE* pStream = GetErrorStream();
  const std::string message = SystemMessageText(ulRc);
  if (pStream != nullptr) {
    std::fputs(pszText != nullptr ? pszText : "", pStream);
    std::fputc(' ', pStream);
    std::fputs(message.c_str(), pStream);
    std::fflush(pStream);
  }
  ExitImmediately(static_cast<int>(ulRc));
}

}  // namespace zu
