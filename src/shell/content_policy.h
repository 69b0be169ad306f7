#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvana::shell {

// The Content-Security-Policy of the embedded page: scripts, styles, images and fonts from the page's
// own origin only, requests to that origin and to `connect_origins` only (the Gemini endpoint),
// audio and video from `media_origins` only (the loopback server its player plays recordings from),
// frames of its own files only, and nothing else at all: no inline or evaluated script, plugin,
// form target or base URL. A page that went wrong (an injected script, a model's answer rendered as markup) can then
// neither run code of its own nor send anything elsewhere.
std::string page_content_policy(std::string_view page_origin, const std::vector<std::string>& connect_origins,
                                const std::vector<std::string>& media_origins);

}  // namespace corvana::shell
