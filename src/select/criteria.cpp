// Attribute letter sets of the a=, a!, a$ and a+ options.
#include "select/criteria.h"

#include "platform/find.h"

namespace zu {

uint32_t ParseAttributeSpec(CFileCriteria& crit, const char* pszLetters) {
  if (pszLetters == nullptr) return crit.ulAttr;
  // Bits only accumulate; position, order and repetition do not matter.
  for (const char* psz = pszLetters; *psz != '\0'; ++psz) {
    switch (*psz) {
      case 'A': case 'a': crit.ulAttr |= FILE_ARCHIVED; break;
      case 'R': case 'r': crit.ulAttr |= FILE_READONLY; break;
      case 'H': case 'h': crit.ulAttr |= FILE_HIDDEN; break;
      case 'S': case 's': crit.ulAttr |= FILE_SYSTEM; break;
      default: break;
    }
  }
  return crit.ulAttr;
}

}  // namespace zu
