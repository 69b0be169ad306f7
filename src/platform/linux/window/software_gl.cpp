#include "platform/linux/window/software_gl.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "log/logging.h"

namespace corvana::platform {
namespace {

// Mesa reads the variable as a boolean with these spellings of true, in any case.
bool mesa_true(std::string value) {
  std::ranges::transform(value, value.begin(), [](unsigned char c) { return g_ascii_tolower(static_cast<gchar>(c)); });
  constexpr std::array<std::string_view, 4> kTrue{"1", "true", "y", "yes"};
  return std::ranges::find(kTrue, value) != kTrue.end();
}

bool has_usable_render_node(const std::filesystem::path& device_directory) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(device_directory, error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    // Mesa opens the node for reading and writing; one this user may not open is no GPU to it.
    if (access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Looked up once for the painting and the drawing choice, which both ask at start.
bool opengl_is_software_here() {
  static const bool software = opengl_is_software(process_environment, "/dev/dri");
  return software;
}

}  // namespace

bool opengl_is_software(const std::function<std::optional<std::string>(const char*)>& environment,
                        const std::filesystem::path& device_directory) {
  if (const auto forced = environment("LIBGL_ALWAYS_SOFTWARE"); forced && mesa_true(*forced)) return true;
  return !has_usable_render_node(device_directory);
}

void paint_on_cpu_without_gpu() {
  if (process_environment("WEBKIT_SKIA_ENABLE_CPU_RENDERING") || !opengl_is_software_here()) {
    return;
  }
  // Skia's OpenGL painting compiles a shader program for every kind of drawing the page does
  // (rounded borders, blurred shadows, text, paths, images) before the first frame: with a GPU that
  // is the driver's quick work, on llvmpipe it is LLVM compiling each one, seconds in all. Skia's
  // CPU painting draws the same page without any; the compositor still uses OpenGL for the layers.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  log::shell().info("OpenGL is a software rasterizer here; the page is painted on the CPU");
}

void draw_without_opengl_on_software(WebKitSettings* settings) {
  if (!opengl_is_software_here()) return;
  // Even with the page painted on the CPU, the compositor draws the layers through llvmpipe: its
  // own shader programs to compile and OpenGL contexts to keep (about 40 MB). Without acceleration
  // the page is painted into memory that the window shows as it is.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  log::shell().info("OpenGL is a software rasterizer here; the page is drawn without it");
}

}  // namespace corvana::platform
