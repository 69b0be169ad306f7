/*
 * Keeps one tray presence alive over two routes. The constructor decodes the images, writes them
 * out for hosts that load by name and tries the session bus; start_item() then exports the menu
 * and the item, while a missing bus, a failed export or a lost watcher leads to show_fallback()
 * and the XEmbed icon. Clicks from either route meet in emit_event() and popup_menu(). Later calls
 * to set_look() and set_menu() update whichever of these objects exist, and the look and tooltip
 * are also stored for a fallback created afterwards.
 */
#include "platform/linux/tray/tray_icon.h"

#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>

#include "log/logging.h"
#include "platform/linux/tray/menu_item_id.h"
#include "platform/linux/tray/tray_pixmap.h"
#include "shell/page/brotli_text.h"

namespace corvana::platform {
namespace {

// A null file, a failed decompression and a broken image all give an empty pointer, which the
// callers treat as having no image. The loader lends out its pixbuf and keeps its own reference,
// so the result is wrapped without adopt().
GRefPtr<GdkPixbuf> load_png(const shell::EmbeddedFile* file) {
  if (file == nullptr) return {};
  auto bytes = shell::decompress(*file);
  if (!bytes) {
    log::shell().error("{}", bytes.error());
    return {};
  }
  auto loader = GRefPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GUniqueOutPtr<GError> error;
  // Closing marks the end of the data, so an image cut short may be reported there and not by the
  // write; the pixbuf is taken after both have succeeded.
  if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                               error.out()) ||
      !gdk_pixbuf_loader_close(loader.get(), error.out())) {
    log::shell().error("Tray image unreadable: {}", error ? error->message : "");
    return {};
  }
  return GRefPtr<GdkPixbuf>(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// Answers an empty string for no image or for samples wider than a byte. The byte length leaves
// out the padding after the last row, which argb32_pixels() allows for.
std::string argb_of(GdkPixbuf* image) {
  if (image == nullptr || gdk_pixbuf_get_bits_per_sample(image) != 8) return {};
  return argb32_pixels({
      .pixels = {gdk_pixbuf_read_pixels(image), gdk_pixbuf_get_byte_length(image)},
      .width = gdk_pixbuf_get_width(image),
      .height = gdk_pixbuf_get_height(image),
      .stride = gdk_pixbuf_get_rowstride(image),
      .has_alpha = gdk_pixbuf_get_has_alpha(image) != FALSE,
  });
}

// The recording image's name beside the idle one's, for hosts that read IconName.
constexpr const char* kRecordingSuffix = "-recording";

// Compares ids by position and ignores text and state: {a, b} against {b, a} differs, while a
// relabelled a does not. Two empty lists are the same.
bool same_items(const std::vector<shell::MenuItem>& a, const std::vector<shell::MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id) return false;
  }
  return true;
}

}  // namespace

TrayIcon::TrayIcon(const shell::AppIdentity& identity, const shell::TraySettings& settings,
                   std::function<void(std::string_view)> menu_event, std::function<void(std::string)> activation_token)
    : identifier_(identity.identifier),
      title_(identity.product_name),
      tooltip_(settings.tooltip),
      icon_name_("corvana-tray"),
      pixbuf_(load_png(settings.icon)),
      recording_pixbuf_(load_png(settings.recording_icon)),
      menu_event_(std::move(menu_event)),
      activation_token_(std::move(activation_token)) {
  // Comes before start_item(), whose Look takes the directory and the icon name that this settles.
  write_icon_files();
  GUniqueOutPtr<GError> error;
  auto connection = GRefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!connection) {
    log::shell().warn("No session bus for the tray item ({}); using the XEmbed tray", error ? error->message : "");
    show_fallback(true);
    return;
  }
  start_item(connection.get());
}

TrayIcon::~TrayIcon() {
  if (!icon_directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(icon_directory_, ignored);
  }
}

