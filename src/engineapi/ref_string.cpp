/*
 * Implements strings whose copies share one heap representation. Each string points at a StringRep
 * whose share count is zero for a single holder. A change writes in place only when the
 * representation is unshared and has room; otherwise it builds a new one and lets go of the old.
 * All empty strings point at one static representation that is never counted or freed. Operations
 * on two strings take a share of the other under its lock, release that lock, then lock their own.
 * Lengths are cut to the profile's maximum, and a UTF-8 flag travels with the representation.
 */
#include "engineapi/ref_string.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "engineapi/profile.h"

namespace engineapi {

namespace {

// The one representation of every empty string; never freed, its count never changed.
struct EmptyStorage {
  // The characters follow the header in the same object, so Chars() of the empty representation
  // lands on zeroed bytes and reads as an empty text with its NUL.
  StringRep rep{0, 0, 16, 0};
  char text[16] = {};
};
EmptyStorage emptyStorage;
StringRep* const EMPTY = &emptyStorage.rep;

// The caller must pass a capacity above n. Only the terminator is written, so the caller fills the
// n characters, and a share count of 0 makes the caller the sole holder.
StringRep* new_rep(std::int32_t n, std::int32_t capacity) {
  void* memory = ::operator new(sizeof(StringRep) + static_cast<std::size_t>(capacity));
  auto* rep = new (memory) StringRep{n, 0, capacity, 0};
  rep->Chars()[n] = '\0';
  return rep;
}

// Rounds up to the next multiple of 16 above n, which leaves room for the NUL: 15 gives 16, 16
// gives 32 and 20 gives 32.
StringRep* new_rep(std::int32_t n) { return new_rep(n, (n | 15) + 1); }

// Capacity of a new representation for n characters: (n | 15) + 1, or the old capacity and
// half of it when an unshared representation grows by less than that. Held to the maximum
// length and its terminator, and never below n + 1: a capped growth still has room for the NUL.
std::int32_t grown_capacity(const StringRep* old, bool unshared, std::int32_t n) {
  // Example: an unshared capacity of 64 growing to n = 70 first gives 80. Since 32 > 26, it grows
  // to 96 instead. At n = 200 the rounded 208 is kept, because 32 is not above 69.
  std::int64_t capacity = (n | 15) + 1;
  if (unshared && old->capacity / 2 > capacity / 3) capacity = old->capacity + std::int64_t{old->capacity} / 2;
  capacity = std::min<std::int64_t>(capacity, std::int64_t{profile::MAX_STRING_LENGTH} + 1);
  return static_cast<std::int32_t>(std::max<std::int64_t>(capacity, std::int64_t{n} + 1));
}

// The empty representation never counts as unshared, so no in-place path writes into it.
bool unshared(const StringRep* rep) { return rep != EMPTY && rep->shares.load(std::memory_order_acquire) == 0; }

// Negative lengths become 0.
std::int32_t cut_length(std::int64_t n) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, profile::MAX_STRING_LENGTH));
}

void release_rep(StringRep* rep) {
  if (rep == EMPTY) return;
  // The holder that finds no further holders is the last one and frees it.
  if (rep->shares.fetch_sub(1, std::memory_order_acq_rel) == 0) {
    rep->~StringRep();
    ::operator delete(rep);
  }
}

// The empty representation is never counted, which lets release_rep skip it.
void add_share(StringRep* rep) {
  if (rep != EMPTY) rep->shares.fetch_add(1, std::memory_order_relaxed);
}

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xbf; }

// Length of the well-formed multi-byte sequence starting at s, 0 when there is none.
int utf8_sequence_length(const unsigned char* s) {
  // The ranges reject overlong forms, surrogates and values past U+10FFFF. For example, bytes C3
  // A9 give 2, while C0 80 and ED A0 80 give 0.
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
  // Besides the NUL, the scan stops after offset 0xfffffe.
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

// A copy only adds a share; no characters are copied until one side changes.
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
  // When both strings already held the same representation, the extra share just taken is given
  // back, so the count ends where it started.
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

// The text is copied into the present representation only when that one is unshared, not the empty
// one, and has capacity above n for the NUL. memmove keeps a text that overlaps those characters
// intact. Both paths leave the UTF-8 flag cleared.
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
  // Lengths are compared before any bytes.
  const bool equal = mine == theirs || (mine->length == theirs->length &&
                                        std::memcmp(mine->Chars(), theirs->Chars(),
                                                    static_cast<std::size_t>(mine->length)) == 0);
  release_rep(theirs);
  release_rep(mine);
  return equal;
}

RefString RefString::FromInt(std::int32_t value) {
  // The widest value, "-2147483648", is 11 characters, so 16 bytes hold any int32. The digits are
  // written backwards from the end.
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
  // The copy shares this representation, so MakeUnique gives it its own unless the text is empty.
  // The loop then runs over the whole length, embedded NULs included.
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
  // The scan stops at the first NUL, and the stored flag is neither read nor changed.
  return HasUtf8Sequence(rep_->Chars());
}

