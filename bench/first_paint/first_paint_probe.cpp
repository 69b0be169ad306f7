// first_paint_probe [--tray] --title TITLE [--idle-seconds N] [--frame FILE.ppm] -- PROGRAM [ARGS...]
//
// Starts PROGRAM on the current X display and prints one JSON line: the seconds from the spawn to
// the mapping of its window named TITLE and to the first painted content of that window (the first
// frame that is not one flat colour), the CPU time the program and every process it started used
// until that frame, and their memory, summed, N seconds (default 10) after the spawn. Then it ends the program and
// waits until every one of those processes is gone, so that the next run starts on a quiet machine.
//
// The window's pixels are read when the X server reports damage to it (XDamage), not on a timer:
// a poll would either miss the moment by its interval or take CPU from the program it measures.
//
// --frame: writes the first painted frame as a PPM image, to see what was counted as painted.
//
// --tray: the program's window starts hidden behind a tray icon. The probe shows it the moment
// the icon appears, the way a user's click on it would, by activating the StatusNotifierItem that
// registers with the session's StatusNotifierWatcher.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for the slowest start seen on a loaded 2-core machine several times over.
constexpr int kGiveUpSeconds = 90;
constexpr int kExitWaitMilliseconds = 10000;

struct Options {
  bool tray = false;
  std::string title;
  int idle_seconds = 10;
  std::string frame;
  std::vector<std::string> command;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--tray") {
      options.tray = true;
    } else if (arg == "--title" && i + 1 < argc) {
      options.title = argv[++i];
    } else if (arg == "--frame" && i + 1 < argc) {
      options.frame = argv[++i];
    } else if (arg == "--idle-seconds" && i + 1 < argc) {
      options.idle_seconds = std::atoi(argv[++i]);
    } else {
      return std::nullopt;
    }
  }
  for (; i < argc; ++i) options.command.emplace_back(argv[i]);
  if (options.title.empty() || options.command.empty() || options.idle_seconds < 1) return std::nullopt;
  return options;
}

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> result;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name in parentheses may hold spaces; the fields after its last ')' do not.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (state != 'Z') result[std::stoi(name)] = parent;
  }
  return result;
}

// The process and all its living descendants.
std::set<pid_t> process_tree(pid_t root) {
  const auto parent_of = parents();
  std::set<pid_t> tree;
  if (parent_of.contains(root)) tree.insert(root);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parent_of) {
      if (tree.contains(parent) && tree.insert(pid).second) grew = true;
    }
  }
  return tree;
}

long kilobytes_field(const std::string& path, std::string_view field) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

// CPU time the process and its living descendants have used so far, user and system: what the
// start cost the machine, which a busy machine's waits do not inflate as they do the wall time.
double cpu_seconds_of(pid_t root) {
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  unsigned long long ticks = 0;
  for (pid_t pid : process_tree(root)) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Fields 14 and 15 (utime, stime) are the 12th and 13th after the command name.
    std::istringstream fields(line.substr(close + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i) fields >> skipped;
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    ticks += user + system;
  }
  return static_cast<double>(ticks) / static_cast<double>(ticks_per_second);
}

struct Memory {
  long rss_kb = 0;
  long pss_kb = 0;
  std::vector<std::string> processes;
};

Memory memory_of(pid_t root) {
  Memory memory;
  for (pid_t pid : process_tree(root)) {
    const std::string dir = "/proc/" + std::to_string(pid);
    memory.rss_kb += kilobytes_field(dir + "/status", "VmRSS:");
    memory.pss_kb += kilobytes_field(dir + "/smaps_rollup", "Pss:");
    std::ifstream comm(dir + "/comm");
    std::string name;
    std::getline(comm, name);
    memory.processes.push_back(name);
  }
  return memory;
}

bool one_flat_colour(XImage* image) {
  const unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      if (XGetPixel(image, x, y) != first) return false;
    }
  }
  return true;
}

void write_ppm(XImage* image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image->width << ' ' << image->height << "\n255\n";
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const char rgb[3] = {static_cast<char>((pixel & image->red_mask) >> 16),
                           static_cast<char>((pixel & image->green_mask) >> 8),
                           static_cast<char>(pixel & image->blue_mask)};
      out.write(rgb, sizeof rgb);
    }
  }
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

