/*
 * Turns a command call's JSON body into typed arguments. find_argument locates the value under a
 * key, read_text_argument narrows it to a string, and describe_value names a wrong value for a
 * type error. Failures are bare reason texts, which callers wrap with invalid_args to add the key
 * and the command.
 */
#include "main/arguments.hpp"

#include "main/float_text.hpp"
#include "platform/quoted_text.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

// The text between double quotes, escaped as a debugging view shows it.
std::string debug_quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text, QuoteStyle::debug);
  return out;
}

}  // namespace

std::string describe_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  // Null and discarded both read as the unit value. An integer is described by the JSON type it
  // was stored as, so -1 takes the signed branch and 2^64-1 the unsigned one.
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      return std::string(texts::FOUND_UNIT);
    case Type::boolean:
      return format_text(texts::FOUND_BOOLEAN, value.get<bool>() ? "true" : "false");
    case Type::number_integer:
      return format_text(texts::FOUND_INTEGER, value.get<std::int64_t>());
    case Type::number_unsigned:
      return format_text(texts::FOUND_INTEGER, value.get<std::uint64_t>());
    case Type::number_float:
      // plain_f64 always writes a point, so a float 16 reads 16.0 and is told apart from the
      // integer 16.
      return format_text(texts::FOUND_FLOAT, plain_f64(value.get<double>()));
    case Type::string:
      return format_text(texts::FOUND_STRING, debug_quoted(value.get_ref<const std::string&>()));
    case Type::array:
      return std::string(texts::FOUND_SEQUENCE);
    case Type::binary:
      return std::string(texts::FOUND_BYTES);
    case Type::object:
      return std::string(texts::FOUND_MAP);
  }
  // Reached by no listed type; it keeps every path returning a value.
  return std::string(texts::FOUND_UNIT);
}

Outcome<const nlohmann::json*> find_argument(const shell::InvokeBody& body,
                                             std::string_view command, std::string_view key) {
  // A bytes payload is refused before any lookup, with both the command and the key named.
  if (!std::holds_alternative<nlohmann::json>(body)) {
    return fail(format_text(texts::REASON_BYTES_PAYLOAD, command, key));
  }
  const auto& args = std::get<nlohmann::json>(body);
  // An array or scalar body has no keys, so it falls through to the missing-key reason, just as an
  // object without the key does.
  if (args.is_object()) {
    auto found = args.find(std::string(key));
    if (found != args.end())
      return &*found;
  }
  return fail(format_text(texts::REASON_MISSING_KEY, command, key));
}

Outcome<std::string> read_text_argument(const shell::InvokeBody& body, std::string_view command,
                                        std::string_view key) {
  auto found = find_argument(body, command, key);
  if (!found)
    return fail(std::move(found).error());
  // The pointer refers into the call's body, so it is valid only while that body lives.
  const nlohmann::json& value = **found;
  // The reason names what was found and what was expected, for example integer `5` against a
  // string. The key is added later by invalid_args.
  if (!value.is_string()) {
    return fail(
        format_text(texts::REASON_INVALID_TYPE, describe_value(value), texts::EXPECTED_STRING));
  }
  return value.get<std::string>();
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return format_text(texts::ERR_INVALID_ARGS, key, command, reason);
}

}  // namespace veldrin_desktop
