/*
 * One mutex-guarded deque, shared by every sender and the single receiver, carries the job's
 * messages. Each live sender adds one to a count; receive waits for a message or for that count to
 * reach zero, and yields nothing only when the queue is empty and no sender remains. Once the
 * receiver is destroyed, send hands each message back instead of queuing it.
 */
#include "backend/job_messages.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace veldrin_desktop {

namespace channel_detail {
struct Queue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<JobMessage> messages;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace channel_detail

JobSender::JobSender(std::shared_ptr<channel_detail::Queue> queue) : queue_(std::move(queue)) {
  if (!queue_)
    return;  // a clone of a moved-from sender feeds nothing
  std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

JobSender::JobSender(const JobSender& other) : JobSender(other.queue_) {}

// The source loses its queue, so its destructor skips the decrement and the count stays as it was.
JobSender::JobSender(JobSender&& other) noexcept : queue_(std::move(other.queue_)) {}

JobSender::~JobSender() {
  if (!queue_)
    return;
  std::lock_guard lock(queue_->mutex);
  // Only the last sender wakes the receiver, whose wait would otherwise never see the count drop.
  if (--queue_->senders == 0)
    queue_->arrived.notify_all();
}

std::optional<JobMessage> JobSender::send(JobMessage message) const {
  if (!queue_)
    return message;
  std::lock_guard lock(queue_->mutex);
  if (!queue_->receiver_alive)
    return message;
  queue_->messages.push_back(std::move(message));
  queue_->arrived.notify_one();
  return std::nullopt;
}

JobReceiver::JobReceiver(std::shared_ptr<channel_detail::Queue> queue) : queue_(std::move(queue)) {}

JobReceiver::JobReceiver(JobReceiver&& other) noexcept : queue_(std::move(other.queue_)) {}

JobReceiver::~JobReceiver() {
  if (!queue_)
    return;
  std::lock_guard lock(queue_->mutex);
  queue_->receiver_alive = false;
  // Messages nobody will read are released now rather than with the last sender.
  queue_->messages.clear();
}

std::optional<JobMessage> JobReceiver::receive() {
  if (!queue_)
    return std::nullopt;
  std::unique_lock lock(queue_->mutex);
  queue_->arrived.wait(lock, [&] { return !queue_->messages.empty() || queue_->senders == 0; });
  // Empty here only when every sender is gone; messages still queued at that point are delivered
  // first.
  if (queue_->messages.empty())
    return std::nullopt;
  JobMessage message = std::move(queue_->messages.front());
  queue_->messages.pop_front();
  return message;
}

// The channel starts with one counted sender, and each copy of it adds one.
JobChannel JobChannel::create() {
  auto queue = std::make_shared<channel_detail::Queue>();
  return JobChannel{JobSender(queue), JobReceiver(queue)};
}

}  // namespace veldrin_desktop
