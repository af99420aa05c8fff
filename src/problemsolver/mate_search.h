#pragma once
// Direct mates ("white plays and mates in n") and selfmates ("white plays and forces black
// to mate"), each plain and with the heuristic prunings. The drivers deepen one full move at
// a time, test every root move with a null window and report each solving first move of the
// shortest length.

namespace kestrin {

// Node counter, stack, ply and every killer emptied.
void SolverResetTables();

void SolveDirect();
void SolveDirectHeuristic();
void SolveSelf();
void SolveSelfHeuristic();

int DirectNode(int alpha, int beta, int depth);
int DirectNodeHeuristic(int alpha, int beta, int depth);
// The attacker's threat in which every attacking move must give check.
int ThreatNode(int alpha, int beta, int depth);
int SelfNode(int alpha, int beta, int depth);
int SelfNodeHeuristic(int alpha, int beta, int depth);

// Free flights of the side to move's king: its destinations the other side does not attack.
int SolverFreeFlights();

}  // namespace kestrin
