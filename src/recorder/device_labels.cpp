/*
 * Puts the default device's marks around a name and strips them again; an unmarked name comes back
 * unchanged.
 */
#include "recorder/device_labels.h"

namespace corvana::recorder {

std::string default_device_label(std::string_view device_name) {
  std::string label(kDefaultMark);
  label.append(device_name);
  label.append(kDefaultSuffix);
  return label;
}

std::string normalize_device_name(std::string_view label) {
  while (label.starts_with(kDefaultMark)) label.remove_prefix(kDefaultMark.size());
  while (label.ends_with(kDefaultSuffix)) label.remove_suffix(kDefaultSuffix.size());
  // The loops only narrow a view; this copy lets the result outlive the caller's text.
  return std::string(label);
}

}  // namespace corvana::recorder
