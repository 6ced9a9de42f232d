// Command-line tools the tests run to the end: openssl, minisign, pdftotext.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  int status = -1;     // exit status, or -1 when the program did not exit normally
  std::string output;  // standard output and error together, in the order written
};

// Runs `argv[0]`, looked up on PATH, with its standard input on /dev/null, and waits for
// it. Throws std::runtime_error naming the program when it is not installed or cannot be
// started; a non-zero status is left to the caller.
RunResult run(const std::vector<std::string>& argv);

}  // namespace test_support
