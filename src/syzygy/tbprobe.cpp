#include "syzygy/tbprobe.h"

namespace zelto {

// STUB: the Syzygy reader is not built yet; no directory registers any table.
int TBLargest = 0;

void tb_init(const std::string&) { TBLargest = 0; }

}  // namespace zelto
