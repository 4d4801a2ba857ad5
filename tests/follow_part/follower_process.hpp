#pragma once

// The follower as the installer script starts it: standard input the read end of a pipe whose
// write end only the part's writer holds, standard output a pipe read to its end on a thread of
// the test, SIGPIPE at its default as the script leaves it.

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veldrin_desktop::follow_part::testing {

// A pipe standing for the part's writer: the follower gets the read end, the writer the write end.
class WriterPipe {
 public:
  WriterPipe();
  ~WriterPipe();
  WriterPipe(const WriterPipe&) = delete;
  WriterPipe& operator=(const WriterPipe&) = delete;

  int read_end() const { return read_; }
  int write_end() const { return write_; }
  // The writer has gone, or handed its end to a child.
  void close_write_end();

 private:
  int read_ = -1;
  int write_ = -1;
};

struct Ended {
  int exit_code = -1;
  // The signal that ended it, 0 when it exited.
  int signal = 0;
  std::string output;
  std::string error;
};

class FollowerProcess {
 public:
  struct Options {
    // Closed at once, before it writes anything: a reader that has gone.
    bool output_closed = false;
    // Started with no standard input at all.
    bool input_closed = false;
    // Not read until `release_output`: the follower waits on a full pipe, as on a slow drive.
    bool output_held = false;
  };

  FollowerProcess(const std::vector<std::string>& args, int input, Options options);
  FollowerProcess(const std::vector<std::string>& args, int input)
      : FollowerProcess(args, input, Options{}) {}
  ~FollowerProcess();
  FollowerProcess(const FollowerProcess&) = delete;
  FollowerProcess& operator=(const FollowerProcess&) = delete;

  // Waits until `count` bytes have come out, or the output has ended short of them: how many came.
  std::size_t wait_for_output(std::size_t count);
  // With the output held: waits until the follower has written into it, and so has looked at the
  // part already.
  void wait_for_held_output() const;
  void release_output();
  bool running();
  Ended wait();

 private:
  void read_output(int output);

  pid_t pid_ = -1;
  int output_ = -1;
  int error_file_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grown_;
  std::string sent_;
  bool output_ended_ = false;
  bool output_held_ = false;
};

// Starts a program by PATH with these descriptors open in it as 3, 4, ...; its standard output
// goes to /dev/null. Its process id.
pid_t start_holding(const std::vector<std::string>& args, const std::vector<int>& held);

// The exit code of a child once it has ended, -signal when a signal ended it.
int wait_exit(pid_t pid);

}  // namespace veldrin_desktop::follow_part::testing
