/*
 * Runs loopback servers for tests, each on a port bound before its constructor returns. One kind
 * hands requests to httplib on a background thread; another drives a bare socket with a single
 * thread that polls, accepts and answers one connection at a time; the last only reserves a port.
 * Both threaded servers stop in their destructors by signalling the thread and joining it before
 * anything it uses is released.
 */
#include "local_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace test_support {
namespace {

[[noreturn]] void system_failure(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A TCP socket bound to 127.0.0.1 on a port the system picks.
int bound_loopback_socket(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) system_failure("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    system_failure("bind");
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    system_failure("getsockname");
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::string loopback_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace

LocalServer::LocalServer(const Routes& routes) : server_(std::make_unique<httplib::Server>()), scheme_("http") {
  start(routes);
}

LocalServer::LocalServer(const Routes& routes, const ServerCertificate& certificate)
    : server_(std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(), certificate.private_key.c_str())),
      scheme_("https") {
  // A certificate or key that fails to load shows up here rather than as an exception from the
  // httplib constructor.
  if (!server_->is_valid()) throw std::runtime_error("the HTTPS server cannot use the test certificate");
  start(routes);
}

LocalServer::LocalServer(const Routes& routes, const ServerCertificate& certificate,
                         const std::filesystem::path& client_authority)
    : server_(std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(), certificate.private_key.c_str(),
                                                   client_authority.c_str())),
      scheme_("https") {
  if (!server_->is_valid()) throw std::runtime_error("the HTTPS server cannot use the test certificates");
  start(routes);
}

void LocalServer::start(const Routes& routes) {
  // Handlers go in before the listening thread exists, so no request can meet a half-filled route
  // table.
  routes(*server_);
  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("the local server cannot bind a port");
  port_ = static_cast<std::uint16_t>(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works on a running server; until then connections wait in the backlog.
  while (!server_->is_running()) std::this_thread::yield();
}

LocalServer::~LocalServer() {
  server_->stop();
  thread_.join();
}

std::string LocalServer::url(const std::string& host) const {
  return scheme_ + "://" + host + ":" + std::to_string(port_) + "/";
}

RawServer::RawServer(std::string reply, After after) : reply_(std::move(reply)), after_(after) {
  listener_ = bound_loopback_socket(port_);
  if (::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listener_);
    system_failure("listen");
  }
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  char stop = 's';
  // The byte is never read, so the pipe stays readable and ends both the wait in answer() and the
  // next one in serve().
  while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  // held_ has no lock: only the serving thread appends to it, and that thread has ended by now.
  for (int fd : held_) ::close(fd);
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string RawServer::url() const { return loopback_url(port_); }

bool RawServer::wait_for_connections(std::size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  // The count covers all connections since the start, so ones accepted before this call satisfy it
  // at once.
  return accepted_changed_.wait_for(lock, deadline, [&] { return accepted_ >= count; });
}

void RawServer::serve() {
  for (;;) {
    pollfd watched[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) return;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++accepted_;
    }
    accepted_changed_.notify_all();
    // The connection is already counted here, so a waiting test may go on before the reply is
    // sent. A slow request head holds up later connections in the backlog.
    answer(connection);
  }
}

void RawServer::answer(int connection) {
  // Read up to the end of the request head; a stop request interrupts the wait.
  std::string request;
  char buffer[4096];
  // The whole text is searched each time because the blank line may be split, with \r\n at the end
  // of one read and \r\n at the start of the next.
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd watched[2] = {{wake_[0], POLLIN, 0}, {connection, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) break;
    if (watched[0].revents != 0) break;
    ssize_t got = ::read(connection, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  std::string_view rest = reply_;
  while (!rest.empty()) {
    // A send may take only part: of 10 bytes with 4 sent, 6 remain for the next round.
    // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that could end the
    // test process.
    ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  if (after_ == After::hold) {
    held_.push_back(connection);
  } else {
    ::close(connection);
  }
}

ClosedPort::ClosedPort() { socket_ = bound_loopback_socket(port_); }

ClosedPort::~ClosedPort() { ::close(socket_); }

std::string ClosedPort::url() const { return loopback_url(port_); }

}  // namespace test_support
