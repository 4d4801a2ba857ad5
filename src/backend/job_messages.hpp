#pragma once

// What crosses between the pieces of a job: the accepted request, the worker's messages and the
// unbounded many-sender channel that carries them.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "backend/device.hpp"
#include "backend/job_status.hpp"
#include "platform/outcome.hpp"

namespace veldrin_desktop {

enum class JobMode { Raw, Windows };

struct JobRequest {
  std::string image;
  Device device;
  JobMode mode;
  JobHandle job;
};

struct Progress {
  float fraction;
};
struct Status {
  std::string text;
};
struct Done {
  Outcome<void> outcome;
};
using JobMessage = std::variant<Progress, Status, Done>;

namespace channel_detail {
struct Queue;
}

class JobSender {
 public:
  JobSender(const JobSender& other);  // a clone feeds the same receiver
  JobSender& operator=(const JobSender&) = delete;
  JobSender(JobSender&& other) noexcept;
  JobSender& operator=(JobSender&&) = delete;
  ~JobSender();

  // Never blocks. Gives the message back when the receiver is gone; callers drop it.
  std::optional<JobMessage> send(JobMessage message) const;

 private:
  friend struct JobChannel;
  explicit JobSender(std::shared_ptr<channel_detail::Queue> queue);
  std::shared_ptr<channel_detail::Queue> queue_;
};

class JobReceiver {
 public:
  JobReceiver(JobReceiver&& other) noexcept;
  JobReceiver(const JobReceiver&) = delete;
  ~JobReceiver();

  // Blocks until a message is there; none once every sender is gone and the queue is drained.
  std::optional<JobMessage> receive();

 private:
  friend struct JobChannel;
  explicit JobReceiver(std::shared_ptr<channel_detail::Queue> queue);
  std::shared_ptr<channel_detail::Queue> queue_;
};

struct JobChannel {
  JobSender sender;
  JobReceiver receiver;
  static JobChannel create();
};

}  // namespace veldrin_desktop
