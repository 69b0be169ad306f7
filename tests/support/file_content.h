#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace corvana {

// The whole file as bytes; empty when it cannot be opened, which the comparing test then shows.
inline std::string content_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace corvana
