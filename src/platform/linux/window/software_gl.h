#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvana::platform {

// Whether OpenGL in this session can only be Mesa's software rasterizer (llvmpipe): no GPU render
// node that this user may open under `device_directory` (/dev/dri), or software asked for with
// LIBGL_ALWAYS_SOFTWARE.
bool opengl_is_software(const std::function<std::optional<std::string>(const char*)>& environment,
                        const std::filesystem::path& device_directory);

// Where OpenGL is a software rasterizer, has the web process paint the page with Skia on the CPU
// instead of through OpenGL; a choice of the user's own in WEBKIT_SKIA_ENABLE_CPU_RENDERING stands.
// Call before the first web process starts, while no other thread reads the environment.
void paint_on_cpu_without_gpu();

// Where OpenGL is a software rasterizer, has the view draw its page without OpenGL at all; with a
// GPU, WebKit's own choice stands. Call before the view loads its page.
void draw_without_opengl_on_software(WebKitSettings* settings);

}  // namespace corvana::platform
