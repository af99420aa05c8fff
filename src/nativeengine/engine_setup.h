#pragma once
// Start-up and release of the core: the start-up tables once per load, then the PlyStack,
// the move buffer, the two hash tables and the bitbases on every start-up.

namespace zeltomax {

// True only when the PlyStack, the move buffer and both hash tables were allocated; the rest
// is set up all the same. Runs on the start-up thread while no search runs.
bool InitEngineTables();

// Releases the move buffer, the PlyStack (the root becomes null), both hash tables and the
// bitbase images; the start-up tables stay.
bool FreeEngineTables();

}  // namespace zeltomax
