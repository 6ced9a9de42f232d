// OpenSSL asks for the client certificate only when a server requests one, so a token is
// opened (and its PIN used) only then, and only for a listed origin.
//
// PKCS#11 keys come through OpenSSL's "pkcs11" engine (libp11, which finds the token through
// p11-kit's proxy module): the engine interface is deprecated in OpenSSL 3, but the provider
// that would replace it is not packaged for this system.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "client_certificate.hpp"

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/ui.h>
#include <openssl/x509.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "framework/url.hpp"
#include "invariant.hpp"

namespace framework {

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    wipe();
    text_ = other.text_;
  }
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = other.text_;
    other.wipe();
  }
  return *this;
}

void SecretText::wipe() noexcept {
  // The whole buffer: a shorter text may have replaced a longer one in it.
  OPENSSL_cleanse(text_.data(), text_.capacity());
  text_.clear();
}

}  // namespace framework

namespace framework::http::detail {
namespace {

struct X509Free {
  void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
struct KeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
struct BioFree {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
struct EngineRelease {
  void operator()(ENGINE* engine) const noexcept {
    ENGINE_finish(engine);
    ENGINE_free(engine);
  }
};

constexpr const char* kCallbackFailure = "uncaught exception in a TLS client certificate callback";

// Where each TLS context keeps its transfer's state.
int state_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

ClientCertificateState* state_of(const SSL* ssl) {
  return static_cast<ClientCertificateState*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), state_index()));
}

struct Pair {
  X509Ptr certificate;
  KeyPtr key;
};

std::optional<Pair> from_pem(const std::string& pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::nullopt;
  Pair pair;
  // Any order: the certificate first, as usual, or the key first.
  pair.certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  BIO_reset(bio.get());
  // No passphrase callback: an encrypted key fails instead of asking on a terminal.
  pair.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
  if (!pair.certificate || !pair.key) return std::nullopt;
  return pair;
}

// The opening under way on this thread: the certificate whose `ask_pin` answers the engine,
// and whether the user gave no PIN when asked.
struct Opening {
  const ClientCertificate& certificate;
  bool pin_not_given = false;
};
thread_local Opening* opening = nullptr;

// The engine's user interface: it reads a PIN only when the token requires a login for the
// key and none was given, and then asks the opening certificate's `ask_pin`, never the
// terminal. No answer cancels the opening.
UI_METHOD* pin_ui() {
  static UI_METHOD* method = [] {
    UI_METHOD* made = UI_create_method("pin");
    UI_method_set_reader(made, [](UI* ui, UI_STRING* question) noexcept -> int {
      const enum UI_string_types type = UI_get_string_type(question);
      if (type == UIT_INFO || type == UIT_ERROR) return 1;
      if (type != UIT_PROMPT || opening == nullptr || !opening->certificate.ask_pin) return -1;
      try {
        std::optional<SecretText> pin = opening->certificate.ask_pin();
        if (!pin || pin->empty()) {
          opening->pin_not_given = true;
          return -1;
        }
        return UI_set_result(ui, question, pin->text().c_str()) == 0 ? 1 : -1;
      } catch (...) {
        return -1;
      }
    });
    return made;
  }();
  return method;
}

// The certificate and key on the token, or why they could not be had.
std::variant<Pair, ClientCertificateProblem> from_token(const ClientCertificate& chosen) {
  const std::string& uri = chosen.uri;
  const SecretText& pin = chosen.pin;
  // One opening at a time: OpenSSL's list of engines is the process's.
  static std::mutex engine_lock;
  std::lock_guard lock(engine_lock);
  std::unique_ptr<ENGINE, EngineRelease> engine;
  {
    ENGINE* found = ENGINE_by_id("pkcs11");
    if (found == nullptr) return ClientCertificateProblem::unavailable;
    // Out of OpenSSL's list, this engine ends with the last key it opened, and the PIN it
    // keeps with it: the next opening loads a fresh one that knows no PIN. An engine left
    // listed would try its kept PIN again (an empty one too) and never ask.
    ENGINE_remove(found);
    if (!ENGINE_init(found)) {
      ENGINE_free(found);
      return ClientCertificateProblem::unavailable;
    }
    engine.reset(found);
  }
  // A card that keeps its certificate private asks the PIN while the certificate is read,
  // through the engine's own user interface, which would otherwise be the terminal.
  if ((!pin.empty() && !ENGINE_ctrl_cmd_string(engine.get(), "PIN", pin.text().c_str(), 0)) ||
      !ENGINE_ctrl_cmd(engine.get(), "SET_USER_INTERFACE", 0, pin_ui(), nullptr, 0)) {
    return ClientCertificateProblem::unavailable;
  }
  Opening current{chosen};
  opening = &current;
  struct {
    const char* id;
    X509* certificate;
  } request{uri.c_str(), nullptr};
  Pair pair;
  if (ENGINE_ctrl_cmd(engine.get(), "LOAD_CERT_CTRL", 0, &request, nullptr, 0)) {
    pair.certificate.reset(request.certificate);
    pair.key.reset(ENGINE_load_private_key(engine.get(), uri.c_str(), pin_ui(), nullptr));
  }
  opening = nullptr;
  if (current.pin_not_given) return ClientCertificateProblem::no_pin;
  if (!pair.certificate || !pair.key) return ClientCertificateProblem::unavailable;
  return pair;
}

// OpenSSL's client certificate callback: 1 with a certificate and key to present, 0 for none.
extern "C" int choose_certificate(SSL* ssl, X509** certificate, EVP_PKEY** key) noexcept {
  try {
    ClientCertificateState* state = state_of(ssl);
    if (state == nullptr) return 0;
    state->asked = true;
    if (!state->listed || !state->certificate) return 0;
    const ClientCertificate& chosen = *state->certificate;
    std::variant<Pair, ClientCertificateProblem> opened = ClientCertificateProblem::unavailable;
    if (chosen.source == ClientCertificate::Source::pkcs11) {
      opened = from_token(chosen);
    } else if (std::optional<Pair> read = from_pem(chosen.pem.text())) {
      opened = std::move(*read);
    }
    // What failed here is ours: the engine's and the PEM reader's reasons are no concern of the handshake.
    ERR_clear_error();
    if (const auto* problem = std::get_if<ClientCertificateProblem>(&opened)) {
      state->local_problem = *problem;
      return 0;
    }
    Pair& pair = std::get<Pair>(opened);
    if (X509_cmp_current_time(X509_get0_notAfter(pair.certificate.get())) < 0) {
      state->local_problem = ClientCertificateProblem::expired;
      return 0;
    }
    *certificate = pair.certificate.release();
    *key = pair.key.release();
    state->presented = true;
    return 1;
  } catch (...) {
    framework::detail::abort_on_exception(kCallbackFailure);
  }
}

extern "C" void follow_alerts(const SSL* ssl, int where, int value) noexcept {
  try {
    if ((where & SSL_CB_READ_ALERT) == 0) return;
    if (ClientCertificateState* state = state_of(ssl)) state->alert = value & 0xff;
  } catch (...) {
    framework::detail::abort_on_exception(kCallbackFailure);
  }
}

// TLS alert descriptions (RFC 8446, 6.2) by which a server turns down a client's certificate.
constexpr int kHandshakeFailure = 40;
constexpr int kBadCertificate = 42;
constexpr int kUnsupportedCertificate = 43;
constexpr int kCertificateRevoked = 44;
constexpr int kCertificateExpired = 45;
constexpr int kCertificateUnknown = 46;
constexpr int kUnknownCa = 48;
constexpr int kAccessDenied = 49;
constexpr int kCertificateRequired = 116;

}  // namespace

