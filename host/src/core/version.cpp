/*
 * Reports the program version compiled into the build configuration.
 */
#include "build_config.h"

namespace lumeno {

const char* version() { return build::kVersion; }

}  // namespace lumeno
