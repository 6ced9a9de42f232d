/*
 * Makes a short-lived certificate authority, and server certificates signed by it, by running the
 * openssl command as a child process. The constructor writes the authority's certificate and key;
 * each later call to `issue` uses that pair to sign a new request. A failed command becomes an
 * exception that carries openssl's own output.
 */
#include "test_ca.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves it to the program to declare this; it passes the test's environment on to openssl.
extern char** environ;

namespace test_support {
namespace {

// Runs openssl with `arguments`, its output kept in `log`; throws when it does not succeed.
void openssl(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
  std::vector<std::string> words{"openssl"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers refer into `words`, which must therefore be complete before this point and
  // unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added: standard output already points to the log, so errors follow it
  // there.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start openssl");

  int status = 0;
  // A signal can interrupt the wait, which is then simply resumed.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for openssl");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ostringstream output;
    output << std::ifstream(log).rdbuf();
    throw std::runtime_error("openssl " + arguments.front() + " failed: " + output.str());
  }
}

}  // namespace

// Both paths are built from `dir_`, so it must be declared before them in the class.
TestCa::TestCa() : certificate_(dir_.path() / "ca.pem"), key_(dir_.path() / "ca.key") {
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           key_.string(), "-out", certificate_.string(), "-days", "2", "-subj", "/CN=Solvane test authority",
           "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
          dir_.path() / "ca.log");
}

// The counter gives each certificate its own file names: server1.pem, then server2.pem.
ServerCertificate TestCa::issue(const std::vector<std::string>& names) {
  const std::string stem = "server" + std::to_string(++issued_);
  const std::filesystem::path request = dir_.path() / (stem + ".csr");
  const std::filesystem::path extensions = dir_.path() / (stem + ".ext");
  ServerCertificate made{dir_.path() / (stem + ".pem"), dir_.path() / (stem + ".key")};
  const std::filesystem::path log = dir_.path() / (stem + ".log");

  std::string alt_names;
  for (const std::string& name : names) alt_names += (alt_names.empty() ? "" : ",") + name;
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(extensions) << "subjectAltName=" << alt_names << "\n"
                            << "basicConstraints=CA:FALSE\n"
                            << "keyUsage=critical,digitalSignature\n"
                            << "extendedKeyUsage=serverAuth\n";

  openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           made.private_key.string(), "-out", request.string(), "-subj", "/CN=Solvane test server"},
          log);
  openssl({"x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey", key_.string(),
           "-CAcreateserial", "-days", "2", "-extfile", extensions.string(), "-out", made.certificate.string()},
          log);
  return made;
}

}  // namespace test_support
