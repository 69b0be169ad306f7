/*
 * Answers WebDriver sessions that start on the page's web context. A session is first told the
 * program's name and version, then given a handler that fetches the window's view through
 * `present_` once the driver asks for one. Both signals carry a pointer to this object, and their
 * connections gather in `signals_`.
 */
#include "platform/linux/window/page_automation.h"

#include <cstdio>

namespace corvana::platform {

PageAutomation::PageAutomation(WebKitWebContext* context, const shell::AppIdentity& identity,
                               std::function<WebKitWebView*()> present)
    : product_name_(identity.product_name), version_(identity.version), present_(std::move(present)) {
  signals_.emplace_back(context, g_signal_connect(context, "automation-started", G_CALLBACK(on_started), this));
}

void PageAutomation::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* me = static_cast<PageAutomation*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, me->product_name_.c_str());
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
  // Parts the version lacks keep their zero, and reading stops at the first character that does
  // not fit: "2.5" gives 2, 5, 0 and "1.4.2-rc1" gives 1, 4, 2.
  std::sscanf(me->version_.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver asks for a browsing context; ours is the one window's view, shown for it.
  me->signals_.emplace_back(session,
                            g_signal_connect(session, "create-web-view",
                                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                               return static_cast<PageAutomation*>(data)->present_();
                                             }),
                                             me));
}

}  // namespace corvana::platform
