// The quiescence family: the hashed node that a shallow child enters, the plain node below it,
// the node of a side in check, and the tactical search of razoring and the singular test.

#include <algorithm>

#include "nativeengine/draw_test.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/search_nodes.h"
#include "nativeengine/static_exchange.h"

namespace zeltomax {

namespace {

// Quiet checks are generated only at record depth -1 or above. QuiescenceEvasion also uses this
// depth to choose the hashed node for a child.
constexpr int QUIET_CHECK_MIN_DEPTH = -1;
// The depth added to an evasion in the tactical search.
constexpr int EXTENSION = 2;
// Bounds the tactical search finds are stored at this depth.
constexpr std::int8_t TACTICAL_STORE_DEPTH = 3;

// Declared ahead because these nodes call each other.
std::int32_t PlainQuiescence(PlyRecord* record);
std::int32_t TacticalEvasion(PlyRecord* record);

// A child of a plain or hashed quiescence node, from the parent's view.
std::int32_t PlainChild(PlyRecord* parent, EngineMove move) {
  const ChildState state = EnterChild(parent, move, false);
  if (state == ChildState::Aborted) return SEARCH_ABORTED;
  // An illegal move scores WORST_SCORE, so it never raises best or alpha.
  if (state == ChildState::Illegal) return WORST_SCORE;
  PlyRecord* child = parent + 1;
  // At the ply cap the child's static value, already from the parent's view, is returned without
  // any search.
  if (child->ply >= QUIESCENCE_PLY_CAP) return child->eval;
  const std::int32_t score =
      state == ChildState::InCheck ? QuiescenceEvasion(child, Window::Full) : PlainQuiescence(child);
  return score == SEARCH_ABORTED ? SEARCH_ABORTED : -score;
}

// Outcome of one searched move in a node that keeps its best in its record.
enum class Step { Go, Cut, Aborted };

Step TakeQuiescenceScore(PlyRecord* r, std::int32_t score) {
  if (score == SEARCH_ABORTED) return Step::Aborted;
  if (score > r->best) SetBest(r, score);
  // Fail-soft: best keeps rising past alpha, and a cut returns it.
  if (score >= r->beta) return Step::Cut;
  if (score > r->alpha) SetWindow(r, score, r->beta);
  return Step::Go;
}

// Stand pat, the draw rules, the captures that pass the delta and exchange tests and, close
// enough to the horizon, the quiet checks that lose nothing.
std::int32_t PlainQuiescence(PlyRecord* r) {
  const PlyRecord* parent = r - 1;
  const std::int32_t standPat = -r->eval;
  // r->eval is the static value from the parent's view. If it is at or below the parent's alpha,
  // this node's stand pat is already at or above its beta, so the node returns at once.
  if (r->eval <= parent->alpha) return standPat;
  // Alpha starts at stand pat when that is above the parent's -beta.
  SetWindow(r, std::max(-parent->beta, standPat), -parent->alpha);
  SetBest(r, standPat);
  SetBestMove(r, 0);
  // The draw test comes after stand pat is set, so a draw returns 0 with best already set.
  if (DrawByRule(r)) return 0;
  MoveListEntry* const first = ClearMoveList(r);
  GenerateCaptures(r);
  ScoreQuiescenceCaptures(r, first, r->listEnd);
  for (EngineMove move; (move = PickBestMove(r)) != 0;) {
    // A capture must pass both the delta test and the exchange test.
    if (!QuiescenceDeltaTest(r, move) || !StaticExchange(r, move)) continue;
    const Step step = TakeQuiescenceScore(r, PlainChild(r, move));
    if (step == Step::Aborted) return SEARCH_ABORTED;
    if (step == Step::Cut) return r->best;
  }
  if (r->depth >= QUIET_CHECK_MIN_DEPTH) {
    MoveListEntry* const checks = ClearMoveList(r);
    GenerateQuietChecks(r);
    ScoreQuiets(r, checks, r->listEnd);
    for (EngineMove move; (move = PickBestMove(r)) != 0;) {
      // Quiet checks need only the exchange test.
      if (!StaticExchange(r, move)) continue;
      const Step step = TakeQuiescenceScore(r, PlainChild(r, move));
      if (step == Step::Aborted) return SEARCH_ABORTED;
      if (step == Step::Cut) return r->best;
    }
  }
  return r->best;
}

// The bound is stored at depth 3 whatever the record's depth, and the depth is restored
// afterwards. The exclusion mode stores under the exclusion key.
void StoreTactical(PlyRecord* r, std::int32_t score, TacticalMode mode) {
  const std::int8_t depth = r->depth;
  r->depth = TACTICAL_STORE_DEPTH;
  if (mode == TacticalMode::Exclusion) StoreExclusionLowerWithMove(r, score);
  else StoreLowerWithMove(r, score);
  r->depth = depth;
}

// A child of the tactical search not in check: tactical while deep enough, else quiescence.
std::int32_t TacticalContinuation(PlyRecord* child) {
  const PlyRecord* parent = child - 1;
  // A static value at or below the parent's alpha returns at once, since the parent gains nothing;
  // this value is already from the parent's view.
  if (child->eval <= parent->alpha) return child->eval;
  // At depth 1 or less the child falls to hashed quiescence on a zero window; otherwise it runs
  // the tactical search on a null window just above the parent's alpha.
  if (child->depth <= 1) return QuiescenceChild(child, Window::Zero);
  SetWindow(child, -(parent->alpha + 1), -parent->alpha);
  const std::int32_t score = TacticalSearch(child, -child->eval, TacticalMode::Normal);
  return score == SEARCH_ABORTED ? SEARCH_ABORTED : -score;
}

// A move of the tactical search, from the parent's view; an evasion (`evasion`) is extended
// unless it lands on the checking move's square.
std::int32_t TacticalChild(PlyRecord* parent, EngineMove move, bool evasion) {
  const ChildState state = EnterChild(parent, move, false);
  if (state == ChildState::Aborted) return SEARCH_ABORTED;
  if (state == ChildState::Illegal) return WORST_SCORE;
  PlyRecord* child = parent + 1;
  if (child->ply >= QUIESCENCE_PLY_CAP) return child->eval;
  // A capture of the checking piece on its square gets no extension: if the check came from e4, a
  // reply capturing on e4 is not extended.
  if (evasion && MoveTo(move) != MoveTo(parent->move)) child->depth = DepthByte(child->depth + EXTENSION);
  if (state == ChildState::NotInCheck) return TacticalContinuation(child);
  const std::int32_t score = TacticalEvasion(child);
  return score == SEARCH_ABORTED ? SEARCH_ABORTED : -score;
}

// The tactical search's node in check: every evasion, one more half ply when there is only one.
std::int32_t TacticalEvasion(PlyRecord* r) {
  const PlyRecord* parent = r - 1;
  // The null window (alpha, alpha + 1) is the negation of the parent's (alpha, alpha + 1).
  const std::int32_t alpha = -(parent->alpha + 1);
  SetWindow(r, alpha, alpha + 1);
  SetBest(r, WORST_SCORE);
  SetBestMove(r, 0);
  const HashResult hash = TestDrawAndProbe(r);
  // Only the hash lower bound is used here: if it is above alpha, the node cuts with the hash
  // move.
  if (hash.lower > alpha) {
    SetBestMove(r, hash.move);
    return hash.lower;
  }
  const EngineMove hashMove = hash.move != 0 ? TestPseudoLegal(r, hash.move) : 0;
  MoveListEntry* const first = ClearMoveList(r);
  GenerateEvasions(r);
  // A single evasion costs no depth.
  if (r->listEnd - first <= 1) r->depth = DepthByte(r->depth + 1);
  ScoreEvasions(r, first, r->listEnd);
  auto search = [&](EngineMove move, std::int32_t& result) {
    const std::int32_t score = TacticalChild(r, move, true);
    if (score == SEARCH_ABORTED) return Step::Aborted;
    if (score > r->best) SetBest(r, score);
    // Any score above alpha ends the node with a stored lower bound; this node never produces an
    // exact result.
    if (score <= alpha) return Step::Go;
    SetBestMove(r, move);
    result = MateAdjusted(score);
    StoreTactical(r, result, TacticalMode::Normal);
    return Step::Cut;
  };
  std::int32_t result = 0;
  if (hashMove != 0) {
    const Step step = search(hashMove, result);
    if (step != Step::Go) return step == Step::Aborted ? SEARCH_ABORTED : result;
  }
  for (EngineMove move; (move = PickBestMove(r)) != 0;) {
    // The hash move has already been searched, so it is skipped here by its low 16 bits.
    if (hashMove != 0 && (move & 0xffff) == (hashMove & 0xffff)) continue;
    const Step step = search(move, result);
    if (step != Step::Go) return step == Step::Aborted ? SEARCH_ABORTED : result;
  }
  return MateAdjusted(r->best);
}

}  // namespace

bool DrawByRule(const PlyRecord* record) {
  const int reversible = record->reversible;
  // 100 reversible half moves is the fifty-move draw.
  if (reversible >= 100) return true;
  SearchContext& context = *record->context;
  // Positions 4, 6, 8 and so on half moves back have the same side to move, and a single earlier
  // match counts as a draw. With reversible = 5, only ply - 4 is checked.
  for (int back = 4; back <= reversible; back += 2)
    if (HistoryKey(context, record->ply - back) == record->key) return true;
  return false;
}

std::int32_t QuiescenceChild(PlyRecord* child, Window window) {
  // This is the same static shortcut as in plain quiescence: it returns the child's static value,
  // already from the parent's view. Otherwise the hashed node's score is negated.
  if (child->eval <= child[-1].alpha) return child->eval;
  const std::int32_t score = HashedQuiescence(child, window);
  return score == SEARCH_ABORTED ? SEARCH_ABORTED : -score;
}

std::int32_t HashedQuiescence(PlyRecord* r, Window window) {
  const PlyRecord* parent = r - 1;
  const std::int32_t standPat = -r->eval;
  const std::int32_t beta = -parent->alpha;
  // With the full window, alpha is the parent's -beta or stand pat, whichever is higher. With the
  // zero window, the window is (beta - 1, beta).
  SetWindow(r, window == Window::Full ? std::max(-parent->beta, standPat) : beta - 1, beta);
  SetBest(r, standPat);
  SetBestMove(r, 0);
  const HashResult hash = TestDrawAndProbe(r);
  // RESULT_DRAW_DEPTH in the lower depth marks a drawn position. After that, any stored bound of
  // depth 0 or more is used.
  if (hash.lowerDepth == RESULT_DRAW_DEPTH) return 0;
  if (hash.lowerDepth >= 0 && hash.lower >= beta) {
    SetBestMove(r, hash.move);
    return hash.lower;
  }
  if (hash.upperDepth >= 0 && hash.upper <= r->alpha) return hash.upper;
  r->hashMove = hash.move;

  // Records whether alpha rose, which makes the final store exact instead of an upper bound.
  bool raised = false;
  // One searched move; true when it failed high (the bound is stored).
  auto take = [&](EngineMove move, std::int32_t score) {
    if (score > r->best) SetBest(r, score);
    if (score >= beta) {
      SetBestMove(r, move);
      StoreLowerWithMove(r, score);
      return true;
    }
    if (score > r->alpha) {
      SetWindow(r, score, beta);
      SetBestMove(r, move);
      raised = true;
    }
    return false;
  };
  const EngineMove hashMove = hash.move != 0 ? TestPseudoLegal(r, hash.move) : 0;
  MoveListEntry* const first = ClearMoveList(r);
  // The hash move goes first, under the same delta and exchange tests as the other captures.
  if (hashMove != 0 && QuiescenceDeltaTest(r, hashMove) && StaticExchange(r, hashMove)) {
    const std::int32_t score = PlainChild(r, hashMove);
    if (score == SEARCH_ABORTED) return SEARCH_ABORTED;
    if (take(hashMove, score)) return r->best;
  }
  // The picked moves of the list just generated, but the hash move; true when one ends the node
  // (its value in `ended`).
  auto searchPicked = [&](std::int32_t& ended) {
    for (EngineMove move; (move = PickBestMove(r)) != 0;) {
      if (hashMove != 0 && (move & 0xffff) == (hashMove & 0xffff)) continue;
      if (!QuiescenceDeltaTest(r, move) || !StaticExchange(r, move)) continue;
      const std::int32_t score = PlainChild(r, move);
      if (score == SEARCH_ABORTED || take(move, score)) {
        ended = score == SEARCH_ABORTED ? SEARCH_ABORTED : r->best;
        return true;
      }
    }
    return false;
  };
  std::int32_t ended = 0;
  GenerateCaptures(r);
  ScoreQuiescenceCaptures(r, first, r->listEnd);
  if (searchPicked(ended)) return ended;
  // Quiet checks are searched here at any depth, unlike in PlainQuiescence.
  MoveListEntry* const checks = ClearMoveList(r);
  GenerateQuietChecks(r);
  ScoreQuiets(r, checks, r->listEnd);
  if (searchPicked(ended)) return ended;
  if (raised) StoreExact(r, r->best);
  else StoreUpper(r, r->best);
  return r->best;
}

// The side in check has no stand pat: best starts at WORST_SCORE, so with no legal evasion the
// node returns MateAdjusted(WORST_SCORE).
std::int32_t QuiescenceEvasion(PlyRecord* r, Window window) {
  const PlyRecord* parent = r - 1;
  const std::int32_t beta = -parent->alpha;
  // The full window keeps the parent's -beta as alpha; the zero window uses (beta - 1, beta).
  SetWindow(r, window == Window::Full ? -parent->beta : beta - 1, beta);
  SetBest(r, WORST_SCORE);
  SetBestMove(r, 0);
  if (DrawByRule(r)) return 0;
  MoveListEntry* const first = ClearMoveList(r);
  GenerateEvasions(r);
  // A forced reply costs no depth: the checks after it stay in the search one ply longer.
  if (r->listEnd - first <= 1) r->depth = DepthByte(r->depth + 1);
  ScoreEvasions(r, first, r->listEnd);
  for (EngineMove move; (move = PickBestMove(r)) != 0;) {
    const ChildState state = EnterChild(r, move, false);
    if (state == ChildState::Aborted) return SEARCH_ABORTED;
    if (state == ChildState::Illegal) continue;
    PlyRecord* child = r + 1;
    std::int32_t score;
    // Each child is handled by its state: at the ply cap it gives its static value, in check it
    // becomes another evasion node on the same window, at depth -1 or more it goes to the hashed
    // node, and otherwise to the plain one.
    if (child->ply >= QUIESCENCE_PLY_CAP) {
      score = child->eval;
    } else if (state == ChildState::InCheck) {
      score = QuiescenceEvasion(child, window);
      if (score != SEARCH_ABORTED) score = -score;
    } else if (child->depth >= QUIET_CHECK_MIN_DEPTH) {
      score = QuiescenceChild(child, window);
    } else {
      score = PlainQuiescence(child);
      if (score != SEARCH_ABORTED) score = -score;
    }
    const Step step = TakeQuiescenceScore(r, score);
    if (step == Step::Aborted) return SEARCH_ABORTED;
    // A cut records its move, but this node stores nothing in the hash.
    if (step == Step::Cut) {
      SetBestMove(r, move);
      return MateAdjusted(r->best);
    }
  }
  return MateAdjusted(r->best);
}

// alpha is taken at entry and never raised. The first move above it stores a lower bound and
// returns, so the search is a test against alpha.
std::int32_t TacticalSearch(PlyRecord* r, std::int32_t standPat, TacticalMode mode) {
  const std::int32_t alpha = r->alpha;
  SetBest(r, standPat);
  SetBestMove(r, 0);
  std::uint32_t hashWord = r->hashMove, exclusionWord = 0;
  EngineMove hashMove = 0;
  // The normal mode probes the hash and tries the hash move first. The exclusion mode skips the
  // probe, searches no hash move first, and instead skips both r->hashMove, the move under test,
  // and r->exclusionMove.
  if (mode == TacticalMode::Normal) {
    const HashResult hash = TestDrawAndProbe(r);
    if (hash.lowerDepth == RESULT_DRAW_DEPTH) return 0;
    if (hash.lowerDepth >= 0 && hash.lower >= r->beta) {
      SetBestMove(r, hash.move);
      return hash.lower;
    }
    if (hash.upperDepth >= 0 && hash.upper <= alpha) return hash.upper;
    hashWord = hash.move;
    hashMove = hashWord != 0 ? TestPseudoLegal(r, hashWord) : 0;
  } else {
    exclusionWord = r->exclusionMove;
  }
  auto skipped = [&](EngineMove move) {
    const std::uint32_t word = move & 0xffff;
    return (hashWord != 0 && word == hashWord) || (exclusionWord != 0 && word == exclusionWord);
  };
  auto search = [&](EngineMove move, std::int32_t& result) {
    const std::int32_t score = TacticalChild(r, move, false);
    if (score == SEARCH_ABORTED) return Step::Aborted;
    if (score > r->best) SetBest(r, score);
    if (score <= alpha) return Step::Go;
    SetBestMove(r, move);
    result = MateAdjusted(score);
    StoreTactical(r, result, mode);
    return Step::Cut;
  };
  std::int32_t result = 0;
  MoveListEntry* const first = ClearMoveList(r);
  if (hashMove != 0) {
    const Step step = search(hashMove, result);
    if (step != Step::Go) return step == Step::Aborted ? SEARCH_ABORTED : result;
  }
  GenerateCaptures(r);
  ScoreQuiescenceCaptures(r, first, r->listEnd);
  for (EngineMove move; (move = PickBestMove(r)) != 0;) {
    // Captures need only the delta test here, not the exchange test.
    if (skipped(move) || !QuiescenceDeltaTest(r, move)) continue;
    const Step step = search(move, result);
    if (step != Step::Go) return step == Step::Aborted ? SEARCH_ABORTED : result;
  }
  MoveListEntry* const checks = ClearMoveList(r);
  GenerateQuietChecks(r);
  ScoreQuiets(r, checks, r->listEnd);
  for (EngineMove move; (move = PickBestMove(r)) != 0;) {
    if (skipped(move)) continue;
    const Step step = search(move, result);
    if (step != Step::Go) return step == Step::Aborted ? SEARCH_ABORTED : result;
  }
  // When no move beat alpha, best, which is at least stand pat, is returned without a store.
  return r->best;
}

}  // namespace zeltomax
