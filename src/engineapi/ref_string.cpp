#include "engineapi/ref_string.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engineapi/profile.h"

namespace engineapi {

namespace {

// The one representation of every empty string; never freed, its count never changed.
struct EmptyStorage {
  StringRep rep{0, 0, 16, 0};
  char text[16] = {};
};
EmptyStorage emptyStorage;
StringRep* const EMPTY = &emptyStorage.rep;

StringRep* new_rep(std::int32_t n) {
  const std::int32_t capacity = (n | 15) + 1;
  void* memory = ::operator new(sizeof(StringRep) + static_cast<std::size_t>(capacity));
  auto* rep = new (memory) StringRep{n, 0, capacity, 0};
  rep->Chars()[n] = '\0';
  return rep;
}

void release_rep(StringRep* rep) {
  if (rep == EMPTY) return;
  // The holder that finds no further holders is the last one and frees it.
  if (rep->shares.fetch_sub(1, std::memory_order_acq_rel) == 0) {
    rep->~StringRep();
    ::operator delete(rep);
  }
}

void add_share(StringRep* rep) {
  if (rep != EMPTY) rep->shares.fetch_add(1, std::memory_order_relaxed);
}

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xbf; }

// Length of the well-formed multi-byte sequence starting at s, 0 when there is none.
int utf8_sequence_length(const unsigned char* s) {
  const unsigned char c = s[0];
  auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
  if (in(c, 0xc2, 0xdf)) return is_continuation(s[1]) ? 2 : 0;
  if (c == 0xe0) return in(s[1], 0xa0, 0xbf) && is_continuation(s[2]) ? 3 : 0;
  if (in(c, 0xe1, 0xec) || in(c, 0xee, 0xef)) return is_continuation(s[1]) && is_continuation(s[2]) ? 3 : 0;
  if (c == 0xed) return in(s[1], 0x80, 0x9f) && is_continuation(s[2]) ? 3 : 0;
  if (c == 0xf0) return in(s[1], 0x90, 0xbf) && is_continuation(s[2]) && is_continuation(s[3]) ? 4 : 0;
  if (in(c, 0xf1, 0xf3))
    return is_continuation(s[1]) && is_continuation(s[2]) && is_continuation(s[3]) ? 4 : 0;
  if (c == 0xf4) return in(s[1], 0x80, 0x8f) && is_continuation(s[2]) && is_continuation(s[3]) ? 4 : 0;
  return 0;
}

}  // namespace

bool RefString::HasUtf8Sequence(const char* text) {
  // A NUL ends every test above early, so no byte past the terminator is read.
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (std::uint32_t offset = 0; s[offset] != 0 && offset <= 0xfffffe; ++offset) {
    if (s[offset] >= 0x80 && utf8_sequence_length(s + offset) != 0) return true;
  }
  return false;
}

RefString::RefString() : rep_(EMPTY) {}

RefString::RefString(const char* text) : rep_(EMPTY) {
  if (text != nullptr) AssignText(text, std::strlen(text));
}

RefString::RefString(std::string_view text) : rep_(EMPTY) { AssignText(text.data(), text.size()); }

RefString::RefString(const RefString& other) : rep_(other.TakeShare()) {}

RefString::~RefString() {
  SpinLockGuard guard(lock_);
  release_rep(rep_);
}

StringRep* RefString::TakeShare() const {
  SpinLockGuard guard(lock_);
  add_share(rep_);
  return rep_;
}

RefString& RefString::operator=(const RefString& other) {
  // The other's lock is let go before this one is taken: two threads assigning two
  // strings to each other never wait on each other.
  StringRep* taken = other.TakeShare();
  SpinLockGuard guard(lock_);
  if (taken != rep_) {
    release_rep(rep_);
    rep_ = taken;
  } else {
    release_rep(taken);
  }
  return *this;
}

RefString& RefString::operator=(const char* text) {
  AssignText(text ? text : "", text ? std::strlen(text) : 0);
  return *this;
}

void RefString::AssignText(const char* text, std::size_t length) {
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(length, profile::MAX_STRING_LENGTH));
  SpinLockGuard guard(lock_);
  if (n == 0) {
    release_rep(rep_);
    rep_ = EMPTY;
    return;
  }
  if (rep_ != EMPTY && rep_->shares.load(std::memory_order_acquire) == 0 && rep_->capacity > n) {
    std::memmove(rep_->Chars(), text, static_cast<std::size_t>(n));
    rep_->length = n;
    rep_->Chars()[n] = '\0';
    rep_->utf8 = 0;
    return;
  }
  StringRep* fresh = new_rep(n);
  std::memcpy(fresh->Chars(), text, static_cast<std::size_t>(n));
  release_rep(rep_);
  rep_ = fresh;
}

bool RefString::operator==(const RefString& other) const {
  if (this == &other) return true;
  // Shares instead of two locks held at once: a == b and b == a on two threads cannot deadlock.
  StringRep* mine = TakeShare();
  StringRep* theirs = other.TakeShare();
  const bool equal = mine == theirs || (mine->length == theirs->length &&
                                        std::memcmp(mine->Chars(), theirs->Chars(),
                                                    static_cast<std::size_t>(mine->length)) == 0);
  release_rep(theirs);
  release_rep(mine);
  return equal;
}

RefString RefString::FromInt(std::int32_t value) {
  char text[16];
  char* end = text + sizeof text;
  char* p = end;
  // Digits from the unsigned magnitude, so that the most negative value has one too.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return RefString(std::string_view(p, static_cast<std::size_t>(end - p)));
}

RefString RefString::Lowered() const {
  RefString copy(*this);
  copy.MakeUnique();
  SpinLockGuard guard(copy.lock_);
  char* chars = copy.rep_->Chars();
  for (std::int32_t i = 0; i < copy.rep_->length; ++i)
    if (chars[i] >= 'A' && chars[i] <= 'Z') chars[i] = static_cast<char>(chars[i] - 'A' + 'a');
  return copy;
}

bool RefString::IsUtf8() const {
  SpinLockGuard guard(lock_);
  return HasUtf8Sequence(rep_->Chars());
}

bool RefString::Utf8Flag() const {
  SpinLockGuard guard(lock_);
  return rep_->utf8 != 0;
}

char* RefString::NewBuffer(std::int32_t n) {
  StringRep* fresh = new_rep(n);
  SpinLockGuard guard(lock_);
  release_rep(rep_);
  rep_ = fresh;
  return fresh->Chars();
}

void RefString::SetUtf8Flag(bool utf8) {
  SpinLockGuard guard(lock_);
  if (rep_ != EMPTY) rep_->utf8 = utf8 ? 1 : 0;
}

void RefString::MakeUnique() {
  SpinLockGuard guard(lock_);
  if (rep_ == EMPTY || rep_->shares.load(std::memory_order_acquire) == 0) return;
  StringRep* fresh = new_rep(rep_->length);
  std::memcpy(fresh->Chars(), rep_->Chars(), static_cast<std::size_t>(rep_->length) + 1);
  fresh->utf8 = rep_->utf8;
  release_rep(rep_);
  rep_ = fresh;
}

std::int32_t RefString::Length() const {
  SpinLockGuard guard(lock_);
  return rep_->length;
}

const char* RefString::Data() const {
  SpinLockGuard guard(lock_);
  return rep_->Chars();
}

std::string RefString::Text() const {
  SpinLockGuard guard(lock_);
  return std::string(rep_->Chars(), static_cast<std::size_t>(rep_->length));
}

}  // namespace engineapi
