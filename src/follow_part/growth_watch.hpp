#pragma once

// Waiting, without spinning, until the part may have grown or been rewritten (inotify on the open
// file) or its writer has gone (the end of the pipe that only the writer holds open).

#include "platform/outcome.hpp"

namespace veldrin_desktop::follow_part {

class GrowthWatch {
 public:
  enum class Wake { look_again, writer_gone };

  // Watches from now on: a write made after this returns is never missed by `wait`.
  static Outcome<GrowthWatch> start(int part, int writer_pipe);

  GrowthWatch(GrowthWatch&& other) noexcept;
  GrowthWatch& operator=(GrowthWatch&&) = delete;
  GrowthWatch(const GrowthWatch&) = delete;
  GrowthWatch& operator=(const GrowthWatch&) = delete;
  ~GrowthWatch();

  // Returns after a change since the last wait, a second at most without one (a safety net), or
  // once the writer's end of the pipe is closed (end of file or hang-up, again at every call).
  Outcome<Wake> wait();

 private:
  GrowthWatch(int changes, int writer_pipe) : changes_(changes), writer_pipe_(writer_pipe) {}
  void forget_changes() const;
  bool writer_gone() const;

  int changes_ = -1;
  int writer_pipe_ = -1;
};

}  // namespace veldrin_desktop::follow_part
