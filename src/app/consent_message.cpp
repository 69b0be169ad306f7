/*
 * Picks the consent message from the settings, falling back to the default whenever the saved one
 * cannot be used.
 */
#include "app/consent_message.h"

#include <algorithm>

namespace corvana::app {
namespace {

// The page measures text in UTF-16 code units: a four-byte UTF-8 sequence is two of them, every
// other sequence one.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const unsigned char byte : text) {
    // Continuation bytes add nothing; the lead byte counts for its whole sequence. A two-byte é
    // gives 1, a four-byte emoji 2.
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// An empty text is blank too, as all_of holds for no characters. Only ASCII white space counts.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

std::string consent_message_from(const nlohmann::ordered_json& settings) {
  if (!settings.is_object()) return std::string(kDefaultConsentMessage);
  const auto member = settings.find(kConsentMessageMember);
  if (member == settings.end() || !member->is_string()) return std::string(kDefaultConsentMessage);
  const auto& text = member->get_ref<const std::string&>();
  // Exactly 1000 units still pass; a longer text is replaced, not cut.
  if (blank(text) || utf16_length(text) > kConsentMessageLimit) return std::string(kDefaultConsentMessage);
  return text;
}

std::string saved_consent_message(const shell::JsonStore& store) {
  auto settings = store.load(kSettingsFile);
  return settings ? consent_message_from(*settings) : std::string(kDefaultConsentMessage);
}

}  // namespace corvana::app
