#pragma once
// Reference-counted byte strings that the host's threads and the library's threads pass
// between them: copies share one representation until one of them is changed, and every
// operation on a string runs under that string's own lock.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engineapi/spin_lock.h"

namespace engineapi {

// One allocation: this header, then `capacity` characters with a NUL at `length`.
struct StringRep {
  std::int32_t length;
  std::atomic<std::int32_t> shares;  // further holders; 0 means one holder
  std::int32_t capacity;
  std::uint8_t utf8;  // the text is to be taken as UTF-8

  char* Chars() { return reinterpret_cast<char*>(this + 1); }
};

class RefString {
 public:
  RefString();
  // Implicit: option names and description texts are written as literals.
  RefString(const char* text);
  explicit RefString(std::string_view text);
  RefString(const RefString& other);
  ~RefString();
  RefString& operator=(const RefString& other);
  RefString& operator=(const char* text);

  // Equal texts; strings that share a representation are equal without a look at it.
  bool operator==(const RefString& other) const;

  static RefString FromInt(std::int32_t value);
  // A copy with 'A'..'Z' turned into 'a'..'z'.
  RefString Lowered() const;
  // Whether the text holds at least one well-formed UTF-8 multi-byte sequence.
  bool IsUtf8() const;
  bool Utf8Flag() const;

  // Replaces the representation by an unshared one of n characters (NUL at n) and returns
  // its characters for the caller to fill.
  char* NewBuffer(std::int32_t n);
  void SetUtf8Flag(bool utf8);
  // Gives this string a representation of its own when it shares one.
  void MakeUnique();

  std::int32_t Length() const;
  std::int32_t Capacity() const;
  bool Empty() const { return Length() == 0; }
  // The text; stable while this string is neither changed nor destroyed.
  const char* Data() const;
  std::string Text() const;

  // The scan behind IsUtf8, over a NUL-terminated text.
  static bool HasUtf8Sequence(const char* text);

  // Text operations that the path utility, the option set-up and the loaders use. Lengths
  // are cut to the profile's maximum; positions and counts out of range are cut as noted.
  // An operation on two strings takes a share of the other first, so a string may be its
  // own argument and no two locks are ever held at once.

  // A NUL-terminated text (null reads as empty).
  void AssignText(const char* text);
  // Makes the text n characters long (at most the maximum) and returns the characters to
  // write: the first ones are kept, a new representation grows by half when that is more.
  char* PrepareWrite(std::int32_t n);
  RefString& Append(const RefString& other);
  RefString& AppendText(const char* text);
  RefString& AppendChar(char c);
  // count characters from pos; empty when pos is outside the text or count is not positive.
  RefString Substring(std::int32_t pos, std::int32_t count) const;
  void Mid(std::int32_t pos, std::int32_t count, RefString& result) const;
  void Erase(std::int32_t pos, std::int32_t count);
  // Mid into result, then Erase of the same part.
  void Extract(std::int32_t pos, std::int32_t count, RefString& result);
  // Index of the first occurrence, -1 when there is none or either text is empty.
  std::int32_t Find(const RefString& other) const;
  bool Equals(const RefString& other) const { return *this == other; }
  // 'A'..'Z' to 'a'..'z' in place, up to the first NUL; a shared text is copied first.
  void ToLower();
  // Optional blanks, an optional sign, then decimal digits; held at the int32 limits.
  std::int32_t ToInt() const;

 private:
  void AssignText(const char* text, std::size_t length);
  // Appends n bytes (cut to the maximum); called with the lock held.
  void AppendLocked(const char* bytes, std::int32_t n, bool utf8);
  // A share of this string's representation, taken under its lock.
  StringRep* TakeShare() const;

  StringRep* rep_;
  mutable SpinLock lock_;
};

// The choices of a combo option.
using StringVector = std::vector<RefString>;

}  // namespace engineapi
