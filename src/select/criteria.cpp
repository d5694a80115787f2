// Attribute letter sets of the a=, a!, a$ and a+ options.
#include "select/criteria.h"

#include "platform/file_system.h"
#include "support/ascii.h"

namespace zu {

bool ParseAttributeSpec(CFileCriteria& crit, const char* pszLetters) {
  // No letter at all (a=, or a=$H unquoted in the shell) asks for nothing
  // the user could have meant.
  if (pszLetters == nullptr || *pszLetters == '\0') return false;
  uint32_t bits = 0;
  // Order and repetition do not matter; bits only accumulate. Anything but
  // the four letters (a comma, a blank) is refused, so that no mistyped list
  // selects something else than was asked for.
  for (const char* psz = pszLetters; *psz != '\0'; ++psz) {
    switch (UpperAscii(*psz)) {
      case 'A': bits |= FILE_ARCHIVED; break;
      case 'R': bits |= FILE_READONLY; break;
      case 'H': bits |= FILE_HIDDEN; break;
      case 'S': bits |= FILE_SYSTEM; break;
      default: return false;
    }
  }
  crit.ulAttr |= bits;
  return true;
}

}  // namespace zu
