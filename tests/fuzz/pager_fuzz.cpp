// PageText: a text of any lines, any page length and flags, and a keyboard
// that answers with keys taken from the input.
//
// Input: flags byte, nUsed (signed byte), nPageLines (signed byte), key
// count k, k keys, then the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../helpers/fakes.h"
#include "fuzz_support.h"
#include "support/ask.h"
#include "support/pager.h"

using namespace zu;

namespace {

// What the pager writes of a text that runs to its end: every line not
// beginning with '?', each cut to 76 bytes (its line end included).
std::string Written(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    if (text[pos] != '?') out.append(text, pos, end - pos < 76 ? end - pos : 76);
    pos = end;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CInput in(data, size);
  const uint8_t flagBits = in.Byte();
  const int nUsed = static_cast<int8_t>(in.Byte());
  const int nPageLines = static_cast<int8_t>(in.Byte());
  const size_t cKeys = in.Byte() % 16;
  std::vector<int> keys;
  for (size_t i = 0; i < cKeys; ++i) keys.push_back(in.Byte());
  const std::string text = fuzz::CText(in.Rest());

  uint32_t ulFlags = 0;
  if (flagBits & 1) ulFlags |= PAGE_PAUSE;
  if (flagBits & 2) ulFlags |= ASK_ERASE;
  if (flagBits & 4) ulFlags |= ASK_BRIEF;
  if (flagBits & 8) ulFlags |= ASK_ALL | ASK_QUIT;

  // Past the script the keyboard is gone, which must read as "no". The
  // questions go to standard output, the text to a stream of its own.
  zutest::ScriptedKeyboard keyboard(std::move(keys));
  zutest::MemoryStandardStreams streams;
  Asker asker(keyboard, streams, stdout);
  char* pOut = nullptr;
  size_t cbOut = 0;
  std::FILE* pStream = open_memstream(&pOut, &cbOut);
  if (pStream == nullptr) std::abort();
  const int result = PageText(text.c_str(), ulFlags, nUsed, nPageLines, pStream, asker);
  std::fclose(pStream);
  const std::string out(pOut != nullptr ? pOut : "", cbOut);
  std::free(pOut);

  if (result != 0 && result != 1) fuzz::Fail("pager result", text);
  // Nothing but the text's own lines is written: all of them, or the first
  // ones up to where the user stopped.
  const std::string all = Written(text);
  if (result == 1 && out != all) fuzz::Fail("pager wrote other than the text", text);
  if (result == 0 && all.compare(0, out.size(), out) != 0)
    fuzz::Fail("pager wrote other than a start of the text", text);
  // Without pausing nobody is asked, and the run is never stopped.
  if (!(ulFlags & PAGE_PAUSE) && (keyboard.Asked() != 0 || result != 1)) {
    fuzz::Fail("pager asked or stopped without PAGE_PAUSE", text);
  }
  return 0;
}
