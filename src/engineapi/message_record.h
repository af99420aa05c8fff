#pragma once
// The base of every record of the native interface: one chunk whose body starts with
// the record's command code or tag. A reader that finds another number falls back to the
// record's defaults.

#include "engineapi/archive.h"

namespace engineapi {

class MessageRecord {
 public:
  virtual ~MessageRecord() = default;
  virtual void Write(Archive& archive) const = 0;
  // Whether the record's number matched (its fields were read).
  virtual bool Read(Archive& archive) = 0;

 protected:
  MessageRecord() = default;
  MessageRecord(const MessageRecord&) = default;
  MessageRecord& operator=(const MessageRecord&) = default;
};

}  // namespace engineapi
