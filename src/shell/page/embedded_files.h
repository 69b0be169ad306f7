#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace corvana::shell {

// One file compiled into the executable, Brotli-compressed at build time. `path` is relative to the
// embedded folder, without a leading "/" ("index.html", "assets/index-abc.js").
struct EmbeddedFile {
  std::string_view path;
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;
};

using EmbeddedFileSet = std::span<const EmbeddedFile>;

}  // namespace corvana::shell
