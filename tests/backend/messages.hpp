/*
 * collect runs one call with a sender on a fresh channel, drops every sender, and then drains the
 * receiver. It records the progress fractions and status texts in order, and notes whether any
 * fraction arrived after a status.
 */
#pragma once

// Runs one sender-taking call and collects what it sent, in order.

#include <string>
#include <vector>

#include "backend/job_messages.hpp"

namespace veldrin_desktop::testing {

struct Sent {
  std::vector<float> fractions;
  std::vector<std::string> statuses;
  bool status_after_every_fraction = true;
};

template <typename Call>
Sent collect(Call call) {
  auto channel = JobChannel::create();
  // The call gets its own copy of the sender, so this function still holds the original.
  call(JobSender(channel.sender));
  { JobSender last = std::move(channel.sender); }
  Sent sent;
  while (auto message = channel.receiver.receive()) {
    if (auto* progress = std::get_if<Progress>(&*message)) {
      // For example, 0.4, 0.8, 1.0 followed by one flushing status keeps the flag true. A fraction
      // sent after any status clears it.
      if (!sent.statuses.empty())
        sent.status_after_every_fraction = false;
      sent.fractions.push_back(progress->fraction);
    } else if (auto* status = std::get_if<Status>(&*message)) {
      sent.statuses.push_back(status->text);
    }
  }
  return sent;
}

}  // namespace veldrin_desktop::testing
