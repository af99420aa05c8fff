/*
 * Writes the host-to-engine command payloads into an Archive and reads them back. Each record is
 * one chunk, and tagged records go through WriteTagged and ReadTagged: a reader whose tag does not
 * match falls back to that record's defaults. Untagged helpers (IntList, CallbackRecord,
 * PositionRecord) sit nested inside them. Readers depend on the archive's rules: fields missing at
 * a chunk's end read as 0, and EndChunk skips trailing bytes that were not read, so the record
 * after a longer or shorter one still starts at its own chunk.
 */
#include "engineapi/command_records.h"

namespace engineapi {

// Packs low to high in unsigned arithmetic, so a promotion byte of 0x80 or more cannot overflow a
// signed shift; from 12, to 28, flags 0x20 gives 0x00201C0C.
std::int32_t InterfaceMove::ToWord() const {
  return static_cast<std::int32_t>(std::uint32_t{from} | std::uint32_t{to} << 8 | std::uint32_t{flags} << 16 |
                                   std::uint32_t{promotion} << 24);
}

InterfaceMove InterfaceMove::FromWord(std::int32_t word) {
  // Converting to unsigned first makes the shifts logical, so a negative word (top byte 0x80 or
  // more) still splits back into its four bytes.
  const auto w = static_cast<std::uint32_t>(word);
  return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 24)};
}

void IntList::Write(Archive& archive) const {
  WriteChunkGuard chunk(archive);
  // The count comes first and IntList::Read depends on it; the values are plain words with no
  // chunk of their own.
  archive.WriteInt32(static_cast<std::int32_t>(values.size()));
  for (std::int32_t v : values) archive.WriteInt32(v);
}

void IntList::Read(Archive& archive) {
  ReadChunkGuard chunk(archive, archive.BeginChunk());
  // A value the chunk lacks reads as 0, but the list never holds more words than its chunk,
  // count word included: a hostile count allocates no more than the bytes sent for it.
  const std::int32_t bytes = archive.Remaining();
  std::int32_t count = 0;
  archive.ReadValue(count);
  // With 12 bytes left in the chunk and a count of 1000, at most 3 zeroed values are allocated
  // before they are read.
  values.assign(static_cast<std::size_t>(BoundedCount(count, bytes, 4)), 0);
  for (std::int32_t& v : values) archive.ReadValue(v);
}

void CallbackRecord::Write(Archive& archive) const {
  WriteChunkGuard chunk(archive);
  // CALLBACK_ADDRESS_BYTES fixes the wire width of the address, and Read below must use the same
  // width, or context and every later field would shift by 4 bytes.
  if constexpr (profile::CALLBACK_ADDRESS_BYTES == 8)
    archive.WriteUInt64(address);
  else
    archive.WriteInt32(static_cast<std::int32_t>(address));
  archive.WriteInt32(context);
}

void CallbackRecord::Read(Archive& archive) {
  ReadChunkGuard chunk(archive, archive.BeginChunk());
  if constexpr (profile::CALLBACK_ADDRESS_BYTES == 8) {
    archive.ReadValue(address);
  } else {
    std::int32_t narrow = 0;
    archive.ReadValue(narrow);
    // Going through uint32 zero-extends a 32-bit address whose top bit is set, instead of
    // sign-extending it into the uint64.
    address = static_cast<std::uint32_t>(narrow);
  }
  archive.ReadValue(context);
}

void PositionRecord::Write(Archive& archive) const {
  WriteChunkGuard chunk(archive);
  archive.WriteInt32(flags);
  // Without HAS_POSITION only the flags word goes out; Read stops at the same point.
  if ((flags & HAS_POSITION) == 0) return;
  archive.WriteInt32(sideToMove);
  archive.WriteInt32(castling);
  archive.WriteInt32(enPassant);
  // The board size goes on the wire so a reader can reject a board of another length.
  archive.WriteInt32(64);
  archive.Write(board.data(), 64);
}

void PositionRecord::Read(Archive& archive) {
  *this = PositionRecord{};
  ReadChunkGuard chunk(archive, archive.BeginChunk());
  archive.ReadValue(flags);
  if ((flags & HAS_POSITION) == 0) return;
  archive.ReadValue(sideToMove);
  archive.ReadValue(castling);
  archive.ReadValue(enPassant);
  std::int32_t count = 0;
  archive.ReadValue(count);
  // A count other than 64, or a board cut short (Read then returns 0), discards everything read so
  // far, flags included, so the record reads as having no position.
  if (count != 64 || archive.Read(board.data(), 64) != 64) *this = PositionRecord{};
}

void GuiConnection::Write(Archive& archive) const {
  // The field order must match Read exactly; new fields belong at the end, where older readers
  // skip them.
  WriteTagged(archive, TAG, [&] {
    archive.WriteInt32(value0);
    archive.WriteInt32(value1);
    archive.WriteInt32(value2);
    archive.Write(reserved.data(), 16);
    archive.WriteString(text);
    archive.WriteString(folder);
    callback.Write(archive);
    spare.Write(archive);
  });
}

bool GuiConnection::Read(Archive& archive) {
  return ReadTagged(
      archive, TAG,
      [&] {
        archive.ReadValue(value0);
        archive.ReadValue(value1);
        archive.ReadValue(value2);
        archive.Read(reserved.data(), 16);
        archive.ReadString(text, MAX_CONNECTION_TEXT);
        archive.ReadString(folder, MAX_CONNECTION_TEXT);
        // callback and spare are separate untagged chunks, so a longer or shorter callback record
        // does not shift where spare starts.
        callback.Read(archive);
        spare.Read(archive);
      },
      [&] { *this = GuiConnection{}; });
}

