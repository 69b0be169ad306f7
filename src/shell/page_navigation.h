#pragma once

#include <string>
#include <string_view>

namespace corvana::shell {

// The page's own files are served under this scheme, from this origin.
inline constexpr std::string_view kPageScheme = "corvana";
inline constexpr std::string_view kPageOrigin = "corvana://localhost";

// The origin the page is loaded from: the embedded files' unless a development server serves it.
std::string page_origin(std::string_view dev_server_url);

// What the web view asks about before it leaves the current document.
enum class NavigationKind {
  Navigate,   // the main frame or a subframe loads a document
  NewWindow,  // target=_blank or window.open
};

enum class NavigationVerdict {
  Follow,         // the view loads it
  Refuse,         // the view stays where it is
  OpenOnDesktop,  // the view stays, and the desktop opens the link in the user's own browser
};

// The page stays on its origin; whatever would open a window leaves the app through the desktop,
// never in a web view of ours, whose bridge would hand it the program's commands.
NavigationVerdict decide_navigation(NavigationKind kind, std::string_view uri, std::string_view page_origin);

}  // namespace corvana::shell
