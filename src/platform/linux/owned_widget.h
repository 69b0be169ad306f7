#pragma once

#include <gtk/gtk.h>

#include <utility>

namespace corvana::platform {

// A widget that no container holds, such as a popup menu: its floating reference is sunk on the
// way in, and it is destroyed and let go with its owner.
class OwnedWidget {
 public:
  OwnedWidget() = default;
  // Takes a newly made widget; null stays null.
  static OwnedWidget sink(GtkWidget* widget) {
    OwnedWidget owned;
    owned.widget_ = widget != nullptr ? GTK_WIDGET(g_object_ref_sink(widget)) : nullptr;
    return owned;
  }
  OwnedWidget(const OwnedWidget&) = delete;
  OwnedWidget& operator=(const OwnedWidget&) = delete;
  OwnedWidget(OwnedWidget&& other) noexcept : widget_(std::exchange(other.widget_, nullptr)) {}
  OwnedWidget& operator=(OwnedWidget&& other) noexcept {
    if (this != &other) {
      reset();
      widget_ = std::exchange(other.widget_, nullptr);
    }
    return *this;
  }
  ~OwnedWidget() { reset(); }

  GtkWidget* get() const { return widget_; }
  explicit operator bool() const { return widget_ != nullptr; }
  void reset() {
    if (widget_ == nullptr) return;
    gtk_widget_destroy(widget_);
    g_object_unref(std::exchange(widget_, nullptr));
  }

 private:
  GtkWidget* widget_ = nullptr;
};

}  // namespace corvana::platform
