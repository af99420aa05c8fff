#pragma once
// A trace file of time-stamped lines, appended to. Opening, writing and closing share
// one lock, so a thread that writes while another switches the log off either writes
// its line whole or finds the log closed; it never touches a closed stream.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Opens `path` for appending (created when missing). A file that cannot be opened
// leaves the log in a failed state: later lines are lost without a message.
void log_open(const std::string& path);
void log_close();
// Lines are stamped with the milliseconds since this moment: "   seconds.mmm: text".
void log_set_start_time(std::int64_t ms);
// Writes one line when the log is open.
void log_line(std::string_view text);

}  // namespace platform
