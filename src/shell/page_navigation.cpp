#include "shell/page_navigation.h"

#include "shell/ipc/ipc_envelope.h"

namespace corvana::shell {

std::string page_origin(std::string_view dev_server_url) {
  return dev_server_url.empty() ? std::string(kPageOrigin) : origin_of(dev_server_url);
}

NavigationVerdict decide_navigation(NavigationKind kind, std::string_view uri, std::string_view page_origin) {
  if (kind == NavigationKind::NewWindow) return NavigationVerdict::OpenOnDesktop;
  // A URI without an authority (about:blank, data:) has no origin, so it is never the page's, even
  // where a development server's address gave no origin either.
  const std::string origin = origin_of(uri);
  return !origin.empty() && origin == page_origin ? NavigationVerdict::Follow : NavigationVerdict::Refuse;
}

}  // namespace corvana::shell
