/*
 * Puts the desktop application together and runs it until it ends. run builds the recorder state,
 * the commands and the handlers, then passes them to the shell, which calls back into set_up,
 * launch and the other handlers. These share one Desktop and the recorder state by reference, so
 * both must outlive the shell's run. What the tray, a launch or the shortcut asks about a
 * recording becomes a DesktopRequest given to the presence, not a direct call on the recorder.
 * Once the shell has returned, the presence is dropped, an unfinished recording is completed and
 * the prepared files are swept, in that order.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/consent_message.h"
#include "app/desktop_commands.h"
#include "app/desktop_presence.h"
#include "app/desktop_requests.h"
#include "app/launch_arguments.h"
#include "app/presence_link.h"
#include "app/dev_server.h"
#include "app/embedded_content.h"
#include "app/identity.h"
#include "app/tray_menu.h"
#include "handoff/compressed_commands.h"
#include "handoff/prepared_sweep.h"
#include "library/recording_playback.h"
#include "recorder/app_state.h"
#include "recorder/recording_commands.h"
#include "recorder/recordings_folder.h"
#include "log/logging.h"
#include "platform/audio_platform.h"
#include "platform/clipboard_platform.h"
#include "platform/shell_platform.h"
#include "platform/audio_decoder_platform.h"
#include "platform/trash_platform.h"
#include "app/gemini_endpoint.h"
#include "shell/cors_pattern.h"
#include "shell/ipc/ipc_envelope.h"

namespace corvana::app {
namespace {

// A recording in progress is completed before the process ends, so its file is a valid WAV.
void exit_application(shell::Application& application, recorder::SharedState& state) {
  // Must come before the exit request, since the recording is completed through the state while
  // the application still runs.
  recorder::finish_recording_before_exit(state);
  application.request_exit(0);
}

// Whether notes were kept beside any recording, for the menu's "Open Last Notes"; read once at
// start, the page's reports of new notes keep it up to date afterwards.
bool notes_exist(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code overloads do not throw: a folder that is missing or cannot be read ends the
  // loop and counts as having no notes.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().filename().string().ends_with(".notes.json")) return true;
  }
  return false;
}

// Prepared FLAC files are hundreds of MB of someone's meeting; a quit or a page that died
// mid-summary leaves them in the temporary folder. Only the first instance sweeps (the setup runs in
// it alone, later launches hand over to it), so no running instance's file is taken away.
void sweep_prepared_files(std::string_view when) {
  const auto folder = handoff::compressed_recordings_folder();
  auto swept = handoff::sweep_prepared_recordings(folder);
  // A failed sweep is only logged, so it holds up neither the start nor the quit. A sweep that
  // found nothing logs nothing.
  if (!swept) {
    log::shell().warn("Prepared recordings not swept {}: {}", when, swept.error());
  } else if (*swept > 0) {
    log::shell().info("Removed {} prepared recording(s) from {} {}", *swept, folder.string(), when);
  }
}

// What the handlers share, owned by run. The presence is null until set_up creates it and again
// after the shell has returned; the link refers to it only weakly, so resetting this pointer is
// what lets it go.
struct Desktop {
  DesktopRequests requests;
  PresenceLink link;
  std::shared_ptr<DesktopPresence> presence;
  std::unique_ptr<shell::Clipboard> clipboard = make_desktop_clipboard();
};

// Keeps an unset variable (no value) apart from one set to nothing (an empty string), which a
// plain string could not. It is also passed to data_directory as the way to look variables up.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Read when the item is chosen rather than at start, so that the text the user edited a moment ago
// in the page is the one pasted. The same store as the page's, in the same folder.
void copy_consent_message(Desktop& desktop) {
  const shell::JsonStore store(shell::data_directory(environment, kIdentifier), environment("HOME").value_or(""));
  // The clipboard's answer decides which of the two log lines is written; the text itself is kept
  // out of the log.
  if (auto copied = desktop.clipboard->set_text(saved_consent_message(store)); !copied) {
    log::shell().warn("Consent message not copied: {}", copied.error());
    return;
  }
  log::shell().info("Consent message copied to the clipboard");
}

// Used for clicks on the icon, where the event may carry a position; the menu's Show/Hide calls
// toggle_main_window directly.
void show_near_icon(shell::Application& application, const shell::TrayEvent& event) {
  shell::Window* window = application.window(kMainWindowLabel);
  if (window == nullptr) return;
  // Only a window about to be shown is moved. A visible one would otherwise jump to the icon just
  // before it is hidden. Unreadable visibility counts as hidden, the same reading
  // toggle_main_window makes.
  if (event.position && !window->is_visible().value_or(false))
    window->move_near(event.position->first, event.position->second);
  toggle_main_window(application);
}

// The order matters: the presence is created first because the menu is built from its state and
// the tray and menu handlers use it without a null check. It is started last, when the menu and
// the handlers are in place. An error from the menu is returned at once, leaving the handlers
// unregistered and the presence not started.
std::expected<void, std::string> set_up(shell::Application& application, recorder::SharedState& state, Desktop& desktop,
                                        std::shared_ptr<shell::EventChannel> events, bool has_notes) {
  sweep_prepared_files("at start");
  // The hooks keep `events` alive through their own shared pointer but hold the application and
  // the recorder state by reference.
  desktop.presence = std::make_shared<DesktopPresence>(
      application, desktop.requests,
      DesktopPresence::Hooks{
          .nudge_page = [events] { events->send(kDesktopRequestEvent, nlohmann::ordered_json::object()); },
          .quit = [&application, &state] { exit_application(application, state); },
      },
      has_notes);
  // Until this line the link holds an empty weak pointer, so recorder events posted to it are
  // dropped without effect.
  desktop.link.attach(desktop.presence);
  shell::Tray* tray = application.tray(kTrayId);
  // Without a tray no menu or click handlers are registered, yet the presence is still started and
  // requests from launches and the shortcut still reach it.
  if (tray != nullptr) {
    if (auto attached = tray->set_menu(tray_menu_items(desktop.presence->menu_state())); !attached) return attached;
    tray->on_event([&application, &desktop](const shell::TrayEvent& event) {
      switch (action_for_tray_event(event)) {
        case TrayAction::ToggleWindow:
          show_near_icon(application, event);
          break;
        case TrayAction::ToggleRecording:
          // A click passes the toggle on as it is, and whether it starts or stops is settled by
          // whoever takes the request.
          desktop.presence->request(DesktopRequest::ToggleRecording);
          break;
        default:
          break;
      }
    });
    application.on_menu_event([&application, &state, &desktop](std::string_view item_id) {
      switch (action_for_menu_item(item_id)) {
        case TrayAction::ToggleWindow:
          toggle_main_window(application);
          break;
        case TrayAction::Quit:
          exit_application(application, state);
          break;
        case TrayAction::ToggleRecording:
          // Unlike the click on the icon, the menu item is settled here into an explicit start or
          // stop, from the presence's state at the moment it is chosen.
          desktop.presence->request(desktop.presence->recording() ? DesktopRequest::StopRecording
                                                                  : DesktopRequest::StartRecording);
          break;
        case TrayAction::OpenLastNotes:
          desktop.presence->request(DesktopRequest::OpenLastNotes);
          break;
        case TrayAction::CopyConsentMessage:
          copy_consent_message(desktop);
          break;
        case TrayAction::None:
          break;
      }
    });
  }
  desktop.presence->start();
  return {};
}

// Handles a launch's arguments, `later` being true for a launch after the first. The recording
// cases need the presence that set_up creates. The answer is 0 in each case, since the request is
// only handed on and its outcome is not known here.
int launch(shell::Application& application, Desktop& desktop, const std::vector<std::string>& arguments, bool later) {
  switch (launch_action(arguments)) {
    case LaunchAction::None:
      // A plain second launch brings up the running window.
      if (later) show_main_window(application);
      break;
    case LaunchAction::Show:
      show_main_window(application);
      break;
    case LaunchAction::ToggleRecording:
      desktop.presence->request(DesktopRequest::ToggleRecording);
      break;
    case LaunchAction::StartRecording:
      desktop.presence->request(DesktopRequest::StartRecording);
      break;
    case LaunchAction::StopRecording:
      desktop.presence->request(DesktopRequest::StopRecording);
      break;
  }
  return 0;
}

// The result points at an element reached through the by-value `files`, so EmbeddedFileSet has to
// be a view of storage that outlives this call. A path that is not found gives null, which
// shell_config passes on as the icon.
const shell::EmbeddedFile* find_file(shell::EmbeddedFileSet files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// Skips the program's name and compares whole arguments: "--version" matches, "--version=1" does
// not.
bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == flag) return true;
  }
  return false;
}

// Reads the environment and may log the dev-server warning, so run calls it after logging has been
// set up.
shell::ShellConfig shell_config(int argc, char** argv) {
  shell::ShellConfig config;
  config.identity = {kProductName, kVersion, kIdentifier};
  // The program's name stays at index 0, which launch_action skips.
  config.arguments.assign(argv, argv + argc);
  // The window starts hidden. A plain first launch leaves it so in launch, which shows it only for
  // --show or for a later plain launch.
  config.window = {.label = kMainWindowLabel,
                   .title = kProductName,
                   .width = kMainWindowWidth,
                   .height = kMainWindowHeight,
                   .resizable = false,
                   .decorated = false,
                   .transparent = true,
                   .always_on_top = true,
                   .skip_taskbar = true,
                   .visible = false,
                   .entry = kEntryDocument};
  config.tray = shell::TraySettings{.id = kTrayId,
                                    .tooltip = kTrayTooltip,
                                    .icon = find_file(shell::icon_files(), kTrayImage),
                                    .recording_icon = find_file(shell::icon_files(), kTrayRecordingImage)};
  config.page = shell::page_files();
  config.dev_server_url = dev_server_url(std::getenv(kDevServerVariable), development_build());
  config.automation = has_flag(argc, argv, kAutomationFlag);
  const char* drawing = std::getenv(kAutomationDrawingVariable);
  // Only the exact value "user" turns this off; an unset variable or another value leaves it on.
  config.automation_screenshots = drawing == nullptr || std::string_view(drawing) != "user";
  // Set before the CORS pattern and the connect origin, which are both derived from it: an
  // override through the variable moves all three together.
  config.gemini_base_url = gemini_base_url(std::getenv(kGeminiBaseUrlVariable));
  // The page's requests to the Gemini endpoint must not hang on how that server answers a CORS
  // preflight from our scheme's origin; nothing else is allowed this way.
  config.cors_allowlist = {shell::cors_allowlist_pattern(config.gemini_base_url)};
  config.global_shortcuts = {{kToggleRecordingShortcut, "Start or stop a recording", "CTRL+ALT+r"}};
  config.connect_origins = {shell::origin_of(config.gemini_base_url)};
  return config;
}

}  // namespace

// Local objects are declared in the order they depend on each other, and the lambdas below refer
// to them, so they have to stay in this frame until run_shell has returned.
int run(int argc, char** argv) {
  if (has_flag(argc, argv, kVersionFlag)) {
    std::printf("%s %s\n", kProductName, kVersion);
    return 0;
  }
  log::init_logging();
  // Shared by the recorder's callback, the presence's nudge hook and the shell's handlers, each
  // holding its own pointer.
  auto events = shell::EventChannel::create();
  Desktop desktop;
  const auto home_sources = recorder::system_home_sources();
  recorder::AppState initial = recorder::make_app_state(recorder::resolve_recordings_folder(home_sources));
  initial.recordings_dir_shown = recorder::shown_recordings_folder(initial.recordings_dir, home_sources);
  // Copied because `initial` is moved into the shared state below, while the setup still needs the
  // folder to look for notes.
  const std::filesystem::path recordings = initial.recordings_dir;
  initial.audio_recorder.events->connect([events, &desktop](std::string_view name, nlohmann::ordered_json payload) {
    // Comes before the send, which moves the payload away; the link copies what it needs for its
    // own task.
    desktop.link.recorder_event(name, payload);
    events->send(name, std::move(payload));
  });
  // The commands share ownership of this state, while the handlers use the plain reference taken
  // from it, valid as long as this pointer lives.
  const auto shared_state = std::make_shared<recorder::SharedState>(std::move(initial));
  recorder::SharedState& state = *shared_state;
  auto commands = program_commands(std::make_shared<const CommandServices>(
      CommandServices{shared_state, make_audio_backend(), make_file_trash(), make_audio_decoder()}));
  // Called before the desktop commands are appended, so the list it is given holds the program's
  // own commands only.
  watch_recording_commands(commands, desktop.link);
  for (auto& command : desktop_commands(desktop.requests, desktop.link)) commands.push_back(std::move(command));

  // Set by the setup handler and read after the shell has returned. It stays false in a process
  // whose setup never ran, which then leaves the prepared files alone.
  bool first_instance = false;
  shell::ShellHandlers handlers{
      .commands = std::move(commands),
      .events = events,
      .setup =
          [&state, &desktop, events, recordings, &first_instance](shell::Application& application) {
            // Set before set_up runs, so a setup that fails still has its prepared files swept at
            // the end.
            first_instance = true;
            return set_up(application, state, desktop, events, notes_exist(recordings));
          },
      .terminate_signal = [&state](shell::Application& application) { exit_application(application, state); },
      .launch = [&desktop](shell::Application& application, const std::vector<std::string>& arguments,
                           bool later) { return launch(application, desktop, arguments, later); },
      .close_request =
          [&desktop](shell::Application&) {
            // Before the setup has created a presence there is nothing to keep the window for, so
            // it simply closes.
            return desktop.presence ? desktop.presence->close_request() : shell::CloseAnswer::Close;
          },
      .global_shortcut =
          [&desktop](shell::Application&, std::string_view id) {
            // Other shortcut ids, and presses that come before the presence exists, are ignored.
            if (id == kToggleRecordingShortcut && desktop.presence)
              desktop.presence->request(DesktopRequest::ToggleRecording);
          },
      .open_recording = [&state](std::string_view name) { return library::open_playable_recording(state, name); },
  };
  const shell::ShellConfig config = shell_config(argc, argv);

  // Returns when the shell has ended, with either the exit code or an error text.
  const auto status = platform::run_shell(config, std::move(handlers));
  // The application is gone: what the recorder still sends has no tray to go to.
  desktop.presence.reset();
  // The window may have been closed during a recording; its file is completed all the same.
  recorder::finish_recording_before_exit(state);
  // Runs after the recording has been completed, and whether or not the shell ended with an error.
  if (first_instance) sweep_prepared_files("at quit");
  // A shell error goes to stderr, where whoever started the program sees it, and becomes exit code
  // 1.
  if (!status) {
    std::fprintf(stderr, "error while running Corvana: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}

}  // namespace corvana::app
