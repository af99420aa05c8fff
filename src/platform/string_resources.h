#pragma once
// The string table a library carries in its resources, in several languages, and the
// look-up that picks the user's language. The platform layer is linked into each library,
// so the tables registered here are the calling module's own.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class Language { English, German, French, Hungarian, Italian, Dutch, Polish, Spanish };

struct StringResource {
  std::uint32_t id;
  const char* text;
};

struct StringTable {
  Language language;
  const StringResource* strings;
  std::size_t count;
};

// A loaded module; null for none.
using ModuleHandle = const void*;

// The module loaded under `fileName` (a path as the loader knows it), or null when no shared
// library of that name is loaded (the program itself has none).
ModuleHandle module_handle(const std::string& fileName);

// Makes `tables` (static data, one per language) this module's string resources.
void register_string_tables(const StringTable* tables, std::size_t count);

// The user's language from the locale settings (LC_ALL, LC_MESSAGES, LANG); English when
// none names one of the languages above.
Language user_language();

// Copies string `id` in the user's language (else in English) into `buffer`, at most
// size - 1 bytes and a NUL; returns the bytes copied, 0 when the module is null or has no
// such string (the buffer is then left as it was).
int load_string(ModuleHandle module, std::uint32_t id, char* buffer, int size);

}  // namespace platform
