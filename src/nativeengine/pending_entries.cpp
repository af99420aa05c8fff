#include "nativeengine/pending_entries.h"

namespace zeltomax {

void InitEndgamePatterns() {}
void LoadBitbases() {}
void FreeBitbases() {}

}  // namespace zeltomax
