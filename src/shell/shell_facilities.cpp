/*
 * Builds the shell's own commands for the page and joins them with the program's into one table.
 * Each command reads its arguments, calls one of the services in ShellServices or reads a value
 * there, and turns the outcome into JSON text or a Failure through the small helpers at the top.
 * Commands made with facility reply by returning; those made with later reply through a Respond
 * callback, which may be called after the command's body has returned. All of them share the one
 * ShellServices object, which must outlive the table.
 */
#include "shell/shell_facilities.h"

#include <fmt/format.h>

#include "base/try.h"
#include "shell/link_rules.h"

namespace corvana::shell {
namespace {

// The JSON text sent when a command succeeds without a value, or has none to give.
const std::string kNull = "null";
// The one folder the page asks for: where the notes are also written as Markdown.
constexpr std::string_view kNotesFolderTitle = "Also save notes as Markdown to…";
constexpr std::string_view kImportTitle = "Import recording…";
constexpr std::string_view kWindowClosedText = "The window is closed";

Reply done(const std::expected<void, Failure>& result) {
  if (!result) return std::unexpected(result.error());
  return kNull;
}

// For services that report plain text errors: the caller picks the code the page sees, such as Io
// for a failed save.
Reply done(const std::expected<void, std::string>& result, FailureCode code) {
  if (!result) return std::unexpected(Failure{code, result.error()});
  return kNull;
}

// The reply is the text true or false; a failure is always reported as an I/O one.
Reply answer(const std::expected<bool, std::string>& result) {
  if (!result) return std::unexpected(io_failure(result.error()));
  return Json(*result).dump();
}

// A secret that is not UTF-8 cannot travel as JSON text; the answer then says so, as a body's
// exception would, since this reply is built in a main loop callback that no exception may leave.
Reply secret_reply(const CredentialStore::Secret& secret) {
  if (!secret) return std::unexpected(secret.error());
  // No secret gives null, which the page can tell from an empty one, sent as a pair of quotes.
  if (!*secret) return kNull;
  try {
    return Json(**secret).dump();
  } catch (const Json::exception& error) {
    return std::unexpected(
        internal_failure(fmt::format("command {}credential_get failed: {}", kFacilityPrefix, error.what())));
  }
}

// Adds the shared prefix to the name and ties the body to the main thread, where it may use the
// window. A slow body therefore holds up that thread.
Command facility(std::string_view name, std::vector<Arg> args, std::function<Reply(const Arguments&)> run) {
  return declared(std::string(kFacilityPrefix) + std::string(name), RunsOn::MainThread, std::move(args),
                  std::move(run));
}

// For work that finishes in a callback: start gets a Respond to call with the outcome. Each path
// through a start body must either call it or pass it on, or the page gets no reply.
Command later(std::string_view name, std::vector<Arg> args, std::function<void(const Arguments&, Respond)> start) {
  return declared_later(std::string(kFacilityPrefix) + std::string(name), std::move(args), std::move(start));
}

}  // namespace

std::vector<Command> shell_facilities(ShellServices& services) {
  // The closures copy this pointer, not the services, so they see the current state at each call,
  // such as a window that has since closed.
  ShellServices* s = &services;
  return {
      facility("store_load", {{"file", ArgType::Text}},
               [s](const Arguments& args) -> Reply {
                 CORVANA_TRY(auto file, args.text("file"));
                 auto content = s->store.load(file);
                 // A load failure becomes an I/O failure; a file that does not exist is no failure
                 // and replies with an empty object.
                 if (!content) return std::unexpected(io_failure(content.error()));
                 return content->dump();
               }),
      facility("store_save", {{"file", ArgType::Text}, {"content", ArgType::Object}},
               [s](const Arguments& args) -> Reply {
                 CORVANA_TRY(auto file, args.text("file"));
                 CORVANA_TRY(auto content, args.object("content"));
                 return done(s->store.save(file, *content), FailureCode::Io);
               }),
      later("credential_get", {{"account", ArgType::Text}},
            [s](const Arguments& args, Respond respond) {
              auto account = args.text("account");
              if (!account) return respond(std::unexpected(account.error()));
              // The callback holds its own copy of respond, as this body may return before the
              // secret arrives.
              s->credentials.get(*account,
                                 [respond](CredentialStore::Secret secret) { respond(secret_reply(secret)); });
            }),
      later("credential_set", {{"account", ArgType::Text}, {"secret", ArgType::Text}},
            [s](const Arguments& args, Respond respond) {
              auto account = args.text("account");
              if (!account) return respond(std::unexpected(account.error()));
              // The arguments are checked one at a time with a return after each failure, so that
              // only one reply is sent and nothing is stored on bad input.
              auto secret = args.text("secret");
              if (!secret) return respond(std::unexpected(secret.error()));
              s->credentials.set(*account, *secret, [respond](CredentialStore::Done result) { respond(done(result)); });
            }),
      later("credential_delete", {{"account", ArgType::Text}},
            [s](const Arguments& args, Respond respond) {
              auto account = args.text("account");
              if (!account) return respond(std::unexpected(account.error()));
              s->credentials.remove(*account, [respond](CredentialStore::Done result) { respond(done(result)); });
            }),
      facility("window_start_dragging", {},
               [s](const Arguments&) -> Reply {
                 // With the window gone there is nothing to drag, so the call does nothing and
                 // still succeeds; window_hide reports that case as a failure.
                 if (WindowControl* window = s->window()) window->start_dragging();
                 return kNull;
               }),
      facility("window_toggle_maximize", {},
               [s](const Arguments&) -> Reply {
                 if (WindowControl* window = s->window()) window->toggle_maximize();
                 return kNull;
               }),
      facility("window_hide", {},
               [s](const Arguments&) -> Reply {
                 WindowControl* window = s->window();
                 if (window == nullptr) return std::unexpected(internal_failure(std::string(kWindowClosedText)));
                 return done(window->hide_window(), FailureCode::Internal);
               }),
      later("collect_page_garbage", {},
            [s](const Arguments&, Respond respond) {
              WindowControl* window = s->window();
              // Replies here because no callback will be started; without it the page would wait
              // for an answer that never comes.
              if (window == nullptr) return respond(std::unexpected(internal_failure(std::string(kWindowClosedText))));
              window->collect_page_garbage(
                  [respond](std::expected<void, std::string> result) { respond(done(result, FailureCode::Internal)); });
            }),
      facility("open_url", {{"url", ArgType::Text}},
               [s](const Arguments& args) -> Reply {
                 CORVANA_TRY(auto url, args.text("url"));
                 if (auto allowed = check_external_link(url); !allowed) {
                   return std::unexpected(Failure{FailureCode::Refused, allowed.error()});
                 }
                 return done(s->opener.open(url), FailureCode::Io);
               }),
      facility("autostart_get", {}, [s](const Arguments&) { return answer(s->autostart.enabled()); }),
      facility("autostart_set", {{"enabled", ArgType::Boolean}},
               [s](const Arguments& args) -> Reply {
                 CORVANA_TRY(auto enabled, args.boolean("enabled"));
                 // Replies with the boolean that set_enabled returns, not with null as store_save
                 // does.
                 return answer(s->autostart.set_enabled(enabled));
               }),
      facility("pick_folder", {},
               [s](const Arguments&) -> Reply {
                 auto folder = s->folders.pick_folder(kNotesFolderTitle);
                 if (!folder) return std::unexpected(internal_failure(folder.error()));
                 // Three outcomes: a failure was returned above, an empty result gives null, and a
                 // chosen folder gives its path as a JSON string.
                 return *folder ? Json(**folder).dump() : kNull;
               }),
      facility("pick_audio_file", {},
               [s](const Arguments&) -> Reply {
                 auto file = s->audio_files.pick_audio_file(kImportTitle);
                 if (!file) return std::unexpected(internal_failure(file.error()));
                 return *file ? Json(**file).dump() : kNull;
               }),
      facility("take_dropped_files", {},
               [s](const Arguments&) -> Reply { return Json(s->dropped_files.take()).dump(); }),
      facility("gemini_base_url", {}, [s](const Arguments&) -> Reply { return Json(s->gemini_base_url).dump(); }),
      facility("platform", {}, [s](const Arguments&) -> Reply { return Json(s->platform).dump(); }),
      facility("recordings_url", {},
               [s](const Arguments&) -> Reply {
                 // An empty address is sent as null rather than as an empty string, so the page
                 // can test for it directly.
                 return s->recordings_url.empty() ? kNull : Json(s->recordings_url).dump();
               }),
  };
}

CommandTable page_commands(std::vector<Command> program, ShellServices& services) {
  auto facilities = shell_facilities(services);
  // Appends the facilities after the program's commands, moving them because the local vector is
  // not used again.
  program.insert(program.end(), std::make_move_iterator(facilities.begin()), std::make_move_iterator(facilities.end()));
  return CommandTable(std::move(program));
}

}  // namespace corvana::shell
