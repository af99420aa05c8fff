/*
 * Feeds one byte buffer to every record reader, reusing a single Archive and reloading the bytes
 * before each read so that every reader starts at the beginning. Each record is read twice into
 * the same object. AnnotatedLineRecord, built with 25, and OptionList are read once. Last, a
 * RequestHandler takes the bytes as a whole message.
 */
#include "record_readers.h"

#include "engineapi/answer_records.h"
#include "engineapi/command_records.h"
#include "engineapi/request_handler.h"

namespace engineapi::test {

namespace {

template <class Record>
void read_as(Archive& archive, const std::uint8_t* data, std::int32_t size) {
  archive.LoadBytes(data, size);
  Record record;
  record.Read(archive);
  // Reading again into the same object must not depend on what it held.
  archive.LoadBytes(data, size);
  record.Read(archive);
}

}  // namespace

void ReadEveryRecord(const std::uint8_t* data, std::size_t size) {
  // Anything above 1 << 20 (1,048,576 bytes) is skipped, which also keeps the int32 cast on the
  // next line in range.
  if (size > 1 << 20) return;
  const auto n = static_cast<std::int32_t>(size);
  Archive archive;
  read_as<GuiSettings>(archive, data, n);
  read_as<HashSizeCommand>(archive, data, n);
  read_as<SearchRequest>(archive, data, n);
  read_as<Command9Payload>(archive, data, n);
  read_as<OptionValues>(archive, data, n);
  read_as<StatusMessage>(archive, data, n);
  read_as<ProgressMessage>(archive, data, n);
  read_as<CurrentMoveMessage>(archive, data, n);
  read_as<ScoreValueRecord>(archive, data, n);
  read_as<LineRecord>(archive, data, n);
  read_as<LineMessage>(archive, data, n);
  archive.LoadBytes(data, n);
  AnnotatedLineRecord annotated(25);
  annotated.Read(archive);
  archive.LoadBytes(data, n);
  OptionList list;
  list.Read(archive);
  RequestHandler handler;
  handler.Receive(data, n);
}

}  // namespace engineapi::test
