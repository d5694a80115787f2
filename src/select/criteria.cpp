// Attribute letter sets of the a=, a!, a$ and a+ options.
#include "select/criteria.h"

#include "platform/find.h"
#include "support/ascii.h"

namespace zu {

bool ParseAttributeSpec(CFileCriteria& crit, const char* pszLetters) {
  if (pszLetters == nullptr) return true;
  uint32_t bits = 0;
  // Position, order and repetition do not matter; bits only accumulate.
  for (const char* psz = pszLetters; *psz != '\0'; ++psz) {
    switch (UpperAscii(*psz)) {
      case 'A': bits |= FILE_ARCHIVED; break;
      case 'R': bits |= FILE_READONLY; break;
      case 'H': bits |= FILE_HIDDEN; break;
      case 'S': bits |= FILE_SYSTEM; break;
      case ',':
      case ' ': break;
      default: return false;
    }
  }
  crit.ulAttr |= bits;
  return true;
}

}  // namespace zu
