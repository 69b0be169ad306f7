/*
 * Answers a request path with the content type and unpacked bytes of an embedded file. serve
 * decodes the path into a name, tries it and its fallbacks through find, then decompresses the
 * match and takes the type from that file's own name. The file set is only read and nothing is
 * cached, so each successful lookup unpacks the file again.
 */
#include "shell/page/file_server.h"

#include <array>
#include <utility>

#include "log/logging.h"
#include "shell/page/brotli_text.h"

namespace corvana::shell {
namespace {

constexpr std::string_view kIndex = "index.html";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view content_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".txt", "text/plain"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
  }};
  const auto slash = file_name.rfind('/');
  const auto base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  // The dot is looked for after the last slash, so "v1.2/readme" has no extension. The comparison
  // is case-sensitive: ".PNG" gets the generic type.
  const auto dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    const auto extension = base.substr(dot);
    for (const auto& [known, type] : kTypes) {
      if (extension == known) return type;
    }
  }
  return "application/octet-stream";
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%4" at the end is copied as is. Decoding is a
    // single pass: "%252F" becomes "%2F", not "/".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

const EmbeddedFile* FileServer::find(std::string_view name) const {
  for (const auto& file : files_) {
    if (file.path == name) return &file;
  }
  return nullptr;
}

std::expected<FileResponse, std::string> FileServer::serve(std::string_view request_path) const {
  // One trailing slash is dropped, so "/" becomes empty and means the index, while "/docs/" looks
  // for "docs". This happens before decoding, so an encoded slash at the end stays.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  const std::string path = percent_decode(request_path);
  const std::string name = path.empty() ? std::string(kIndex) : (path.starts_with('/') ? path.substr(1) : path);

  const EmbeddedFile* file = find(name);
  if (file == nullptr) {
    log::shell().debug("Asset `{}` not found; fallback to {}.html", name, name);
    file = find(name + ".html");
  }
  if (file == nullptr) {
    log::shell().debug("Asset `{}` not found; fallback to {}/index.html", name, name);
    file = find(name + "/index.html");
  }
  if (file == nullptr) {
    log::shell().debug("Asset `{}` not found; fallback to index.html", name);
    file = find(kIndex);
  }
  if (file == nullptr) {
    log::shell().error("Asset `{}` not found and there is no index.html", name);
    return std::unexpected("Asset '" + name + "' not found");
  }

  auto body = decompress(*file);
  if (!body) {
    log::shell().error("{}", body.error());
    return std::unexpected(std::move(body.error()));
  }
  // Uses the path of the file found, not the requested name: "/settings" answered by settings.html
  // must go out as text/html.
  return FileResponse{std::string(content_type_for(file->path)), std::move(*body)};
}

}  // namespace corvana::shell
