#include "nativeengine/pending_entries.h"

namespace zeltomax {

int EvaluatePly(PlyRecord*) { return 0; }
void LoadBitbases() {}
void FreeBitbases() {}

}  // namespace zeltomax
