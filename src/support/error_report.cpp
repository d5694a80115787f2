#include "support/error_report.h"

#include <cstdlib>
#include <string>

#include "platform/oserror.h"

namespace zu {

void WriteMessage(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

ErrorReporter::~ErrorReporter() {
  if (fOwned_ && pStream_ != nullptr) std::fclose(pStream_);
}

// The stream is chosen once. A named file is opened in no-replace mode, so an
// existing file refuses it; the failure is told once on standard error, and
// standard error takes its place, so the reason is never lost.
std::FILE* ErrorReporter::GetErrorStream() {
  if (fChosen_) return pStream_;
  fChosen_ = true;

  // An empty ERROR_OUTPUT names nothing and counts as not set.
  std::string name;
  const char* pszEnv = std::getenv("ERROR_OUTPUT");
  if (pszEnv != nullptr && *pszEnv != '\0') {
    name = pszEnv;
  } else if (host_.IsDetached()) {
    // Without a console the messages go where a program without one writes.
    pStream_ = stderr;
    return pStream_;
  } else {
    name = host_.ConsoleDevice();
  }

  pStream_ = host_.OpenNoReplace(name.c_str());
  if (pStream_ == nullptr) {
    std::fputs("Failure To Open Error Stream: ", stderr);
    std::fputs(name.c_str(), stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    pStream_ = stderr;
    return pStream_;
  }
  fOwned_ = true;
  return pStream_;
}

// The host's message for a code has no insertion points, so pszInsert is not
// used: the message stands as the system gives it.
int ErrorReporter::CheckOSError(uint32_t ulRc, const char* pszText, const char* pszInsert) {
  (void)pszInsert;
  if (ulRc == 0) return 0;

  std::FILE* pStream = GetErrorStream();
  const std::string message = host_.MessageText(ulRc);
  std::fflush(stdout);
  std::fputs(pszText != nullptr ? pszText : "", pStream);
  std::fputc(' ', pStream);
  std::fputs(message.c_str(), pStream);
  std::fflush(pStream);
  host_.ExitImmediately(static_cast<int>(ulRc));
  std::abort();  // an exit that returned
}

}  // namespace zu