bool RefString::Utf8Flag() const {
  SpinLockGuard guard(lock_);
  return rep_->utf8 != 0;
}

char* RefString::NewBuffer(std::int32_t n) {
  // The representation is allocated before the lock is taken. Its characters are left unset and
  // its flag cleared; even n = 0 gets an allocated representation rather than the empty one.
  StringRep* fresh = new_rep(n);
  SpinLockGuard guard(lock_);
  release_rep(rep_);
  rep_ = fresh;
  return fresh->Chars();
}

void RefString::SetUtf8Flag(bool utf8) {
  SpinLockGuard guard(lock_);
  // Setting the flag on an empty string has no effect.
  if (rep_ != EMPTY) rep_->utf8 = utf8 ? 1 : 0;
}

void RefString::MakeUnique() {
  SpinLockGuard guard(lock_);
  if (rep_ == EMPTY || rep_->shares.load(std::memory_order_acquire) == 0) return;
  // The copy's capacity comes from the length alone, so it may be smaller than the shared one's.
  // The terminator and the flag are carried over.
  StringRep* fresh = new_rep(rep_->length);
  std::memcpy(fresh->Chars(), rep_->Chars(), static_cast<std::size_t>(rep_->length) + 1);
  fresh->utf8 = rep_->utf8;
  release_rep(rep_);
  rep_ = fresh;
}

