#pragma once

#include <expected>
#include <string>

namespace corvana::base {

// What `fd` holds from its offset to its end, as a JSON string: a quote, the Base64 text, a quote
// (Base64 needs no escaping). The file is read in pieces, each encoded straight into the answer,
// which is sized from the file's length up front; the answer is the only large buffer.
std::expected<std::string, std::string> base64_json_of_file(int fd);

}  // namespace corvana::base
