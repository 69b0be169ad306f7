/*
 * Checks when opengl_is_software reports software rendering, using a made-up device folder and
 * made-up environment variables. Both are passed in as arguments, so the outcome does not hang on
 * the graphics card or the settings of the machine running the tests. The cases combine the
 * presence of a render node with values of Mesa's LIBGL_ALWAYS_SOFTWARE switch.
 */
#include "platform/linux/window/software_gl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include "support/case_names.h"
#include "support/temp_dir.h"

namespace corvana::platform {
namespace {

struct GlCase {
  const char* description;
  // Must be true in a case that lists device nodes, since opening a file for writing does not
  // create its folder.
  bool device_folder;
  std::vector<const char*> device_nodes;
  std::map<std::string, std::string> variables;
  bool software;
};

class OpenGlIsSoftware : public testing::TestWithParam<GlCase> {};

TEST_P(OpenGlIsSoftware, FollowsTheRenderNodesAndMesasSwitch) {
  const TempDir temp;
  const auto devices = temp.path() / "dri";
  if (GetParam().device_folder) std::filesystem::create_directory(devices);
  // The nodes are ordinary files holding one zero byte, so the cases tell them apart by name:
  // card0 alone counts as software, renderD128 beside it as hardware.
  for (const char* node : GetParam().device_nodes) std::ofstream(devices / node).put('\0');
  // A variable missing from the map gives nullopt, while one set to an empty string gives that
  // string; the "empty switch" case relies on the difference.
  const auto environment = [&](const char* name) -> std::optional<std::string> {
    const auto found = GetParam().variables.find(name);
    return found == GetParam().variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  EXPECT_EQ(opengl_is_software(environment, devices), GetParam().software);
}

// A user who may not open the render node (not in its group) is one more case of "no render node";
// the tests run as root, who may open every file, so it has no row here.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenGlIsSoftware,
    testing::Values(GlCase{"no device folder", false, {}, {}, true}, GlCase{"empty device folder", true, {}, {}, true},
                    GlCase{"display card without render node", true, {"card0"}, {}, true},
                    GlCase{"render node", true, {"card0", "renderD128"}, {}, false},
                    GlCase{"second GPU's render node", true, {"card1", "renderD129"}, {}, false},
                    GlCase{"software forced with 1", true, {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true},
                    GlCase{
                        "software forced with TRUE", true, {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "TRUE"}}, true},
                    GlCase{"software forced with yes", true, {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "yes"}}, true},
                    GlCase{"switch off with 0", true, {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, false},
                    GlCase{"switch off with false", true, {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "false"}}, false},
                    GlCase{"empty switch", true, {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", ""}}, false},
                    GlCase{"switch off does not make a GPU", true, {}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true}),
    DescriptionName());

}  // namespace
}  // namespace corvana::platform
