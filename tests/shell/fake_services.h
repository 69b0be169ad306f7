/*
 * In-memory doubles for the shell's facilities, steered and inspected through public fields. A
 * test sets the failure or answer it wants, passes the fake as the interface, and afterwards reads
 * the counters and lists. The credential store and the garbage collection answer through
 * callbacks, the others by return value; unless held, callbacks run before the call returns.
 */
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

// Answers at once, or, with `hold`, keeps every call unanswered until the test runs `answer_held`.
class FakeCredentials final : public CredentialStore {
 public:
  std::map<std::string, std::string, std::less<>> entries;
  // Shared by get, set and remove. It is read when a call is answered, not when it is made, so
  // setting it while calls are held changes their outcome.
  std::optional<Failure> failure;
  bool hold = false;
  std::vector<std::function<void()>> held;

  void get(std::string_view account, std::function<void(Secret)> answer) override {
    // The account is copied because a held call can outlive the text behind the string_view.
    reply([this, account = std::string(account), answer] {
      if (failure) return answer(std::unexpected(*failure));
      const auto found = entries.find(account);
      answer(found == entries.end() ? std::nullopt : std::optional<std::string>(found->second));
    });
  }
  void set(std::string_view account, std::string_view secret, std::function<void(Done)> answer) override {
    reply([this, account = std::string(account), secret = std::string(secret), answer] {
      if (failure) return answer(std::unexpected(*failure));
      entries[account] = secret;
      answer({});
    });
  }
  void remove(std::string_view account, std::function<void(Done)> answer) override {
    reply([this, account = std::string(account), answer] {
      if (failure) return answer(std::unexpected(*failure));
      // Removing an account that isn't there also succeeds.
      entries.erase(account);
      answer({});
    });
  }

  void answer_held() {
    // The list is moved out before the loop, as an answer may make another call. With hold still
    // set that call lands in the emptied list and waits for the next answer_held(), without
    // disturbing the iteration.
    auto calls = std::move(held);
    held.clear();
    for (auto& call : calls) call();
  }

 private:
  void reply(std::function<void()> call) {
    if (hold) return held.push_back(std::move(call));
    call();
  }
};

class FakeWindow final : public WindowControl {
 public:
  int drags = 0;
  int maximize_toggles = 0;
  void start_dragging() override { ++drags; }
  void toggle_maximize() override { ++maximize_toggles; }
  int hides = 0;
  std::expected<void, std::string> hide_window() override {
    ++hides;
    return {};
  }
  int collections = 0;
  std::optional<std::string> collect_failure;
  void collect_page_garbage(std::function<void(std::expected<void, std::string>)> done) override {
    // Counted before the failure check, so a failed collection shows up too.
    ++collections;
    if (collect_failure) return done(std::unexpected(*collect_failure));
    done({});
  }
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
  // Answers the state after the change; on failure the old state stays.
  std::expected<bool, std::string> set_enabled(bool enabled) override {
    if (failure) return std::unexpected(*failure);
    on = enabled;
    return on;
  }
};

class FakeFolderPicker final : public FolderPicker {
 public:
  std::vector<std::string> titles;
  // By default a success that carries no path, which differs from an error.
  std::expected<std::optional<std::string>, std::string> answer = std::nullopt;
  std::expected<std::optional<std::string>, std::string> pick_folder(std::string_view title) override {
    titles.emplace_back(title);
    return answer;
  }
};

class FakeAudioFilePicker final : public AudioFilePicker {
 public:
  std::vector<std::string> titles;
  std::expected<std::optional<std::string>, std::string> answer = std::nullopt;
  std::expected<std::optional<std::string>, std::string> pick_audio_file(std::string_view title) override {
    titles.emplace_back(title);
    return answer;
  }
};

}  // namespace corvana::shell::testing
