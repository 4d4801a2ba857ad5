/*
 * A fail(...) result converts implicitly into an Outcome of any type, so a function returns either
 * its value or fail(text). Callers test it as a bool first, because value, error and the
 * dereferences assert on the wrong state. The rvalue overloads move the value or text out.
 */
#pragma once

// The one result type of every fallible operation: a value, or one display-ready text.

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace veldrin_desktop {

// Wraps an error text so that Outcome<std::string> can tell a failure from a value.
struct Failure {
  std::string text;
};

inline Failure fail(std::string text) {
  return Failure{std::move(text)};
}
inline Failure fail(std::string_view text) {
  return Failure{std::string(text)};
}
// Without this overload a string literal would match both the std::string and std::string_view
// overloads, making fail("...") ambiguous.
inline Failure fail(const char* text) {
  return Failure{std::string(text)};
}

template <typename T>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // The state is built by index rather than by type, so that in Outcome<std::string> a failure's
  // text never lands in the value slot.
  Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure.text)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  std::string&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Outcome<void> {
 public:
  Outcome() = default;
  Outcome(Failure failure) : error_(std::move(failure.text)), ok_(false) {}

  static Outcome success() { return Outcome(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  const std::string& error() const& {
    assert(!ok_);
    return error_;
  }
  std::string&& error() && {
    assert(!ok_);
    return std::move(error_);
  }

 private:
  std::string error_;
  // True by default, so `return {};` means success.
  bool ok_ = true;
};

}  // namespace veldrin_desktop
