#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace corvana::handoff {

// What prepare_recording names its files: kPreparedNamePrefix, six letters or digits, and one of
// these endings. The sweep at start and quit goes by the same names.
inline constexpr std::string_view kPreparedNamePrefix = "corvana-recording-";
inline constexpr std::string_view kFlacSuffix = ".flac";
inline constexpr std::string_view kOggSuffix = ".ogg";

// A new prepared file, removed again when this goes unless released: a preparation that fails
// half-way leaves nothing behind.
class PreparedOutput {
 public:
  PreparedOutput(std::filesystem::path path, base::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  PreparedOutput(PreparedOutput&& other) noexcept;
  PreparedOutput& operator=(PreparedOutput&&) = delete;
  PreparedOutput(const PreparedOutput&) = delete;
  PreparedOutput& operator=(const PreparedOutput&) = delete;
  ~PreparedOutput();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // Closes the file, where a full disk may show last; the system's text when it does.
  std::expected<void, std::string> close();
  // The file is the caller's from here on.
  void release() { released_ = true; }

 private:
  std::filesystem::path path_;
  base::UniqueFd fd_;
  bool released_ = false;
};

// Creates a file of a prepared recording's name with `suffix` in `folder`: exclusively and private
// to the user (mkstemps), so no one else's file is ever written. The system's text on failure.
std::expected<PreparedOutput, std::string> create_prepared_output(const std::filesystem::path& folder,
                                                                  std::string_view suffix);

}  // namespace corvana::handoff
