// The real shell and command table serving a test page instead of the product's page. The page
// exercises the bridge, stores what it saw through the store facility and calls probe_done, on
// which the probe prints the peak memory of itself and its web processes and exits.
//
// Extra commands: probe_config → {"bytes": PROBE_BIG_BYTES, "unit": …, "wav": path, "wavBytes": n};
// probe_big {bytes} → a JSON string of about that many bytes, the unit repeated: one-, two-, three-
// and four-byte characters, or plain ASCII like Base64 when PROBE_ASCII=1; probe_main_loop_runs →
// whether the main loop went on running while this command waited; probe_stall_reset and
// probe_longest_stall → the longest time in milliseconds the main loop did not run since the reset;
// probe_done → exits with 0; probe_emit {name, count, payload} → sends the event `name` `count` times
// in a row through the recorder's events, each with `payload` or else {"n": its index}.
//
// The WAV is PROBE_WAV_SECONDS (300 by default) of 16 kHz mono audio in the recordings folder, for
// read_audio_file.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/commands.h"
#include "recorder/app_state.h"
#include "recorder/recordings_folder.h"
#include "log/logging.h"
#include "platform/audio_platform.h"
#include "platform/shell_platform.h"
#include "platform/audio_decoder_platform.h"
#include "platform/trash_platform.h"
#include "app/gemini_endpoint.h"
#include "shell/cors_pattern.h"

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

std::size_t wav_seconds() {
  const char* seconds = std::getenv("PROBE_WAV_SECONDS");
  return seconds != nullptr ? std::stoull(seconds) : 300;
}

// A 440 Hz tone in the recorder's own format: 16 kHz mono 16-bit PCM behind a 44-byte header.
std::filesystem::path write_wav(const std::filesystem::path& folder, std::size_t seconds) {
  constexpr std::uint32_t kRate = 16000;
  std::filesystem::create_directories(folder);
  const auto path = folder / "probe_tone.wav";
  const auto data_bytes = static_cast<std::uint32_t>(seconds * kRate * 2);
  std::string bytes;
  bytes.reserve(44 + data_bytes);
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  };
  bytes.append("RIFF");
  put(36 + data_bytes, 4);
  bytes.append("WAVEfmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  bytes.append("data");
  put(data_bytes, 4);
  for (std::size_t i = 0; i < data_bytes / 2; ++i) {
    const double sample = 8000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate);
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)), 2);
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The main loop's heartbeat: a tick every 5 ms, and the longest gap between two ticks.
struct MainLoopWatch {
  std::atomic<std::uint64_t> ticks = 0;
  std::atomic<std::int64_t> longest_gap_us = 0;
  std::int64_t last_us = g_get_monotonic_time();

  static gboolean tick(gpointer self) {
    auto* watch = static_cast<MainLoopWatch*>(self);
    const std::int64_t now = g_get_monotonic_time();
    if (now - watch->last_us > watch->longest_gap_us) watch->longest_gap_us = now - watch->last_us;
    watch->last_us = now;
    ++watch->ticks;
    return G_SOURCE_CONTINUE;
  }

  // Waits on the calling thread, at most 10 s, for three more ticks.
  bool runs_meanwhile() const {
    const auto start = ticks.load();
    for (int i = 0; i < 1000 && ticks.load() < start + 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ticks.load() >= start + 3;
  }
};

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
  const auto folder = corvana::recorder::resolve_recordings_folder(corvana::recorder::system_home_sources());
  const auto wav = write_wav(folder, wav_seconds());
  auto events = corvana::shell::EventChannel::create();
  corvana::recorder::AppState initial = corvana::recorder::make_app_state(folder);
  initial.audio_recorder.events->connect(
      [events](std::string_view name, nlohmann::ordered_json payload) { events->send(name, std::move(payload)); });
  const auto shared_state = std::make_shared<corvana::recorder::SharedState>(std::move(initial));
  corvana::recorder::SharedState& state = *shared_state;
  MainLoopWatch watch;
  const auto services = std::make_shared<const corvana::CommandServices>(corvana::CommandServices{
      shared_state, corvana::make_audio_backend(), corvana::make_file_trash(), corvana::make_audio_decoder()});
  corvana::shell::Application* running = nullptr;

  corvana::shell::ShellConfig config;
  config.identity = {"Corvana IPC probe", "0.1.0", "dev.corvana.CorvanaIpcProbe"};
  config.window = {.label = "main", .title = "Corvana IPC probe", .width = 400, .height = 520, .entry = "index.html"};
  config.page = corvana::shell::ipc_probe_pages();
  config.gemini_base_url = corvana::app::gemini_base_url(nullptr);
  config.cors_allowlist = {corvana::shell::cors_allowlist_pattern(config.gemini_base_url)};

  using corvana::shell::Arguments;
  using corvana::shell::Reply;
  const auto probe_commands = [&] {
    const auto worker = corvana::shell::RunsOn::Worker;
    std::vector<corvana::shell::Command> commands{
        {"probe_config", worker,
         [&](const Arguments&) -> Reply {
           const char* bytes = std::getenv("PROBE_BIG_BYTES");
           return nlohmann::json{{"bytes", bytes != nullptr ? std::stoull(bytes) : 20u << 20},
                                 {"unit", unit()},
                                 {"wav", wav.string()},
                                 {"wavBytes", std::filesystem::file_size(wav)}}
               .dump();
         }},
        {"probe_main_loop_runs", worker,
         [&](const Arguments&) -> Reply { return watch.runs_meanwhile() ? "true" : "false"; }},
        {"probe_stall_reset", worker,
         [&](const Arguments&) -> Reply {
           watch.longest_gap_us = 0;
           return "null";
         }},
        {"probe_longest_stall", worker,
         [&](const Arguments&) -> Reply { return std::to_string(watch.longest_gap_us.load() / 1000); }},
        {"probe_big", worker,
         [&](const Arguments& args) -> Reply { return big_answer(args.json().value("bytes", std::size_t{0})); }},
        {"probe_emit", worker,
         [&](const Arguments& args) -> Reply {
           auto locked = state.lock();
           if (!locked) return std::unexpected(corvana::shell::internal_failure(locked.error()));
           const auto& json = args.json();
           const auto event = json.value("name", std::string());
           const auto count = json.value("count", 1);
           for (int i = 0; i < count; ++i) {
             (*locked)->audio_recorder.emit(
                 event, json.contains("payload") ? json["payload"] : nlohmann::ordered_json{{"n", i}});
           }
           return "null";
         }},
        {"probe_done", worker,
         [&](const Arguments&) -> Reply {
           print_peak_memory();
           // Commands run on the bridge's worker thread; the application is ended from the main loop.
           g_idle_add(
               [](gpointer application) -> gboolean {
                 static_cast<corvana::shell::Application*>(application)->request_exit(0);
                 return G_SOURCE_REMOVE;
               },
               running);
           return "null";
         }},
    };
    auto program = corvana::program_commands(services);
    commands.insert(commands.end(), program.begin(), program.end());
    return commands;
  };

  corvana::shell::ShellHandlers handlers{
      .commands = probe_commands(),
      .events = events,
      .setup = [&](corvana::shell::Application& application) -> std::expected<void, std::string> {
        running = &application;
        watch.last_us = g_get_monotonic_time();
        g_timeout_add(5, MainLoopWatch::tick, &watch);
        return {};
      },
      .terminate_signal = {},
      .launch = {},
      .close_request = {},
      .global_shortcut = {},
      .open_recording = {},
  };
  auto status = corvana::platform::run_shell(config, std::move(handlers));
  if (!status) {
    std::fprintf(stderr, "probe failed: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}
