#include "platform/memory_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// The text of the regular file `path`, at most MAX_SYSTEM_FILE_BYTES of it, cut back to its
// last whole line when it is longer. False when it is missing or no regular file (a FIFO
// would block the open or the read, a device never end): such a name says nothing.
bool read_system_file(const std::string& path, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // The files of /proc and of the control groups tell no size: they are read to their end.
  char chunk[4096];
  while (ok && text.size() < MAX_SYSTEM_FILE_BYTES) {
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, MAX_SYSTEM_FILE_BYTES - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!ok) return false;
  // A line cut by the bound is no line (with no line end at all, nothing is left).
  if (text.size() == MAX_SYSTEM_FILE_BYTES) text.erase(text.rfind('\n') + 1);
  return true;
}

// The number in the file `path` (its first word); "max" reads as no limit. False when the
// file is missing or holds neither.
bool read_figure(const std::string& path, std::uint64_t& value) {
  std::string text;
  if (!read_system_file(path, text)) return false;
  std::istringstream in(text);
  std::string word;
  if (!(in >> word)) return false;
  if (word == "max") {
    value = NO_MEMORY_LIMIT;
    return true;
  }
  char* end = nullptr;
  const unsigned long long n = std::strtoull(word.c_str(), &end, 10);
  if (end == word.c_str() || *end != '\0') return false;
  value = n;
  return true;
}

// The value of `key` in a file of "key value" lines such as memory.stat; 0 when absent.
std::uint64_t read_keyed(const std::string& path, const std::string& key) {
  std::string text;
  if (!read_system_file(path, text)) return 0;
  std::istringstream in(text);
  std::string name;
  unsigned long long value = 0;
  while (in >> name >> value)
    if (name == key) return value;
  return 0;
}

// One control-group hierarchy that limits memory: the names of its files.
struct Hierarchy {
  const char* limit;
  const char* usage;
  const char* reclaimable;  // the key in memory.stat of the page cache that goes first
};
constexpr Hierarchy V2 = {"memory.max", "memory.current", "inactive_file"};
constexpr Hierarchy V1 = {"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};

// The least room that the groups from `dir` up to `top` leave under their limits. A group's
// usage counts the page cache too, of which the inactive part is given back before the limit
// ends a process.
std::uint64_t room_up_to(std::string dir, const std::string& top, const Hierarchy& h) {
  std::uint64_t room = NO_MEMORY_LIMIT;
  while (true) {
    std::uint64_t limit = 0, usage = 0;
    if (read_figure(dir + "/" + h.limit, limit) && limit != NO_MEMORY_LIMIT && read_figure(dir + "/" + h.usage, usage)) {
      usage -= std::min(usage, read_keyed(dir + "/memory.stat", h.reclaimable));
      room = std::min(room, limit > usage ? limit - usage : 0);
    }
    if (dir.size() <= top.size()) break;
    dir.erase(dir.rfind('/'));
  }
  return room;
}

// A line of /proc/self/mountinfo: "36 32 0:33 /root /mount/point rw,relatime - cgroup cgroup rw,memory".
struct Mount {
  std::string root, point, type, options;
};

std::vector<Mount> cgroup_mounts(const std::string& root) {
  std::vector<Mount> mounts;
  std::string text;
  read_system_file(root + "/proc/self/mountinfo", text);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Mount m;
    std::string skip;
    fields >> skip >> skip >> skip >> m.root >> m.point;
    while (fields >> skip && skip != "-") {
    }
    fields >> m.type >> skip >> m.options;
    if (m.type == "cgroup2" || m.type == "cgroup") mounts.push_back(m);
  }
  return mounts;
}

bool has_option(const std::string& options, const char* name) {
  std::istringstream list(options);
  for (std::string option; std::getline(list, option, ',');)
    if (option == name) return true;
  return false;
}

// What the control groups of the process leave it: its group in the unified hierarchy and
// in the memory controller's own, each with the groups above it.
std::uint64_t control_group_room(const std::string& root) {
  const std::vector<Mount> mounts = cgroup_mounts(root);
  std::uint64_t room = NO_MEMORY_LIMIT;
  std::string text;
  read_system_file(root + "/proc/self/cgroup", text);
  std::istringstream in(text);
  // Lines such as "0::/user.slice" (unified) and "4:memory:/docker/abc" (memory controller).
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    const bool unified = controllers.empty();
    if (!unified && !has_option(controllers, "memory")) continue;
    for (const Mount& m : mounts) {
      if (unified ? m.type != "cgroup2" : m.type != "cgroup" || !has_option(m.options, "memory")) continue;
      // The group's path is seen from the mount's root; a group outside it is the mount itself.
      std::string relative;
      if (m.root == "/")
        relative = path == "/" ? "" : path;
      else if (path.compare(0, m.root.size(), m.root) == 0 && (path.size() == m.root.size() || path[m.root.size()] == '/'))
        relative = path.substr(m.root.size());
      const std::string top = root + (m.point == "/" ? "" : m.point);
      room = std::min(room, room_up_to(top + relative, top, unified ? V2 : V1));
    }
  }
  return room;
}

// The directory that stands for "/" while the figures are read: "" but in tests.
std::mutex figuresRootMutex;
std::string& figures_root() {
  static std::string root;
  return root;
}

}  // namespace

std::uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void read_memory_figures_under(const std::string& root) {
  std::lock_guard lock(figuresRootMutex);
  figures_root() = root;
}

bool free_memory(FreeMemory& memory) {
  std::string root;
  {
    std::lock_guard lock(figuresRootMutex);
    root = figures_root();
  }
  return free_memory_under(root, memory);
}

bool free_memory_under(const std::string& root, FreeMemory& memory) {
  std::string text;
  if (!read_system_file(root + "/proc/meminfo", text)) return false;
  // A line such as "MemAvailable:   23531860 kB".
  std::istringstream in(text);
  bool seen = false;
  for (std::string line; !seen && std::getline(in, line);) {
    unsigned long long kilobytes = 0;
    if (line.starts_with("MemAvailable:") && std::sscanf(line.c_str() + 13, "%llu", &kilobytes) == 1) {
      memory.available = std::uint64_t{kilobytes} * 1024;
      seen = true;
    }
  }
  if (!seen) return false;
  memory.limitRoom = control_group_room(root);
  return true;
}

}  // namespace platform
