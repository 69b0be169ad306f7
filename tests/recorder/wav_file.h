/*
 * Reads a whole file into memory and decodes little-endian numbers and 16-bit samples from it; a
 * file that can't be opened gives an empty vector, and an offset past the end throws.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace corvana::testing {

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  // Each byte is widened before its shift, as a plain int would overflow into the sign bit at 24.
  return std::uint32_t(bytes.at(offset)) | std::uint32_t(bytes.at(offset + 1)) << 8 |
         std::uint32_t(bytes.at(offset + 2)) << 16 | std::uint32_t(bytes.at(offset + 3)) << 24;
}

inline std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// The samples after a 44-byte header.
inline std::vector<std::int16_t> wav_samples(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples;
  // A lone odd byte at the end is skipped.
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
    samples.push_back(static_cast<std::int16_t>(u16_at(bytes, at)));
  return samples;
}

}  // namespace corvana::testing
