/*
 * Defines the tablebase probing options, starting at the least restrictive settings the header's
 * ranges allow.
 */
#include "search/search_options.h"

namespace zelto {

int optSyzygyProbeDepth = 1;
int optSyzygyProbeLimit = 6;

}  // namespace zelto
