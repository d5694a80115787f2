// Name patterns: CompileFileSpec on any specification, then MatchNamePattern
// of a compiled pattern against names.
//
// Input: the specification, then names, each ended by a NUL byte (so that
// both may hold line ends).
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pattern_support.h"
#include "select/name_pattern.h"
#include "support/ascii.h"

using namespace zu;

namespace {

// Letters, digits and a few plain punctuation marks mean themselves in the
// default syntax.
bool IsLiteral(const std::string& s) {
  for (const char c : s) {
    const bool fPlain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == ',' || c == '=';
    if (!fPlain) return false;
  }
  return true;
}

// The anchored text the message quotes, as written.
std::string Anchored(const std::string& spec) {
  const size_t iSlash = spec.rfind('/');
  return "^" + (iSlash == std::string::npos ? spec : spec.substr(iSlash + 1)) + "$";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CInput in(data, size);
  const std::string spec = fuzz::CText(in.Field('\0'));
  if (!fuzz::MatchesQuickly(spec)) return 0;

  // Whatever the first block's size, the same text compiles the same way; a
  // text that does not compile gives one line naming it.
  CNamePattern slot;
  std::string message;
  const bool fCompiled = CompileFileSpec(spec.c_str(), slot, PATTERN_INIT_SIZE, &message);
  for (const size_t cbFirst : {size_t{0}, size_t{1}}) {
    CNamePattern other;
    std::string otherMessage;
    if (CompileFileSpec(spec.c_str(), other, cbFirst, &otherMessage) != fCompiled || otherMessage != message) {
      fuzz::Fail("the first block changes the compile", spec);
    }
  }
  if (!fCompiled) {
    const std::string tail = " Compiling Regular Expression: " + Anchored(spec) + "\n";
    if (message.size() <= tail.size() || message.compare(message.size() - tail.size(), tail.size(), tail) != 0) {
      fuzz::Fail("compile message", message);
    }
    return 0;
  }
  if (slot.pBuffer == nullptr) fuzz::Fail("compiled slot left empty", spec);
  if (!message.empty()) fuzz::Fail("message for a pattern that compiled", message);

  const size_t cchMax = fuzz::NameLimit(spec);
  const size_t iSlash = spec.rfind('/');
  const std::string last = iSlash == std::string::npos ? spec : spec.substr(iSlash + 1);
  for (int i = 0; i < 16 && !in.Empty(); ++i) {
    std::string name = in.Field('\0');
    if (name.size() > cchMax) name.resize(cchMax);
    const int r = MatchNamePattern(slot, name);
    // A match covers the whole name; anything else is "no" or a failure.
    if (r >= 0 && static_cast<size_t>(r) != name.size()) fuzz::Fail("partial match", name);
    if (r < -2) fuzz::Fail("match result", name);
    // Case does not matter: the name in either case gives the same answer.
    const std::string upper = UpperAsciiCopy(name);
    const std::string lower = LowerAsciiCopy(name);
    if ((MatchNamePattern(slot, upper) >= 0) != (r >= 0) || (MatchNamePattern(slot, lower) >= 0) != (r >= 0)) {
      fuzz::Fail("the name's case changes the match", name);
    }
  }
  // A plain word matches itself in any case, and only names equal to it.
  if (IsLiteral(last)) {
    if (MatchNamePattern(slot, last) < 0) fuzz::Fail("literal does not match itself", spec);
    if (MatchNamePattern(slot, UpperAsciiCopy(last)) < 0) fuzz::Fail("literal does not match its upper case", spec);
    if (MatchNamePattern(slot, LowerAsciiCopy(last)) < 0) fuzz::Fail("literal does not match its lower case", spec);
    if (MatchNamePattern(slot, last + "X") >= 0) fuzz::Fail("literal matches more", spec);
  }
  // An uncompiled slot matches every name.
  if (MatchNamePattern(CNamePattern{}, "ANY") < 0) fuzz::Fail("empty slot", spec);
  return 0;
}
