#pragma once
// Moving bytes in and out of an Archive in tests.

#include "engineapi/archive.h"
#include "wire.h"

namespace engineapi::test {

inline Bytes payload_of(const Archive& archive) {
  const std::uint8_t* p = archive.Payload();
  return p ? Bytes(p, p + archive.UsedLength()) : Bytes{};
}

inline void load(Archive& archive, const Bytes& bytes) {
  archive.LoadBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The bytes a record writes when it is the whole message.
template <class Record>
Bytes written(const Record& record) {
  Archive archive;
  record.Write(archive);
  return payload_of(archive);
}

// Reads `bytes` into `record`; returns the reader's result.
template <class Record>
bool read_from(Record& record, const Bytes& bytes) {
  Archive archive;
  load(archive, bytes);
  return record.Read(archive);
}

}  // namespace engineapi::test