std::optional<ClientCertificateProblem> ClientCertificateState::problem(CURLcode code) const {
  if (!asked) return std::nullopt;
  if (local_problem) return local_problem;
  switch (alert) {
    case kCertificateExpired:
      return presented ? ClientCertificateProblem::expired : ClientCertificateProblem::required;
    case kHandshakeFailure:
    case kBadCertificate:
    case kUnsupportedCertificate:
    case kCertificateRevoked:
    case kCertificateUnknown:
    case kUnknownCa:
    case kAccessDenied:
    case kCertificateRequired:
      return presented ? ClientCertificateProblem::refused : ClientCertificateProblem::required;
    default:
      break;
  }
  // With TLS 1.3 the client's side of the handshake is over before the server judges the
  // certificate, so its alert may come after the request was sent, or be lost when the
  // server closes: a connection that the server ended right after asking is its answer.
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return presented ? ClientCertificateProblem::refused : ClientCertificateProblem::required;
    default:
      return std::nullopt;
  }
}

CURLcode prepare_tls_context(CURL* curl, void* ssl_context, void* user) noexcept {
  try {
    auto* state = static_cast<ClientCertificateState*>(user);
    auto* context = static_cast<SSL_CTX*>(ssl_context);
    // Each connection of the transfer (a redirect may open one to another server) starts
    // afresh; its origin is the one of the address being asked now.
    state->listed = false;
    state->asked = false;
    state->presented = false;
    state->local_problem.reset();
    state->alert = -1;
    const char* address = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address != nullptr) {
      if (auto url = Url::parse(address)) {
        const std::string origin = url->origin().serialize();
        for (const std::string& listed : state->origins) state->listed = state->listed || listed == origin;
      }
    }
    if (SSL_CTX_set_ex_data(context, state_index(), state) != 1) return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set_client_cert_cb(context, &choose_certificate);
    SSL_CTX_set_info_callback(context, &follow_alerts);
    return CURLE_OK;
  } catch (...) {
    framework::detail::abort_on_exception(kCallbackFailure);
  }
}

}  // namespace framework::http::detail
