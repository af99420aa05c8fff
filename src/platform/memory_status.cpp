#include "platform/memory_status.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

std::uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

bool free_memory(FreeMemory& memory) {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return false;
  // Lines such as "MemAvailable:   23531860 kB".
  struct Field {
    const char* name;
    std::uint64_t* value;
    bool seen;
  };
  Field fields[] = {{"MemAvailable:", &memory.available, false}, {"SwapFree:", &memory.swap, false}};
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    for (Field& f : fields) {
      const std::size_t length = std::strlen(f.name);
      unsigned long long kilobytes = 0;
      if (std::strncmp(line, f.name, length) == 0 && std::sscanf(line + length, "%llu", &kilobytes) == 1) {
        *f.value = std::uint64_t{kilobytes} * 1024;
        f.seen = true;
      }
    }
  }
  std::fclose(file);
  for (const Field& f : fields)
    if (!f.seen) return false;
  return true;
}

}  // namespace platform