void TrayIcon::write_icon_files() {
  // Hosts that draw the item from IconName find the images here; the rest use IconPixmap.
  if (!pixbuf_) return;
  // The process id gives each running instance its own directory, so the removal at destruction
  // leaves another instance's images alone: identifier app in process 4242 uses app-4242.
  icon_directory_ = fmt::format("{}/{}-{}", g_get_user_runtime_dir(), identifier_, getpid());
  std::error_code error;
  std::filesystem::create_directories(icon_directory_, error);
  const auto save = [this](GdkPixbuf* image, const std::string& name) {
    const std::string path = fmt::format("{}/{}.png", icon_directory_, name);
    // A missing image counts as saved, so having no recording image does not discard the idle one.
    return image == nullptr || gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
  };
  if (error || !save(pixbuf_.get(), icon_name_) || !save(recording_pixbuf_.get(), icon_name_ + kRecordingSuffix)) {
    log::shell().warn("Could not write the tray images to {}", icon_directory_);
    // An empty directory name tells the rest of the class that there are no files: icon_name()
    // then answers empty and the host draws the pixels.
    icon_directory_.clear();
  }
}

// Recording without an image of its own shows the idle one. The pointer is borrowed, and null when
// no image could be loaded.
GdkPixbuf* TrayIcon::pixbuf() const {
  return look_ == shell::TrayLook::Recording && recording_pixbuf_ ? recording_pixbuf_.get() : pixbuf_.get();
}

std::string TrayIcon::icon_name() const {
  if (icon_directory_.empty()) return "";
  // Makes the same choice as pixbuf(), so the name and the pixels sent to a host show the same
  // image.
  return look_ == shell::TrayLook::Recording && recording_pixbuf_ ? icon_name_ + kRecordingSuffix : icon_name_;
}

void TrayIcon::set_look(shell::TrayLook look, std::string_view tooltip) {
  // Compared before look_ is overwritten, then look_ is set before pixbuf() and icon_name() read
  // it. An unchanged look sends the tooltip without converting the image again.
  const bool new_image = look != look_;
  look_ = look;
  tooltip_ = tooltip;
  if (item_) {
    if (new_image) {
      GdkPixbuf* image = pixbuf();
      item_->set_icon(icon_name(), argb_of(image), image ? gdk_pixbuf_get_width(image) : 0,
                      image ? gdk_pixbuf_get_height(image) : 0);
    }
    item_->set_tooltip(tooltip_);
  }
  if (fallback_) {
    if (new_image) fallback_->set_image(pixbuf());
    fallback_->set_tooltip(tooltip_);
  }
}

void TrayIcon::start_item(GDBusConnection* connection) {
  exporter_ = std::make_unique<DbusmenuExporter>([this](std::string_view id) {
    if (menu_event_) menu_event_(id);
  });
  StatusNotifierItem::Look look{
      .id = identifier_,
      .title = title_,
      .tooltip = tooltip_,
      .icon_name = icon_name(),
      .icon_theme_path = icon_directory_,
      .pixels = argb_of(pixbuf()),
      .width = pixbuf() ? gdk_pixbuf_get_width(pixbuf()) : 0,
      .height = pixbuf() ? gdk_pixbuf_get_height(pixbuf()) : 0,
      .menu_path = DbusmenuExporter::kPath,
  };
  auto item = StatusNotifierItem::start(
      connection, std::move(look),
      {
          .activate =
              [this](int x, int y) {
                // 0, 0 is what hosts send when they do not know where the icon is.
                emit_event(
                    {shell::MouseButton::Left, x == 0 && y == 0 ? std::nullopt : std::optional(std::pair{x, y})});
              },
          .secondary_activate =
              [this] {
                emit_event({shell::MouseButton::Middle, std::nullopt});
              },
          .context_menu = [this] { popup_menu(); },
          .activation_token =
              [this](std::string token) {
                if (activation_token_) activation_token_(std::move(token));
              },
          .registered =
              [this](bool registered) {
                // True hides a fallback that exists and creates none; false brings it up, so a
                // panel that restarts moves the icon there and back.
                item_registered_ = registered;
                show_fallback(!registered);
              },
      });
  // Without an item nothing will report through the registered handler, so the fallback is brought
  // up here.
  if (!item) {
    log::shell().warn("Could not export the tray item: {}", item.error());
    show_fallback(true);
    return;
  }
  item_ = std::move(*item);
}

