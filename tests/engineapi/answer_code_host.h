#pragma once
// An in-process host for a library's tests: the callback keeps the code of every answer record
// in order, and commands go to the library's entry as one message each.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "engineapi/answer_records.h"
#include "engineapi/archive.h"
#include "engineapi/request_handler.h"
#include "platform/thread.h"

namespace engineapi::test {

// Statuses are kept as 1000 + 10 * status + detail.
constexpr std::int32_t StatusCode(std::int32_t status, std::int32_t detail = 0) { return 1000 + 10 * status + detail; }

// The answers of several commands, one after the other.
inline std::vector<std::int32_t> Joined(std::initializer_list<std::vector<std::int32_t>> parts) {
  std::vector<std::int32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class AnswerCodeHost {
 public:
  static AnswerCodeHost& Instance() {
    static AnswerCodeHost host;
    return host;
  }
  static std::int32_t Callback(std::int32_t, BytePair* block) {
    Archive archive;
    archive.LoadBytes(block->data, block->length);
    AnswerCodeHost& self = Instance();
    std::lock_guard lock(self.mutex_);
    if (archive.BeginChunk()) {
      const std::int32_t n = archive.ReadInt32();
      for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t start = archive.Position();
        archive.BeginChunk();
        const std::int32_t code = archive.ReadInt32();
        const std::int32_t status = archive.ReadInt32();
        const std::int32_t detail = archive.ReadInt32();
        archive.SetPosition(start);
        archive.BeginChunk();
        archive.EndChunk();
        self.codes_.push_back(code == ANSWER_STATUS ? StatusCode(status, detail) : code);
      }
    }
    self.changed_.notify_all();
    return 0;
  }
  // The codes from the last one read up to the first `code`; empty on time-out.
  std::vector<std::int32_t> Until(std::int32_t code, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    std::vector<std::int32_t> seen;
    const bool arrived = changed_.wait_for(lock, timeout, [&] {
      const auto it = std::find(codes_.begin() + static_cast<std::ptrdiff_t>(read_), codes_.end(), code);
      if (it == codes_.end()) return false;
      seen.assign(codes_.begin() + static_cast<std::ptrdiff_t>(read_), it + 1);
      read_ = static_cast<std::size_t>(it - codes_.begin()) + 1;
      return true;
    });
    return arrived ? seen : std::vector<std::int32_t>{};
  }
  // Waits until `count` codes beyond the last one read have arrived and takes them.
  std::vector<std::int32_t> Take(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return codes_.size() - read_ >= count; });
    std::vector<std::int32_t> seen(codes_.begin() + static_cast<std::ptrdiff_t>(read_), codes_.end());
    read_ = codes_.size();
    return seen;
  }
  bool QuietFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [&] { return codes_.size() > read_; });
  }
  std::vector<std::int32_t> All() {
    std::lock_guard lock(mutex_);
    return codes_;
  }
  void Forget() {
    std::lock_guard lock(mutex_);
    codes_.clear();
    read_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int32_t> codes_;
  std::size_t read_ = 0;
};

// A command record that is its code alone.
class CodeCommand final : public MessageRecord {
 public:
  explicit CodeCommand(std::int32_t code) : code_(code) {}
  void Write(Archive& archive) const override {
    archive.OpenChunk();
    archive.WriteInt32(code_);
    archive.CloseChunk();
  }
  bool Read(Archive&) override { return false; }

 private:
  std::int32_t code_;
};

// Held while a host thread sends a message: one message at a time, as the interface has it,
// whichever host thread sends. A test may hold it over several steps of its own.
inline std::mutex& HostMutex() {
  static std::mutex hostMutex;
  return hostMutex;
}

inline void SendBytes(const void* data, std::int32_t length) {
  std::lock_guard lock(HostMutex());
  BytePair pair{data, length};
  CommandEntry(0, &pair);
}

inline void WriteMessage(Archive& archive, std::initializer_list<const MessageRecord*> commands) {
  archive.OpenChunk();
  archive.WriteInt32(static_cast<std::int32_t>(commands.size()));
  for (const MessageRecord* c : commands) c->Write(archive);
  archive.CloseChunk();
}

inline void SendCommands(std::initializer_list<const MessageRecord*> commands) {
  Archive archive;
  WriteMessage(archive, commands);
  SendBytes(archive.Payload(), archive.UsedLength());
}

// Holding HostMutex: the commands as one message.
inline void SendCommandsHeld(std::initializer_list<const MessageRecord*> commands) {
  Archive archive;
  WriteMessage(archive, commands);
  BytePair pair{archive.Payload(), archive.UsedLength()};
  CommandEntry(0, &pair);
}

// Commands, each sent in a message of its own, and the answers a host gets for them in turn.
struct CommandsAndAnswers {
  const char* name;
  std::vector<const MessageRecord*> commands;
  std::vector<std::int32_t> answers;
};

// Sends each command in a message of its own while every thread start is refused; starts are
// allowed again after the last.
inline void SendEachWithStartsRefused(const std::vector<const MessageRecord*>& commands) {
  platform::set_thread_start_failure(true);
  for (const MessageRecord* command : commands) SendCommands({command});
  platform::set_thread_start_failure(false);
}

// From inside the host's callback, on the library's thread: straight to the entry, as a host
// does there (the test host's lock may be held by the thread the library is answering).
inline void SendFromCallback(const MessageRecord& command) {
  Archive archive;
  WriteMessage(archive, {&command});
  BytePair pair{archive.Payload(), archive.UsedLength()};
  CommandEntry(0, &pair);
}

}  // namespace engineapi::test
