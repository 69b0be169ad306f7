#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/facilities.h"

namespace corvana::platform {

// Starting with the session through the user's XDG autostart entry: switched on, the entry is
// written; switched off, it is removed. The state is always read from the file itself, so an entry
// removed or switched off by hand reads as off.
class XdgAutostart final : public shell::SessionAutostart {
 public:
  // `entry` is the text to write, or why there is none for this program.
  XdgAutostart(std::filesystem::path file, std::expected<std::string, std::string> entry)
      : file_(std::move(file)), entry_(std::move(entry)) {}

  std::expected<bool, std::string> enabled() override;
  std::expected<bool, std::string> set_enabled(bool enabled) override;

 private:
  std::filesystem::path file_;
  std::expected<std::string, std::string> entry_;
};

// The autostart entry for the executable this process runs. Read at start-up: once a package
// upgrade has replaced the file, the process's own executable link names a deleted one.
std::expected<std::string, std::string> running_program_entry(std::string_view name, std::string_view icon);

}  // namespace corvana::platform
