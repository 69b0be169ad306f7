/*
 * Implements a GInputStream subclass over a file descriptor. The factory sets descriptor, start
 * and length on a new instance; each read then advances the offset and lowers the remaining count
 * that bounds it. Explicit close and finalization share one function, so the descriptor is
 * released whichever comes first.
 */
#include "platform/linux/window/file_range_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvana::platform {
namespace {

struct FileRangeStream {
  // Must stay the first member: GObject casts between instance and parent by address.
  GInputStream parent;
  int fd;
  std::uint64_t offset;
  std::uint64_t remaining;
};

struct FileRangeStreamClass {
  GInputStreamClass parent_class;
};

GType file_range_stream_get_type();

G_DEFINE_TYPE(FileRangeStream, file_range_stream, G_TYPE_INPUT_STREAM)

FileRangeStream* self_of(GInputStream* stream) {
  return G_TYPE_CHECK_INSTANCE_CAST(stream, file_range_stream_get_type(), FileRangeStream);
}

gssize read_range(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  FileRangeStream* self = self_of(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  // With 100 bytes remaining, a request for 4096 becomes 100; with none remaining, the 0 returned
  // below means end of stream.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, self->remaining));
  if (wanted == 0) return 0;
  ssize_t got = 0;
  do {
    got = ::pread(self->fd, buffer, wanted, static_cast<off_t>(self->offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // Saved at once, as later calls may change errno.
    const int code = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
    return -1;
  }
  // A file cut short meanwhile ends the stream early rather than waiting for bytes that never come.
  if (got == 0) self->remaining = 0;
  self->offset += static_cast<std::uint64_t>(got);
  self->remaining -= std::min<std::uint64_t>(self->remaining, static_cast<std::uint64_t>(got));
  return got;
}

gboolean close_range(GInputStream* stream, GCancellable*, GError**) {
  FileRangeStream* self = self_of(stream);
  if (self->fd >= 0) ::close(self->fd);
  // Finalization runs this again; without -1 it could close a number the process has since reused.
  self->fd = -1;
  return TRUE;
}

void file_range_stream_finalize(GObject* object) {
  close_range(G_INPUT_STREAM(object), nullptr, nullptr);
  G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

void file_range_stream_class_init(FileRangeStreamClass* type_class) {
  G_OBJECT_CLASS(type_class)->finalize = file_range_stream_finalize;
  G_INPUT_STREAM_CLASS(type_class)->read_fn = read_range;
  G_INPUT_STREAM_CLASS(type_class)->close_fn = close_range;
}

void file_range_stream_init(FileRangeStream* self) {
  // GObject zero-fills new instances and 0 is a valid descriptor, so "none" has to be set
  // explicitly.
  self->fd = -1;
  self->offset = 0;
  self->remaining = 0;
}

}  // namespace

GRefPtr<GInputStream> file_range_stream(base::UniqueFd file, std::uint64_t offset, std::uint64_t length) {
  auto* stream = static_cast<FileRangeStream*>(g_object_new(file_range_stream_get_type(), nullptr));
  stream->fd = file.release();
  stream->offset = offset;
  stream->remaining = length;
  return GRefPtr<GInputStream>::adopt(G_INPUT_STREAM(stream));
}

}  // namespace corvana::platform
