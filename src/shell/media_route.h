#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::shell {

// The page plays a recording from "<where the shell serves recordings>/recording/<file name,
// percent-encoded>": the web view's own media player then reads it straight from the file, in
// byte ranges, and no command (nor its worker) is busy while it plays.
inline constexpr std::string_view kRecordingRoute = "/recording/";
inline constexpr std::string_view kRecordingContentType = "audio/wav";

// The still percent-encoded name after the route, or nothing for a path of another route.
std::optional<std::string_view> recording_route_name(std::string_view request_path);

// What to send of a file of `size` bytes for a request's Range header (empty when it has none).
struct ByteRangeAnswer {
  int status = 200;  // 200 whole, 206 a part, 416 nothing satisfiable
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string content_range;  // for 206 and 416; empty for 200

  bool operator==(const ByteRangeAnswer&) const = default;
};

// One range of the "bytes" unit (first-last, first-, -suffix) is answered with 206; a header that
// is not understood, or asks for several ranges, is ignored and the whole file sent, as HTTP
// allows; a range that starts past the end is 416.
ByteRangeAnswer byte_range_for(std::string_view range_header, std::uint64_t size);

}  // namespace corvana::shell
