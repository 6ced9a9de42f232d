// A pretend Solvane server on 127.0.0.1, for trying the client on one machine and for the
// GUI tests: it presents itself on "api/bureau", answers "no update" (or offers a release
// made by scripts/package.sh), and serves a few French pages whose links, windows,
// printing and download exercise the client's policy.
//
//   solvane_demo_server [--port N] [--log FILE] [--ready FILE]
//                       [--presentation JSON] [--status N]
//                       [--certificate PEM --private-key PEM] [--release DIR]
//
// Exit status: 0 after SIGINT/SIGTERM, 2 for a bad command line, 3 when the port cannot be
// bound (scripts try the next one), 1 for any other failure.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "demo_pages.hpp"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitBind = 3;

struct Options {
  int port = 8808;
  std::optional<std::string> log;
  std::optional<std::string> ready;
  std::string presentation = R"({"logiciel":"solvane","nom":"Démonstration"})";
  int status = 200;
  std::optional<std::string> certificate;  // with private_key: HTTPS instead of HTTP
  std::optional<std::string> private_key;
  std::optional<std::filesystem::path> release;  // latest.json and its archive
};

void usage(std::ostream& out) {
  out << "usage: solvane_demo_server [--port N] [--log FILE] [--ready FILE]\n"
         "                           [--presentation JSON] [--status N]\n"
         "  --port N             port on 127.0.0.1 (0 = any free port; default 8808)\n"
         "  --log FILE           append one line per request: method, target, User-Agent\n"
         "  --ready FILE         write the base URL to FILE once listening\n"
         "  --presentation JSON  body of GET /api/bureau\n"
         "  --status N           status of GET /api/bureau (default 200)\n"
         "  --certificate PEM    serve HTTPS with this certificate (and --private-key)\n"
         "  --private-key PEM    the certificate's key, unencrypted\n"
         "  --release DIR        offer the release that scripts/package.sh wrote in DIR: its\n"
         "                       latest.json answers every update request, its files are\n"
         "                       served under /telechargements/mise-a-jour/\n";
}

std::optional<int> parse_int(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Fills `options` from the command line; false (after a message) when it is not usable.
// A regular file's bytes, or nothing when there is none to read.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help" || name == "-h") {
      usage(std::cout);
      std::exit(0);
    }
    if (i + 1 >= argc) {
      std::cerr << "solvane_demo_server: " << name << " needs a value\n";
      return false;
    }
    const std::string_view value = argv[++i];
    if (name == "--port") {
      auto port = parse_int(value, 0, 65535);
      if (!port) {
        std::cerr << "solvane_demo_server: bad port: " << value << "\n";
        return false;
      }
      options.port = *port;
    } else if (name == "--status") {
      auto status = parse_int(value, 100, 599);
      if (!status) {
        std::cerr << "solvane_demo_server: bad status: " << value << "\n";
        return false;
      }
      options.status = *status;
    } else if (name == "--log") {
      options.log = std::string(value);
    } else if (name == "--ready") {
      options.ready = std::string(value);
    } else if (name == "--presentation") {
      options.presentation = std::string(value);
    } else if (name == "--certificate") {
      options.certificate = std::string(value);
    } else if (name == "--private-key") {
      options.private_key = std::string(value);
    } else if (name == "--release") {
      options.release = std::filesystem::path(value);
    } else {
      std::cerr << "solvane_demo_server: unknown option: " << name << "\n";
      return false;
    }
  }
  if (options.certificate.has_value() != options.private_key.has_value()) {
    std::cerr << "solvane_demo_server: --certificate and --private-key go together\n";
    return false;
  }
  return true;
}

// One line per request, written before the answer leaves, so that whoever has received an
// answer can already read the line of its request.
class RequestLog {
 public:
  explicit RequestLog(const std::string& path) : out_(path, std::ios::app | std::ios::binary) {}
  bool is_open() const { return out_.is_open(); }

  void record(const httplib::Request& request) {
    std::string line = field(request.method) + '\t' + field(request.target) + '\t' +
                       field(request.get_header_value("User-Agent")) + '\n';
    std::lock_guard lock(mutex_);
    out_ << line << std::flush;
  }

 private:
  // Keeps the line format intact whatever a client sends.
  static std::string field(std::string text) {
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
    }
    return text;
  }

  std::mutex mutex_;
  std::ofstream out_;
};

// Written under a temporary name and renamed, so a reader never sees half a URL.
bool write_ready_file(const std::string& path, const std::string& base_url) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
    out << base_url << '\n';
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

