#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::app {

// What the tray, a notification or the command line asks the page to do. The page runs the
// recording and the summary, so that a start from the tray uses the chosen device and settings
// exactly as the record button does.
enum class DesktopRequest { StartRecording, StopRecording, ToggleRecording, OpenLastNotes, RetrySummary };

// The name the page reads: "start_recording", "stop_recording", "toggle_recording",
// "open_last_notes", "retry_summary".
std::string_view request_name(DesktopRequest request);

// The one request waiting for the page. The page takes it when it hears of it, or when it starts:
// a request made before the page was loaded is not lost. The main thread puts, the command worker
// takes. A newer request replaces an older one; one the page did not take within a short while is
// dropped, so that a page loaded much later does not start a recording nobody asked for any more.
class DesktopRequests {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{30};

  void put(DesktopRequest request, Clock::time_point now = Clock::now());
  std::optional<DesktopRequest> take(Clock::time_point now = Clock::now());

 private:
  std::mutex mutex_;
  std::optional<DesktopRequest> request_;
  Clock::time_point made_;
};

}  // namespace corvana::app
