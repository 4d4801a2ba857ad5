/*
 * Reads start_job's device argument into a SelectedDevice, from either an object with path, name
 * and size or a three-element array of the same. Both forms check their fields through text_field
 * and size_field, so they give the same type and value reasons. Failures are bare reasons for the
 * caller to wrap. The array form checks element by element, so a bad early element is reported
 * before a wrong length.
 */
#include "main/selected_device.hpp"

#include <optional>

#include "main/arguments.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

using texts::EXPECTED_FEWER_ELEMENTS;
using texts::EXPECTED_SELECTED_DEVICE_ELEMENTS;
using texts::EXPECTED_STRING;
using texts::EXPECTED_U64;

// Names the found value and the expected one, for example boolean `true` where a string was
// expected.
Failure type_error(const nlohmann::json& value, std::string_view expected) {
  return fail(format_text(texts::REASON_INVALID_TYPE, describe_value(value), expected));
}

Outcome<std::string> text_field(const nlohmann::json& value) {
  if (!value.is_string())
    return type_error(value, EXPECTED_STRING);
  return value.get<std::string>();
}

// A JSON integer from 0 to 2^64-1; a number with a fraction or an exponent is a float and
// is refused by type, a negative integer by value.
Outcome<std::uint64_t> size_field(const nlohmann::json& value) {
  // nlohmann stores non-negative parsed integers as unsigned, so values above the signed range,
  // such as 2^64-1, arrive here.
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    // A signed value of zero or more is converted as it is.
    if (number >= 0)
      return static_cast<std::uint64_t>(number);
    // A negative integer has the right type but is out of range, so -1 gets an invalid-value
    // reason, not a type reason.
    return fail(format_text(texts::REASON_INVALID_VALUE, describe_value(value), EXPECTED_U64));
  }
  return type_error(value, EXPECTED_U64);
}

Failure length_error(std::size_t length, std::string_view expected) {
  return fail(format_text(texts::REASON_INVALID_LENGTH, length, expected));
}

}  // namespace

std::string describe_selected_device() {
  return "struct SelectedDevice";
}

Outcome<SelectedDevice> selected_device_from_object(const nlohmann::json& object) {
  std::optional<std::string> path;
  std::optional<std::string> name;
  std::optional<std::uint64_t> size;
  // Unknown keys are ignored. An object holds each key once, so each field is set at most once.
  for (const auto& [key, value] : object.items()) {
    if (key == "path" || key == "name") {
      auto text = text_field(value);
      if (!text)
        return fail(std::move(text).error());
      (key == "path" ? path : name) = std::move(text).value();
    } else if (key == "size") {
      auto number = size_field(value);
      if (!number)
        return fail(std::move(number).error());
      size = *number;
    }
  }
  // Missing fields are checked only after every present field has passed, so a bad size is
  // reported before a missing path.
  if (!path)
    return fail(format_text(texts::REASON_MISSING_FIELD, "path"));
  if (!name)
    return fail(format_text(texts::REASON_MISSING_FIELD, "name"));
  if (!size)
    return fail(format_text(texts::REASON_MISSING_FIELD, "size"));
  return SelectedDevice{std::move(*path), std::move(*name), *size};
}

Outcome<SelectedDevice> selected_device_from_array(const nlohmann::json& array) {
  const std::size_t count = array.size();
  // Each length check comes right after the last element it allows. So ["/dev/sdb", 5] fails on
  // the type of element 1 before its short length is noticed.
  if (count == 0)
    return length_error(0, EXPECTED_SELECTED_DEVICE_ELEMENTS);
  auto path = text_field(array[0]);
  if (!path)
    return fail(std::move(path).error());
  if (count == 1)
    return length_error(1, EXPECTED_SELECTED_DEVICE_ELEMENTS);
  auto name = text_field(array[1]);
  if (!name)
    return fail(std::move(name).error());
  if (count == 2)
    return length_error(2, EXPECTED_SELECTED_DEVICE_ELEMENTS);
  auto size = size_field(array[2]);
  if (!size)
    return fail(std::move(size).error());
  // Extra elements are checked last, after all three have passed: a length of 4 reports that fewer
  // elements were expected.
  if (count > 3)
    return length_error(count, EXPECTED_FEWER_ELEMENTS);
  return SelectedDevice{std::move(path).value(), std::move(name).value(), *size};
}

Outcome<SelectedDevice> read_selected_device(const shell::InvokeBody& body,
                                             std::string_view command, std::string_view key) {
  auto found = find_argument(body, command, key);
  if (!found)
    return fail(std::move(found).error());
  const nlohmann::json& value = **found;
  if (value.is_object())
    return selected_device_from_object(value);
  if (value.is_array())
    return selected_device_from_array(value);
  // Anything other than an object or an array is a type error naming struct SelectedDevice.
  return type_error(value, describe_selected_device());
}

}  // namespace veldrin_desktop
