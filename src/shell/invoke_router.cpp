/*
 * Routes the page's calls by name and returns a reply or a failure text. call_command passes the
 * name to the handler it is given, while call_facility drops the facility prefix and looks the
 * rest up in one chain of names, reading arguments through Facility and calling the matching
 * service. An empty result from either route means an unknown name and becomes the same not-found
 * failure. Arguments are read before a service is touched, so a malformed facility call has no
 * effect.
 */
#include "shell/invoke_router.h"

#include <fmt/format.h>

#include "shell/link_rules.h"

namespace corvana::shell {
namespace {

using Json = nlohmann::ordered_json;

// One call's name and arguments. args is a reference, so the object must not outlive the JSON it
// was built from.
struct Facility {
  std::string_view name;
  const Json& args;

  // A missing key and a wrong type fail with different texts. find() on JSON that is not an object
  // answers end(), so args of [] fail here as a missing key and do not throw.
  std::expected<std::string, std::string> text(const char* key) const {
    const auto member = args.find(key);
    if (member == args.end()) return std::unexpected(fmt::format("command {} missing required key {}", name, key));
    if (!member->is_string()) {
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: expected a string, found {}", key, name,
                                         member->type_name()));
    }
    return member->get<std::string>();
  }

  std::expected<bool, std::string> boolean(const char* key) const {
    const auto member = args.find(key);
    if (member == args.end()) return std::unexpected(fmt::format("command {} missing required key {}", name, key));
    if (!member->is_boolean()) {
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: expected a boolean, found {}", key, name,
                                         member->type_name()));
    }
    return member->get<bool>();
  }

  // Points into args and copies nothing, so the result is valid only as long as args is.
  std::expected<const Json*, std::string> object(const char* key) const {
    const auto member = args.find(key);
    if (member == args.end()) return std::unexpected(fmt::format("command {} missing required key {}", name, key));
    if (!member->is_object()) {
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: expected an object, found {}", key, name,
                                         member->type_name()));
    }
    return &*member;
  }
};

// The JSON text for a call that succeeded with nothing to tell.
const std::string kNull = "null";

InvokeReply done(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return kNull;
}

InvokeReply answer(const std::expected<bool, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return Json(*result).dump();
}

// Empty means that no facility has the name; a known one that failed holds a failure instead. The
// outer optional and the inner expected must therefore stay apart.
std::optional<InvokeReply> run_facility(ShellServices& services, const Facility& call) {
  const auto facility = call.name.substr(kFacilityPrefix.size());
  if (facility == "store_load") {
    auto file = call.text("file");
    if (!file) return std::unexpected(file.error());
    auto content = services.store.load(*file);
    if (!content) return std::unexpected(content.error());
    return content->dump();
  }
  if (facility == "store_save") {
    auto file = call.text("file");
    if (!file) return std::unexpected(file.error());
    auto content = call.object("content");
    if (!content) return std::unexpected(content.error());
    return done(services.store.save(*file, **content));
  }
  if (facility == "credential_get") {
    auto account = call.text("account");
    if (!account) return std::unexpected(account.error());
    auto secret = services.credentials.get(*account);
    if (!secret) return std::unexpected(secret.error());
    // A missing secret is a success answered as null, so the page can tell it from an empty
    // secret, which is dumped as "", and from a failing store.
    return *secret ? Json(**secret).dump() : kNull;
  }
  if (facility == "credential_set") {
    auto account = call.text("account");
    if (!account) return std::unexpected(account.error());
    auto secret = call.text("secret");
    if (!secret) return std::unexpected(secret.error());
    return done(services.credentials.set(*account, *secret));
  }
  if (facility == "credential_delete") {
    auto account = call.text("account");
    if (!account) return std::unexpected(account.error());
    return done(services.credentials.remove(*account));
  }
  if (facility == "window_start_dragging") {
    services.window.start_dragging();
    return kNull;
  }
  if (facility == "window_toggle_maximize") {
    services.window.toggle_maximize();
    return kNull;
  }
  if (facility == "open_url") {
    auto url = call.text("url");
    if (!url) return std::unexpected(url.error());
    // Checked before the opener is called, so a refused link is not opened and the page gets the
    // reason.
    if (auto allowed = check_external_link(*url); !allowed) return std::unexpected(allowed.error());
    return done(services.opener.open(*url));
  }
  if (facility == "autostart_get") return answer(services.autostart.enabled());
  if (facility == "autostart_set") {
    auto enabled = call.boolean("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    return answer(services.autostart.set_enabled(*enabled));
  }
  if (facility == "gemini_base_url") return Json(services.gemini_base_url).dump();
  if (facility == "platform") return Json(services.platform).dump();
  return std::nullopt;
}

InvokeReply answer_or_not_found(std::optional<InvokeReply> reply, std::string_view name) {
  if (!reply) return std::unexpected(fmt::format("Command {} not found", name));
  return std::move(*reply);
}

}  // namespace

InvokeReply call_command(const CommandHandler& commands, std::string_view name, const nlohmann::json& args) {
  return answer_or_not_found(commands(name, args), name);
}

// The name must start with kFacilityPrefix: run_facility cuts the prefix off by its length without
// comparing it, and substr throws on a name shorter than that.
InvokeReply call_facility(ShellServices& services, std::string_view name, const Json& args) {
  return answer_or_not_found(run_facility(services, Facility{name, args}), name);
}

}  // namespace corvana::shell
