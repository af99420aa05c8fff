#pragma once
// The records that travel from the host to an engine: the payloads of the commands and
// their sub-records, with the defaults a reader falls back to.

#include <array>
#include <cstdint>
#include <vector>

#include "engineapi/message_record.h"
#include "engineapi/option_list.h"
#include "engineapi/profile.h"
#include "engineapi/ref_string.h"

namespace engineapi {

// Limits of the strings of setting records; longer ones are refused.
inline constexpr std::int32_t MAX_CONNECTION_TEXT = 1024;
inline constexpr std::int32_t MAX_SETTING_TEXT = 512;

// A move as the host writes it, one int32 of a list: from, to, flags, promotion.
// Squares are file * 8 + rank (a1 0, a2 1, ..., h8 63).
struct InterfaceMove {
  static constexpr std::uint8_t CASTLING_MASK = 0x0f;  // the castling right used
  static constexpr std::uint8_t EN_PASSANT = 0x10;
  static constexpr std::uint8_t DOUBLE_STEP = 0x20;
  static constexpr std::uint8_t PROMOTION = 0x40;
  static constexpr std::uint8_t CAPTURE = 0x80;

  std::uint8_t from = 0;
  std::uint8_t to = 0;
  std::uint8_t flags = 0;
  std::uint8_t promotion = 0;  // an InterfacePiece type: 2 queen, 3 knight, 4 bishop, 5 rook

  std::int32_t ToWord() const;
  static InterfaceMove FromWord(std::int32_t word);
  bool operator==(const InterfaceMove&) const = default;
};

// Board bytes: 1 king, 2 queen, 3 knight, 4 bishop, 5 rook, 6 pawn; plus 8 for black.
enum InterfacePiece : std::uint8_t {
  IP_NONE = 0,
  IP_KING = 1,
  IP_QUEEN = 2,
  IP_KNIGHT = 3,
  IP_BISHOP = 4,
  IP_ROOK = 5,
  IP_PAWN = 6,
  IP_BLACK = 8,
};

// A chunk without a tag: int32 n, then n int32.
struct IntList {
  std::vector<std::int32_t> values;

  void Write(Archive& archive) const;
  void Read(Archive& archive);
};

// A function and the value to pass it: the host's callback, or the engine's `CommandEntry`.
struct CallbackRecord {
  std::uint64_t address = 0;
  std::int32_t context = 0;

  void Write(Archive& archive) const;
  void Read(Archive& archive);
};

// A chunk without a tag. The board holds InterfacePiece codes, square 0 first.
struct PositionRecord {
  static constexpr std::int32_t HAS_POSITION = 1;
  std::int32_t flags = 0;
  std::int32_t sideToMove = 0;  // 0 white, anything else black
  std::int32_t castling = 0;    // 1 white a1 side, 2 white h1 side, 4 black a8 side, 8 black h8 side
  std::int32_t enPassant = 0;   // the square, 0 for none
  std::array<std::uint8_t, 64> board{};

  void Write(Archive& archive) const;
  void Read(Archive& archive);
};

class GuiConnection final : public MessageRecord {
 public:
  static constexpr std::int32_t TAG = 1;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t value0 = 0;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
  std::array<std::uint8_t, 16> reserved{};
  RefString text;
  RefString folder;  // where the chess engine looks for its tablebase files and library
  CallbackRecord callback;  // the host's callback, to which every answer goes
  CallbackRecord spare;
};

class HashSize final : public MessageRecord {
 public:
  static constexpr std::int32_t TAG = 2;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t value0 = 0;
  std::uint64_t kilobytes = 0;
  RefString text1;
  RefString text2;
};

class SettingRecord final : public MessageRecord {
 public:
  static constexpr std::int32_t TAG = 3;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t value0 = 0;
  std::uint64_t value1 = 0;
  RefString text1;
  RefString text2;
};

// Command 1, open.
class GuiSettings final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 1;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  GuiConnection connection;
  HashSize hash;
  std::array<SettingRecord, profile::SETTING_RECORDS> settings;
};

// Command 3, hash size.
class HashSizeCommand final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 3;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  HashSize hash;
};

class SearchPosition final : public MessageRecord {
 public:
  static constexpr std::int32_t TAG = 1;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t value0 = 0;
  std::int32_t value1 = 0;
  PositionRecord position;
  IntList moves;  // InterfaceMoves played from the position, in order
};

class SideClock final : public MessageRecord {
 public:
  static constexpr std::int32_t TAG = 3;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::array<std::int32_t, 9> values{};
};

class TimeControl final : public MessageRecord {
 public:
  static constexpr std::int32_t TAG = 2;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  SideClock clocks[2];
  std::array<std::int32_t, 7> values{};  // t0 .. t6
  std::uint64_t extra = 0;
};

class ExcludedMoves final : public MessageRecord {
 public:
  static constexpr std::int32_t TAG = 4;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t value0 = 0;
  std::int32_t value1 = 0;
  IntList moves;  // InterfaceMoves the search leaves out at the root
};

// Command 4, search.
class SearchRequest final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 4;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  SearchPosition position;
  TimeControl time;
  ExcludedMoves excluded;
};

// Command 9: one value, 3 when the record is not a command 9.
class Command9Payload final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 9;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t value = 3;
};

// Command 11, option values.
class OptionValues final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 11;
  OptionValues() = default;
  OptionValues(const OptionValues&) = delete;
  OptionValues& operator=(const OptionValues&) = delete;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  OptionList options;
};

}  // namespace engineapi
