/*
 * Builds the desktop entry that starts the program at login, names the file it belongs in, and
 * judges whether an entry's text is still in force. Nothing here reads or writes the file itself:
 * autostart_entry() returns text and autostart_entry_active() takes it. Values are escaped on the
 * way in, and GKeyFile undoes that on the way back.
 */
#include "platform/linux/desktop/autostart_entry.h"

#include <fmt/format.h>

#include "platform/linux/glib_ptr.h"

namespace corvana::platform {
namespace {

constexpr std::string_view kGroup = "Desktop Entry";
// The characters that make desktop launchers need an Exec argument quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";
// Inside double quotes these four still need a backslash before them.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

bool has_control_character(std::string_view text) {
  for (const char c : text) {
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character, such as
    // 0xC3, would be negative and count as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return true;
  }
  return false;
}

// A string value keeps a backslash only as the start of an escape sequence.
std::string escape_string_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::filesystem::path autostart_file(const Environment& environment, std::string_view identifier) {
  std::filesystem::path config;
  if (const auto config_home = environment("XDG_CONFIG_HOME"); config_home && config_home->starts_with('/')) {
    config = *config_home;
  } else {
    const auto home = environment("HOME");
    // An unset or empty HOME falls back to the root, giving /.config/autostart.
    config = std::filesystem::path(home && !home->empty() ? *home : "/") / ".config";
  }
  return config / "autostart" / fmt::format("{}.desktop", identifier);
}

// Two layers in a fixed order: quoting for the command line, then string escaping for the file,
// which a reader undoes in reverse. For /opt/a$b the first gives "/opt/a\$b" with its quotes and
// the second "/opt/a\\$b".
std::string exec_argument(std::string_view argument) {
  std::string quoted;
  const bool needs_quotes = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (needs_quotes) quoted.push_back('"');
  for (const char c : argument) {
    if (needs_quotes && kEscapedInQuotes.find(c) != std::string_view::npos) quoted.push_back('\\');
    quoted.push_back(c);
  }
  if (needs_quotes) quoted.push_back('"');
  return escape_string_value(quoted);
}

std::expected<std::string, std::string> autostart_entry(const AutostartProgram& program) {
  const std::string_view path = program.executable;
  if (!path.starts_with('/') || !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr) ||
      has_control_character(path) || path.find_first_of("=%") != std::string_view::npos) {
    return std::unexpected(std::string("The program's path cannot be written into a desktop entry"));
  }
  // TryExec holds a bare path, not a command line, so it is escaped but not quoted as Exec is.
  return fmt::format(
      "[{}]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={}\n"
      "TryExec={}\n"
      "Icon={}\n"
      "Terminal=false\n",
      kGroup, escape_string_value(program.name), exec_argument(path), escape_string_value(path),
      escape_string_value(program.icon));
}

bool autostart_entry_active(std::string_view text) {
  GUniquePtr<GKeyFile> file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return false;
  const std::string group(kGroup);
  if (!g_key_file_has_group(file.get(), group.c_str())) return false;

  // A missing key and a value that is not a boolean both set the error, and both give the default.
  const auto flag = [&](const char* key, bool otherwise) {
    GUniqueOutPtr<GError> error;
    const gboolean value = g_key_file_get_boolean(file.get(), group.c_str(), key, error.out());
    return error ? otherwise : value == TRUE;
  };
  if (flag("Hidden", false) || !flag("X-GNOME-Autostart-enabled", true)) return false;

  GUniquePtr<gchar> try_exec(g_key_file_get_string(file.get(), group.c_str(), "TryExec", nullptr));
  if (try_exec) {
    GUniquePtr<gchar> found(g_find_program_in_path(try_exec.get()));
    if (!found) return false;
  }
  return true;
}

}  // namespace corvana::platform
