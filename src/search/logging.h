#pragma once
// The logging build (compiled with ZELTO_LOGGING) traces its input and the main search's
// decisions to a file while the "Logging" option is on; the release build has none of it.

#include <string_view>

#include "platform/log_file.h"

namespace zelto {

#ifdef ZELTO_LOGGING
inline constexpr bool LOGGING_BUILD = true;
#else
inline constexpr bool LOGGING_BUILD = false;
#endif

// One line to the log: nothing in the release build, nothing while "Logging" is off.
inline void logLine(std::string_view text) {
  if constexpr (LOGGING_BUILD) platform::log_line(text);
}

}  // namespace zelto
