#pragma once
// The commands that set up and start searches: "position", "go" and "ucinewgame".

#include <sstream>

namespace zelto {

void onPosition(std::istringstream& stream);
void onGo(std::istringstream& stream);
void onUciNewGame(std::istringstream& stream);

}  // namespace zelto
