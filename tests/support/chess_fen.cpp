/*
 * Writes a Position as FEN and rewrites FEN text field by field. split_fen breaks the text into
 * rank strings, the side, castling and en-passant fields and an untouched remainder; colour_flip
 * and mirror_files edit those pieces, and join_fen puts them back in the same order, so the
 * counters pass through unchanged.
 */
#include "chess_fen.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "chess/move_text.h"
#include "chess/position.h"

namespace zelto::test {

std::string fen_of(const Position& pos) {
  std::string fen;
  // Ranks run from 8 down to 1 and files from a to h. Each run of empty squares becomes one digit,
  // written before the next piece or at the rank's end.
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Piece p = pos.board[make_square(file, rank)];
      if (p == NO_PIECE) {
        ++empty;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      fen += PIECE_CHARS[p];
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  fen += pos.sideToMove == WHITE ? " w " : " b ";
  const int rights = pos.state->castlingRights;
  if (!rights) fen += '-';
  if (rights & WHITE_OO) fen += 'K';
  if (rights & WHITE_OOO) fen += 'Q';
  if (rights & BLACK_OO) fen += 'k';
  if (rights & BLACK_OOO) fen += 'q';
  fen += ' ';
  const Square ep = pos.state->epSquare;
  fen += ep == SQ_NONE ? "-" : square_to_text(pos.sideToMove == WHITE ? ep + 1 : ep - 1);
  // Only the halfmove clock comes from the position; the full-move number is written as 1 whatever
  // it was.
  fen += ' ' + std::to_string(pos.state->rule50) + " 1";
  return fen;
}

namespace {

struct FenFields {
  std::vector<std::string> ranks;  // rank 8 first
  std::string side, castling, ep, rest;
};

FenFields split_fen(const std::string& fen) {
  std::istringstream in(fen);
  FenFields f;
  std::string board;
  in >> board >> f.side >> f.castling >> f.ep;
  // The remainder keeps its leading space, e.g. " 0 1", which join_fen appends without adding
  // another. It is empty when the text has no counters.
  std::getline(in, f.rest);
  std::istringstream ranks(board);
  for (std::string rank; std::getline(ranks, rank, '/');) f.ranks.push_back(rank);
  return f;
}

std::string join_fen(const FenFields& f) {
  std::string fen;
  for (std::size_t i = 0; i < f.ranks.size(); ++i) {
    if (i) fen += '/';
    fen += f.ranks[i];
  }
  for (const std::string* field : {&f.side, &f.castling, &f.ep}) {
    fen += ' ';
    fen += *field;
  }
  fen += f.rest;
  return fen;
}

char swap_case(char c) {
  const auto u = static_cast<unsigned char>(c);
  // The cast to unsigned char keeps negative char values out of isupper and tolower; digits and
  // '/' come back unchanged.
  return static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
}

}  // namespace

std::string colour_flip(const std::string& fen) {
  FenFields f = split_fen(fen);
  std::reverse(f.ranks.begin(), f.ranks.end());
  for (std::string& rank : f.ranks) std::transform(rank.begin(), rank.end(), rank.begin(), swap_case);
  f.side.assign(1, f.side == "w" ? 'b' : 'w');
  if (f.castling != "-") {
    std::string swapped;
    // Each right moves to its opposite colour's letter and stays in KQkq order, so "Kq" becomes
    // "Qk".
    for (char c : std::string("KQkq"))
      if (f.castling.find(swap_case(c)) != std::string::npos) swapped += c;
    f.castling = swapped;
  }
  // The rank digit r becomes 9 - r, so e3 becomes e6.
  if (f.ep != "-" && f.ep.size() == 2) f.ep[1] = static_cast<char>('1' + '8' - f.ep[1]);
  return join_fen(f);
}

std::string mirror_files(const std::string& fen) {
  FenFields f = split_fen(fen);
  // Reversing the characters mirrors a rank because each empty run is a single digit: "3k4"
  // becomes "4k3".
  for (std::string& rank : f.ranks) std::reverse(rank.begin(), rank.end());
  // The file letter maps a↔h and b↔g, so c6 becomes f6.
  if (f.ep != "-" && !f.ep.empty()) f.ep[0] = static_cast<char>('a' + 'h' - f.ep[0]);
  return join_fen(f);
}

}  // namespace zelto::test
