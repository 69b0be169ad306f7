#pragma once

#include <expected>
#include <string>

namespace corvana::library {

// Writes `text` as a new Markdown file "<name>.md" in `folder`, the folder the user chose for
// exported notes, never overwriting an existing file (" 2", " 3", … are added to the name).
// Answers the path written.
std::expected<std::string, std::string> export_notes(const std::string& folder, const std::string& name,
                                                     const std::string& text);

}  // namespace corvana::library
