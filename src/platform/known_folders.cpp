#include "platform/known_folders.h"

#include <cstdlib>

namespace platform {

bool local_app_data_folder(std::string& folder) {
  folder.clear();
  // An empty variable counts as unset, as the base-directory convention has it.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] != '\0') {
    folder = data;
    return true;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folder = home;
    if (folder.back() != '/') folder += '/';
    folder += ".local/share";
    return true;
  }
  return false;
}

}  // namespace platform
