/*
 * Looks variables up in the live process environment, without copying.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace zu {

// pszName must not be null, as getenv requires.
const char* HostEnvironment::Get(const char* pszName) const { return std::getenv(pszName); }

}  // namespace zu
