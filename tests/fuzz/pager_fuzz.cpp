// PageText: a text of any lines, any page length and flags, and a keyboard
// that answers with keys taken from the input.
//
// Input: flags byte, nUsed (signed byte), nPageLines (signed byte), key
// count k, k keys, then the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/console.h"
#include "support/ask.h"
#include "support/cstring.h"

using namespace zu;

namespace {

std::string gKeys;
size_t gNextKey = 0;
size_t gKeysAsked = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietStdout();
  // Past the script the keyboard is gone, which must read as "no".
  SetKeySourceForTesting([] {
    ++gKeysAsked;
    return gNextKey < gKeys.size() ? static_cast<unsigned char>(gKeys[gNextKey++]) : -1;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CInput in(data, size);
  const uint8_t flagBits = in.Byte();
  const int nUsed = static_cast<int8_t>(in.Byte());
  const int nPageLines = static_cast<int8_t>(in.Byte());
  const size_t cKeys = in.Byte() % 16;
  gKeys.clear();
  for (size_t i = 0; i < cKeys; ++i) gKeys.push_back(static_cast<char>(in.Byte()));
  gNextKey = 0;
  gKeysAsked = 0;
  nStickyAnswer = 0;
  const std::string text = fuzz::CText(in.Rest());

  uint32_t ulFlags = 0;
  if (flagBits & 1) ulFlags |= PAGE_PAUSE;
  if (flagBits & 2) ulFlags |= ASK_ERASE;
  if (flagBits & 4) ulFlags |= ASK_BRIEF;
  if (flagBits & 8) ulFlags |= ASK_ALL | ASK_QUIT;

  char* pOut = nullptr;
  size_t cbOut = 0;
  std::FILE* pStream = open_memstream(&pOut, &cbOut);
  if (pStream == nullptr) std::abort();
  const int result = PageText(text.c_str(), ulFlags, nUsed, nPageLines, pStream);
  std::fclose(pStream);

  // Nothing but the text's own bytes is written, and never more of them.
  if (cbOut > text.size()) fuzz::Fail("pager wrote more than the text", text);
  if (result != 0 && result != 1) fuzz::Fail("pager result", text);
  // Without pausing nobody is asked, and the run is never stopped.
  if (!(ulFlags & PAGE_PAUSE) && (gKeysAsked != 0 || result != 1)) {
    fuzz::Fail("pager asked or stopped without PAGE_PAUSE", text);
  }
  std::free(pOut);
  return 0;
}
