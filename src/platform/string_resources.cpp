/*
 * Looks up a module's strings by id in the tables registered for it, in the user's language with
 * English as the fallback. register_string_tables must run before load_string can find anything.
 * The language comes from the locale environment variables, and module_handle only checks whether
 * a shared library is loaded. load_string checks the module for null but takes its strings from
 * the registered tables alone.
 */
#include "platform/string_resources.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Written once by the module's initialisers, read afterwards.
std::atomic<const StringTable*> registeredTables{nullptr};
std::atomic<std::size_t> registeredCount{0};

// Scans every registered table of that language in order and returns the first entry with the id;
// null when nothing is registered or nothing matches.
const StringResource* find(Language language, std::uint32_t id) {
  const StringTable* tables = registeredTables.load(std::memory_order_acquire);
  const std::size_t count = registeredCount.load(std::memory_order_acquire);
  for (std::size_t t = 0; tables != nullptr && t < count; ++t) {
    if (tables[t].language != language) continue;
    for (std::size_t i = 0; i < tables[t].count; ++i)
      if (tables[t].strings[i].id == id) return &tables[t].strings[i];
  }
  return nullptr;
}

}  // namespace

ModuleHandle module_handle(const std::string& fileName) {
  // An empty name counts as no module and never reaches dlopen.
  if (fileName.empty()) return nullptr;
  // Asks only whether it is loaded; the reference taken is given back at once.
  void* handle = dlopen(fileName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  dlclose(handle);
  return handle;
}

void register_string_tables(const StringTable* tables, std::size_t count) {
  // The count is zeroed before the pointer changes and set only afterwards.
  registeredCount.store(0, std::memory_order_release);
  registeredTables.store(tables, std::memory_order_release);
  registeredCount.store(count, std::memory_order_release);
}

Language user_language() {
  const char* locale = nullptr;
  // The first non-empty variable wins: with LC_ALL unset and LANG "de_DE.UTF-8", German.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = std::getenv(name);
    if (locale != nullptr && locale[0] != '\0') break;
  }
  if (locale == nullptr || std::strlen(locale) < 2) return Language::English;
  struct Code {
    const char* prefix;
    Language language;
  };
  static constexpr Code codes[] = {{"de", Language::German},  {"fr", Language::French}, {"hu", Language::Hungarian},
                                   {"it", Language::Italian}, {"nl", Language::Dutch},  {"pl", Language::Polish},
                                   {"es", Language::Spanish}};
  // Only two characters are compared, so "fr_CA" and "fr" both give French and "C" gives English.
  for (const Code& code : codes)
    if (std::strncmp(locale, code.prefix, 2) == 0) return code.language;
  return Language::English;
}

int load_string(ModuleHandle module, std::uint32_t id, char* buffer, int size) {
  if (module == nullptr || buffer == nullptr || size <= 0) return 0;
  const StringResource* found = find(user_language(), id);
  // A missing id in the user's language falls back to English.
  if (found == nullptr) found = find(Language::English, id);
  if (found == nullptr) return 0;
  // With size 4 and text "Hello", n is 3: "Hel" and a NUL.
  const int n = static_cast<int>(std::min<std::size_t>(std::strlen(found->text), static_cast<std::size_t>(size - 1)));
  std::memcpy(buffer, found->text, static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

}  // namespace platform
