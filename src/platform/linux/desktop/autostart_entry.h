#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::platform {

using Environment = std::function<std::optional<std::string>(const char* name)>;

// $XDG_CONFIG_HOME/autostart/<identifier>.desktop, the folder where desktop sessions look for a
// user's own entries to start at login. A relative XDG_CONFIG_HOME is invalid under the
// base directory rules and stands for ~/.config, as an unset one does.
std::filesystem::path autostart_file(const Environment& environment, std::string_view identifier);

struct AutostartProgram {
  std::string_view name;
  std::string_view icon;
  std::string_view executable;
};

// The desktop entry that starts `program.executable` with the session. A path that a desktop entry
// cannot carry (relative, not UTF-8, holding a control character or an "=") is refused rather
// than written in a form that would start something else; so is a "%", which an entry may
// carry as "%%", but GLib looks the program up before it turns "%%" back into "%".
std::expected<std::string, std::string> autostart_entry(const AutostartProgram& program);

// One argument of an Exec key without a "%": quoted when it holds a character that desktop
// launchers treat as special (a space, a quote, a shell metacharacter), then escaped as a string
// value.
std::string exec_argument(std::string_view argument);

// Whether a session would start the program from this entry: not when the entry does not parse,
// says Hidden=true (how a user's entry switches off one of the same name), sets GNOME's
// X-GNOME-Autostart-enabled=false, or names a TryExec program that cannot be found.
bool autostart_entry_active(std::string_view text);

}  // namespace corvana::platform
