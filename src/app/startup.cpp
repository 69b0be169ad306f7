#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/commands.h"
#include "app/dev_server.h"
#include "app/embedded_content.h"
#include "app/identity.h"
#include "app/tray_menu.h"
#include "recorder/app_state.h"
#include "recorder/recording_commands.h"
#include "recorder/recordings_folder.h"
#include "log/logging.h"
#include "platform/audio_platform.h"
#include "platform/shell_platform.h"
#include "platform/trash_platform.h"
#include "app/gemini_endpoint.h"
#include "shell/cors_pattern.h"

namespace corvana::app {
namespace {

// A recording in progress is completed before the process ends, so its file is a valid WAV.
void exit_application(shell::Application& application, recorder::SharedState& state) {
  recorder::finish_recording_before_exit(state);
  application.request_exit(0);
}

std::expected<void, std::string> set_up(shell::Application& application, recorder::SharedState& state) {
  const auto items = tray_menu_items();
  shell::Tray* tray = application.tray(kTrayId);
  if (tray != nullptr) {
    if (auto attached = tray->set_menu(items); !attached) return attached;
    tray->on_event([&application](const shell::TrayEvent& event) {
      if (action_for_tray_event(event) == TrayAction::ToggleWindow) toggle_main_window(application);
    });
    application.on_menu_event([&application, &state](std::string_view item_id) {
      switch (action_for_menu_item(item_id)) {
        case TrayAction::ToggleWindow:
          toggle_main_window(application);
          break;
        case TrayAction::Quit:
          exit_application(application, state);
          break;
        case TrayAction::None:
          break;
      }
    });
  }
  return {};
}

const shell::EmbeddedFile* find_file(shell::EmbeddedFileSet files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == flag) return true;
  }
  return false;
}

shell::ShellConfig shell_config(int argc, char** argv) {
  shell::ShellConfig config;
  config.identity = {kProductName, kVersion, kIdentifier};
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
                                    .icon = find_file(shell::icon_files(), kTrayImage)};
  config.page = shell::page_files();
  config.dev_server_url = dev_server_url(std::getenv(kDevServerVariable), development_build());
  config.automation = has_flag(argc, argv, kAutomationFlag);
  const char* drawing = std::getenv(kAutomationDrawingVariable);
  config.automation_screenshots = drawing == nullptr || std::string_view(drawing) != "user";
  config.gemini_base_url = gemini_base_url(std::getenv(kGeminiBaseUrlVariable));
  // The page's requests to the Gemini endpoint must not hang on how that server answers a CORS
  // preflight from our scheme's origin; nothing else is allowed this way.
  config.cors_allowlist = {shell::cors_allowlist_pattern(config.gemini_base_url)};
  return config;
}

}  // namespace

int run(int argc, char** argv) {
  if (has_flag(argc, argv, kVersionFlag)) {
    std::printf("%s %s\n", kProductName, kVersion);
    return 0;
  }
  log::init_logging();
  auto events = shell::EventChannel::create();
  recorder::AppState initial = recorder::make_app_state(recorder::resolve_recordings_folder(recorder::system_home_sources()));
  initial.audio_recorder.events->connect(
      [events](std::string_view name, nlohmann::ordered_json payload) { events->send(name, std::move(payload)); });
  recorder::SharedState state(std::move(initial));
  auto audio = make_audio_backend();
  auto trash = make_file_trash();
  CommandServices services{state, audio, *trash};

  shell::ShellHandlers handlers{
      .commands = program_commands(services),
      .events = events,
      .setup = [&state](shell::Application& application) { return set_up(application, state); },
      .terminate_signal = [&state](shell::Application& application) { exit_application(application, state); },
  };
  const shell::ShellConfig config = shell_config(argc, argv);

  const auto status = platform::run_shell(config, std::move(handlers));
  // The window may have been closed during a recording; its file is completed all the same.
  recorder::finish_recording_before_exit(state);
  if (!status) {
    std::fprintf(stderr, "error while running Corvana: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}

}  // namespace corvana::app
