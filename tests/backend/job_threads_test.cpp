/*
 * Tests the job supervisor. supervise_job runs a worker, either the default one or one given
 * through WorkerLaunch, and writes what the worker reports into the JobHandle status that the page
 * polls. The tests run it on a thread and check the order of the status snapshots. They also cover
 * a worker that throws, a worker thread that cannot start, a supervisor whose first allocation
 * fails, and a status lock that is already poisoned. A replaced global operator new lets one
 * thread make its next allocation fail. Fake programs placed first on PATH answer the disk query.
 */
#include "backend/job_threads.hpp"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_programs.hpp"
#include "texts/texts.hpp"

// Lets a test make the next allocation of one thread fail, as exhausted memory would.
namespace {
// It is thread_local, so only the thread that sets it sees a failure, and the gtest and polling
// threads keep allocating normally.
thread_local bool fail_next_allocation = false;
}  // namespace

// Every allocation in the test binary comes through here. The flag is cleared before throwing, so
// exactly one allocation fails. A request for zero bytes is made into one byte, so a null from
// malloc can only mean it failed.
void* operator new(std::size_t size) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  if (void* bytes = std::malloc(size == 0 ? 1 : size))
    return bytes;
  throw std::bad_alloc();
}
// The compiler cannot see that these pair with the operator new above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* bytes) noexcept {
  std::free(bytes);
}
// The sized form is replaced too, so both deletes release with free what the operator new above
// got from malloc.
void operator delete(void* bytes, std::size_t) noexcept {
  std::free(bytes);
}
#pragma GCC diagnostic pop

