/*
 * Turns session autostart on and off by writing or deleting one desktop entry file, and builds the
 * text of that entry from the running executable. No on/off flag is kept in memory: a switch
 * changes the disk first and then reads the file back for its answer. Failures come back as
 * messages for the caller, and completed changes are logged.
 */
#include "platform/linux/desktop/xdg_autostart.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "log/logging.h"
#include "platform/linux/desktop/autostart_entry.h"
#include "platform/linux/glib_ptr.h"

namespace corvana::platform {
namespace {

// The XDG base directory rules create missing directories as private to the user.
constexpr int kDirectoryMode = 0700;
constexpr int kFileMode = 0644;

}  // namespace

std::expected<bool, std::string> XdgAutostart::enabled() {
  GUniqueOutPtr<gchar> text;
  gsize length = 0;
  GUniqueOutPtr<GError> error;
  if (!g_file_get_contents(file_.c_str(), text.out(), &length, error.out())) {
    // A missing file is the ordinary off state; other read errors, such as denied permission, are
    // reported instead of passing for off.
    if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) return false;
    return std::unexpected(fmt::format("Failed to read the autostart entry: {}", error->message));
  }
  return autostart_entry_active(std::string_view(text.get(), length));
}

std::expected<bool, std::string> XdgAutostart::set_enabled(bool enabled) {
  if (enabled) {
    // Checked before the disk is touched, so an earlier entry survives. Switching off skips this
    // check and works without an entry text.
    if (!entry_) return std::unexpected(entry_.error());
    const auto directory = file_.parent_path();
    if (g_mkdir_with_parents(directory.c_str(), kDirectoryMode) != 0) {
      return std::unexpected(fmt::format("Failed to write the autostart entry: {}", g_strerror(errno)));
    }
    // Written beside the old file and renamed over it, so a session never reads half an entry.
    GUniqueOutPtr<GError> error;
    if (!g_file_set_contents_full(file_.c_str(), entry_->data(), static_cast<gssize>(entry_->size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, kFileMode, error.out())) {
      return std::unexpected(fmt::format("Failed to write the autostart entry: {}", error->message));
    }
    log::shell().info("Autostart entry written: {}", file_.string());
  } else {
    std::error_code error;
    // Removing a file that is already gone sets no error, so switching off twice succeeds.
    std::filesystem::remove(file_, error);
    if (error) return std::unexpected(fmt::format("Failed to remove the autostart entry: {}", error.message()));
    log::shell().info("Autostart entry removed: {}", file_.string());
  }
  // The parameter hides the method of the same name, hence `this->`.
  return this->enabled();
}

std::expected<std::string, std::string> running_program_entry(std::string_view name, std::string_view icon) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(fmt::format("Failed to find the running program: {}", error.message()));
  return autostart_entry({.name = name, .icon = icon, .executable = executable.native()});
}

}  // namespace corvana::platform
