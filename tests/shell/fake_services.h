#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/facilities.h"

namespace corvana::shell::testing {

class FakeCredentials final : public CredentialStore {
 public:
  std::map<std::string, std::string, std::less<>> entries;
  std::optional<std::string> failure;

  std::expected<std::optional<std::string>, std::string> get(std::string_view account) override {
    if (failure) return std::unexpected(*failure);
    const auto found = entries.find(account);
    return found == entries.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override {
    if (failure) return std::unexpected(*failure);
    entries[std::string(account)] = secret;
    return {};
  }
  std::expected<void, std::string> remove(std::string_view account) override {
    if (failure) return std::unexpected(*failure);
    entries.erase(std::string(account));
    return {};
  }
};

class FakeWindow final : public WindowControl {
 public:
  int drags = 0;
  int maximize_toggles = 0;
  void start_dragging() override { ++drags; }
  void toggle_maximize() override { ++maximize_toggles; }
};

class FakeOpener final : public UrlOpener {
 public:
  std::vector<std::string> opened;
  std::expected<void, std::string> open(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
};

class FakeAutostart final : public SessionAutostart {
 public:
  bool on = false;
  std::optional<std::string> failure;
  std::expected<bool, std::string> enabled() override {
    if (failure) return std::unexpected(*failure);
    return on;
  }
  std::expected<bool, std::string> set_enabled(bool enabled) override {
    if (failure) return std::unexpected(*failure);
    on = enabled;
    return on;
  }
};

class FakeFolderPicker final : public FolderPicker {
 public:
  std::vector<std::string> titles;
  std::expected<std::optional<std::string>, std::string> answer = std::nullopt;
  std::expected<std::optional<std::string>, std::string> pick_folder(std::string_view title) override {
    titles.emplace_back(title);
    return answer;
  }
};

}  // namespace corvana::shell::testing
