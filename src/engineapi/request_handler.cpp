#include "engineapi/request_handler.h"

#include <algorithm>

#include "engineapi/engine_thread.h"
#include "engineapi/waiting_answers.h"
#include "platform/module_object.h"

namespace engineapi {

platform::InterlockedWord CommandThreadBusy{0};
platform::InterlockedWord InUseFlag{0};

void HandlerDelegate::Invoke(MessageRecord* payload) const {
  if (userData == nullptr || handler == nullptr) return;
  try {
    handler(userData, payload);
  } catch (...) {
    ReportFromEngineThread(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  }
}

void RequestHandler::Bind(std::int32_t code, void* userData, HandlerFunction handler) {
  if (code < 1 || code > COMMAND_COUNT) return;
  slots_[code - 1] = {userData, handler};
}

void RequestHandler::BindAfterMessage(void (*hook)()) { afterMessage_.store(hook); }

void RequestHandler::ClearSlots() {
  for (HandlerDelegate& slot : slots_) slot = {};
  afterMessage_.store(nullptr);
}

MessageRecord* RequestHandler::PayloadOf(std::int32_t code) {
  switch (code) {
    case CMD_OPEN:
      return &open;
    case CMD_HASH_SIZE:
      return &hashSize;
    case CMD_SEARCH:
      return &search;
    case CMD_VALUE:
      return &value;
    case CMD_OPTION_VALUES:
      return &optionValues;
    default:
      return nullptr;
  }
}

void RequestHandler::RunCommand(Archive& archive, std::int32_t code) {
  MessageRecord* payload = PayloadOf(code);
  try {
    // The payload reads the command's chunk as its own record: the code is its number.
    if (payload) payload->Read(archive);
  } catch (...) {
    // A payload that could not be read (no memory for it) is not handed to a handler.
    ReportFromEngineThread(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
    return;
  }
  slots_[code - 1].Invoke(payload);
}

void RequestHandler::ReadMessage(Archive& archive, const void* data, std::int32_t length) {
  archive.LoadBytes(data, length);
  ReadChunkGuard message(archive, archive.BeginChunk());
  std::int32_t count = 0;
  if (!archive.ReadValue(count) || count < 1) return;
  count = std::min(count, MAX_COMMANDS_PER_MESSAGE);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t start = archive.Position();
    std::int32_t code = 0;
    {
      ReadChunkGuard command(archive, archive.BeginChunk());
      archive.ReadValue(code);
    }
    const std::int32_t next = archive.Position();
    archive.SetPosition(start);
    if (code >= 1 && code <= COMMAND_COUNT) RunCommand(archive, code);
    archive.SetPosition(next);
  }
}

void RequestHandler::Receive(const void* data, std::int32_t length) {
  try {
    receiving_.Enter();
    ++depth_;
    struct Leave {
      RequestHandler& handler;
      ~Leave() {
        --handler.depth_;
        handler.receiving_.Leave();
      }
    } leave{*this};
    const ReceivingScope noAnswersHere;
    if (data != nullptr && length != 0) {
      try {
        // A message nested on this thread (only where a handler answered here) gets bytes of its
        // own: the outer message is read on when it returns.
        if (depth_ > 1) {
          Archive nested;
          ReadMessage(nested, data, length);
        } else {
          ReadMessage(archive_, data, length);
        }
      } catch (...) {
        ReportFromEngineThread(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
      }
    }
    // Whatever the message held: answers that wait for a thread get one now, if one can start.
    // Still on the receiving thread, so that the checks see an answer sent from here.
    StartWaitingAnswers();
    if (void (*run)() = afterMessage_.load()) run();
  } catch (...) {
    ReportFromEngineThread(STATUS_EXCEPTION, DETAIL_COMMAND_THREAD);
  }
}

namespace {
// The detach code clears its slots after the static destructors of a process exit have run.
constinit platform::ModuleObject<RequestHandler> requestHandler;
}  // namespace

RequestHandler& LibraryRequestHandler() { return requestHandler.get(); }

std::int32_t CommandEntry(std::int32_t, BytePair* pair) {
  if (pair != nullptr) LibraryRequestHandler().Receive(pair->data, pair->length);
  return 0;
}

}  // namespace engineapi
