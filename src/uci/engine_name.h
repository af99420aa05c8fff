#pragma once

#include <string>

namespace zelto {

// The start-up identification line (forUci false) or the "id name" text with the
// author line behind it (forUci true).
std::string engineName(bool forUci);

}  // namespace zelto
