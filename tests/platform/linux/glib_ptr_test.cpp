#include "platform/linux/glib_ptr.h"

#include <gtest/gtest.h>

#include <utility>

namespace corvana::platform {
namespace {

// Counts the "notify" emissions that reach it.
struct Listener {
  static void on_notify(GObject*, GParamSpec*, gpointer self) { ++static_cast<Listener*>(self)->heard; }
  SignalConnection connect(GObject* object) {
    return SignalConnection(object, g_signal_connect(object, "notify", G_CALLBACK(on_notify), this));
  }
  int heard = 0;
};

void notify(GObject* object) {
  static GParamSpec* const property = g_param_spec_ref_sink(g_param_spec_boolean("x", "", "", FALSE, G_PARAM_READABLE));
  g_object_notify_by_pspec(object, property);
}

GRefPtr<GObject> new_object() { return GRefPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))); }

TEST(SignalConnection, DisconnectsWhenItGoesAndNotBefore) {
  const auto object = new_object();
  Listener listener;
  {
    const auto connection = listener.connect(object.get());
    notify(object.get());
    EXPECT_EQ(listener.heard, 1);
  }
  notify(object.get());
  EXPECT_EQ(listener.heard, 1) << "the handler outlived its connection";
}

TEST(SignalConnection, MovesKeepOneConnectionAndAReplacedOneIsDisconnected) {
  const auto object = new_object();
  Listener first;
  Listener second;
  auto kept = first.connect(object.get());
  SignalConnection moved(std::move(kept));
  notify(object.get());
  EXPECT_EQ(first.heard, 1);
  moved = second.connect(object.get());
  notify(object.get());
  EXPECT_EQ(first.heard, 1) << "the replaced connection still delivers";
  EXPECT_EQ(second.heard, 1);
  moved.disconnect();
  notify(object.get());
  EXPECT_EQ(second.heard, 1);
}

// A window's or a view's connection may outlive the widget, which GTK frees on destroy: the
// connection must not reach into the freed object (the sanitizer build would report it).
TEST(SignalConnection, ObjectThatWentFirstIsNeverTouchedAgain) {
  Listener listener;
  auto object = new_object();
  GObject* raw = object.get();
  gpointer alive = raw;
  g_object_add_weak_pointer(raw, &alive);
  auto connection = listener.connect(raw);
  object = {};
  ASSERT_EQ(alive, nullptr) << "the object is still there, so this proves nothing";
  connection.disconnect();
  connection.disconnect();
  EXPECT_EQ(listener.heard, 0);
}

}  // namespace
}  // namespace corvana::platform
