#pragma once
// The channel through which an engine answers the host: one message at a time, written
// under the channel's lock and handed to the host's callback when it is finished.

#include <cstdint>

#include "engineapi/answer_records.h"
#include "engineapi/archive.h"
#include "engineapi/command_records.h"

namespace engineapi {

// {data pointer, int32 length}: the block that `Engine` fills, that `CommandEntry`
// receives and that the host's callback receives.
struct BytePair {
  const void* data;
  std::int32_t length;
};

// The host's callback: function(context, block); its result is stored and never read.
using HostCallback = std::int32_t (*)(std::int32_t context, BytePair* block);

// Result stored when the host's callback threw.
inline constexpr std::int32_t CALLBACK_THREW = 13;

class MessageChannel {
 public:
  MessageChannel() = default;
  virtual ~MessageChannel() = default;
  MessageChannel(const MessageChannel&) = delete;
  MessageChannel& operator=(const MessageChannel&) = delete;

  // Where answers go from now on (the open command's `GuiConnection`).
  void InstallCallback(const CallbackRecord& callback);

  // Takes the channel's lock and opens a message; held until FinishMessage. Never on a thread
  // inside a ReceivingScope.
  void BeginMessage();
  void AddRecord(const MessageRecord& record);
  // Closes the message, hands it to the host and releases the lock.
  void FinishMessage();
  // Calls the host's callback with the finished message, when there is a callback and a message
  // and the channel is not muted.
  virtual void Send();

  // Takes the channel's lock for several messages in a row (MessageSequence): nothing of another
  // sender comes between them.
  void Acquire();
  // Holding the lock: one record as a message of its own, handed to the host.
  void SendHeld(const MessageRecord& record);
  void Release();

  // From now on nothing reaches the host: the library is being unloaded, or the host's process
  // exits. A message that another thread is handing over has passed the look at the mute already:
  // it is waited for, up to `waitMs` milliseconds (not on a thread that holds the channel itself, from
  // inside the host's callback). False when it was still being handed over at the limit.
  bool Mute(std::uint32_t waitMs = WAIT_WITHOUT_LIMIT);
  static constexpr std::uint32_t WAIT_WITHOUT_LIMIT = UINT32_MAX;
  bool Muted() const { return muted_.load(); }

  std::int32_t LastResult() const { return lastResult_.load(std::memory_order_relaxed); }

 private:
  void OpenMessage();
  void CloseMessage();

  Archive archive_;
  // The callback and the message are written and read under lock_ only.
  HostCallback function_ = nullptr;
  std::int32_t context_ = 0;
  std::int32_t countPosition_ = 0;
  std::int32_t recordCount_ = 0;
  std::atomic<std::int32_t> lastResult_{0};
  std::atomic<bool> muted_{false};
  SpinLock lock_;
};

// The library's one channel.
MessageChannel& LibraryChannel();

// Marks the calling thread, while it lives, as one that reads a host's message under the request
// handler's lock. No answer may be sent there: a library thread inside the host's callback holds
// the channel and may be waiting for that lock, and on such a thread the channel is already its
// own. Builds with checks end the process at an answer begun there.
class ReceivingScope {
 public:
  ReceivingScope();
  ~ReceivingScope();
  ReceivingScope(const ReceivingScope&) = delete;
  ReceivingScope& operator=(const ReceivingScope&) = delete;
};

// Opens a message on the library's channel; an exception that passes still finishes it,
// so the channel's lock is never left held.
class OutgoingMessage {
 public:
  OutgoingMessage() { LibraryChannel().BeginMessage(); }
  ~OutgoingMessage() { LibraryChannel().FinishMessage(); }
  OutgoingMessage(const OutgoingMessage&) = delete;
  OutgoingMessage& operator=(const OutgoingMessage&) = delete;
  void Add(const MessageRecord& record) { LibraryChannel().AddRecord(record); }
};

// Several records, each as a message of its own, with nothing of another sender between them
// (a refused search's 5 and 6). The channel's lock is held from construction to destruction.
class MessageSequence {
 public:
  MessageSequence() { LibraryChannel().Acquire(); }
  ~MessageSequence() { LibraryChannel().Release(); }
  MessageSequence(const MessageSequence&) = delete;
  MessageSequence& operator=(const MessageSequence&) = delete;
  void Send(const MessageRecord& record) { LibraryChannel().SendHeld(record); }
};

void BeginMessage();
void FinishMessage();
// One record as a message of its own.
void SendRecord(const MessageRecord& record);
void SendStatus(const StatusMessage& status);
void SendStatus(std::int32_t status, std::int32_t detail);
void SendCoded(std::int32_t code);

}  // namespace engineapi
