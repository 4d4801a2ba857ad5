// The commands that answer inside the call, and the names that reach no command.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_host_client.hpp"
#include "support/fake_programs.hpp"

namespace veldrin_desktop::testing {
namespace {

using nlohmann::json;

// Runs the host with a fake program directory and checks the commands that answer straight away:
// `job_status`, `build_info` and `list_devices`. It also checks names that reach no command, the
// permission check that comes before lookup, and request lines the host cannot parse. Each test
// compares whole answers built with `ok_answer` and `err_answer`. The fake's call count shows
// whether the lister was invoked at all.
class CommandsThroughHost : public ::testing::Test {
 protected:
  FakePrograms fake;
  CommandHostClient host{{fake.dir()}};
};

TEST_F(CommandsThroughHost, JobStatusRightAfterStartUp) {
  // Before any job, the status is idle, at zero progress, with no error, and args the command does
  // not use are ignored.
  EXPECT_EQ(
      host.call(host_request("job_status", {{"ignored", 1}})),
      ok_answer(
          R"({"busy":false,"progress":0.0,"status":"请选择镜像和目标设备。","error":false})"));
}

TEST_F(CommandsThroughHost, BuildInfoIsTheSameNineTextsInKeyOrder) {
  const HostAnswer first = host.call(host_request("build_info"));
  // Array args are ignored as well, so both calls must give identical answers.
  const HostAnswer second = host.call(host_request("build_info", json::array({1})));
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first, second);

  // nlohmann's object keeps keys sorted, so compare the written order with the key list itself.
  const std::regex key_pattern(R"re("([a-z]+)":)re");
  std::vector<std::string> keys;
  for (std::sregex_iterator it(first.text.begin(), first.text.end(), key_pattern), end; it != end;
       ++it) {
    keys.push_back((*it)[1]);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"company", "compiler", "copyright", "host", "profile",
                                            "target", "time", "version", "website"}));
  const json info = json::parse(first.text);
  EXPECT_EQ(info["company"], "TARNIS");
  EXPECT_EQ(info["version"], "0.2.0");
  EXPECT_TRUE(info["profile"] == "release" || info["profile"] == "debug");
  // The time must match `YYYY-MM-DD hh:mm:ss UTC` exactly.
  EXPECT_TRUE(std::regex_match(info["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)")));
  for (const auto& [key, value] : info.items()) {
    EXPECT_TRUE(value.is_string() && !value.get<std::string>().empty()) << key;
  }
}

TEST_F(CommandsThroughHost, ListDevicesWritesTheListedDevicesInOrder) {
  // Each listed entry is converted as follows. The text "16" becomes the number 16. A missing
  // `Model` becomes the name "USB". The largest u64 is kept exact, and `mounted` is written as
  // false. Entries keep the lister's order.
  fake.answer(R"([{"DeviceID":"\\\\.\\PHYSICALDRIVE1","Model":"Kingston","Size":"16"},)"
              R"({"DeviceID":"/dev/sdb","Size":18446744073709551615}])");
  EXPECT_EQ(
      host.call(host_request("list_devices", {{"ignored", true}})),
      ok_answer(
          R"([{"path":"\\\\.\\PHYSICALDRIVE1","name":"Kingston","size":16,"mounted":false},)"
          R"({"path":"/dev/sdb","name":"USB","size":18446744073709551615,"mounted":false}])"));
  // Output made only of a line break is read as an empty list.
  fake.answer("\r\n");
  EXPECT_EQ(host.call(host_request("list_devices")), ok_answer("[]"));
}

TEST_F(CommandsThroughHost, ListDevicesPassesTheListingsTextOn) {
  // A failing listing's text, trailing line break included, is passed on unchanged after the fixed
  // prefix.
  fake.answer("ignored", 1, "boom\n");
  EXPECT_EQ(host.call(host_request("list_devices")), err_answer("veldrin-disk-query 失败: boom\n"));
}

TEST_F(CommandsThroughHost, NamesThatAreNotCommandsAreNotFound) {
  // Lookup is exact: a change of case, surrounding spaces, a hyphen instead of an underscore, or
  // an empty name all fail.
  for (const std::string name : {"List_devices", "list_devices ", " list_devices", "",
                                 "LIST_DEVICES", "pick-image", "Plugin:window|title"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(host.call(host_request(name)), err_answer("Command " + name + " not found"));
  }
  EXPECT_EQ(fake.calls(), 0);
}

TEST_F(CommandsThroughHost, ThePermissionCheckComesFirst) {
  // With origin "remote", even a known command is refused, before lookup.
  EXPECT_EQ(host.call(host_request("list_devices", json::object(), {{"origin", "remote"}})),
            err_answer("Command list_devices not allowed by ACL"));
  // This plugin command is denied from the default origin.
  EXPECT_EQ(host.call(host_request("plugin:window|set_title")),
            err_answer("Command plugin:window|set_title not allowed by ACL"));
  // Granted, but this shell has no such built-in.
  EXPECT_EQ(host.call(host_request("plugin:window|title")),
            err_answer("Command plugin:window|title not found"));
  // The same name from window "other" is refused, so permission depends on the window as well as
  // the name.
  EXPECT_EQ(host.call(host_request("plugin:window|title", json::object(), {{"window", "other"}})),
            err_answer("Command plugin:window|title not allowed by ACL"));
  EXPECT_EQ(fake.calls(), 0);
}

TEST_F(CommandsThroughHost, MalformedRequestLinesGetAnErrorLineEach) {
  // The lines are, in order: not JSON, not an object, no `cmd`, `cmd` not a string, and an unknown
  // origin. Each must get an error starting with "command host: ".
  for (const std::string line : {"not json", "[1]", R"({"args":{}})", R"({"cmd":5})",
                                 R"({"cmd":"job_status","origin":"elsewhere"})"}) {
    SCOPED_TRACE(line);
    auto answer = host.call(line);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text.rfind("command host: ", 0), 0u) << answer.text;
  }
  // A bad line does not stop the host; the next valid request is still answered.
  EXPECT_TRUE(host.call(host_request("job_status")).ok);
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace veldrin_desktop::testing
