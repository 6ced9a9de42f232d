// The system's network, as GIO's monitor sees it: the application hears when it comes back.
#include "gtk/backend.hpp"
#include "gtk/web_context.hpp"
#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

struct NetworkWatch {
  GtkBackend* backend;
  bool available;
};

void network_changed(GNetworkMonitor*, gboolean available, gpointer data) noexcept {
  guarded([&] {
    auto* watch = static_cast<NetworkWatch*>(data);
    // The monitor also speaks when routes change while the network stays up.
    const bool restored = available && !watch->available;
    watch->available = available;
    if (restored) watch->backend->app().network_restored();
  });
}

}  // namespace

void follow_network(GtkBackend& backend) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();  // transfer none, lives for the process
  auto* watch = new NetworkWatch{&backend, g_network_monitor_get_network_available(monitor) != FALSE};
  g_signal_connect_data(monitor, "network-changed", G_CALLBACK(network_changed), watch,
                        +[](gpointer data, GClosure*) noexcept { delete static_cast<NetworkWatch*>(data); },
                        GConnectFlags{});
}

}  // namespace framework::gtk
