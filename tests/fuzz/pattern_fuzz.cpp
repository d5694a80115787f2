// Name patterns: CompileFileSpec on every specification the regex library
// accepts, then MatchNamePattern of that pattern against names.
//
// Input: the specification, then names, each ended by a NUL byte (so that
// both may hold line ends).
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pattern_support.h"
#include "platform/text.h"
#include "select/name_pattern.h"

using namespace zu;

namespace {

// Letters, digits and a few plain punctuation marks mean themselves in the
// default syntax.
bool IsLiteral(const std::string& s) {
  for (const char c : s) {
    const bool fPlain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == ',' || c == '=';
    if (!fPlain) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CInput in(data, size);
  const std::string spec = in.Field('\0');
  if (!fuzz::CompilesQuickly(spec.c_str())) return 0;

  CNamePattern slot;
  for (const size_t cbFirst : {PATTERN_INIT_SIZE, size_t{0}, size_t{1}}) {
    CompileFileSpec(spec.c_str(), slot, cbFirst);
    if (slot.pBuffer == nullptr) fuzz::Fail("compiled slot left empty", spec);
    fuzz::FreePattern(slot);
  }
  CompileFileSpec(spec.c_str(), slot, PATTERN_INIT_SIZE);

  const size_t iSlash = spec.rfind('/');
  const std::string last = iSlash == std::string::npos ? spec : spec.substr(iSlash + 1);
  for (int i = 0; i < 16 && !in.Empty(); ++i) {
    std::string name = in.Field('\0');
    if (name.size() > 255) name.resize(255);
    const std::string upper = ToUpperAscii(name);
    const int r = MatchNamePattern(slot, upper);
    // A match covers the whole name; anything else is "no" or a failure.
    if (r >= 0 && static_cast<size_t>(r) != upper.size()) fuzz::Fail("partial match", upper);
    if (r < -2) fuzz::Fail("match result", upper);
  }
  // A plain word matches itself in any case, and only names equal to it.
  if (IsLiteral(last)) {
    if (MatchNamePattern(slot, ToUpperAscii(last)) < 0) fuzz::Fail("literal does not match itself", spec);
    if (MatchNamePattern(slot, ToUpperAscii(last) + "X") >= 0) fuzz::Fail("literal matches more", spec);
  }
  // An uncompiled slot matches every name.
  if (MatchNamePattern(CNamePattern{}, "ANY") < 0) fuzz::Fail("empty slot", spec);
  fuzz::FreePattern(slot);
  return 0;
}
