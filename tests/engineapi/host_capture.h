#pragma once
// An in-process stand-in for the host's callback: keeps every message the library's
// channel hands over.

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "engineapi/message_channel.h"
#include "wire.h"

namespace engineapi::test {

class HostCapture {
 public:
  static HostCapture& Instance() {
    static HostCapture capture;
    return capture;
  }
  // Installs this capture as the library channel's callback and forgets earlier messages.
  void Install(std::int32_t context = 7) {
    {
      std::lock_guard lock(mutex_);
      messages_.clear();
      contexts_.clear();
    }
    LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&Callback), context});
  }
  std::vector<Bytes> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::int32_t> Contexts() {
    std::lock_guard lock(mutex_);
    return contexts_;
  }
  // Waits until `count` messages have arrived; false on time-out.
  bool WaitFor(std::size_t count, int milliseconds = 10000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return messages_.size() >= count; });
  }
  // The first int32 of each record of each message: the answer codes in order.
  std::vector<std::int32_t> Codes();

  // The host's callback that Install puts in place; a test's own callback may pass messages on.
  static std::int32_t Callback(std::int32_t context, BytePair* block) {
    HostCapture& self = Instance();
    const auto* p = static_cast<const std::uint8_t*>(block->data);
    {
      std::lock_guard lock(self.mutex_);
      self.messages_.emplace_back(p, p + block->length);
      self.contexts_.push_back(context);
    }
    self.changed_.notify_all();
    return 1;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> messages_;
  std::vector<std::int32_t> contexts_;
};

inline std::int32_t le32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b.at(at + i)) << (8 * i);
  return static_cast<std::int32_t>(v);
}

inline std::vector<std::int32_t> HostCapture::Codes() {
  std::vector<std::int32_t> codes;
  for (const Bytes& m : Messages()) {
    // {length, count, then each record: {length, code, ...}}
    const std::int32_t count = le32(m, 4);
    std::size_t at = 8;
    for (std::int32_t i = 0; i < count; ++i) {
      codes.push_back(le32(m, at + 4));
      at += 4 + static_cast<std::size_t>(le32(m, at));
    }
  }
  return codes;
}

}  // namespace engineapi::test
