/*
 * Checks JobChannel's delivery: messages arrive in send order, receive blocks until one comes and
 * reports the end once every sender is gone, and a send with no receiver hands its message back.
 */
#include <thread>

#include <gtest/gtest.h>

#include "backend/job_messages.hpp"

namespace veldrin_desktop {
namespace {

TEST(JobChannel, DeliversInOrderThenEndsWhenEverySenderIsGone) {
  auto channel = JobChannel::create();
  // The worker owns the original sender and a copy; the channel must not end when the copy goes,
  // only after the Done sent through the original.
  std::thread worker([sender = std::move(channel.sender)]() mutable {
    JobSender second(sender);
    for (int i = 1; i <= 1000; ++i)
      (void)second.send(Progress{static_cast<float>(i)});
    (void)second.send(Status{"flushing"});
    { JobSender gone = std::move(second); }
    (void)sender.send(Done{Outcome<void>()});
  });
  float expected = 1;
  bool status_seen = false;
  bool done_seen = false;
  while (auto message = channel.receiver.receive()) {
    ASSERT_FALSE(done_seen) << "nothing after Done";
    if (auto* progress = std::get_if<Progress>(&*message)) {
      ASSERT_FALSE(status_seen);
      // Fractions 1 to 1000 arrive in order before the status, so expected finishes at 1001.
      EXPECT_EQ(progress->fraction, expected++);
    } else if (std::holds_alternative<Status>(*message)) {
      status_seen = true;
    } else {
      done_seen = true;
    }
  }
  worker.join();
  EXPECT_EQ(expected, 1001);
  EXPECT_TRUE(done_seen);
  EXPECT_FALSE(channel.receiver.receive().has_value());
}

TEST(JobChannel, ASendWithoutReceiverGivesTheMessageBack) {
  auto channel = JobChannel::create();
  { JobReceiver gone = std::move(channel.receiver); }
  auto back = channel.sender.send(Status{"lost"});
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::get<Status>(*back).text, "lost");
}

TEST(JobChannel, ReceiveWaitsForAMessage) {
  auto channel = JobChannel::create();
  // The copy is made before the original is dropped, so receive waits about 50 ms for the message
  // instead of seeing the end.
  std::thread late([sender = JobSender(channel.sender)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)sender.send(Progress{0.5f});
  });
  { JobSender original = std::move(channel.sender); }
  auto message = channel.receiver.receive();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(std::get<Progress>(*message).fraction, 0.5f);
  EXPECT_FALSE(channel.receiver.receive().has_value());
  late.join();
}

}  // namespace
}  // namespace veldrin_desktop
