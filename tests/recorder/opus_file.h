#pragma once

#include <opusfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace corvana::testing {

// What libopusfile decodes from an Ogg Opus file, at its 48 kHz; nothing when it cannot open it.
// Reads to the last complete page, as a player does with a file whose writer was killed.
inline std::optional<std::vector<std::int16_t>> opus_decoded(const std::filesystem::path& path) {
  int error = 0;
  std::unique_ptr<OggOpusFile, decltype(&op_free)> file(op_open_file(path.c_str(), &error), &op_free);
  if (!file) return std::nullopt;
  std::vector<std::int16_t> samples;
  std::vector<opus_int16> piece(5760 * 2);
  for (;;) {
    const int read = op_read(file.get(), piece.data(), static_cast<int>(piece.size()), nullptr);
    if (read < 0) return std::nullopt;
    if (read == 0) break;
    samples.insert(samples.end(), piece.begin(), piece.begin() + read);
  }
  return samples;
}

}  // namespace corvana::testing