class Probe {
 public:
  Probe(Options options, Display* display, int damage_event_base)
      : options_(std::move(options)), display_(display), damage_event_base_(damage_event_base) {}
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  int run() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XFlush(display_);
    if (options_.tray && !watch_tray()) return 1;
    const guint x_watch = g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, on_x_input, this);
    const guint give_up = g_timeout_add_seconds(kGiveUpSeconds, on_give_up, this);

    if (!spawn()) return 1;
    g_main_loop_run(loop_);

    g_source_remove(x_watch);
    if (give_up_pending_) g_source_remove(give_up);
    if (bus_ != nullptr) {
      if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      g_object_unref(bus_);
    }
    g_main_loop_unref(loop_);
    end_program();
    if (!error_.empty()) {
      std::printf("{\"error\":%s}\n", json_string(error_).c_str());
      return 1;
    }
    std::printf(
        "{\"program\":%s,\"window_mapped_s\":%.3f,\"first_paint_s\":%.3f,\"cpu_to_paint_s\":%.2f,"
        "\"idle_after_s\":%d,"
        "\"idle_rss_mb\":%.1f,\"idle_pss_mb\":%.1f,\"processes\":[",
        json_string(options_.command.front()).c_str(), seconds(mapped_at_), seconds(painted_at_), cpu_to_paint_,
        options_.idle_seconds, megabytes(memory_.rss_kb), megabytes(memory_.pss_kb));
    for (std::size_t i = 0; i < memory_.processes.size(); ++i) {
      std::printf("%s%s", i == 0 ? "" : ",", json_string(memory_.processes[i]).c_str());
    }
    std::printf("]}\n");
    return 0;
  }

 private:
  bool watch_tray() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
      error_ = std::string("session bus: ") + error->message;
      g_error_free(error);
      return false;
    }
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered", "/StatusNotifierWatcher",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_item_registered, this, nullptr);
    return true;
  }

  static void on_item_registered(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer) {
    const gchar* item = nullptr;
    g_variant_get(parameters, "(&s)", &item);
    // The watcher names an item as its bus name followed by its object path.
    const std::string_view name(item);
    const auto slash = name.find('/');
    if (slash == std::string_view::npos) return;
    const std::string service(name.substr(0, slash));
    const std::string path(name.substr(slash));
    g_dbus_connection_call(bus, service.c_str(), path.c_str(), "org.kde.StatusNotifierItem", "Activate",
                           g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  bool spawn() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is this probe's result; the program's own output goes to standard error.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& arg : options_.command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    started_at_ = Clock::now();
    const int failed = posix_spawnp(&child_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      error_ = "posix_spawnp " + options_.command.front() + ": " + std::strerror(failed);
      return false;
    }
    return true;
  }

  static gboolean on_x_input(gint, GIOCondition, gpointer self) {
    auto* me = static_cast<Probe*>(self);
    while (XPending(me->display_) > 0) {
      XEvent event;
      XNextEvent(me->display_, &event);
      me->handle(event);
    }
    return G_SOURCE_CONTINUE;
  }

  void handle(const XEvent& event) {
    if (event.type == MapNotify && window_ == 0 && named_as_wanted(event.xmap.window)) {
      window_ = event.xmap.window;
      mapped_at_ = Clock::now();
      damage_ = XDamageCreate(display_, window_, XDamageReportNonEmpty);
      check_frame();
    } else if (event.type == damage_event_base_ + XDamageNotify && damage_ != 0) {
      XDamageSubtract(display_, damage_, None, None);
      check_frame();
    }
  }

  bool named_as_wanted(Window window) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) == 0 || name == nullptr) return false;
    const bool match = options_.title == name;
    XFree(name);
    return match;
  }

  void check_frame() {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window_, &attributes) == 0) return;
    XImage* image = XGetImage(display_, window_, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return;
    if (one_flat_colour(image)) {
      XDestroyImage(image);
      return;
    }
    painted_at_ = Clock::now();
    cpu_to_paint_ = cpu_seconds_of(child_);
    if (!options_.frame.empty()) write_ppm(image, options_.frame);
    XDestroyImage(image);
    XDamageDestroy(display_, damage_);
    damage_ = 0;
    const auto idle_at = started_at_ + std::chrono::seconds(options_.idle_seconds);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(idle_at - Clock::now()).count();
    g_timeout_add(static_cast<guint>(std::max<long long>(wait, 0)), on_idle_reached, this);
  }

  static gboolean on_idle_reached(gpointer self) {
    auto* me = static_cast<Probe*>(self);
    me->memory_ = memory_of(me->child_);
    g_main_loop_quit(me->loop_);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_give_up(gpointer self) {
    auto* me = static_cast<Probe*>(self);
    me->give_up_pending_ = false;
    me->error_ = me->window_ == 0 ? "no window named '" + me->options_.title + "' was mapped"
                                  : "the window '" + me->options_.title + "' never showed painted content";
    g_main_loop_quit(me->loop_);
    return G_SOURCE_REMOVE;
  }

  void end_program() {
    if (child_ <= 0) return;
    const std::set<pid_t> tree = process_tree(child_);
    kill(child_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kExitWaitMilliseconds);
    int status = 0;
    bool reaped = false;
    for (;;) {
      if (!reaped) reaped = waitpid(child_, &status, WNOHANG) == child_;
      const auto living = parents();
      bool any = false;
      for (pid_t pid : tree) any = any || living.contains(pid);
      if (!any) return;
      if (Clock::now() > deadline) {
        for (pid_t pid : tree) {
          if (living.contains(pid)) kill(pid, SIGKILL);
        }
        if (!reaped) waitpid(child_, &status, 0);
        return;
      }
      g_usleep(20000);
    }
  }

  static double megabytes(long kilobytes) { return static_cast<double>(kilobytes) / 1024.0; }
  double seconds(Clock::time_point at) const { return std::chrono::duration<double>(at - started_at_).count(); }

  Options options_;
  Display* display_;
  int damage_event_base_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  pid_t child_ = 0;
  Window window_ = 0;
  Damage damage_ = 0;
  bool give_up_pending_ = true;
  Clock::time_point started_at_;
  Clock::time_point mapped_at_;
  Clock::time_point painted_at_;
  double cpu_to_paint_ = 0;
  Memory memory_;
  std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: first_paint_probe [--tray] --title TITLE [--idle-seconds N] [--frame FILE.ppm] -- "
                 "PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_paint_probe: cannot open the display\n");
    return 1;
  }
  // A window can go away between its damage report and the read of its pixels; the read then
  // fails with an X error, which must not end the probe.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int damage_event_base = 0;
  int damage_error_base = 0;
  if (XDamageQueryExtension(display, &damage_event_base, &damage_error_base) == 0) {
    std::fprintf(stderr, "first_paint_probe: the X server has no DAMAGE extension\n");
    XCloseDisplay(display);
    return 1;
  }
  const int status = Probe(std::move(*options), display, damage_event_base).run();
  XCloseDisplay(display);
  return status;
}
