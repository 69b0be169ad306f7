/*
 * Builds the web view that shows the program's page and decides what that page may reach. The
 * constructor sets up the web context, the script bridge and the page's scheme, then the view on
 * top of them, and last the signal handlers; nothing loads until `load()` is called. From then on
 * WebKit's signals drive the code: navigations are followed, sent to the desktop or refused, each
 * new load resets the bridge, and a lost web process leads to a reload. Once the view is
 * destroyed, requests to it do nothing or answer with an error.
 */
#include "platform/linux/window/page_view.h"

#include <fmt/format.h>

#include "log/logging.h"
#include "platform/linux/desktop/desktop_opener.h"
#include "platform/linux/glib_callback.h"
#include "platform/linux/window/context_menu.h"
#include "platform/linux/window/page_memory/page_memory_message.h"
#include "platform/linux/window/scheme_handler.h"
#include "platform/linux/window/software_gl.h"
#include "shell/content_policy.h"
#include "shell/ipc/ipc_envelope.h"
#include "shell/page_navigation.h"

namespace corvana::platform {
namespace {

// The text belongs to the action's request, so it may be used only while the action lives. A
// missing address becomes "", which callers can turn into a string where null could not be.
const char* request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr ? uri : "";
}

// The page's web process loads its module from here (see window/page_memory/): the same path from the
// program in the build tree as installed.
std::string web_extensions_directory() {
  // Without a readable link the result is empty, and the constructor then leaves the context's
  // extension directory unset.
  const GUniquePtr<gchar> program(g_file_read_link("/proc/self/exe", nullptr));
  if (!program) return {};
  const GUniquePtr<gchar> folder(g_path_get_dirname(program.get()));
  // A relative path is resolved against the program's folder, not the working directory, so it
  // does not matter where the program was started. The returned string copies the characters
  // before the temporary pointer frees them.
  return GUniquePtr<gchar>(g_canonicalize_filename(CORVANA_WEB_EXTENSIONS_FROM_PROGRAM, folder.get())).get();
}

// GDK counts each channel from 0 to 1, the shell from 0 to 255: 51 becomes 0.2 and 255 becomes 1.
GdkRGBA gdk_colour(shell::Rgba colour) {
  return {colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

// A user style sheet, which the page's own `background: transparent` cannot override, and which
// holds from the document's start, before the page's own styles load.
void paint_page_root(WebKitUserContentManager* content, shell::Rgba colour) {
  // CSS takes red, green and blue as 0 to 255 but alpha as a fraction, so only alpha is divided:
  // 32, 32, 32, 51 gives rgba(32, 32, 32, 0.2). The doubled braces are fmt's way to write a single
  // one.
  const std::string css = fmt::format("html {{ background-color: rgba({}, {}, {}, {}) !important; }}", colour.red,
                                      colour.green, colour.blue, colour.alpha / 255.0);
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  // The content manager keeps its own reference to the sheet, so the one made here is given up
  // right after.
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace

// `entry_uri_` is built from `page_origin_`, so the class must declare `page_origin_` first.
// Without a development server, an entry of "index.html" becomes the page origin followed by
// "/index.html"; with one, its address is loaded as it stands.
PageView::PageView(const shell::ShellConfig& config, const shell::WindowBackdrop& backdrop,
                   const std::vector<std::string>& media_origins, shell::CommandTable commands,
                   std::shared_ptr<shell::EventChannel> events, shell::UrlOpener& opener, shell::DroppedFiles& dropped)
    : page_origin_(shell::page_origin(config.dev_server_url)),
      entry_uri_(config.dev_server_url.empty() ? page_origin_ + "/" + config.window.entry : config.dev_server_url),
      files_(config.page),
      opener_(opener),
      context_(GRefPtr<WebKitWebContext>::adopt(webkit_web_context_new())),
      content_(GRefPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())) {
  // The bridge comes before the scheme, which needs its `answer_pieces()`. `events` is copied
  // here, not moved, because the file drop handlers below still need it.
  bridge_ = std::make_unique<ScriptBridge>(content_.get(), page_origin_,
                                           std::string(shell::kPageOrigin) + std::string(shell::kAnswerPath),
                                           std::move(commands), events);
  // The bridge's long answers are fetched from the page's scheme.
  const std::string scheme(shell::kPageScheme);
  register_page_scheme(context_.get(), scheme.c_str(), files_, AnswerSource{page_origin_, bridge_->answer_pieces()},
                       shell::page_content_policy(shell::kPageOrigin, config.connect_origins, media_origins));
  // A web process reads this directory when it starts, so it has to be set before the first load.
  // Without the module there, `collect_garbage` has nobody to answer its message.
  if (const auto modules = web_extensions_directory(); !modules.empty()) {
    webkit_web_context_set_web_extensions_directory(context_.get(), modules.c_str());
  }
  webkit_web_context_set_automation_allowed(context_.get(), config.automation);

  // Sinking takes over the new view's floating reference; the window adds one of its own.
  view_ = GRefPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                     content_.get(), "is-controlled-by-automation", config.automation, nullptr))));
  WebKitWebView* view = view_.get();
  // The bridge is attached before `load()` can run, so it is in place when the page's first script
  // calls it.
  bridge_->attach(view);
  // WebKitWebDriver's screenshots of a view drawn without acceleration never answer (WebKitGTK
  // 2.50), so a window driven by automation keeps the compositor and only paints on the CPU,
  // unless the automation takes no screenshots.
  if (!config.automation || !config.automation_screenshots) {
    draw_without_opengl_on_software(webkit_web_view_get_settings(view));
  }
  if (log::shell().should_log(spdlog::level::debug)) {
    // The page's console on standard output, for developers who asked for the shell's debug records.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  }
  const GdkRGBA background = gdk_colour(backdrop.view);
  webkit_web_view_set_background_color(view, &background);
  if (backdrop.page_root) paint_page_root(content_.get(), *backdrop.page_root);
  // WebKit expects an array of C strings ended by null. The pointers borrow from `config`, which
  // outlives the call; with no patterns the array holds just the final null.
  std::vector<const char*> cors_allowlist;
  for (const auto& pattern : config.cors_allowlist) cors_allowlist.push_back(pattern.c_str());
  cors_allowlist.push_back(nullptr);
  webkit_web_view_set_cors_allowlist(view, cors_allowlist.data());

  // The handlers share ownership of `events` but hold `dropped` by reference, so the caller must
  // keep `dropped` alive as long as drops can arrive.
  file_drop_.emplace(GTK_WIDGET(view), FileDrop::Handlers{.hover =
                                                              [events](bool over) {
                                                                events->send(shell::kFileDragEvent, {{"over", over}});
                                                              },
                                                          .dropped =
                                                              [events, &dropped](std::vector<std::string> paths) {
                                                                // The paths are stored before the event goes out, so
                                                                // they are already there when the page reacts to it.
                                                                // The event itself carries an empty object, so the
                                                                // page is not told the paths.
                                                                dropped.add(std::move(paths));
                                                                events->send(shell::kFilesDroppedEvent,
                                                                             nlohmann::ordered_json::object());
                                                              }});
  signals_.emplace_back(view, g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this));
  signals_.emplace_back(view, g_signal_connect(view, "create", G_CALLBACK(on_create), this));
  signals_.emplace_back(view, g_signal_connect(view, "context-menu",
                                               G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                                              WebKitHitTestResult*) -> gboolean {
                                                 // TRUE tells WebKit not to show the menu, hence the
                                                 // reversed answer: the menu appears only when
                                                 // `keep_editing_items` returns true.
                                                 return keep_editing_items(menu) ? FALSE : TRUE;
                                               }),
                                               nullptr));
  signals_.emplace_back(
      view, g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr));
  signals_.emplace_back(view, g_signal_connect(view, "load-changed",
                                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                                                 // Reloads pass through here too, including the one
                                                 // after a lost web process, so the bridge learns
                                                 // that the page it was serving is gone.
                                                 if (event == WEBKIT_LOAD_STARTED)
                                                   static_cast<PageView*>(self)->bridge_->page_changed();
                                               }),
                                               this));
  signals_.emplace_back(view, g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                                 // The reference in `view_` keeps the object in
                                                 // memory after GTK has destroyed the widget, so the
                                                 // pointer alone cannot tell that it is unusable.
                                                 static_cast<PageView*>(self)->destroyed_ = true;
                                               }),
                                               this));
}

