#include "engineapi/message_channel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/module_object.h"
#include "platform/sleep.h"
#include "platform/tick_count.h"

namespace engineapi {

void MessageChannel::InstallCallback(const CallbackRecord& callback) {
  SpinLockGuard guard(lock_);
  function_ = reinterpret_cast<HostCallback>(static_cast<std::uintptr_t>(callback.address));
  context_ = callback.context;
}

namespace {
// ReceivingScopes the calling thread is inside.
thread_local int receivingScopes = 0;
// The calling thread holds the channel's lock (it may be inside the host's callback).
thread_local bool holdsChannel = false;
}  // namespace

ReceivingScope::ReceivingScope() { ++receivingScopes; }

ReceivingScope::~ReceivingScope() { --receivingScopes; }

void MessageChannel::Acquire() {
#ifdef ZELTO_CHECKS
  // Waiting here for the channel could wait for ever: its holder may be waiting for this thread.
  if (receivingScopes > 0) {
    std::fputs("engineapi: an answer was begun on a thread that is reading a host's message\n", stderr);
    std::abort();
  }
#endif
  lock_.Acquire();
  holdsChannel = true;
}

void MessageChannel::Release() {
  holdsChannel = false;
  SpinLock::Release(&lock_);
}

bool MessageChannel::Mute(std::uint32_t waitMs) {
  muted_.store(true);
  if (holdsChannel) return true;
  // Every message is handed over with the lock held: once the lock is had, none is under way, and
  // the next one looks at the mute.
  const std::uint64_t start = platform::tick_count64();
  while (!lock_.TryAcquire()) {
    if (waitMs != WAIT_WITHOUT_LIMIT && platform::tick_count64() - start >= waitMs) return false;
    platform::sleep_ms(1);
  }
  lock_.Release();
  return true;
}

void MessageChannel::OpenMessage() {
  archive_.Reset();
  archive_.OpenChunk();
  countPosition_ = archive_.Position();
  archive_.WriteInt32(0);
  recordCount_ = 0;
}

void MessageChannel::CloseMessage() {
  archive_.CloseChunk();
  archive_.SetPosition(countPosition_);
  archive_.WriteInt32(recordCount_);
  recordCount_ = 0;
  Send();
  archive_.Reset();
}

void MessageChannel::BeginMessage() {
  Acquire();
  OpenMessage();
}

void MessageChannel::AddRecord(const MessageRecord& record) {
  ++recordCount_;
  record.Write(archive_);
}

void MessageChannel::FinishMessage() {
  CloseMessage();
  Release();
}

void MessageChannel::SendHeld(const MessageRecord& record) {
  OpenMessage();
  AddRecord(record);
  CloseMessage();
}

void MessageChannel::Send() {
  if (muted_.load() || function_ == nullptr || archive_.Payload() == nullptr || archive_.UsedLength() == 0) return;
  BytePair block{archive_.Payload(), archive_.UsedLength()};
  try {
    lastResult_.store(function_(context_, &block), std::memory_order_relaxed);
  } catch (...) {
    lastResult_.store(CALLBACK_THREW, std::memory_order_relaxed);
  }
}

namespace {
// Search threads still send while a host's process exits.
constinit platform::ModuleObject<MessageChannel> channel;
}  // namespace

MessageChannel& LibraryChannel() { return channel.get(); }

void BeginMessage() { LibraryChannel().BeginMessage(); }

void FinishMessage() { LibraryChannel().FinishMessage(); }

void SendRecord(const MessageRecord& record) {
  OutgoingMessage message;
  message.Add(record);
}

void SendStatus(const StatusMessage& status) { SendRecord(status); }

void SendStatus(std::int32_t status, std::int32_t detail) { SendRecord(StatusMessage(status, detail)); }

void SendCoded(std::int32_t code) { SendRecord(CodedMessage(code)); }

}  // namespace engineapi
