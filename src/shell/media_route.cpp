/*
 * Works out, from a Range header and a file size, the status, offset, length and Content-Range
 * text of a reply, and cuts the file name out of a request path. It handles text and numbers only
 * and opens no file. A header that does not parse ends in whole; one that does ends in part or
 * unsatisfiable.
 */
#include "shell/media_route.h"

#include <algorithm>
#include <charconv>

namespace corvana::shell {
namespace {

// The entire text has to be one decimal number: "12a", "-5" and a value too big for 64 bits all
// give nothing, which the caller treats as a header to ignore.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

ByteRangeAnswer whole(std::uint64_t size) { return {.status = 200, .offset = 0, .length = size, .content_range = {}}; }

// Both ends are inclusive, hence the + 1: 0 to 499 of 1000 is 500 bytes, "bytes 0-499/1000".
// Callers must ensure first <= last < size, or the unsigned length is wrong.
ByteRangeAnswer part(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
  return {.status = 206,
          .offset = first,
          .length = last - first + 1,
          .content_range = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)};
}

ByteRangeAnswer unsatisfiable(std::uint64_t size) {
  return {.status = 416, .offset = 0, .length = 0, .content_range = "bytes */" + std::to_string(size)};
}

}  // namespace

std::optional<std::string_view> recording_route_name(std::string_view request_path) {
  if (!request_path.starts_with(kRecordingRoute)) return std::nullopt;
  return request_path.substr(kRecordingRoute.size());
}

ByteRangeAnswer byte_range_for(std::string_view range_header, std::uint64_t size) {
  std::string_view spec = trimmed(range_header);
  if (!spec.starts_with("bytes=")) return whole(size);
  spec = trimmed(spec.substr(6));
  if (spec.find(',') != std::string_view::npos) return whole(size);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole(size);
  const std::string_view first_text = trimmed(spec.substr(0, dash));
  const std::string_view last_text = trimmed(spec.substr(dash + 1));
  if (first_text.empty()) {
    const auto suffix = number(last_text);
    if (!suffix) return whole(size);
    if (*suffix == 0 || size == 0) return unsatisfiable(size);
    // A suffix counts from the end: "-200" of 1000 bytes starts at 800, and "-5000" is cut to the
    // whole file, still as a 206.
    return part(*suffix >= size ? 0 : size - *suffix, size - 1, size);
  }
  const auto first = number(first_text);
  if (!first) return whole(size);
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto asked = number(last_text);
    if (!asked || *asked < *first) return whole(size);
    last = std::min(*asked, last);
  }
  // Has to precede part: for "1200-1500" of 1000 bytes, last is already clamped to 999 and the
  // subtraction would wrap. An empty file always stops here.
  if (*first >= size) return unsatisfiable(size);
  return part(*first, last, size);
}

}  // namespace corvana::shell
