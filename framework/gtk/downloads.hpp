// The downloads of the web context: WebKit's download signals translated into the
// handlers of the window that started each one, the bytes written through DownloadFile (no
// file replaced, nothing partial or empty left under a name), and the user's Downloads folder.
#pragma once

#include <webkit2/webkit2.h>

#include <set>

namespace framework::gtk {

class GtkBackend;

class Downloads {
 public:
  // One download from its start to its end, owned by the WebKitDownload it is attached to.
  struct Download;

  explicit Downloads(GtkBackend& backend) : backend_(backend) {}
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Hands every download of `context` to the handlers of the window that started it. Once,
  // as the context is made. Main thread.
  void follow(WebKitWebContext* context);
  // Removes, off the main thread, the temporary files that downloads of a run which crashed
  // left in the Downloads folder. Only while no other run can be downloading. Main thread.
  void remove_leftovers();
  // The program is ending: the downloads under way leave no temporary file behind.
  void abandon_all();

  // For the downloads themselves: the ones under way, so that abandon_all finds them.
  void started(Download* download) { under_way_.insert(download); }
  void over(Download* download) { under_way_.erase(download); }
  GtkBackend& backend() { return backend_; }

 private:
  GtkBackend& backend_;
  std::set<Download*> under_way_;
};

}  // namespace framework::gtk
