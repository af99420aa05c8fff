// eval "FEN"               the static evaluation taken apart: material part, the endgame
//                          handler's rule and part, pawn structure, each colour's terms,
//                          scale; last line "eval N", N the
//                          record's value from white's side (tempo included)
// eval --bench FILE.epd    full evaluations per second over the two-ply trees of the file's
//                          positions (each parent's window open, so no lazy cut)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "eval_walk.h"
#include "nativeengine/evaluation.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/ply_record.h"
#include "perft_walk.h"
#include "position_setup.h"
#include "verbs.h"

namespace zeltomax_tool {

namespace {

using namespace zeltomax;

// Returns one of three fixed texts for the sentinel values; any other value is a square index,
// file = checker >> 3 and rank = checker & 7, so 12 becomes file 1 and rank 4, printed as "b5"
// into the caller's buffer, which must hold at least 3 bytes.
const char* CheckerText(std::uint8_t checker, char* buffer) {
  if (checker == NOT_IN_CHECK) return "none";
  if (checker == DOUBLE_CHECK) return "double check";
  if (checker == ILLEGAL_POSITION) return "illegal (the side that moved is in check)";
  std::snprintf(buffer, 8, "%c%c", 'a' + (checker >> 3), '1' + (checker & 7));
  return buffer;
}

// Prints the trace in the order the evaluation builds it: material, phase and handler, then either
// the handler's final value or the pawn structure, per-term table, king attack and unscaled sum,
// then the scale, the record's value and the checker.
void PrintTrace(const PlyRecord& record, const EvalTrace& t) {
  std::printf("material       %d = table %d + knights with pawns %d + pawn phase %d + rooks with pawns %d"
              " + tapered piece-squares %d\n",
              t.material, t.materialTable, t.knightPawns, t.pawnPhase, t.rookPawns, t.taperedPieceSquares);
  std::printf("phase          %d, endgame handler %s\n", t.phase,
              !t.handlerCalled ? "not called" : t.handlerFinal ? "final" : "called");
  if (t.handlerCalled) {
    const RecordScale& s = t.handlerScale;
    std::printf("handler rule   %s\n", t.handlerRule ? t.handlerRule : "none (the material has no row)");
    std::printf("handler part   %d -> %d%s; scale white %d/64 of up to %d, black %d/64 of up to %d\n",
                t.handlerInput, t.handlerValue, t.handlerFinal ? " (final)" : "", s.scale[WHITE], s.cap[WHITE],
                s.scale[BLACK], s.cap[BLACK]);
  }
  // A final handler value replaces the whole term evaluation, so the structure, term table and
  // king-attack lines are not printed.
  if (t.handlerFinal) {
    std::printf("handler value  %d (white's view), scaled %d\n", t.unscaled, t.scaled);
  } else {
    std::printf("pawn structure opening %d endgame %d; shelter white %d black %d; structure scale index white %d"
                " black %d\n",
                t.structure.opening, t.structure.endgame, t.shelter[WHITE], t.shelter[BLACK],
                t.structureScaleIndex[WHITE], t.structureScaleIndex[BLACK]);
    std::printf("%-22s %8s %8s   %8s %8s   (white's view)\n", "term", "white op", "eg", "black op", "eg");
    for (int term = 0; term < EVAL_TERMS; ++term) {
      const TermValue& w = t.terms[WHITE][term];
      const TermValue& b = t.terms[BLACK][term];
      // Terms whose four parts are all zero are left out, so the table shows only the terms that
      // contributed.
      if (!w.opening && !w.endgame && !b.opening && !b.endgame) continue;
      std::printf("%-22s %8d %8d   %8d %8d\n", EvalTermName(static_cast<EvalTerm>(term)), w.opening, w.endgame,
                  b.opening, b.endgame);
    }
    std::printf("king attack    white %d attackers weight %d, black %d attackers weight %d\n", t.kingAttackers[WHITE],
                t.kingAttackWeight[WHITE], t.kingAttackers[BLACK], t.kingAttackWeight[BLACK]);
    std::printf("terms          opening %d endgame %d, tapered %d\n", t.accumulated.opening, t.accumulated.endgame,
                t.taperedTerms);
    std::printf("unscaled       %d\n", t.unscaled);
  }
  std::printf("scale          white %d/64 of up to %d, black %d/64 of up to %d: %d\n", t.recordScale.scale[WHITE],
              t.recordScale.cap[WHITE], t.recordScale.scale[BLACK], t.recordScale.cap[BLACK], t.scaled);
  // record.side is the side to move, so the value belongs to the other colour, the one that made
  // the last move.
  std::printf("record eval    %d for %s, which moved last (%s)\n", t.value, record.side == WHITE ? "black" : "white",
              t.handlerFinal ? "a handler's final value: no tempo" : "tempo 25 taken off");
  char buffer[8];
  std::printf("checker        %s\n", CheckerText(t.checker, buffer));
  // Turns the record's value to white's side: with white to move the value is black's, so a record
  // value of 30 prints as "eval -30".
  std::printf("eval %d\n", record.side == WHITE ? -t.value : t.value);
}

int RunFen(const char* fen) {
  std::string error;
  if (!SetRootFromFen(fen, &error)) {
    std::fprintf(stderr, "eval: bad FEN: %s\n", error.c_str());
    return 2;
  }
  // The evaluation runs on the copy after the root, whose parent window OpenWindowCopyOfRoot has
  // opened, so the traced evaluation is a full one.
  PlyRecord* record = OpenWindowCopyOfRoot();
  EvalTrace trace;
  EvaluateTraced(record, &trace);
  PrintTrace(*record, trace);
  return 0;
}

// Lines that ParsePerftLine rejects are dropped without a message; only the FEN of each accepted
// line is kept.
int RunBench(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "eval: cannot read %s\n", path);
    return 2;
  }
  std::string line;
  std::vector<std::string> fens;
  PerftCase test;
  while (std::getline(in, line))
    if (ParsePerftLine(line, test)) fens.push_back(test.fen);
  // The walk alone is timed too, so that the figure counts the evaluations only.
  constexpr int ROUNDS = 5;
  std::uint64_t evaluations = 0;
  // Sum of every evaluated value over all rounds, a quick check that two builds evaluate the same
  // positions to the same values.
  std::int64_t checksum = 0;
  double withEvaluation = 0, walkOnly = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    // Every round starts from an empty pawn hash, so each round does the same pawn work.
    ClearPawnHash();
    for (const std::string& fen : fens) {
      // A FEN the set-up rejects is skipped without a message and adds nothing to the counts.
      if (!SetRootFromFen(fen, nullptr)) continue;
      // Each position's tree is walked twice, first without and then with evaluation; only the
      // second pass adds to the counts.
      for (bool evaluate : {false, true}) {
        const auto start = std::chrono::steady_clock::now();
        const EvalWalkResult walk = EvaluateTree(2, evaluate);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        (evaluate ? withEvaluation : walkOnly) += elapsed.count();
        if (!evaluate) continue;
        evaluations += walk.evaluations;
        checksum += walk.valueSum;
      }
    }
  }
  // The evaluation time is the difference of the two totals; if timing noise makes it zero or
  // negative, the rate prints as 0.
  const double seconds = withEvaluation - walkOnly;
  std::printf("eval  %zu positions x %d  %llu full evaluations  %.0f ms (the walk's %.0f ms left out)  %.2f Mevals/s"
              "  checksum %lld\n",
              fens.size(), ROUNDS, static_cast<unsigned long long>(evaluations), seconds * 1e3, walkOnly * 1e3,
              seconds > 0 ? static_cast<double>(evaluations) / seconds / 1e6 : 0.0, static_cast<long long>(checksum));
  return 0;
}

}  // namespace

// Returns -1 for any other argument shape, which main turns into the usage text.
int RunEvalVerb(int argc, char** argv) {
  if (argc == 1) return RunFen(argv[0]);
  if (argc == 2 && std::string_view(argv[0]) == "--bench") return RunBench(argv[1]);
  return -1;
}

}  // namespace zeltomax_tool