std::int32_t RefString::Capacity() const {
  SpinLockGuard guard(lock_);
  return rep_->capacity;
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

void RefString::AssignText(const char* text) { AssignText(text ? text : "", text ? std::strlen(text) : 0); }

char* RefString::PrepareWrite(std::int32_t n) {
  n = cut_length(n);
  SpinLockGuard guard(lock_);
  if (n == 0) {
    release_rep(rep_);
    rep_ = EMPTY;
    return rep_->Chars();
  }
  const bool alone = unshared(rep_);
  // In place, characters added past the old length are zeroed, and a shorter length just moves the
  // terminator. Example: an unshared "abc" of capacity 16 asked for 10 keeps "abc" followed by
  // seven zero bytes.
  if (alone && rep_->capacity > n) {
    if (n > rep_->length) std::memset(rep_->Chars() + rep_->length, 0, static_cast<std::size_t>(n - rep_->length));
    rep_->length = n;
    rep_->Chars()[n] = '\0';
    return rep_->Chars();
  }
  // Otherwise the first min(n, length) characters and the flag move to a new representation, and
  // the rest is zeroed.
  StringRep* fresh = new_rep(n, grown_capacity(rep_, alone, n));
  const std::int32_t kept = std::min(n, rep_->length);
  std::memcpy(fresh->Chars(), rep_->Chars(), static_cast<std::size_t>(kept));
  std::memset(fresh->Chars() + kept, 0, static_cast<std::size_t>(n - kept));
  fresh->utf8 = rep_->utf8;
  release_rep(rep_);
  rep_ = fresh;
  return fresh->Chars();
}

void RefString::AppendLocked(const char* bytes, std::int32_t n, bool utf8) {
  const std::int32_t length = rep_->length;
  // Near the maximum only the bytes that fit are appended. Example: at length 10 with capacity 16,
  // 5 more bytes make 15 and fit in place. 6 more make 16, which needs a capacity above 16, so a
  // new representation of 32 is built.
  const std::int32_t total = cut_length(std::int64_t{length} + n);
  const std::int32_t added = total - length;
  if (added <= 0) return;
  const bool alone = unshared(rep_);
  if (alone && rep_->capacity > total) {
    // memmove: the text may be a part of this very representation.
    std::memmove(rep_->Chars() + length, bytes, static_cast<std::size_t>(added));
    rep_->length = total;
    rep_->Chars()[total] = '\0';
    if (utf8) rep_->utf8 = 1;
    return;
  }
  StringRep* fresh = new_rep(total, grown_capacity(rep_, alone, total));
  std::memcpy(fresh->Chars(), rep_->Chars(), static_cast<std::size_t>(length));
  std::memcpy(fresh->Chars() + length, bytes, static_cast<std::size_t>(added));
  // The result is flagged UTF-8 when either part was.
  fresh->utf8 = (rep_->utf8 != 0 || utf8) ? 1 : 0;
  release_rep(rep_);
  rep_ = fresh;
}

RefString& RefString::Append(const RefString& other) {
  // The other's share first, with its lock let go: s.Append(s) takes one lock at a time.
  StringRep* theirs = other.TakeShare();
  {
    SpinLockGuard guard(lock_);
    // Appending to an empty string adopts the other's representation, flag included, with the
    // share just taken.
    if (rep_ == EMPTY) {
      rep_ = theirs;  // the share becomes this string's
      return *this;
    }
    // When a string is appended to itself, the share taken above makes its representation shared.
    // AppendLocked therefore copies into a new representation instead of writing over the bytes it
    // reads.
    AppendLocked(theirs->Chars(), theirs->length, theirs->utf8 != 0);
  }
  release_rep(theirs);
  return *this;
}

RefString& RefString::AppendText(const char* text) {
  if (text == nullptr) return *this;
  const std::size_t n = std::strlen(text);
  SpinLockGuard guard(lock_);
  // The strlen length is held to the int32 range before the cut. Appended text never sets the
  // flag.
  AppendLocked(text, cut_length(static_cast<std::int64_t>(std::min<std::size_t>(n, 0x7fffffff))), false);
  return *this;
}

RefString& RefString::AppendChar(char c) {
  SpinLockGuard guard(lock_);
  AppendLocked(&c, 1, false);
  return *this;
}

RefString RefString::Substring(std::int32_t pos, std::int32_t count) const {
  StringRep* mine = TakeShare();
  RefString result;
  const std::int32_t length = mine->length;
  if (pos >= 0 && pos < length && count > 0) {
    // Example: "abcdef" with pos 2 and count 10 gives "cdef". With pos 0 and a count of 6 or more,
    // the result is a share of the same representation.
    count = std::min({count, length - pos, profile::MAX_STRING_LENGTH - pos});
    if (pos == 0 && count == length) {
      result.rep_ = mine;  // the whole text: the share is the result's
      return result;
    }
    result.AssignText(mine->Chars() + pos, static_cast<std::size_t>(count));
    result.rep_->utf8 = mine->utf8;
  }
  release_rep(mine);
  return result;
}

void RefString::Mid(std::int32_t pos, std::int32_t count, RefString& result) const { result = Substring(pos, count); }

void RefString::Erase(std::int32_t pos, std::int32_t count) {
  SpinLockGuard guard(lock_);
  const std::int32_t length = rep_->length;
  // The count is cut to the end of the text. Example: "abcdef" with pos 1 and count 2 becomes
  // "adef", and erasing every character returns the string to the empty representation.
  if (pos < 0 || pos >= length || count <= 0) return;
  count = std::min(count, length - pos);
  const std::int32_t rest = length - count;
  if (rest == 0) {
    release_rep(rep_);
    rep_ = EMPTY;
    return;
  }
  if (unshared(rep_)) {
    std::memmove(rep_->Chars() + pos, rep_->Chars() + pos + count, static_cast<std::size_t>(length - pos - count));
    rep_->length = rest;
    rep_->Chars()[rest] = '\0';
    return;
  }
  // A shared text is rebuilt around the gap instead of being changed under its other holders.
  StringRep* fresh = new_rep(rest);
  std::memcpy(fresh->Chars(), rep_->Chars(), static_cast<std::size_t>(pos));
  std::memcpy(fresh->Chars() + pos, rep_->Chars() + pos + count, static_cast<std::size_t>(length - pos - count));
  fresh->utf8 = rep_->utf8;
  release_rep(rep_);
  rep_ = fresh;
}

void RefString::Extract(std::int32_t pos, std::int32_t count, RefString& result) {
  Mid(pos, count, result);
  // When result is this string, Mid has already replaced it with the part, so no erase follows.
  if (&result != this) Erase(pos, count);
}

std::int32_t RefString::Find(const RefString& other) const {
  // Held shares keep both texts unchanged: a shared representation is never written in place.
  StringRep* needle = other.TakeShare();
  StringRep* haystack = TakeShare();
  std::int32_t at = -1;
  if (needle->length > 0 && haystack->length > 0) {
    const std::string_view text(haystack->Chars(), static_cast<std::size_t>(haystack->length));
    const std::size_t found = needle->length == 1
                                  ? text.find(needle->Chars()[0])
                                  : text.find(std::string_view(needle->Chars(), static_cast<std::size_t>(needle->length)));
    if (found != std::string_view::npos) at = static_cast<std::int32_t>(found);
  }
  release_rep(haystack);
  release_rep(needle);
  return at;
}

void RefString::ToLower() {
  // MakeUnique takes this lock itself, so it runs before the guard. Unlike Lowered, the loop stops
  // at the first NUL.
  MakeUnique();
  SpinLockGuard guard(lock_);
  char* chars = rep_->Chars();
  for (std::int32_t i = 0; i < rep_->length && chars[i] != '\0'; ++i)
    if (chars[i] >= 'A' && chars[i] <= 'Z') chars[i] = static_cast<char>(chars[i] - 'A' + 'a');
}

std::int32_t RefString::ToInt() const {
  StringRep* mine = TakeShare();
  const char* p = mine->Chars();
  const char* end = p + mine->length;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Accumulated wide and held just past the int32 range: a long digit string saturates.
  std::int64_t magnitude = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
    magnitude = std::min<std::int64_t>(magnitude * 10 + (*p - '0'), std::int64_t{1} << 32);
  release_rep(mine);
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace engineapi
