/*
 * Turns names in the recordings folder into ids for the page, and ids or paths from the page back
 * into files. recording_id and entry_name_of are each other's reverse, so a change to one form of
 * id needs both. An id is looked up among the prepared files first and only then read as a
 * recording's name. These checks work on text alone; the disk is first touched in open_audio_file.
 */
#include "library/audio_ids.h"

#include <fcntl.h>

#include <cstdint>

#include "base/path_text.h"
#include "base/try.h"
#include "recorder/recording_names.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHexDigits = "0123456789abcdef";

// Takes lower-case digits only, as recording_id writes them, so a name has no second spelling:
// "4a" gives 4 * 16 + 10 = 74, while "4A" is refused.
std::optional<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto high = kHexDigits.find(hex[i]);
    const auto low = kHexDigits.find(hex[i + 1]);
    if (high == std::string_view::npos || low == std::string_view::npos) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// The entry name an id stands for, when it is one name of a recording.
std::optional<std::string> entry_name_of(std::string_view id) {
  std::optional<std::string> name =
      id.starts_with(kBytesIdPrefix) ? bytes_of_hex(id.substr(kBytesIdPrefix.size())) : std::optional<std::string>(id);
  // A name written in hexadecimal that is UTF-8 after all has its plain id: one id per recording.
  if (!name || (id.starts_with(kBytesIdPrefix) && base::lossy_utf8(*name) == *name)) return std::nullopt;
  // Runs on the decoded name, so a separator hidden in hexadecimal is caught as well. The length 2
  // keeps the NUL in the set, where a plain literal would end before it.
  if (name->find_first_of(std::string_view("/\0", 2)) != std::string::npos) return std::nullopt;
  if (!recorder::has_wav_extension(*name)) return std::nullopt;
  return name;
}

std::string unknown(std::string_view id) { return "No recording with the id '" + base::lossy_utf8(id) + "'"; }

}  // namespace

std::string recording_id(std::string_view entry_name) {
  if (base::lossy_utf8(entry_name) == entry_name) return std::string(entry_name);
  std::string id(kBytesIdPrefix);
  for (const char c : entry_name) {
    // Where char is signed, 0xE9 would be negative and index outside the digits; as a byte it
    // gives "e9".
    const auto byte = static_cast<std::uint8_t>(c);
    id.push_back(kHexDigits[byte >> 4]);
    id.push_back(kHexDigits[byte & 0xF]);
  }
  return id;
}

std::expected<AudioFile, std::string> resolve_audio_id(const recorder::AppState& state, std::string_view id) {
  if (auto prepared = state.prepared_files.find(id); prepared != state.prepared_files.end()) {
    return AudioFile{.path = prepared->second, .kind = AudioKind::Prepared};
  }
  auto name = entry_name_of(id);
  if (!name) return std::unexpected(unknown(id));
  return AudioFile{.path = state.recordings_dir / *name, .kind = AudioKind::Recording};
}

std::expected<AudioFile, std::string> resolve_audio_id(recorder::SharedState& shared, std::string_view id) {
  CORVANA_TRY(auto state, shared.lock());
  return resolve_audio_id(*state, id);
}

std::expected<fs::path, std::string> recording_at_path(const fs::path& folder, std::string_view path) {
  const auto refusal = [&] { return "Not a recording in the recordings folder: '" + base::lossy_utf8(path) + "'"; };
  if (path.find('\0') != std::string_view::npos) return std::unexpected(refusal());
  const fs::path candidate(path);
  const std::string name = candidate.filename().native();
  if (!candidate.is_absolute() || !recorder::has_wav_extension(name)) return std::unexpected(refusal());
  // With the folder /a/rec, the path /a/./rec/x.wav matches, but /a/rec/sub/x.wav does not, as its
  // parent is /a/rec/sub.
  if (candidate.parent_path().lexically_normal() != folder.lexically_normal()) return std::unexpected(refusal());
  return folder / name;
}

std::expected<base::OpenedFile, std::string> open_audio_file(const fs::path& path) {
  return base::open_regular_file(path.c_str(), O_NOFOLLOW);
}

}  // namespace corvana::library
