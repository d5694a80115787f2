#include "driver/run_options.h"

namespace zu {

CRunOptions gOptions;

}  // namespace zu