void TrayIcon::show_fallback(bool shown) {
  // Created on first need with the current look and tooltip, then hidden and shown again instead
  // of rebuilt.
  if (shown && !fallback_) {
    fallback_ = std::make_unique<XembedTrayIcon>(
        pixbuf(), icon_name_, tooltip_,
        [this] {
          // fallback_ is still null while the icon is being constructed; the click then carries no
          // position.
          emit_event({shell::MouseButton::Left, fallback_ ? fallback_->centre() : std::nullopt});
        },
        [this] { popup_menu(); });
  }
  if (fallback_) fallback_->set_visible(shown);
}

bool TrayIcon::shown() const { return item_registered_ || (fallback_ && fallback_->shown()); }

void TrayIcon::popup_menu() {
  // Does nothing until set_menu() has succeeded once.
  if (menu_) gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), nullptr);
}

void TrayIcon::emit_event(const shell::TrayEvent& event) {
  if (event_handler_) event_handler_(event);
}

void TrayIcon::on_event(std::function<void(const shell::TrayEvent&)> handler) { event_handler_ = std::move(handler); }

std::expected<void, std::string> TrayIcon::set_menu(std::vector<shell::MenuItem> items) {
  // The menu_ test matters for a first call with no items: items_ is empty too, so the lists match
  // although nothing has been built.
  if (menu_ && same_items(items, items_)) {
    // Only texts and states change (a running time): the items stay, so a menu the user has open
    // stays open, and hosts hear of the new properties alone.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_.get()));
    std::size_t index = 0;
    // build_gtk_menu() appends one entry per item in order, so the child at index 2 belongs to
    // items[2].
    for (GList* child = children; child != nullptr && index < items.size(); child = child->next, ++index) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(child->data), items[index].text.c_str());
      gtk_widget_set_sensitive(GTK_WIDGET(child->data), items[index].enabled);
    }
    // Frees the list alone; the entries in it belong to the menu.
    g_list_free(children);
    if (exporter_) exporter_->update_items(items);
    items_ = std::move(items);
    return {};
  }
  // Built before anything is replaced: on failure menu_, the exported menu and items_ keep their
  // old contents.
  if (auto built = build_gtk_menu(items); !built) return built;
  if (exporter_) exporter_->set_items(items);
  items_ = std::move(items);
  return {};
}

std::expected<void, std::string> TrayIcon::build_gtk_menu(const std::vector<shell::MenuItem>& items) {
  // The menu a right click on the XEmbed icon, or a host's ContextMenu call, pops up.
  auto menu = OwnedWidget::sink(gtk_menu_new());
  if (!menu) return std::unexpected(std::string("Failed to create the tray menu"));
  for (const auto& item : items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    if (entry == nullptr) return std::unexpected(fmt::format("Failed to create the menu item '{}'", item.id));
    gtk_widget_set_sensitive(entry, item.enabled);
    // The entry carries its id, so the handler below needs no capture besides the object passed as
    // user data.
    set_menu_item_id(entry, item.id);
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                       auto* me = static_cast<TrayIcon*>(self);
                       if (me->menu_event_) me->menu_event_(menu_item_id(widget));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), entry);
  }
  // Entries start hidden, and without this the menu would pop up empty.
  gtk_widget_show_all(menu.get());
  menu_ = std::move(menu);
  return {};
}

}  // namespace corvana::platform
