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

// HOME when set and not empty, else the user database's home when known and not empty, else the
// temporary directory (TMPDIR, else the system's, else /tmp); then "Documents/Corvana".
std::filesystem::path resolve_recordings_folder(const HomeSources& sources);

}  // namespace corvana::recorder
