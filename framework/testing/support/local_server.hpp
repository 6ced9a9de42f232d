// Real servers on 127.0.0.1, on ports the system picks, started and stopped by the tests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_ca.hpp"

namespace test_support {

// An HTTP or HTTPS server built on cpp-httplib. `routes` registers the handlers before the
// server starts; handlers run on the server's own threads. The port is bound when the
// constructor returns, so a client may connect at once.
class LocalServer {
 public:
  using Routes = std::function<void(httplib::Server&)>;

  explicit LocalServer(const Routes& routes);                                   // HTTP
  LocalServer(const Routes& routes, const ServerCertificate& certificate);     // HTTPS
  // HTTPS that requires a client certificate issued by the authority in the PEM file
  // `client_authority`: a client without one, or with another, fails the handshake.
  LocalServer(const Routes& routes, const ServerCertificate& certificate,
              const std::filesystem::path& client_authority);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>/" or "https://…"; `host` may be "localhost" instead.
  std::string url(const std::string& host = "127.0.0.1") const;

 private:
  void start(const Routes& routes);
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A server on a plain socket that, for every connection, reads the request head, writes
// `reply` byte for byte, and then closes the connection or keeps it open without a word
// until the server goes. With an empty reply and `hold`, it accepts and never answers.
class RawServer {
 public:
  enum class After { close, hold };

  RawServer(std::string reply, After after);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:<port>/"

  // Waits until `count` connections have been accepted or `deadline` has passed; true when
  // they have.
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds deadline);

 private:
  void serve();
  void answer(int connection);

  std::string reply_;
  After after_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to when the server must stop
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable accepted_changed_;
  std::size_t accepted_ = 0;
  std::vector<int> held_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens: bound but never listening, so the system keeps
// it for this object and refuses every connection to it.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:<port>/"

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
