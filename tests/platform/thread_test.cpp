/*
 * Checks spawn_thread and PoisonMutex: the options set the stack size and the thread name, join
 * gives back the body's value or reports an abnormal end when the body throws, a thread that
 * cannot start is an error with the system text, and a lock held while its holder throws stays
 * poisoned.
 */
#include "platform/thread.hpp"
#include "platform/poison_mutex.hpp"

#include <pthread.h>

#include <stdexcept>

#include <gtest/gtest.h>

namespace veldrin_desktop {
namespace {

TEST(SpawnThread, GivesTheBodysValueAndHonoursOptions) {
  ThreadOptions options;
  options.stack_size = 8 * 1024 * 1024;
  // Linux thread names hold 15 characters, so this 22-character name is expected back cut to
  // "veldrin-context".
  options.name = "veldrin-context-thread";
  auto handle = spawn_thread(options, [] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    std::size_t stack = 0;
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::make_pair(stack, std::string(name));
  });
  ASSERT_TRUE(handle.ok()) << handle.error();
  auto result = std::move(*handle).join();
  ASSERT_TRUE(result.ended_normally());
  // GE lets the reported stack size be larger than the one requested.
  EXPECT_GE(result.value->first, 8u * 1024 * 1024);
  EXPECT_EQ(result.value->second, "veldrin-context");
}

TEST(SpawnThread, ReportsAnAbnormalEndToTheJoiner) {
  auto handle = spawn_thread({}, [] { throw std::runtime_error("broken"); });
  ASSERT_TRUE(handle.ok());
  auto result = std::move(*handle).join();
  EXPECT_FALSE(result.ended_normally());
  EXPECT_FALSE(result.value.has_value());
}

TEST(SpawnThread, AThreadThatCannotStartIsAnError) {
  ThreadOptions options;
  // A stack of 2^62 bytes cannot be reserved, so the start must fail with an "(os error N)" text.
  options.stack_size = std::size_t{1} << 62;
  auto handle = spawn_thread(options, [] {});
  ASSERT_FALSE(handle.ok());
  EXPECT_NE(handle.error().find("(os error "), std::string::npos) << handle.error();
}

TEST(PoisonMutex, AnExceptionUnderTheLockPoisonsItForGood) {
  PoisonMutex<int> mutex(1);
  {
    auto guard = mutex.lock();
    EXPECT_FALSE(guard.poisoned());
    *guard = 2;
  }
  EXPECT_FALSE(mutex.lock().poisoned());
  auto holder = spawn_thread({}, [&] {
    auto guard = mutex.lock();
    *guard = 3;
    // The throw happens while the guard is held, so the mutex is left poisoned with the 3 already
    // written.
    throw std::runtime_error("half-written");
  });
  ASSERT_TRUE(holder.ok());
  EXPECT_FALSE(std::move(*holder).join().ended_normally());
  // Two rounds show the poison stays after a guard that saw it is dropped, and the last value
  // written can still be read.
  for (int i = 0; i < 2; ++i) {
    auto guard = mutex.lock();
    EXPECT_TRUE(guard.poisoned());
    EXPECT_EQ(*guard, 3);
  }
}

}  // namespace
}  // namespace veldrin_desktop
