// Runs the web-platform-tests URL tables against our parser: every parsing case of
// urltestdata.json and every domain-to-ASCII case of toascii.json.
// Exit status: 0 when every case passes or is a listed exception, 1 otherwise, 77
// (skipped) when the shared test data is not next to the project, except in CI (CI=true in
// the environment), where a missing table is a failure: a skip there would go unseen.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/url.hpp"

namespace {

constexpr int kSkipped = 77;

// Cases whose expected result we knowingly do not reproduce, each with its reason.
// A listed case that starts passing is reported, so the list cannot go stale.
struct KnownException {
  const char* table;
  const char* input;
  const char* reason;
};
// Debian 12's ICU 72 carries the UTS #46 mapping data of Unicode 15.0; toascii.json
// follows newer data for these characters.
constexpr KnownException kKnownExceptions[] = {
    {"toascii", "look\u180Eout.net", "ICU 72 disallows U+180E; newer IDNA data ignores it"},
    {"toascii", "look\u206Bout.net", "ICU 72 disallows U+206B; newer IDNA data ignores it"},
    {"toascii", "\u04C0.com", "ICU 72 disallows U+04C0; newer IDNA data maps it to U+04CF"},
    {"toascii", "\U0002F868.com", "ICU 72 disallows U+2F868; newer IDNA data maps it to U+36FC"},
    {"toascii", "\u2183.com", "ICU 72 disallows U+2183; newer IDNA data maps it to U+2184"},
    {"toascii", "\u1E9E.com", "ICU 72 maps U+1E9E to \"ss\"; newer IDNA data maps it to U+00DF"},
    {"toascii", "\u1E9E.foo.com", "ICU 72 maps U+1E9E to \"ss\"; newer IDNA data maps it to U+00DF"},
};

const KnownException* find_known_exception(std::string_view table, const std::string& input) {
  for (const KnownException& exception : kKnownExceptions) {
    if (table == exception.table && input == exception.input) return &exception;
  }
  return nullptr;
}

std::optional<nlohmann::json> read_table(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return nlohmann::json::parse(text);
}

class Tally {
 public:
  // Records one case; `problem` is empty when it passed.
  void record(std::string_view table, const std::string& input, const std::string& problem) {
    const KnownException* exception = find_known_exception(table, input);
    const bool excepted = exception != nullptr;
    if (problem.empty()) {
      ++passed_;
      if (excepted) {
        ++stale_;
        std::cout << "STALE EXCEPTION (now passes) [" << table << "] " << nlohmann::json(input).dump() << "\n";
      }
      return;
    }
    ++failed_;
    if (excepted) {
      ++excepted_;
      std::cout << "known exception [" << table << "] " << nlohmann::json(input).dump() << ": " << problem
                << " (" << exception->reason << ")\n";
    } else {
      std::cout << "FAIL [" << table << "] " << nlohmann::json(input).dump() << ": " << problem << "\n";
    }
  }
  int passed() const { return passed_; }
  int failed() const { return failed_; }
  int excepted() const { return excepted_; }
  bool ok() const { return failed_ == excepted_ && stale_ == 0; }

 private:
  int passed_ = 0;
  int failed_ = 0;
  int excepted_ = 0;
  int stale_ = 0;
};

std::string describe_mismatch(const char* what, const std::string& got, const std::string& want) {
  return std::string(what) + " is " + nlohmann::json(got).dump() + ", expected " + nlohmann::json(want).dump();
}

// One urltestdata.json case: empty when it passes, otherwise what went wrong.
std::string check_parse_case(const nlohmann::json& test) {
  const std::string input = test.at("input").get<std::string>();
  const bool expect_failure = test.value("failure", false);
  std::optional<framework::Result<framework::Url>> base;
  if (test.contains("base") && !test.at("base").is_null()) {
    base.emplace(framework::Url::parse(test.at("base").get<std::string>()));
    if (!base->ok()) return expect_failure ? std::string() : "the base does not parse: " + base->error();
  }
  const framework::Result<framework::Url> url =
      framework::Url::parse(input, base ? &base->value() : nullptr);
  if (expect_failure) return url.ok() ? "parsed as " + url->href() + " but should fail" : std::string();
  if (!url.ok()) return "failed to parse: " + url.error();

  struct Component {
    const char* key;
    std::string value;
  };
  const Component components[] = {
      {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
      {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
      {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
      {"hash", url->hash()},         {"origin", url->origin().serialize()},
  };
  for (const Component& component : components) {
    if (!test.contains(component.key)) continue;
    const std::string want = test.at(component.key).get<std::string>();
    if (component.value != want) return describe_mismatch(component.key, component.value, want);
  }
  return {};
}

// One toascii.json case, checked both directly and as the host of an https URL.
std::string check_toascii_case(const nlohmann::json& test) {
  const std::string input = test.at("input").get<std::string>();
  const nlohmann::json& output = test.at("output");
  const framework::Result<std::string> ascii = framework::domain_to_ascii(input);
  const framework::Result<framework::Url> url = framework::Url::parse("https://" + input + "/x");
  if (output.is_null()) {
    if (ascii.ok()) return "domain_to_ascii gave " + nlohmann::json(*ascii).dump() + " but should fail";
    if (url.ok()) return "the URL parsed as " + url->href() + " but should fail";
    return {};
  }
  const std::string want = output.get<std::string>();
  if (!ascii.ok()) return "domain_to_ascii failed: " + ascii.error();
  if (*ascii != want) return describe_mismatch("domain_to_ascii", *ascii, want);
  if (!url.ok()) return "the URL failed to parse: " + url.error();
  if (url->hostname() != want) return describe_mismatch("the URL's hostname", url->hostname(), want);
  if (url->pathname() != "/x") return describe_mismatch("the URL's pathname", url->pathname(), "/x");
  return {};
}

}  // namespace

int main() {
  const std::filesystem::path data = std::filesystem::path(SOLVANE_SOURCE_DIR) / ".." / "shared" / "testdata" / "wpt";
  const std::optional<nlohmann::json> urls = read_table(data / "urltestdata.json");
  const std::optional<nlohmann::json> toascii = read_table(data / "toascii.json");
  if (!urls || !toascii) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") {
      std::cout << "failed: the URL test tables are not in " << data.string() << ", and CI runs them\n";
      return 1;
    }
    std::cout << "skipped: the URL test tables are not in " << data.string() << "\n";
    return kSkipped;
  }

  Tally tally;
  for (const nlohmann::json& test : *urls) {
    if (!test.is_object()) continue;  // strings are comments
    tally.record("urltestdata", test.at("input").get<std::string>(), check_parse_case(test));
  }
  for (const nlohmann::json& test : *toascii) {
    if (!test.is_object()) continue;
    tally.record("toascii", test.at("input").get<std::string>(), check_toascii_case(test));
  }
  std::cout << tally.passed() << " passed, " << tally.failed() << " failed";
  if (tally.excepted() > 0) std::cout << " (" << tally.excepted() << " of them known exceptions)";
  std::cout << "\n";
  return tally.ok() ? 0 : 1;
}