PageView::~PageView() = default;

void PageView::load() {
  if (WebKitWebView* shown = view()) webkit_web_view_load_uri(shown, entry_uri_.c_str());
}

// `done` must be callable. With the view gone it runs before this method returns; otherwise it
// runs later from the main loop, once the web process has replied or the message has failed.
void PageView::collect_garbage(std::function<void(std::expected<void, std::string>)> done) {
  WebKitWebView* shown = view();
  if (shown == nullptr) return done(std::unexpected(std::string("The window is closed")));
  using Done = UserData<void(std::expected<void, std::string>)>;
  webkit_web_view_send_message_to_page(
      shown, webkit_user_message_new(kCollectGarbageMessage, nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the callback back from the raw pointer, so it is freed on both ways out.
        const auto taken = Done::take(data);
        GUniqueOutPtr<GError> error;
        // The reply's content is not read; that it came without an error is the success. It is
        // still adopted so that its reference is released.
        const auto reply = GRefPtr<WebKitUserMessage>::adopt(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        if (error)
          return (*taken)(std::unexpected(fmt::format("The page's memory was not collected: {}", error->message)));
        (*taken)({});
      },
      Done::hand_over(std::move(done)));
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
  // A response decision is not a navigation decision, so the cast below would not fit it. FALSE
  // leaves it to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* me = static_cast<PageView*>(self);
  const char* uri =
      request_uri(webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? shell::NavigationKind::NewWindow
                                                                          : shell::NavigationKind::Navigate;
  switch (shell::decide_navigation(kind, uri, me->page_origin_)) {
    case shell::NavigationVerdict::Follow:
      return FALSE;
    case shell::NavigationVerdict::OpenOnDesktop:
      open_external_link(me->opener_, uri);
      break;
    case shell::NavigationVerdict::Refuse:
      log::shell().warn("Refused navigation to '{}'", uri);
      break;
  }
  // Reached for both links opened on the desktop and refused ones: the view stays on its page.
  // TRUE ends the signal, so the decision has to be made before returning.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* PageView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open(url) arrives here rather than as a new-window policy decision.
  open_external_link(static_cast<PageView*>(self)->opener_, request_uri(action));
  // Null means no new view is made, so the page's script gets no window to work with.
  return nullptr;
}

void PageView::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // A crashed or killed web process leaves the window blank while a recording may go on unseen;
  // the page loaded again asks the native side for it and shows its time and Stop.
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  log::shell().error("The page's web process {}; loading the page again", why);
  // The reload starts a new load, and the "load-changed" handler then resets the bridge for the
  // fresh page.
  webkit_web_view_reload(view);
}

}  // namespace corvana::platform
