// The real shell and command table serving a test page instead of the product's page. The page
// exercises the bridge, stores what it saw through the store facility and calls probe_done, on
// which the probe prints the peak memory of itself and its web processes and exits.
//
// Extra commands: probe_config → {"bytes": PROBE_BIG_BYTES, "unit": …}; probe_big {bytes} → a JSON
// string of about that many bytes, the unit repeated: one-, two-, three- and four-byte characters,
// or plain ASCII like Base64 when PROBE_ASCII=1; probe_done → exits with 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/command_dispatcher.h"
#include "audio/app_state.h"
#include "audio/recordings_folder.h"
#include "log/logging.h"
#include "platform/audio_platform.h"
#include "platform/shell_platform.h"
#include "shell/gemini_endpoint.h"

namespace corvana::shell {
EmbeddedFileSet ipc_probe_pages();
}

namespace {

// "a", "ü", "€" and "🎙": ten bytes, four characters, seven UTF-16 code units.
constexpr std::string_view kMixedUnit = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\x99";
constexpr std::string_view kAsciiUnit = "QUJDREVGR0";

std::string_view unit() {
  const char* ascii = std::getenv("PROBE_ASCII");
  return ascii != nullptr && std::string_view(ascii) == "1" ? kAsciiUnit : kMixedUnit;
}

std::string big_answer(std::size_t bytes) {
  const auto pattern = unit();
  std::string text;
  text.reserve(bytes + 2);
  text.push_back('"');
  while (text.size() + pattern.size() <= bytes + 1) text.append(pattern);
  text.push_back('"');
  return text;
}

std::string status_field(const std::filesystem::path& status, std::string_view field) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field)) return line.substr(field.size());
  }
  return "";
}

void print_peak_memory() {
  std::printf("peak_rss ui%s\n", status_field("/proc/self/status", "VmHWM:").c_str());
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto status = entry.path() / "status";
    std::string ppid = status_field(status, "PPid:");
    ppid.erase(0, ppid.find_first_not_of(" \t"));
    if (ppid != parent) continue;
    std::string name = status_field(status, "Name:");
    name.erase(0, name.find_first_not_of(" \t"));
    std::printf("peak_rss %s%s\n", name.c_str(), status_field(status, "VmHWM:").c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main() {
  corvana::log::init_logging();
  corvana::SharedState state(
      corvana::make_app_state(corvana::resolve_recordings_folder(corvana::system_home_sources())));
  auto audio = corvana::make_audio_backend();
  corvana::CommandServices services{state, *audio};
  corvana::shell::Application* running = nullptr;

  corvana::shell::ShellConfig config;
  config.identity = {"Corvana IPC probe", "0.1.0", "dev.corvana.CorvanaIpcProbe"};
  config.window = {.label = "main", .title = "Corvana IPC probe", .width = 400, .height = 520, .entry = "index.html"};
  config.page = corvana::shell::ipc_probe_pages();
  config.gemini_base_url = corvana::shell::gemini_base_url(nullptr);

  corvana::shell::ShellHandlers handlers{
      .commands = [&](std::string_view name, const nlohmann::json& args) -> std::optional<corvana::shell::InvokeReply> {
        if (name == "probe_config") {
          const char* bytes = std::getenv("PROBE_BIG_BYTES");
          return nlohmann::json{{"bytes", bytes != nullptr ? std::stoull(bytes) : 20u << 20}, {"unit", unit()}}.dump();
        }
        if (name == "probe_big") return big_answer(args.value("bytes", std::size_t{0}));
        if (name == "probe_done") {
          print_peak_memory();
          if (running != nullptr) running->request_exit(0);
          return "null";
        }
        return corvana::dispatch_command(services, name, args);
      },
      .setup = [&](corvana::shell::Application& application) -> std::expected<void, std::string> {
        running = &application;
        return {};
      },
      .terminate_signal = {},
  };
  auto status = corvana::platform::run_shell(config, std::move(handlers));
  if (!status) {
    std::fprintf(stderr, "probe failed: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}