void HashSize::Write(Archive& archive) const {
  WriteTagged(archive, TAG, [&] {
    archive.WriteInt32(value0);
    archive.WriteUInt64(kilobytes);
    archive.WriteString(text1);
    archive.WriteString(text2);
  });
}

bool HashSize::Read(Archive& archive) {
  return ReadTagged(
      archive, TAG,
      [&] {
        archive.ReadValue(value0);
        archive.ReadValue(kilobytes);
        // Connection-sized limits (MAX_CONNECTION_TEXT), unlike SettingRecord's MAX_SETTING_TEXT.
        archive.ReadString(text1, MAX_CONNECTION_TEXT);
        archive.ReadString(text2, MAX_CONNECTION_TEXT);
      },
      [&] { *this = HashSize{}; });
}

void SettingRecord::Write(Archive& archive) const {
  WriteTagged(archive, TAG, [&] {
    archive.WriteInt32(value0);
    archive.WriteUInt64(value1);
    archive.WriteString(text1);
    archive.WriteString(text2);
  });
}

bool SettingRecord::Read(Archive& archive) {
  return ReadTagged(
      archive, TAG,
      [&] {
        archive.ReadValue(value0);
        archive.ReadValue(value1);
        archive.ReadString(text1, MAX_SETTING_TEXT);
        archive.ReadString(text2, MAX_SETTING_TEXT);
      },
      [&] { *this = SettingRecord{}; });
}

void GuiSettings::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] {
    connection.Write(archive);
    hash.Write(archive);
    // The count of settings is fixed by profile::SETTING_RECORDS and is not written; a setting the
    // chunk no longer holds fails its tag read and takes its defaults.
    for (const SettingRecord& setting : settings) setting.Write(archive);
  });
}

bool GuiSettings::Read(Archive& archive) {
  return ReadTagged(
      archive, CODE,
      [&] {
        connection.Read(archive);
        hash.Read(archive);
        for (SettingRecord& setting : settings) setting.Read(archive);
      },
      [&] { *this = GuiSettings{}; });
}

void HashSizeCommand::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] { hash.Write(archive); });
}

bool HashSizeCommand::Read(Archive& archive) {
  // Resetting hash alone restores the full default, since it is the command's only member.
  return ReadTagged(
      archive, CODE, [&] { hash.Read(archive); }, [&] { hash = HashSize{}; });
}

void SearchPosition::Write(Archive& archive) const {
  WriteTagged(archive, TAG, [&] {
    archive.WriteInt32(value0);
    archive.WriteInt32(value1);
    position.Write(archive);
    moves.Write(archive);
  });
}

bool SearchPosition::Read(Archive& archive) {
  return ReadTagged(
      archive, TAG,
      [&] {
        archive.ReadValue(value0);
        archive.ReadValue(value1);
        position.Read(archive);
        moves.Read(archive);
      },
      [&] { *this = SearchPosition{}; });
}

void SideClock::Write(Archive& archive) const {
  WriteTagged(archive, TAG, [&] {
    for (std::int32_t v : values) archive.WriteInt32(v);
  });
}

bool SideClock::Read(Archive& archive) {
  return ReadTagged(
      archive, TAG,
      [&] {
        for (std::int32_t& v : values) archive.ReadValue(v);
      },
      [&] { values.fill(0); });
}

void TimeControl::Write(Archive& archive) const {
  WriteTagged(archive, TAG, [&] {
    clocks[0].Write(archive);
    clocks[1].Write(archive);
    for (std::int32_t v : values) archive.WriteInt32(v);
    // extra follows the seven values; a reader that predates it finds 0.
    archive.WriteUInt64(extra);
  });
}

bool TimeControl::Read(Archive& archive) {
  return ReadTagged(
      archive, TAG,
      [&] {
        clocks[0].Read(archive);
        clocks[1].Read(archive);
        for (std::int32_t& v : values) archive.ReadValue(v);
        archive.ReadValue(extra);
      },
      [&] { *this = TimeControl{}; });
}

void ExcludedMoves::Write(Archive& archive) const {
  WriteTagged(archive, TAG, [&] {
    archive.WriteInt32(value0);
    archive.WriteInt32(value1);
    moves.Write(archive);
  });
}

bool ExcludedMoves::Read(Archive& archive) {
  return ReadTagged(
      archive, TAG,
      [&] {
        archive.ReadValue(value0);
        archive.ReadValue(value1);
        moves.Read(archive);
      },
      [&] { *this = ExcludedMoves{}; });
}

void SearchRequest::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] {
    // Each sub-record is its own tagged chunk (tags 1, 2, 4), read in this same order.
    position.Write(archive);
    time.Write(archive);
    excluded.Write(archive);
  });
}

bool SearchRequest::Read(Archive& archive) {
  return ReadTagged(
      archive, CODE,
      [&] {
        position.Read(archive);
        time.Read(archive);
        excluded.Read(archive);
      },
      [&] { *this = SearchRequest{}; });
}

void Command9Payload::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] { archive.WriteInt32(value); });
}

bool Command9Payload::Read(Archive& archive) {
  // A record that is not command 9 gives 3, the member's default, not 0.
  return ReadTagged(
      archive, CODE, [&] { archive.ReadValue(value); }, [&] { value = 3; });
}

void OptionValues::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] { options.Write(archive); });
}

bool OptionValues::Read(Archive& archive) {
  // On a tag mismatch the option list is emptied.
  return ReadTagged(
      archive, CODE, [&] { options.Read(archive); }, [&] { options.Clear(); });
}

}  // namespace engineapi
