/*
 * Checks that handles over GLib objects, signal connections, main-loop sources and shared bytes
 * release what they hold at the right moment. The signal tests connect a counter to a plain
 * GObject, emit by hand and compare counts before and after the handle ends or changes hands. The
 * source test asks the default main context whether an id is still attached, and the bytes test
 * watches the text through a weak pointer. No main loop runs here, so signals arrive inside the
 * emitting call.
 */
#include "platform/linux/glib_ptr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/linux/shared_bytes.h"

namespace corvana::platform {
namespace {

// Counts the "notify" emissions that reach it.
struct Listener {
  static void on_notify(GObject*, GParamSpec*, gpointer self) { ++static_cast<Listener*>(self)->heard; }
  // The handler receives this as its data, so the listener must neither move nor go before its
  // connection; the tests declare it first for that reason.
  SignalConnection connect(GObject* object) {
    return SignalConnection(object, g_signal_connect(object, "notify", G_CALLBACK(on_notify), this));
  }
  int heard = 0;
};

void notify(GObject* object) {
  // A plain GObject has no properties, so one unattached spec serves every emission. It must be
  // readable, since GObject emits nothing for an unreadable property.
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
  // Assigning over a live connection must end the old one, so the next emission raises only the
  // second count.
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
  // GObject sets this pointer to null when the object is disposed, while raw keeps the stale
  // address.
  gpointer alive = raw;
  g_object_add_weak_pointer(raw, &alive);
  auto connection = listener.connect(raw);
  object = {};
  ASSERT_EQ(alive, nullptr) << "the object is still there, so this proves nothing";
  // The first call finds the object gone, the second a connection already ended.
  connection.disconnect();
  connection.disconnect();
  EXPECT_EQ(listener.heard, 0);
}

bool attached(guint id) { return g_main_context_find_source_by_id(nullptr, id) != nullptr; }

gboolean never_called(gpointer) {
  ADD_FAILURE() << "the source ran";
  return G_SOURCE_REMOVE;
}

TEST(MainLoopSource, RemovesItsSourceWhenItGoesUnlessForgotten) {
  const guint id = g_timeout_add_seconds(3600, never_called, nullptr);
  {
    const MainLoopSource source(id);
    EXPECT_TRUE(attached(id));
  }
  EXPECT_FALSE(attached(id));

  const guint kept = g_timeout_add_seconds(3600, never_called, nullptr);
  {
    MainLoopSource source(kept);
    MainLoopSource moved(std::move(source));
    // Were the moved-from handle still set, both would remove the same id.
    EXPECT_FALSE(source);
    moved.forget();
  }
  EXPECT_TRUE(attached(kept)) << "a forgotten source is its callback's to end";
  g_source_remove(kept);
}

// The bytes are the text's own, and the text lives exactly as long as the last reference to them.
TEST(SharedTextBytes, ShareTheTextUntilTheLastReferenceGoes) {
  auto text = std::make_shared<const std::string>("0123456789");
  const std::weak_ptr<const std::string> watch = text;
  // Taken before the move empties text; equality with start + 3 below shows that the bytes "3456"
  // were not copied.
  const char* start = text->data();
  auto bytes = shared_text_bytes(std::move(text), 3, 4);
  gsize size = 0;
  EXPECT_EQ(g_bytes_get_data(bytes.get(), &size), start + 3);
  EXPECT_EQ(size, 4u);
  GBytes* second = g_bytes_ref(bytes.get());
  bytes.reset();
  EXPECT_FALSE(watch.expired()) << "a reference still reads the bytes";
  g_bytes_unref(second);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace corvana::platform
