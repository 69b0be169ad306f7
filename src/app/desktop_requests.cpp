/*
 * Holds a single request from the desktop until the page collects it. One mutex keeps a request
 * and the time it was made together as a pair.
 */
#include "app/desktop_requests.h"

#include <utility>

namespace corvana::app {

std::string_view request_name(DesktopRequest request) {
  switch (request) {
    case DesktopRequest::StartRecording:
      return "start_recording";
    case DesktopRequest::StopRecording:
      return "stop_recording";
    case DesktopRequest::ToggleRecording:
      return "toggle_recording";
    case DesktopRequest::OpenLastNotes:
      return "open_last_notes";
    case DesktopRequest::RetrySummary:
      return "retry_summary";
  }
  return "";
}

void DesktopRequests::put(DesktopRequest request, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  request_ = request;
  made_ = now;
}

std::optional<DesktopRequest> DesktopRequests::take(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // The slot is emptied before the age is checked, so an expired request cannot turn up again on a
  // later call.
  auto taken = std::exchange(request_, std::nullopt);
  // A request exactly 30 s old is still handed out, one 31 s old is not.
  if (taken && now - made_ > kLifetime) return std::nullopt;
  return taken;
}

}  // namespace corvana::app
