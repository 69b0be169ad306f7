#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

namespace corvana::platform {

// A std::function handed to a C API as its `user_data`. An API that takes a destroy notify gets
// `destroy` and may call back any number of times through `of`; a one-shot asynchronous call
// without one gets it back with `take` in its only callback, which GIO's calls always make.
template <typename Signature>
struct UserData {
  using Function = std::function<Signature>;

  static gpointer hand_over(Function function) { return new Function(std::move(function)); }
  static Function& of(gpointer data) { return *static_cast<Function*>(data); }
  static void destroy(gpointer data) { delete static_cast<Function*>(data); }
  static std::unique_ptr<Function> take(gpointer data) {
    return std::unique_ptr<Function>(static_cast<Function*>(data));
  }
};

// Runs `task` once on the main loop, as soon as it is idle or after `milliseconds`; from any thread.
inline gboolean run_user_data_task(gpointer data) {
  UserData<void()>::of(data)();
  return G_SOURCE_REMOVE;
}
inline guint run_on_main_loop(std::function<void()> task) {
  return g_idle_add_full(G_PRIORITY_DEFAULT, run_user_data_task, UserData<void()>::hand_over(std::move(task)),
                         UserData<void()>::destroy);
}
inline guint run_on_main_loop_after(unsigned milliseconds, std::function<void()> task) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, run_user_data_task,
                            UserData<void()>::hand_over(std::move(task)), UserData<void()>::destroy);
}

}  // namespace corvana::platform
