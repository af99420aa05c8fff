#pragma once
// Folders the system keeps for each user.

#include <string>

namespace platform {

// The user's local application data folder: $XDG_DATA_HOME, else $HOME/.local/share;
// false (folder empty) when neither variable is set.
bool local_app_data_folder(std::string& folder);

}  // namespace platform
