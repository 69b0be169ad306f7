#include "shell/content_policy.h"

namespace corvana::shell {

std::string page_content_policy(std::string_view page_origin, const std::vector<std::string>& connect_origins,
                                const std::vector<std::string>& media_origins) {
  // 'self' and the origin itself: engines differ in whether 'self' covers a scheme of the
  // application's own.
  const std::string own = "'self' " + std::string(page_origin);
  std::string connect = own;
  for (const auto& origin : connect_origins) connect += " " + origin;
  std::string media;
  for (const auto& origin : media_origins) media += " " + origin;
  if (media.empty()) media = " 'none'";
  return "default-src 'none'; script-src " + own + "; style-src " + own + "; img-src " + own + " data:; font-src " +
         own + "; media-src" + media + "; connect-src " + connect + "; frame-src " + own +
         "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace corvana::shell
