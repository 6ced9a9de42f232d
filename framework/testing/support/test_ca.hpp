// A certificate authority made for one test with the real `openssl` command, and server
// certificates it signs. Nothing is trusted by the system: a client trusts it only when
// told to through its own explicit option.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace test_support {

struct ServerCertificate {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path private_key;  // PEM, unencrypted
};

class TestCa {
 public:
  // Makes the authority's key and self-signed certificate. Throws std::runtime_error with
  // openssl's output when a command fails.
  TestCa();

  // The authority's certificate, the file a client adds to its trust.
  const std::filesystem::path& certificate() const { return certificate_; }

  // Issues a server certificate for the subject alternative names `names`, written as
  // openssl takes them ("IP:127.0.0.1", "DNS:localhost").
  ServerCertificate issue(const std::vector<std::string>& names = {"IP:127.0.0.1", "DNS:localhost"});

  // Issues a client certificate for the common name `name`, valid for `days` from now (a
  // negative number gives one that has already expired).
  ServerCertificate issue_client(const std::string& name, int days = 2);

 private:
  TempDir dir_;
  std::filesystem::path certificate_;
  std::filesystem::path key_;
  int issued_ = 0;
};

}  // namespace test_support
