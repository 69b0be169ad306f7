#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvana::recorder {

// The three places a home directory can come from, in the order they are asked.
struct HomeSources {
  std::function<std::optional<std::string>(const char* name)> environment;
  std::function<std::optional<std::string>()> user_database_home;
  // The system's temporary folder when TMPDIR says nothing.
  std::function<std::filesystem::path()> temporary_directory;
};

// The process's real sources: getenv, the password database and the system's temporary folder.
HomeSources system_home_sources();

// HOME when set and not empty, else the user database's home when known and not empty, else a
// folder private to the user (XDG_RUNTIME_DIR or XDG_CACHE_HOME when only the user can enter it,
// else "corvana-<uid>" or a fresh "corvana-XXXXXX" made with mode 0700 in TMPDIR or the system's
// temporary folder); then "Documents/Corvana".
std::filesystem::path resolve_recordings_folder(const HomeSources& sources);

// The folder as the page shows it: "~/Documents/Corvana" when it is the usual one in the home,
// otherwise its path as text.
std::string shown_recordings_folder(const std::filesystem::path& folder, const HomeSources& sources);

}  // namespace corvana::recorder
