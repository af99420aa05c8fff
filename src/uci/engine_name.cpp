/*
 * Builds the UCI name with its author line, or a start-up banner stamped with the build time.
 */
#include "uci/engine_name.h"

namespace zelto {

std::string engineName(bool forUci) {
  if (forUci) return "Zelto 17\nid author Tavrin";
  return std::string("Zelto 17 (built ") + __DATE__ + ", " + __TIME__ +
         ") by Tavrin with Moselund's syzygy probing code";
}

}  // namespace zelto
