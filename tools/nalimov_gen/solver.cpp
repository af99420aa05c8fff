/*
 * Solves every material of at most four men by retrograde analysis over a dense table of states,
 * one per side to move and square of each man. Solver::Solve memoises tables by normalised
 * material and first solves each material reachable by a capture or promotion, so Run can read
 * every exit from a finished table. Run's forward pass, split across threads, marks illegal
 * states, mates and stalemates, counts moves that stay inside and scores the exits. A backward
 * pass then resolves levels through un-moves. A win at level L stores L, and a loss stores -(L +
 * 1).
 */
#include "solver.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <thread>

namespace nalimov {

namespace {

// Position in "qrbnp", so sorting by it puts queens first and pawns last.
int NameRank(char c) { return static_cast<int>(std::string("qrbnp").find(c)); }

std::string InNameOrder(std::string s) {
  std::sort(s.begin(), s.end(), [](char a, char b) { return NameRank(a) < NameRank(b); });
  return s;
}

char LetterOfType(int type) { return " pnbrqk"[type]; }

std::string Without(std::string s, char c) {
  s.erase(s.find(c), 1);
  return s;
}

// Flags per slot during the solve: a win through an exit is queued; a win through a move
// within the material is queued.
constexpr std::uint8_t EXIT_WIN = 1;
constexpr std::uint8_t QUEUED_WIN = 2;
// Per slot: the longest mate the opponent reaches through an exit into another material,
// none, or an exit that draws.
constexpr std::int16_t NO_EXIT_LOSS = -1;
// EXIT_DRAW lies above every level reached here and records that some exit draws. Such a slot can
// then never become a loss.
constexpr std::int16_t EXIT_DRAW = 32000;
constexpr std::int16_t UNRESOLVED = 32767;

}  // namespace

std::string MaterialKey(const Material& m) { return m.men[WHITE] + "/" + m.men[BLACK]; }

Material NormalisedMaterial(const Material& m) { return {{InNameOrder(m.men[WHITE]), InNameOrder(m.men[BLACK])}}; }

// Lists every material one move away: each single capture of either side's man, and each promotion
// of a pawn to q, r, b or n, alone or with the capture of any enemy man. Results are normalised
// and kept once by key.
std::vector<Material> Successors(const Material& m) {
  std::vector<Material> next;
  std::set<std::string> seen;
  auto add = [&](Material n) {
    n = NormalisedMaterial(n);
    if (seen.insert(MaterialKey(n)).second) next.push_back(n);
  };
  for (int c = 0; c < 2; ++c)
    for (char captured : m.men[c]) {
      Material n = m;
      n.men[c] = Without(n.men[c], captured);
      add(n);
    }
  for (int c = 0; c < 2; ++c) {
    if (m.men[c].find('p') == std::string::npos) continue;
    for (char promoted : std::string("qrbn")) {
      Material n = m;
      n.men[c] = Without(n.men[c], 'p') + promoted;
      add(n);
      for (char captured : m.men[1 - c]) {
        Material x = n;
        x.men[1 - c] = Without(x.men[1 - c], captured);
        add(x);
      }
    }
  }
  return next;
}

// Men are ordered white king, black king, white men, then black men. states_ is 2 * 64^men, at
// most 2 * 64^4 = 33554432, and more than four men throws.
SolvedMaterial::SolvedMaterial(const Material& m) : material_(NormalisedMaterial(m)) {
  manOf_ = {MakeMan(WHITE, KING), MakeMan(BLACK, KING)};
  for (int c = 0; c < 2; ++c)
    for (char letter : material_.men[c]) manOf_.push_back(MakeMan(c, TypeOfLetter(letter)));
  men_ = static_cast<int>(manOf_.size());
  if (men_ > 4) throw std::invalid_argument("the solver takes at most four men: " + MaterialKey(m));
  states_ = 2;
  for (int i = 0; i < men_; ++i) states_ *= 64;
}

// The side to move is the top digit, followed by one base-64 digit per man. Equal men take the
// lowest unused square holding them. For example, K e1, k e8 and Q d1 with white to move gives 4 *
// 4096 + 60 * 64 + 3 = 20227.
std::uint64_t SolvedMaterial::StateOf(const Board& b) const {
  std::uint64_t state = static_cast<std::uint64_t>(b.stm);
  bool used[64] = {};
  for (int digit = 0; digit < men_; ++digit) {
    int s = 0;
    while (s < 64 && (used[s] || b.sq[s] != manOf_[digit])) ++s;
    if (s == 64) throw std::logic_error("board does not hold material " + MaterialKey(material_));
    used[s] = true;
    state = state * 64 + static_cast<std::uint64_t>(s);
  }
  return state;
}

// Reads the digits from the least significant up. A state with two men on one square returns
// false.
bool SolvedMaterial::BoardOf(std::uint64_t state, Board& b) const {
  b = Board{};
  for (int digit = men_ - 1; digit >= 0; --digit) {
    const int s = static_cast<int>(state % 64);
    state /= 64;
    if (b.sq[s] != 0) return false;
    b.sq[s] = manOf_[digit];
  }
  b.stm = static_cast<int>(state);
  return true;
}

// Solving recurses into the successors first. This ends because each successor has fewer men, or
// the same men with one pawn fewer.
const SolvedMaterial& Solver::Solve(const Material& m) {
  const Material n = NormalisedMaterial(m);
  const std::string key = MaterialKey(n);
  if (auto it = solved_.find(key); it != solved_.end()) return *it->second;
  for (const Material& next : Successors(n)) Solve(next);
  auto table = std::make_unique<SolvedMaterial>(n);
  Run(*table);
  return *solved_.emplace(key, std::move(table)).first->second;
}

void Solver::Run(SolvedMaterial& t) {
  const std::uint64_t states = t.States();
  t.value.assign(states, UNRESOLVED);
  // Legal moves within the material not yet known to reach a win for the opponent.
  std::vector<std::uint8_t> remaining(states, 0);
  std::vector<std::uint8_t> flags(states, 0);
  std::vector<std::int16_t> exitLoss(states, NO_EXIT_LOSS);
  // queue[level]: slots to resolve at that many plies from mate (odd: wins, even: losses).
  std::vector<std::vector<std::uint32_t>> queue(8);
  auto push = [&queue](std::vector<std::vector<std::uint32_t>>& q, int level, std::uint64_t s) {
    if (static_cast<int>(q.size()) <= level) q.resize(level + 1);
    q[level].push_back(static_cast<std::uint32_t>(s));
  };

  // The material after a capture and a promotion, per side to move:
  // [mover][captured type][promotion type].
  const SolvedMaterial* exits[2][7][7] = {};
  // For each mover, captured type and promotion, stores the solved table the move lands in.
  // Combinations the material cannot produce stay null, and a move with neither capture nor
  // promotion stays inside.
  for (int mover = 0; mover < 2; ++mover)
    for (int captured = NONE; captured <= QUEEN; ++captured)
      for (int promotion = NONE; promotion <= QUEEN; ++promotion) {
        if (promotion == PAWN) continue;
        Material m = t.GetMaterial();
        if (captured != NONE) {
          if (m.men[1 - mover].find(LetterOfType(captured)) == std::string::npos) continue;
          m.men[1 - mover] = Without(m.men[1 - mover], LetterOfType(captured));
        }
        if (promotion != NONE) {
          if (m.men[mover].find('p') == std::string::npos) continue;
          m.men[mover] = Without(m.men[mover], 'p') + LetterOfType(promotion);
        }
        if (captured == NONE && promotion == NONE) continue;
        exits[mover][captured][promotion] = solved_.at(MaterialKey(NormalisedMaterial(m))).get();
      }

  // Pass 1: legality, moves within the material, and the outcome of every exit.
  auto initRange = [&](std::uint64_t from, std::uint64_t to, std::vector<std::vector<std::uint32_t>>& q) {
    Board b;
    Move moves[MAX_MOVES];
    for (std::uint64_t s = from; s < to; ++s) {
      // Marking illegal slots VALUE_ILLEGAL also keeps the backward pass off them, since it
      // touches only UNRESOLVED slots.
      if (!t.BoardOf(s, b) || !Legal(b)) {
        t.value[s] = VALUE_ILLEGAL;
        continue;
      }
      const int n = LegalMoves(b, moves);
      if (n == 0) {
        if (InCheck(b, b.stm))
          push(q, 0, s);
        else
          t.value[s] = VALUE_DRAW;
        continue;
      }
      int inside = 0, bestWin = 0;
      std::int16_t worst = NO_EXIT_LOSS;
      for (int i = 0; i < n; ++i) {
        if (!moves[i].capture && !moves[i].promotion) {
          ++inside;
          continue;
        }
        const Board next = Play(b, moves[i]);
        const int captured = moves[i].capture ? TypeOf(b.sq[moves[i].to]) : NONE;
        const SolvedMaterial& sub = *exits[b.stm][captured][moves[i].promotion];
        const std::int16_t v = sub.Value(next);
        if (v == VALUE_DRAW)
          worst = EXIT_DRAW;
        else if (v < 0)
          bestWin = bestWin == 0 ? -v : std::min(bestWin, -v);  // the opponent is mated after -v - 1 plies
        else if (worst != EXIT_DRAW)
          worst = std::max(worst, v);  // the opponent mates after v plies
      }
      remaining[s] = static_cast<std::uint8_t>(inside);
      exitLoss[s] = worst;
      // A winning exit queues the slot at its fastest level. An inside win at a lower level still
      // gets queued first, and the later entry is then skipped.
      if (bestWin) {
        flags[s] |= EXIT_WIN;
        push(q, bestWin, s);
      } else if (inside == 0) {
        if (worst == EXIT_DRAW)
          t.value[s] = VALUE_DRAW;
        else
          push(q, worst + 1, s);
      }
    }
  };
  const int threadCount = std::max(1, threads);
  std::vector<std::vector<std::vector<std::uint32_t>>> queues(threadCount);
  std::vector<std::thread> workers;
  for (int i = 0; i < threadCount; ++i) {
    // Each worker gets a disjoint slice of slots and its own queue. With 2 threads and 524288
    // states, the slices are 0-262143 and 262144-524287.
    const std::uint64_t from = states * i / threadCount, to = states * (i + 1) / threadCount;
    workers.emplace_back(initRange, from, to, std::ref(queues[i]));
  }
  for (std::thread& w : workers) w.join();
  for (auto& q : queues)
    for (std::size_t level = 0; level < q.size(); ++level)
      for (std::uint32_t s : q[level]) push(queue, static_cast<int>(level), s);
  queues.clear();

  // Pass 2: resolve level by level; a loss makes its predecessors wins one ply later, a
  // win takes one escape from each predecessor.
  std::uint64_t weight[6];
  // With three men, the weights are 262144 for the side to move, then 4096, 64 and 1 for the men
  // in order.
  weight[t.Men()] = 1;
  for (int d = t.Men() - 1; d >= 0; --d) weight[d] = weight[d + 1] * 64;  // weight[0]: side to move
  Board b;
  // Every push lands at a higher level, so the queue grows while it is walked, and entries are
  // read by index. The first entry processed for a slot fixes its value.
  for (std::size_t level = 0; level < queue.size(); ++level) {
    for (std::size_t qi = 0; qi < queue[level].size(); ++qi) {
      const std::uint64_t s = queue[level][qi];
      if (t.value[s] != UNRESOLVED) continue;
      // Odd levels are wins. A side that is mated now stores -1.
      const bool win = level % 2 == 1;
      t.value[s] = static_cast<std::int16_t>(win ? level : -(static_cast<int>(level) + 1));
      t.BoardOf(s, b);
      const int them = 1 - b.stm;
      // Un-moves of the side that has just moved.
      for (int digit = 0; digit < t.Men(); ++digit) {
        std::uint64_t rest = s;
        for (int d = t.Men(); d > digit + 1; --d) rest /= 64;
        const int from = static_cast<int>(rest % 64);
        const std::int8_t man = b.sq[from];
        if (ColourOf(man) != them) continue;
        auto visit = [&](int to) {
          // The predecessor has the side to move switched to them, and this man back on to, made
          // by changing those two digits.
          const std::uint64_t p = s - static_cast<std::uint64_t>(b.stm) * weight[0] + static_cast<std::uint64_t>(them) * weight[0] -
                                  static_cast<std::uint64_t>(from) * weight[digit + 1] + static_cast<std::uint64_t>(to) * weight[digit + 1];
          if (t.value[p] != UNRESOLVED) return;
          // A loss here makes each predecessor a win one ply later. QUEUED_WIN makes sure it is
          // queued only once.
          if (!win) {
            if (!(flags[p] & QUEUED_WIN)) {
              flags[p] |= QUEUED_WIN;
              push(queue, static_cast<int>(level) + 1, p);
            }
            return;
          }
          // A win here refutes one inside move of the predecessor. When none are left and no exit
          // draws, the predecessor loses one ply after the later of this level and its worst exit
          // loss.
          if (flags[p]) return;  // a win already: no loss to count down to
          if (--remaining[p] == 0 && exitLoss[p] != EXIT_DRAW)
            push(queue, std::max<int>(static_cast<int>(level), exitLoss[p]) + 1, p);
        };
        const int f = from & 7, r = from >> 3;
        auto step = [&](int df, int dr, bool slide) {
          int tf = f + df, tr = r + dr;
          // Un-moves go only to empty squares, since undoing a capture would leave the material.
          while (tf >= 0 && tf < 8 && tr >= 0 && tr < 8 && b.sq[tr * 8 + tf] == 0) {
            visit(tr * 8 + tf);
            if (!slide) break;
            tf += df;
            tr += dr;
          }
        };
        switch (TypeOf(man)) {
          case PAWN: {
            // A pawn steps back one rank unless that is its back rank. It steps back two only from
            // its fourth rank to its start rank, with both squares empty. Promotions are never
            // undone here.
            const int back = them == WHITE ? -8 : 8;
            const int startRank = them == WHITE ? 1 : 6;
            const int one = from + back;
            const int backRank = them == WHITE ? 0 : 7;
            if ((one >> 3) == backRank || b.sq[one] != 0) break;
            visit(one);
            if ((one >> 3) != startRank && ((one + back) >> 3) == startRank && b.sq[one + back] == 0) visit(one + back);
            break;
          }
          case KNIGHT:
            for (const auto& d : {std::pair{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}})
              step(d.first, d.second, false);
            break;
          case KING:
            for (int df = -1; df <= 1; ++df)
              for (int dr = -1; dr <= 1; ++dr)
                if (df || dr) step(df, dr, false);
            break;
          default: {
            const int type = TypeOf(man);
            for (int df = -1; df <= 1; ++df)
              for (int dr = -1; dr <= 1; ++dr) {
                if (!df && !dr) continue;
                const bool diagonal = df && dr;
                if ((diagonal && type == ROOK) || (!diagonal && type == BISHOP)) continue;
                step(df, dr, true);
              }
          }
        }
      }
    }
    std::vector<std::uint32_t>().swap(queue[level]);
  }
  // Slots that no forced result reached, including those held back by a drawing exit, are draws.
  for (std::int16_t& v : t.value)
    if (v == UNRESOLVED) v = VALUE_DRAW;
  if (verbose) std::printf("solved %s\n", MaterialKey(t.GetMaterial()).c_str());
}

}  // namespace nalimov
