// Every way an argument of start_job can be unreadable, with the whole rejection text. No case
// may reach the body: none lists devices, none changes the job status.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_host_client.hpp"
#include "support/fake_programs.hpp"

namespace veldrin_desktop::testing {
namespace {

using nlohmann::json;

// Checks, through the command host, that `start_job` rejects every unreadable argument set with
// the exact error text, that readable forms get past reading, and that very deep nesting is
// answered like shallow input. `argument_cases` builds its table from one valid argument set, each
// case with a key removed or replaced. The first test sends every case and then checks two things:
// the fake disk lister was never called, and `job_status` still reads as before. The other two
// tests use the same host calls to show where reading stops and the command's body begins.
std::string rejected(const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `start_job`: " + reason;
}

// One table row. `what` labels the trace, `key` is the argument the rejection must name, and
// `reason` is the text after the colon.
struct ArgumentCase {
  std::string what;
  json args;
  std::string key;
  std::string reason;
  // When true the request carries `{"bytes": true}` beside the args. The args themselves are
  // valid, so only the payload kind can cause the rejection.
  bool bytes = false;
};

// Matches the single device the fake lists in the tests below: `/dev/fake`, "Fake", 1024.
json valid_device() {
  return {{"path", "/dev/fake"}, {"name", "Fake"}, {"size", 1024}};
}

// Takes `args` by value, so the caller's object stays as it was. An existing key is overwritten
// and a new one is added.
json with(json args, const std::string& key, json value) {
  args[key] = std::move(value);
  return args;
}

// Every case starts from this set and changes one thing. Unchanged, it reads without error.
json valid_args() {
  return {{"image", "/tmp/a.iso"},
          {"device", valid_device()},
          {"mode", "raw"},
          {"confirmation", "/dev/fake"}};
}

// Erasing a key that is absent leaves the object unchanged, so calls can be nested in any order.
json without(json args, const std::string& key) {
  args.erase(key);
  return args;
}

// Valid arguments with only `device` replaced, so any rejection can only come from reading the
// device.
json device(json value) {
  return with(valid_args(), "device", std::move(value));
}

// The expected keys show the read order: image, device, mode, confirmation, and the first failure
// in that order is the one reported. For example, "image and mode missing" names image, and
// "device bad and mode missing" names device. An array in place of the args object reads as a
// missing image.
std::vector<ArgumentCase> argument_cases() {
  const std::string type_text = "invalid type: ";
  std::vector<ArgumentCase> cases = {
      {"empty object", json::object(), "image", "command start_job missing required key image"},
      {"arguments not an object", json::array({"/tmp/a.iso"}), "image",
       "command start_job missing required key image"},
      {"bytes payload", valid_args(), "image",
       "command start_job expected a value for key image but the IPC call used a bytes payload",
       true},
      {"image and mode missing", without(without(valid_args(), "image"), "mode"), "image",
       "command start_job missing required key image"},
      {"device missing", without(valid_args(), "device"), "device",
       "command start_job missing required key device"},
      {"mode missing", without(valid_args(), "mode"), "mode",
       "command start_job missing required key mode"},
      {"confirmation missing", without(valid_args(), "confirmation"), "confirmation",
       "command start_job missing required key confirmation"},
      {"device bad and mode missing", without(device(nullptr), "mode"), "device",
       "invalid type: unit value, expected struct SelectedDevice"},
      {"mode a number", with(valid_args(), "mode", 1), "mode",
       "invalid type: integer `1`, expected a string"},
      {"confirmation null", with(valid_args(), "confirmation", nullptr), "confirmation",
       "invalid type: unit value, expected a string"},
  };

  // Every kind of value where a text is expected.
  const std::vector<std::pair<json, std::string>> descriptions = {
      {nullptr, "unit value"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {-5, "integer `-5`"},
      {json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {json::parse("16.0"), "floating point `16.0`"},
      {1.5, "floating point `1.5`"},
      {json::parse("1e20"), "floating point `100000000000000000000.0`"},
      {json::parse("1.5e-7"), "floating point `0.00000015`"},
      {json::parse("-0.1"), "floating point `-0.1`"},
      {json::array({1}), "sequence"},
      {json::object(), "map"},
  };
  // Each value goes into `image`. For example, `1e20` must be written as
  // `100000000000000000000.0`, `16.0` keeps its `.0`, and the largest u64 stays an integer.
  for (const auto& [value, description] : descriptions) {
    cases.push_back({"image " + value.dump(), with(valid_args(), "image", value), "image",
                     type_text + description + ", expected a string"});
  }

  // Each row is a label, the device value, and the reason; the key is always `device`. A string
  // device shows its text with quotes, backslashes, line breaks and control characters escaped.
  const std::vector<std::tuple<std::string, json, std::string>> devices = {
      {"device a text with quote, backslash and line break", "a\"b\\c\nd",
       "invalid type: string \"a\\\"b\\\\c\\nd\", expected struct SelectedDevice"},
      // Every control character is escaped, those of U+0080..U+009F too; other characters of two
      // bytes, even with a second byte in that range (U+00C2 is C3 82), are kept.
      {"device a text with control characters",
       std::string("\0\b\t\r\x01\x1f\x7f", 7) + "\u0080\u0085\u009f\u00c2\u00ff中",
       "invalid type: string \"\\0\\u{8}\\t\\r\\u{1}\\u{1f}\\u{7f}\\u{80}\\u{85}\\u{9f}"
       "\u00c2\u00ff中\", expected struct SelectedDevice"},
      {"device a number", 5, "invalid type: integer `5`, expected struct SelectedDevice"},
      {"device a boolean", false, "invalid type: boolean `false`, expected struct SelectedDevice"},
      // Object form: entries in key order (name, path, size), then missing fields in the order
      // path, name, size.
      {"bad name before bad path",
       {{"path", 1}, {"name", 2}},
       "invalid type: integer `2`, expected a string"},
      {"bad path before bad size",
       {{"path", 1}, {"size", -1}},
       "invalid type: integer `1`, expected a string"},
      {"bad size before a missing path",
       {{"name", "n"}, {"size", -1}},
       "invalid value: integer `-1`, expected u64"},
      {"no fields", json::object(), "missing field `path`"},
      {"only path", {{"path", "p"}}, "missing field `name`"},
      {"no size", {{"path", "p"}, {"name", "n"}}, "missing field `size`"},
      {"size written as 16.0",
       {{"path", "p"}, {"name", "n"}, {"size", json::parse("16.0")}},
       "invalid type: floating point `16.0`, expected u64"},
      {"size with an exponent",
       {{"path", "p"}, {"name", "n"}, {"size", json::parse("1e3")}},
       "invalid type: floating point `1000.0`, expected u64"},
      {"size beyond 64 bits",
       {{"path", "p"}, {"name", "n"}, {"size", json::parse("18446744073709551616")}},
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"size as a text",
       {{"path", "p"}, {"name", "n"}, {"size", "16"}},
       "invalid type: string \"16\", expected u64"},
      {"size null",
       {{"path", "p"}, {"name", "n"}, {"size", nullptr}},
       "invalid type: unit value, expected u64"},
      {"upper-case Path is not path",
       {{"Path", "p"}, {"name", "n"}, {"size", 1}},
       "missing field `path`"},
      // Array form.
      {"empty array", json::array(),
       "invalid length 0, expected struct SelectedDevice with 3 elements"},
      {"first element not a text", json::array({1}),
       "invalid type: integer `1`, expected a string"},
      {"one element", json::array({"p"}),
       "invalid length 1, expected struct SelectedDevice with 3 elements"},
      {"second element not a text", json::array({"p", nullptr}),
       "invalid type: unit value, expected a string"},
      {"two elements", json::array({"p", "n"}),
       "invalid length 2, expected struct SelectedDevice with 3 elements"},
      {"negative size", json::array({"p", "n", -1}), "invalid value: integer `-1`, expected u64"},
      {"fractional size", json::array({"p", "n", 1.5}),
       "invalid type: floating point `1.5`, expected u64"},
      {"four elements", json::array({"p", "n", 1, 4}),
       "invalid length 4, expected fewer elements in array"},
      {"bad size before extra elements", json::array({"p", "n", -1, 4}),
       "invalid value: integer `-1`, expected u64"},
  };
  // Wraps each device value in otherwise valid args, so the rejection must name `device`.
  for (const auto& [what, value, reason] : devices) {
    cases.push_back({what, device(value), "device", reason});
  }
  return cases;
}

// The fake lists one device so that any unexpected run of the body would show up in its call
// count.
TEST(StartJobArguments, EveryUnreadableArgumentIsRejectedBeforeTheBodyRuns) {
  FakePrograms fake;
  fake.list_one("/dev/fake", "Fake", 1024);
  CommandHostClient host({fake.dir()});
  // Captured before any case, so the final comparison can show that no case changed the job.
  const std::string initial = host.call(host_request("job_status")).text;

  for (const auto& c : argument_cases()) {
    SCOPED_TRACE(c.what);
    // Only the bytes case sends extra fields; all others send none.
    json extra = c.bytes ? json{{"bytes", true}} : json::object();
    // The whole answer is compared, including the ok flag and the complete rejection text.
    EXPECT_EQ(host.call(host_request("start_job", c.args, extra)),
              err_answer(rejected(c.key, c.reason)));
  }

  // Zero calls means no case got far enough to list devices.
  EXPECT_EQ(fake.calls(), 0);
  EXPECT_EQ(host.call(host_request("job_status")).text, initial);
  // The host must still shut down with status 0 after every rejection.
  EXPECT_EQ(host.finish(), 0);
}

// Extra keys and both device forms are read; the body then runs (and here refuses the mode, so
// that no job starts), which shows that reading succeeded.
TEST(StartJobArguments, ValidFormsReachTheBody) {
  FakePrograms fake;
  fake.list_one("/dev/fake", "Fake", 1024);
  CommandHostClient host({fake.dir()});
  // The object form carries an extra `mounted` field and a `Path` key. Keys are matched by case,
  // so `Path` is ignored and the lower-case `path` is read. The array form gives path, name and
  // size in that order.
  const std::vector<json> forms = {
      {{"path", "/dev/fake"}, {"name", "Fake"}, {"size", 1024}, {"mounted", true}, {"Path", 5}},
      json::array({"/dev/fake", "Fake", 1024}),
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.dump());
    // "RAW" in upper case is refused by the body, not by reading, which is why the expected answer
    // is the body's own message rather than a `rejected` text.
    auto args = with(with(valid_args(), "device", form), "mode", "RAW");
    args["ignored"] = json::array();
    EXPECT_EQ(host.call(host_request("start_job", args)), err_answer("无效制作方式"));
  }
  // One lister call per form shows that the body ran for both forms.
  EXPECT_EQ(fake.calls(), 2);
  EXPECT_EQ(host.finish(), 0);
}

// Arguments nested far deeper than the stack could follow one call per level: read, refused or
// ignored as shallow ones are, and the host lives on to end normally.
TEST(StartJobArguments, DeeplyNestedArgumentsAreAnsweredAsShallowOnes) {
  // With 200 000 levels, each request holds a few hundred thousand nodes.
  constexpr std::size_t depth = 200'000;
  // The array string is 200 000 opening brackets followed by 200 000 closing ones, with nothing
  // inside.
  const std::string array = std::string(depth, '[') + std::string(depth, ']');
  std::string object;
  for (std::size_t i = 0; i < depth; ++i)
    object += R"({"a":)";
  // The object string nests a single key `a` at every level, ending in the value 1.
  object += "1" + std::string(depth, '}');

  // No fake directory is given; no case here is expected to reach the lister.
  CommandHostClient host;
  const std::string initial = host.call(host_request("job_status")).text;
  // The deep array read as `image` is refused as a sequence. The deep object read as `device`
  // lacks `path`. The bytes payload is refused before its deep args matter. `job_status` ignores
  // its args and answers with the captured status.
  const std::vector<std::pair<std::string, HostAnswer>> cases = {
      {R"({"cmd":"start_job","args":{"image":)" + array + "}}",
       err_answer(rejected("image", "invalid type: sequence, expected a string"))},
      {R"({"cmd":"start_job","args":{"image":"/a.iso","device":)" + object + "}}",
       err_answer(rejected("device", "missing field `path`"))},
      {R"({"cmd":"start_job","bytes":true,"args":)" + array + "}",
       err_answer(rejected("image",
                           "command start_job expected a value for key image but the IPC call "
                           "used a bytes payload"))},
      {R"({"cmd":"job_status","args":)" + array + "}", ok_answer(initial)},
  };
  for (const auto& [line, answer] : cases) {
    // Only the first 40 characters are traced, so the trace does not hold the whole multi-megabyte
    // line.
    SCOPED_TRACE(line.substr(0, 40));
    // `send` and `next` are used instead of `call` so that a longer wait can be given for each
    // answer.
    host.send(line);
    // Sanitizer builds take their time over a few million nodes.
    EXPECT_EQ(host.next(std::chrono::minutes(2)), answer);
  }
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace veldrin_desktop::testing