namespace veldrin_desktop {
namespace {

constexpr std::size_t MiB = 1024 * 1024;

JobHandle accepted_job() {
  // As start_job leaves it when it accepts a job.
  return std::make_shared<PoisonMutex<JobStatus>>(
      JobStatus{true, 0.0f, std::string(texts::STATUS_CHECKING), false});
}

// Copies the status while the lock is held, so the caller can read it after the lock is released.
JobStatus snapshot(const JobHandle& job) {
  auto status = job->lock();
  return *status;
}

// Runs the supervisor on its own thread and polls the status as the page would, keeping every
// distinct state seen, until the supervisor has ended.
std::vector<JobStatus> poll_until_done(JobRequest request, WorkerLaunch launch = {}) {
  // The handle is copied before the request is moved into the thread, so the polling loop still
  // reaches the same status.
  JobHandle job = request.job;
  // It is set only after supervise_job returns, and it is atomic because this thread reads it
  // while the supervisor thread writes it.
  std::atomic<bool> ended = false;
  std::thread supervisor([&, request = std::move(request)]() mutable {
    supervise_job(std::move(request), launch);
    ended = true;
  });
  std::vector<JobStatus> seen{snapshot(job)};
  while (!ended) {
    JobStatus now = snapshot(job);
    const auto& last = seen.back();
    // A snapshot is kept only when the text, progress or busy flag changed, so a busy loop records
    // a short list. A change in error alone is not recorded here.
    if (now.status != last.status || now.progress != last.progress || now.busy != last.busy) {
      seen.push_back(now);
    }
  }
  supervisor.join();
  // After the join, one more snapshot catches the final state even if the supervisor finished
  // between the last poll and setting ended.
  seen.push_back(snapshot(job));
  return seen;
}

class JobThreads : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::PathFirst path_first{dir.path()};
  testing::FakePrograms fake{dir};
  std::string drive = dir.write("drive", "");
};

TEST_F(JobThreads, ASuccessfulRawJobEndsDone) {
  const Device device{drive, "Fake", 3 * MiB, false};
  fake.lists({device});
  const auto image = dir.write("image.img", std::string(5 * MiB / 2, 'x'));
  // A 2.5 MiB image on a device that reports 3 MiB passes the size check.
  auto seen = poll_until_done(JobRequest{image, device, JobMode::Raw, accepted_job()});

  // Whatever the polls caught, they caught it in this order.
  int stage = 0;  // 0 checking, 1 writing, 2 flushing, 3 done
  float last_fraction = 0;
  for (const auto& status : seen) {
    // Any unknown text maps to -1, which fails the ASSERT_GE below, because stage never drops
    // under 0.
    int now = status.status == texts::STATUS_CHECKING   ? 0
              : status.status == texts::STATUS_WRITING  ? 1
              : status.status == texts::STATUS_FLUSHING ? 2
              : status.status == texts::STATUS_DONE     ? 3
                                                        : -1;
    ASSERT_GE(now, stage) << status.status;
    EXPECT_GE(status.progress, last_fraction);
    EXPECT_FALSE(status.error);
    // Flushing comes only after every byte is written, so progress must already read exactly 1.0.
    if (now == 2) {
      EXPECT_EQ(status.progress, 1.0f);
    }
    // The job stays busy in every state except done.
    EXPECT_EQ(status.busy, now != 3);
    stage = now;
    last_fraction = status.progress;
  }
  const JobStatus& last = seen.back();
  EXPECT_EQ(last.status, texts::STATUS_DONE);
  EXPECT_EQ(last.progress, 1.0f);
  EXPECT_FALSE(last.busy);
  EXPECT_FALSE(last.error);
}

TEST_F(JobThreads, AFailedJobEndsWithItsText) {
  const Device device{drive, "Fake", 3 * MiB, false};
  fake.lists({device});
  auto seen =
      poll_until_done(JobRequest{dir.file("missing.img"), device, JobMode::Raw, accepted_job()});
  const JobStatus& last = seen.back();
  EXPECT_EQ(last.status, "无法读取镜像: No such file or directory (os error 2)");
  EXPECT_TRUE(last.error);
  EXPECT_FALSE(last.busy);
  // The image check fails before any copying, so progress keeps the 0.0 that accepted_job set.
  EXPECT_EQ(last.progress, 0.0f);
}

// Reports two fractions and then throws. The supervisor must end the job as aborted and still keep
// the last fraction it received, 0.5.
void worker_that_breaks(JobSender sender, std::string, Device, JobMode) {
  (void)sender.send(Progress{0.25f});
  (void)sender.send(Progress{0.5f});
  throw std::runtime_error("the worker broke");
}

TEST_F(JobThreads, AWorkerThatEndsAbnormallyKeepsItsLastProgress) {
  auto seen = poll_until_done(JobRequest{"x.img", Device{}, JobMode::Raw, accepted_job()},
                              WorkerLaunch{&worker_that_breaks, {}});
  const JobStatus& last = seen.back();
  EXPECT_EQ(last.status, texts::ERR_JOB_ABORTED);
  EXPECT_EQ(last.progress, 0.5f);
  EXPECT_TRUE(last.error);
  EXPECT_FALSE(last.busy);
}

TEST_F(JobThreads, AWorkerThatCannotStartDoesNotLeaveTheJobBusy) {
  ThreadOptions impossible;
  // A stack of 2^62 bytes cannot be had, so starting the worker thread fails. supervise_job runs
  // on the test thread and must still clear busy.
  impossible.stack_size = std::size_t{1} << 62;
  JobHandle job = accepted_job();
  supervise_job(JobRequest{"x.img", Device{}, JobMode::Raw, job},
                WorkerLaunch{&job_worker, impossible});
  const JobStatus last = snapshot(job);
  EXPECT_EQ(last.status, texts::ERR_JOB_ABORTED);
  EXPECT_TRUE(last.error);
  EXPECT_FALSE(last.busy);
  EXPECT_EQ(last.progress, 0.0f);
}

// Started as start_job starts it: detached, nobody joins it to learn how it ended.
TEST_F(JobThreads, ASupervisorThatFailsItselfEndsTheJobAsAborted) {
  JobHandle job = accepted_job();
  auto supervisor =
      spawn_thread({}, [request = JobRequest{"x.img", Device{}, JobMode::Raw, job}]() mutable {
        // It must be set inside the spawned thread, because the flag is thread_local.
        fail_next_allocation = true;  // its first: the job's channel
        supervise_job(std::move(request));
      });
  ASSERT_TRUE(supervisor.ok());
  { auto detached = std::move(*supervisor); }
  // The lambda's request holds a copy of the handle until the thread ends. Once this test holds
  // the only reference, the supervisor is finished.
  while (job.use_count() > 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const JobStatus last = snapshot(job);
  EXPECT_EQ(last.status, texts::ERR_JOB_ABORTED);
  EXPECT_TRUE(last.error);
  EXPECT_FALSE(last.busy);
}

TEST_F(JobThreads, APoisonedLockDropsEveryUpdate) {
  const Device device{drive, "Fake", 3 * MiB, false};
  fake.lists({device});
  const auto image = dir.write("image.img", std::string(MiB + 1, 'x'));
  JobHandle job = accepted_job();
  // Throwing while the guard is held leaves the lock poisoned, and the thread is joined before
  // supervise_job runs.
  std::thread([&] {
    try {
      auto status = job->lock();
      status->status = "half-written";
      throw std::runtime_error("broken holder");
    } catch (const std::runtime_error&) {
    }
  }).join();
  supervise_job(JobRequest{image, device, JobMode::Raw, job});  // returns: no update hangs
  auto status = job->lock();
  // Every update from supervise_job was dropped: the half-written text, busy flag and zero
  // progress stay as the poisoning thread and accepted_job left them.
  EXPECT_TRUE(status.poisoned());
  EXPECT_EQ(status->status, "half-written");
  EXPECT_TRUE(status->busy);
  EXPECT_EQ(status->progress, 0.0f);
}

}  // namespace
}  // namespace veldrin_desktop
