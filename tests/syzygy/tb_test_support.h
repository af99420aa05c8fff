#pragma once
// Helpers of the Syzygy tests: the shared tables, scratch directories, captured output,
// random positions of a given material and complete legal move lists.

#include <random>
#include <string>
#include <vector>

#include "chess/history.h"
#include "chess/position.h"

namespace zelto::test {

// The real tables in ../shared/syzygy.
std::string syzygy_dir();

// Builds the chess tables once and registers the directories of `path`.
void load_tables(const std::string& path);

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `bytes` as file `name`.
  void write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

// Everything written to standard output while it lives.
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  std::string text() const;
};

// Sets `pos` to a random legal position of the material `name` ("KRPvKR"), either side
// to move: kings apart, the side not to move not in check, no pawn on a back rank.
void random_position(const std::string& name, std::mt19937_64& rng, Position& pos);

// Every legal move of the position.
std::vector<Move> all_legal_moves(Position& pos, const HistoryTables& history);

}  // namespace zelto::test
