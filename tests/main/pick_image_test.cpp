// pick_image in process, where the dialog provider can hold dialogs open: the page's thread
// never waits, concurrent dialogs each run on a blocking thread of their own, and every failure
// answers null.

#include "main/pick_image.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "context/permissions.hpp"
#include "main/app_main.hpp"
#include "shell/app_core.hpp"
#include "shell/file_dialog.hpp"

namespace veldrin_desktop {
namespace {

using namespace std::chrono_literals;

class PickImage : public ::testing::Test {
 protected:
  ~PickImage() override { shell::set_dialog_provider(nullptr); }

  void pick() {
    core.invoke("pick_image", nlohmann::json::object(),
                CallSource{PageOrigin::Local, "main", "main"}, [this](bool ok, std::string text) {
                  std::lock_guard lock(mutex);
                  answers.push_back((ok ? "ok " : "err ") + text);
                  changed.notify_all();
                });
  }

  std::vector<std::string> wait_answers(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 20s, [&] { return answers.size() >= count; });
    return answers;
  }

  shell::AppCore core{make_builder(), permission_table()};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> answers;
};

TEST_F(PickImage, TwoDialogsAreOpenAtOnceAndEachCallGetsOneAnswer) {
  std::set<std::thread::id> dialog_threads;
  std::vector<std::vector<shell::FileFilter>> requests;
  int open_dialogs = 0;
  shell::set_dialog_provider([&](const std::vector<shell::FileFilter>& filters) {
    std::unique_lock lock(mutex);
    requests.push_back(filters);
    dialog_threads.insert(std::this_thread::get_id());
    const int mine = ++open_dialogs;
    changed.notify_all();
    // Neither dialog is answered until both are open.
    bool both = changed.wait_for(lock, 20s, [&] { return open_dialogs == 2; });
    return both ? std::optional<std::string>("/dialog-" + std::to_string(mine) + ".iso")
                : std::nullopt;
  });

  pick();
  pick();
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(answers.empty()) << "the calling thread waited for a dialog";
  }
  auto got = wait_answers(2);
  EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
            (std::multiset<std::string>{R"(ok "/dialog-1.iso")", R"(ok "/dialog-2.iso")"}));

  std::lock_guard lock(mutex);
  EXPECT_EQ(dialog_threads.size(), 2u);
  EXPECT_EQ(dialog_threads.count(std::this_thread::get_id()), 0u);
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& filters : requests) {
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].name, "Disk images");
    EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"iso", "img"}));
  }
}

TEST_F(PickImage, EveryFailureAnswersNull) {
  // No dialog can be shown.
  pick();
  EXPECT_EQ(wait_answers(1).back(), "ok null");
  // The dialog's work ends abnormally.
  shell::set_dialog_provider([](const auto&) -> std::optional<std::string> {
    throw std::runtime_error("the dialog broke");
  });
  pick();
  EXPECT_EQ(wait_answers(2).back(), "ok null");
  // Cancelled.
  shell::set_dialog_provider([](const auto&) { return std::optional<std::string>(); });
  pick();
  EXPECT_EQ(wait_answers(3).back(), "ok null");
}

// The first call, with no thread to be had for its task: still answered null, and the process
// lives on. Run in a fresh process, where the run time has no thread yet.
TEST_F(PickImage, NoThreadForTheFirstCallAnswersNull) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pthread_attr_t impossible;
        pthread_attr_init(&impossible);
        pthread_attr_setstacksize(&impossible, std::size_t{1} << 62);
        pthread_setattr_default_np(&impossible);
        try {
          std::thread([] {}).join();
          std::exit(2);  // threads still start: the case is not made
        } catch (const std::system_error&) {
        }
        pick();
        std::exit(wait_answers(1) == std::vector<std::string>{"ok null"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PickImage, APathThatIsNotValidUtf8IsConvertedLossily) {
  shell::set_dialog_provider(
      [](const auto&) { return std::optional<std::string>("/media/\xff\xfe 镜像.iso"); });
  pick();
  EXPECT_EQ(wait_answers(1).back(), "ok \"/media/\xEF\xBF\xBD\xEF\xBF\xBD 镜像.iso\"");
}

}  // namespace
}  // namespace veldrin_desktop
