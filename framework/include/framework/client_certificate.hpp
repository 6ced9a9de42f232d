// TLS client certificates: the user's certificate and key, presented to the servers the
// application chooses when they ask for one, from a PEM text or from a PKCS#11 token (a
// smart card, a software token) that p11-kit knows.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/secret_text.hpp"

namespace framework {

struct ClientCertificate {
  enum class Source { pem, pkcs11 };
  Source source = Source::pem;
  // Source::pem: the certificate, then its private key (not encrypted), in PEM.
  SecretText pem;
  // Source::pkcs11: the RFC 7512 URI naming the certificate and its key on a token.
  std::string uri;
  // Source::pkcs11: the token's PIN; empty when it needs none or when it is to be asked.
  SecretText pin;
  // Source::pkcs11, with no `pin`: asked, on the thread of the handshake, when the token
  // says it needs a PIN to open the key; nothing when the user gave none. The PIN is used
  // for that opening only.
  std::function<std::optional<SecretText>()> ask_pin;
};

// Why a client certificate did not open the way, for the caller to explain.
enum class ClientCertificateProblem {
  unavailable,  // could not be read: no such token or object, a wrong PIN, a PEM text that holds no pair
  no_pin,       // the token wanted its PIN, and the user gave none
  expired,      // past its end of validity (seen here, or told by the server)
  refused,      // presented, and refused by the server
  required,     // the server asked for one, and none was to be presented to it
};

}  // namespace framework
