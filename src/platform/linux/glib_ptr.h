#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace corvana::platform {

// Owning pointers for GLib's plain (non-GObject) types, picked by type.
template <typename T>
struct GDeleter;
template <>
struct GDeleter<GError> {
  void operator()(GError* p) const { g_error_free(p); }
};
template <>
struct GDeleter<GVariant> {
  void operator()(GVariant* p) const { g_variant_unref(p); }
};
template <>
struct GDeleter<GBytes> {
  void operator()(GBytes* p) const { g_bytes_unref(p); }
};
template <>
struct GDeleter<gchar> {
  void operator()(gchar* p) const { g_free(p); }
};
template <>
struct GDeleter<gchar*> {
  void operator()(gchar** p) const { g_strfreev(p); }
};
template <>
struct GDeleter<GDBusNodeInfo> {
  void operator()(GDBusNodeInfo* p) const { g_dbus_node_info_unref(p); }
};
template <>
struct GDeleter<GVariantBuilder> {
  void operator()(GVariantBuilder* p) const { g_variant_builder_unref(p); }
};
template <>
struct GDeleter<GList> {
  void operator()(GList* p) const { g_list_free(p); }
};
template <>
struct GDeleter<GKeyFile> {
  void operator()(GKeyFile* p) const { g_key_file_unref(p); }
};

template <typename T>
using GUniquePtr = std::unique_ptr<T, GDeleter<T>>;

// For `GError** error` and `gchar** out` parameters: `call(…, out.out())`, then read `out.get()`.
template <typename T>
class GUniqueOutPtr {
 public:
  GUniqueOutPtr() = default;
  GUniqueOutPtr(const GUniqueOutPtr&) = delete;
  GUniqueOutPtr& operator=(const GUniqueOutPtr&) = delete;
  ~GUniqueOutPtr() { reset(); }

  T** out() {
    reset();
    return &ptr_;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  void reset() {
    if (ptr_ != nullptr) GDeleter<T>()(ptr_);
    ptr_ = nullptr;
  }
  T* ptr_ = nullptr;
};

// A counted reference to a GObject. `adopt` takes over a reference the caller already owns
// (a "transfer full" return value); the constructor from a raw pointer adds one.
template <typename T>
class GRefPtr {
 public:
  GRefPtr() = default;
  explicit GRefPtr(T* object) : ptr_(object) {
    if (ptr_ != nullptr) g_object_ref(ptr_);
  }
  GRefPtr(const GRefPtr& other) : GRefPtr(other.ptr_) {}
  GRefPtr(GRefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GRefPtr& operator=(GRefPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~GRefPtr() {
    if (ptr_ != nullptr) g_object_unref(ptr_);
  }

  static GRefPtr adopt(T* object) {
    GRefPtr ref;
    ref.ptr_ = object;
    return ref;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// A GLib signal connection that is disconnected when this goes. It holds its object weakly: an
// object that went first took its handlers with it, and is never touched again.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(new GWeakRef), id_(id) {
    g_weak_ref_init(instance_.get(), instance);
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    std::swap(instance_, other.instance_);
    std::swap(id_, other.id_);
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (!instance_) return;
    if (gpointer instance = g_weak_ref_get(instance_.get()); instance != nullptr) {
      if (id_ != 0 && g_signal_handler_is_connected(instance, id_)) g_signal_handler_disconnect(instance, id_);
      g_object_unref(instance);
    }
    instance_.reset();
    id_ = 0;
  }

 private:
  // A weak reference must stay where it was made, so it lives on the heap and moves by pointer.
  struct WeakRefDeleter {
    void operator()(GWeakRef* ref) const {
      g_weak_ref_clear(ref);
      delete ref;
    }
  };
  std::unique_ptr<GWeakRef, WeakRefDeleter> instance_;
  gulong id_ = 0;
};

// A source on the default main context (a timeout, an idle, a Unix signal's) that is removed when
// this goes. A callback that ends its own source by returning G_SOURCE_REMOVE calls `forget` first,
// since GLib then removes the source itself.
class MainLoopSource {
 public:
  MainLoopSource() = default;
  explicit MainLoopSource(guint id) : id_(id) {}
  MainLoopSource(const MainLoopSource&) = delete;
  MainLoopSource& operator=(const MainLoopSource&) = delete;
  MainLoopSource(MainLoopSource&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  MainLoopSource& operator=(MainLoopSource&& other) noexcept {
    std::swap(id_, other.id_);
    return *this;
  }
  ~MainLoopSource() { remove(); }

  void remove() {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }
  void forget() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

}  // namespace corvana::platform