// Pairs the answers of /telechargements/ensemble/: the first to arrive halfway waits for
// the second, which releases both.
class HalfwayPairs {
 public:
  void wait_for_partner() {
    std::unique_lock lock(mutex_);
    const unsigned long pair = arrived_++ / 2;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= 2 * (pair + 1); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned long arrived_ = 0;
};

void add_routes(httplib::Server& server, const Options& options) {
  constexpr char kHtml[] = "text/html; charset=utf-8";
  auto serve = [&server, kHtml](const char* path, std::string html) {
    server.Get(path, [html = std::move(html), kHtml](const httplib::Request&, httplib::Response& response) {
      response.set_content(html, kHtml);
    });
  };

  server.Get("/api/bureau", [presentation = options.presentation, status = options.status](
                                const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(presentation, "application/json; charset=utf-8");
  });
  // No update, unless a release is given: then its manifest, whatever version asks.
  server.Get("/api/bureau/mise-a-jour/.*", [release = options.release](const httplib::Request&,
                                                                      httplib::Response& response) {
    std::optional<std::string> manifest;
    if (release) manifest = read_whole(*release / "latest.json");
    if (!manifest) {
      response.status = 204;
      return;
    }
    response.set_content(*manifest, "application/json");
  });
  // The release's files by their plain names; nothing outside its folder.
  server.Get(R"(/telechargements/mise-a-jour/([A-Za-z0-9][A-Za-z0-9._+-]*))",
             [release = options.release](const httplib::Request& request, httplib::Response& response) {
               std::optional<std::string> bytes;
               if (release) bytes = read_whole(*release / request.matches[1].str());
               if (!bytes) {
                 response.status = 404;
                 return;
               }
               response.set_content(*bytes, "application/octet-stream");
             });

  for (const demo::Page& p : demo::pages()) serve(p.path, p.html);

  const std::string pdf = demo::report_pdf();
  constexpr char kAttachment[] = "attachment; filename=\"rapport.pdf\"";
  server.Get("/telechargements/rapport.pdf", [pdf, kAttachment](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", kAttachment);
    response.set_content(pdf, "application/pdf");
  });
  // The same report as a page may show it: saved only through a link with `download`.
  server.Get("/documents/rapport.pdf", [pdf](const httplib::Request&, httplib::Response& response) {
    response.set_content(pdf, "application/pdf");
  });
  // Two downloads under way at once: each answer sends its headers and half its body,
  // then waits until the other has done the same (or 10 s have passed) to send the rest.
  auto pairs = std::make_shared<HalfwayPairs>();
  server.Get("/telechargements/ensemble/rapport.pdf", [pdf, kAttachment, pairs](const httplib::Request&,
                                                                                   httplib::Response& response) {
    response.set_header("Content-Disposition", kAttachment);
    const std::size_t half = pdf.size() / 2;
    response.set_content_provider(pdf.size(), "application/pdf",
                                  [pdf, half, pairs](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset == 0) {
                                      sink.write(pdf.data(), half);
                                      pairs->wait_for_partner();
                                      return true;
                                    }
                                    sink.write(pdf.data() + offset, pdf.size() - offset);
                                    return true;
                                  });
  });
  // A body cut short: the full length is announced, half of it is sent, then the
  // connection is closed. Announced as the connection's last answer, which is how a
  // web view can take the early end for the end of the body.
  server.Get("/telechargements/interrompu/rapport.pdf", [pdf, kAttachment](const httplib::Request&,
                                                                            httplib::Response& response) {
    response.set_header("Content-Disposition", kAttachment);
    response.set_header("Connection", "close");
    response.set_content_provider(pdf.size(), "application/pdf",
                                  [pdf](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset != 0) return false;
                                    sink.write(pdf.data(), pdf.size() / 2);
                                    return true;
                                  });
  });

  // Registered last: routes are tried in order.
  server.Get(".*", [html = demo::not_found_page(), kHtml](const httplib::Request&,
                                                                          httplib::Response& response) {
    response.status = 404;
    response.set_content(html, kHtml);
  });
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    usage(std::cerr);
    return kExitUsage;
  }

  // SIGINT and SIGTERM are taken by one thread that stops the server cleanly; they are
  // blocked before any other thread exists so that no server thread receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::optional<RequestLog> log;
  if (options.log) {
    log.emplace(*options.log);
    if (!log->is_open()) {
      std::cerr << "solvane_demo_server: cannot open the log " << *options.log << "\n";
      return 1;
    }
  }

  std::unique_ptr<httplib::Server> served;
  if (options.certificate) {
    auto secure = std::make_unique<httplib::SSLServer>(options.certificate->c_str(), options.private_key->c_str());
    if (!secure->is_valid()) {
      std::cerr << "solvane_demo_server: cannot use the certificate " << *options.certificate << "\n";
      return 1;
    }
    served = std::move(secure);
  } else {
    served = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *served;
  // The library's default adds SO_REUSEPORT, which lets a second server share a port that
  // is taken; only SO_REUSEADDR is wanted (a quick restart after a stop).
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_pre_routing_handler([&log](const httplib::Request& request, httplib::Response&) {
    if (log) log->record(request);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  add_routes(server, options);

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      std::cerr << "solvane_demo_server: cannot bind a port on 127.0.0.1\n";
      return kExitBind;
    }
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    std::cerr << "solvane_demo_server: cannot bind 127.0.0.1:" << port << "\n";
    return kExitBind;
  }

  // The socket listens from here on: a client connecting now waits in the backlog.
  const std::string base_url =
      std::string(options.certificate ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/";
  std::cout << base_url << std::endl;
  if (options.ready && !write_ready_file(*options.ready, base_url)) {
    std::cerr << "solvane_demo_server: cannot write " << *options.ready << "\n";
    return 1;
  }

  std::thread([&server, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    // stop() does nothing until the accept loop has begun; a signal may come before that.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.stop();
  }).detach();

  if (!server.listen_after_bind()) {
    std::cerr << "solvane_demo_server: the server stopped on an error\n";
    return 1;
  }
  return 0;
}
