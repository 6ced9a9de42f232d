/*
 * Checks a date-time text in one pass from left to right, without building a date from it. A
 * Reader holds the position and the reason for the last failure; its reading steps return false on
 * a mismatch, so read() can chain them with || and stop at the first one. Date and time ranges are
 * tested after the zone has been read, so a malformed character is reported ahead of an impossible
 * day. check_rfc3339 turns the outcome into a Result.
 */
#include "rfc3339.hpp"

#include <string>

namespace framework::updater::detail {
namespace {

constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTrailing = "trailing input";

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Reads exactly `count` digits into `value`; otherwise records why not.
  bool digits(std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (at_end()) return stop(kTooShort);
      const char c = text_[pos_];
      if (c < '0' || c > '9') return stop(kInvalid);
      // No overflow is possible with the counts used here, at most four digits and so at most
      // 9999.
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return true;
  }

  // Reads one character among `allowed`, storing it in `got`.
  bool one_of(std::string_view allowed, char& got) {
    if (at_end()) return stop(kTooShort);
    if (allowed.find(text_[pos_]) == std::string_view::npos) return stop(kInvalid);
    got = text_[pos_++];
    return true;
  }
  bool expect(char wanted) {
    char ignored = 0;
    // The view covers the by-value parameter, which lives until one_of returns.
    return one_of(std::string_view(&wanted, 1), ignored);
  }

  bool at_end() const { return pos_ >= text_.size(); }
  bool peek_is(char c) const { return !at_end() && text_[pos_] == c; }
  void skip_digits() {
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
  }
  std::size_t position() const { return pos_; }
  // Returns false so that a caller can record the reason and fail in one statement.
  bool stop(std::string_view reason) {
    reason_ = reason;
    return false;
  }
  std::string_view reason() const { return reason_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view reason_;
};

// 2024 and 2000 are leap years, 1900 is not: centuries count only when divisible by 400.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, as it indexes the table without a check; read() tests the month first
  // in the same condition.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

bool read(Reader& in) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  if (!in.digits(4, year) || !in.expect('-') || !in.digits(2, month) || !in.expect('-') || !in.digits(2, day)) {
    return false;
  }
  if (!in.one_of("Tt ", separator)) return false;
  if (!in.digits(2, hour) || !in.expect(':') || !in.digits(2, minute) || !in.expect(':') || !in.digits(2, second)) {
    return false;
  }
  if (in.peek_is('.')) {
    in.expect('.');
    const std::size_t first = in.position();
    in.skip_digits();
    // A dot needs at least one digit after it: "00." is too short, whereas "00.Z" has an invalid
    // character. The number of digits has no upper limit.
    if (in.position() == first) return in.stop(in.at_end() ? kTooShort : kInvalid);
  }
  char zone = 0;
  if (!in.one_of("Zz+-", zone)) return false;
  if (zone == '+' || zone == '-') {
    int offset_hour = 0, offset_minute = 0;
    if (!in.digits(2, offset_hour) || !in.expect(':') || !in.digits(2, offset_minute)) return false;
    // Offsets are checked at once, so "+24:00" is out of range even if the date is wrong as well.
    if (offset_hour > 23 || offset_minute > 59) return in.stop(kOutOfRange);
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return in.stop(kOutOfRange);
  // 60 is a leap second, which the format allows.
  if (hour > 23 || minute > 59 || second > 60) return in.stop(kOutOfRange);
  // Runs last, so a text with both a bad field and extra characters is reported as out of range.
  if (!in.at_end()) return in.stop(kTrailing);
  return true;
}

}  // namespace

Result<void> check_rfc3339(std::string_view text) {
  Reader in(text);
  if (!read(in)) return fail(std::string(in.reason()));
  return success();
}

}  // namespace framework::updater::detail
