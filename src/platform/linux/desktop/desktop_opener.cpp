/*
 * Opens URLs through GIO's default handlers, and puts a link check in front for the links whose
 * failure is only logged.
 */
#include "platform/linux/desktop/desktop_opener.h"

#include <string>

#include "log/logging.h"
#include "platform/linux/glib_ptr.h"
#include "shell/link_rules.h"

namespace corvana::platform {

std::expected<void, std::string> DesktopOpener::open(std::string_view url) {
  const std::string text(url);
  GUniqueOutPtr<GError> error;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out())) {
    return std::unexpected("Failed to open '" + text + "': " + (error ? error->message : "no handler"));
  }
  return {};
}

void open_external_link(shell::UrlOpener& opener, std::string_view url) {
  auto opened = shell::check_external_link(url);
  // A refused link leaves its error in opened, so open() is not reached and the line below logs
  // either failure.
  if (opened) opened = opener.open(url);
  if (!opened) log::shell().warn("{}", opened.error());
}

}  // namespace corvana::platform
