/*
 * Builds a throwaway certificate authority by running the `openssl` program, then uses it to sign
 * server and client certificates. The constructor writes the authority's key and self-signed
 * certificate, and both issuing methods pass those two files to their signing step. Each issue
 * takes two runs: one makes a fresh key and a request, the other signs the request with extensions
 * read from a small file. Everything lands in one temporary folder, and one counter keeps the file
 * names apart.
 */
#include "test_ca.hpp"

#include <stdexcept>

#include "files.hpp"
#include "process.hpp"

namespace test_support {
namespace {

// Runs openssl with `arguments`; throws with its output when it does not succeed.
void openssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"openssl"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const RunResult done = run(words);
  // The message names only the subcommand, as in "openssl req failed: ...", so `arguments` must
  // hold at least one word.
  if (done.status != 0) throw std::runtime_error("openssl " + arguments.front() + " failed: " + done.output);
}

}  // namespace

// `dir_` is declared before both paths in the class, so it exists when they are built from it;
// moving it below them would read an unconstructed member.
TestCa::TestCa() : certificate_(dir_.path() / "ca.pem"), key_(dir_.path() / "ca.key") {
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           key_.string(), "-out", certificate_.string(), "-days", "2", "-subj", "/CN=Test authority",
           "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

ServerCertificate TestCa::issue(const std::vector<std::string>& names) {
  // The counter is shared with `issue_client`: a server then a client give "server1" and
  // "client2".
  const std::string stem = "server" + std::to_string(++issued_);
  const std::filesystem::path request = dir_.path() / (stem + ".csr");
  const std::filesystem::path extensions = dir_.path() / (stem + ".ext");
  ServerCertificate made{dir_.path() / (stem + ".pem"), dir_.path() / (stem + ".key")};

  std::string alt_names;
  for (const std::string& name : names) alt_names += (alt_names.empty() ? "" : ",") + name;
  write_file(extensions, "subjectAltName=" + alt_names + "\n" +
                         "basicConstraints=CA:FALSE\n"
                         "keyUsage=critical,digitalSignature\n"
                         "extendedKeyUsage=serverAuth\n");

  openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           made.private_key.string(), "-out", request.string(), "-subj", "/CN=Test server"});
  // The signing step takes its extensions from `-extfile`; the request carries none.
  openssl({"x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey", key_.string(),
           "-CAcreateserial", "-days", "2", "-extfile", extensions.string(), "-out", made.certificate.string()});
  return made;
}

ServerCertificate TestCa::issue_client(const std::string& name, int days) {
  const std::string stem = "client" + std::to_string(++issued_);
  const std::filesystem::path request = dir_.path() / (stem + ".csr");
  const std::filesystem::path extensions = dir_.path() / (stem + ".ext");
  ServerCertificate made{dir_.path() / (stem + ".pem"), dir_.path() / (stem + ".key")};
  write_file(extensions, "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=clientAuth\n");
  // `name` goes straight into the subject, where a slash starts another field, so a plain name is
  // expected.
  openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           made.private_key.string(), "-out", request.string(), "-subj", "/CN=" + name});
  openssl({"x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey", key_.string(),
           "-CAcreateserial", "-days", std::to_string(days), "-extfile", extensions.string(), "-out",
           made.certificate.string()});
  return made;
}

}  // namespace test_support
