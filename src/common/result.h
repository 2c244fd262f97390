#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace vorn {

// Reading the value of a failure is a programming error: stop with its error text rather than
// read an empty optional.
[[noreturn]] inline void failedResultAccess(const std::string& error) {
  std::fprintf(stderr, "Result has no value: %s\n", error.c_str());
  std::abort();
}

// A value or the one error text that explains why there is none.
template <typename T>
class Result {
 public:
  static Result success(T value) {
    Result result;
    result.value_.emplace(std::move(value));
    return result;
  }
  static Result failure(std::string error) {
    Result result;
    result.error_ = std::move(error);
    return result;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return checked(); }
  T& value() & { return checked(); }
  T&& value() && { return std::move(checked()); }
  const T* operator->() const { return &checked(); }
  const std::string& error() const { return error_; }

 private:
  Result() = default;

  const T& checked() const {
    if (!value_) failedResultAccess(error_);
    return *value_;
  }
  T& checked() {
    if (!value_) failedResultAccess(error_);
    return *value_;
  }

  std::optional<T> value_;
  std::string error_;
};

// Success, or an error text.
class Status {
 public:
  static Status success() { return Status({}); }
  static Status failure(std::string error) { return Status(std::move(error)); }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    static const std::string kNone;
    return error_ ? *error_ : kNone;
  }

 private:
  explicit Status(std::optional<std::string> error) : error_(std::move(error)) {}

  std::optional<std::string> error_;
};

}  // namespace vorn
