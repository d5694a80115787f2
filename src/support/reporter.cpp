#include "support/reporter.h"

#include <string>

#include "platform/environment.h"
#include "platform/oserror.h"
#include "support/exceptions.h"

namespace zu {

int Reporter::CheckOSError(uint32_t ulRc, const char* pszText, const char* pszInsert) {
  (void)pszInsert;
  if (ulRc == 0) return 0;
  std::string text = pszText != nullptr ? pszText : "";
  text += ' ';
  text += SystemMessageText(ulRc);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  throw SystemCallFailure(std::move(text), ulRc);
}

StreamReporter::~StreamReporter() {
  if (fOwned_ && pStream_ != nullptr) std::fclose(pStream_);
}

bool StreamReporter::Write(StandardStream stream, std::string_view text) {
  const int err = streams_.Write(stream, text);
  return err == 0 || stream != StandardStream::OUTPUT || !streams_.OutputReaderGone();
}

// A named file is opened in no-replace mode, so an existing file refuses it;
// the failure is told once on standard error, and standard error takes its
// place, so the reason is never lost.
std::FILE* StreamReporter::GetErrorStream() {
  if (fChosen_) return pStream_;
  fChosen_ = true;
  std::FILE* standardError = streams_.File(StandardStream::ERROR);

  // An empty ERROR_OUTPUT names nothing and counts as not set.
  std::string name;
  const char* pszEnv = env_.Get("ERROR_OUTPUT");
  if (pszEnv != nullptr && *pszEnv != '\0') {
    name = pszEnv;
  } else if (errorHost_.IsDetached()) {
    // Without a console the messages go where a program without one writes.
    pStream_ = standardError;
    return pStream_;
  } else {
    name = errorHost_.ConsoleDevice();
  }

  pStream_ = errorHost_.OpenNoReplace(name.c_str());
  if (pStream_ == nullptr) {
    streams_.Write(StandardStream::ERROR, "Failure To Open Error Stream: " + name + "\n");
    pStream_ = standardError;
    return pStream_;
  }
  fOwned_ = true;
  return pStream_;
}

void StreamReporter::ErrorStreamMessage(std::string_view text) {
  std::FILE* pStream = GetErrorStream();
  if (pStream == streams_.File(StandardStream::ERROR)) {
    streams_.Write(StandardStream::ERROR, text);
    return;
  }
  streams_.FlushOutput();
  std::fwrite(text.data(), 1, text.size(), pStream);
  std::fflush(pStream);
}

}  // namespace zu
