/*
 * Creates a file under a fresh name and ties its life to a PreparedOutput, whose destructor
 * deletes it unless release() was called.
 */
#include "handoff/prepared_output.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace corvana::handoff {

// Marks the source released, so that its destructor does not remove the file now owned here.
PreparedOutput::PreparedOutput(PreparedOutput&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), released_(std::exchange(other.released_, true)) {}

PreparedOutput::~PreparedOutput() {
  fd_.reset();
  std::error_code ignored;
  if (!released_) std::filesystem::remove(path_, ignored);
}

std::expected<void, std::string> PreparedOutput::close() {
  // The descriptor is given up before closing, so the destructor cannot close the same number
  // again, even after a failure.
  if (::close(fd_.release()) != 0) return std::unexpected(path_.string() + ": " + std::strerror(errno));
  return {};
}

std::expected<PreparedOutput, std::string> create_prepared_output(const std::filesystem::path& folder,
                                                                  std::string_view suffix) {
  std::string name = (folder / (std::string(kPreparedNamePrefix) + "XXXXXX" + std::string(suffix))).string();
  base::UniqueFd fd(::mkstemps(name.data(), static_cast<int>(suffix.size())));
  if (!fd) return std::unexpected(name + ": " + std::strerror(errno));
  return PreparedOutput(std::filesystem::path(name), std::move(fd));
}

}  // namespace corvana::handoff
