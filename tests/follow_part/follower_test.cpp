// The follower on a part that the test writes the way wimlib writes one, step by step, so that
// what it sends before the part is final can be seen; and the ways a part can go wrong meanwhile.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "follower_process.hpp"
#include "support/temp_dir.hpp"
#include "wim_fixture.hpp"

namespace veldrin_desktop::follow_part {
namespace {

using namespace std::chrono_literals;
using testing::FollowerProcess;
using testing::PartWriter;
using testing::WriterPipe;

constexpr std::size_t MIB = 1 << 20;

class FollowPart : public ::testing::Test {
 protected:
  veldrin_desktop::testing::TempDir dir;
  const std::string part = dir.file("install.swm");
  WriterPipe writer;
};

TEST_F(FollowPart, SendsThePartAsItGrowsAndEndsOnlyOnceItsFinalHeaderIsWritten) {
  // Whether the writer is still there when the final header is written, or gone at once after.
  for (const bool writer_gone_at_once : {false, true}) {
    SCOPED_TRACE(writer_gone_at_once ? "writer gone at once" : "writer still there");
    WriterPipe pipe;
    PartWriter wim(part);
    FollowerProcess follower({part}, pipe.read_end());
    // Odd sizes, so that the steps do not fall on the follower's chunks.
    for (const std::size_t step : {3 * MIB + 17, 1 * MIB, 5 * MIB - 3, std::size_t{100}}) {
      wim.append(step);
      ASSERT_EQ(follower.wait_for_output(wim.size()), wim.size()) << "sent before it was final";
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(follower.running()) << "ended before the final header";
    wim.finish();
    if (writer_gone_at_once)
      pipe.close_write_end();
    const auto ended = follower.wait();
    EXPECT_EQ(ended.exit_code, 0) << ended.error;
    EXPECT_EQ(ended.error, "");
    EXPECT_TRUE(ended.output == wim.sent_form())
        << ended.output.size() << " bytes sent of " << wim.size();
  }
}

TEST_F(FollowPart, SendsAPartThatIsFinalFromTheStartWithItsWriterGone) {
  PartWriter wim(part);
  wim.append(2 * MIB);
  wim.finish();
  writer.close_write_end();
  FollowerProcess follower({part}, writer.read_end());
  const auto ended = follower.wait();
  EXPECT_EQ(ended.exit_code, 0) << ended.error;
  EXPECT_TRUE(ended.output == wim.sent_form());
}

struct Fault {
  const char* name;
  void (*go_wrong)(PartWriter& wim, WriterPipe& writer);
  const char* says;
};

TEST_F(FollowPart, FailsWithOneLineWhenThePartGoesWrongWhileItIsSent) {
  const Fault faults[] = {
      {"writer gone unfinished", [](PartWriter&, WriterPipe& pipe) { pipe.close_write_end(); },
       "its writer ended before finishing it"},
      {"a byte already sent changed, then finished",
       [](PartWriter& wim, WriterPipe&) {
         wim.overwrite_byte(208 + MIB + 5);
         wim.append(MIB);
         wim.finish();
       },
       "changed after its bytes were sent"},
      {"the first byte after the header changed, then finished",
       [](PartWriter& wim, WriterPipe&) {
         wim.overwrite_byte(208);
         wim.finish();
       },
       "changed after its bytes were sent"},
      {"truncated, then the writer gone",
       [](PartWriter& wim, WriterPipe& pipe) {
         wim.truncate(MIB);
         pipe.close_write_end();
       },
       "shrank to"},
  };
  // Each goes wrong once 2 MiB after the placeholder header have been sent.
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    WriterPipe pipe;
    PartWriter wim(part);
    FollowerProcess follower({part}, pipe.read_end());
    wim.append(2 * MIB);
    ASSERT_EQ(follower.wait_for_output(wim.size()), wim.size());
    fault.go_wrong(wim, pipe);
    const auto ended = follower.wait();
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_EQ(ended.error.rfind(std::string("veldrin-follow-part: ") + part, 0), 0) << ended.error;
    EXPECT_NE(ended.error.find(fault.says), std::string::npos) << ended.error;
    EXPECT_EQ(ended.error.find('\n'), ended.error.size() - 1) << ended.error;
  }
}

TEST_F(FollowPart, FailsWhenThePartChangesAfterItsFinalHeaderWasSeen) {
  const Fault faults[] = {
      {"grown", [](PartWriter& wim, WriterPipe&) { wim.append(MIB); },
       "changed after its final header was written"},
      {"header rewritten", [](PartWriter& wim, WriterPipe&) { wim.overwrite_byte(100); },
       "changed after its final header was written"},
      {"truncated", [](PartWriter& wim, WriterPipe&) { wim.truncate(3 * MIB / 2); },
       "short of its final length"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    WriterPipe pipe;
    PartWriter wim(part);
    wim.append(4 * MIB);
    wim.finish();
    // Final from its first look; held on the full output pipe while the part changes.
    FollowerProcess follower({part}, pipe.read_end(), {.output_held = true});
    follower.wait_for_held_output();
    fault.go_wrong(wim, pipe);
    const auto ended = follower.wait();
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_NE(ended.error.find(fault.says), std::string::npos) << ended.error;
  }
}

// As on a slow drive: wimlib finishes the part while most of it is still to be sent, and the
// follower sees that while it sends, not at the part's end; what it had sent by then is read again,
// so a byte of it that changed still fails the part.
TEST_F(FollowPart, APartFinishedLongBeforeItIsSentIsCheckedAllTheSame) {
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "a byte sent before changed" : "nothing changed");
    WriterPipe pipe;
    PartWriter wim(part);
    wim.append(40 * MIB);
    FollowerProcess follower({part}, pipe.read_end(), {.output_held = true});
    follower.wait_for_held_output();
    if (changed)
      wim.overwrite_byte(208 + 7);
    wim.finish();
    pipe.close_write_end();
    follower.release_output();
    const auto ended = follower.wait();
    if (changed) {
      EXPECT_EQ(ended.exit_code, 1);
      EXPECT_NE(ended.error.find("changed after its bytes were sent"), std::string::npos)
          << ended.error;
    } else {
      EXPECT_EQ(ended.exit_code, 0) << ended.error;
      EXPECT_TRUE(ended.output == wim.sent_form()) << ended.output.size() << " bytes sent";
    }
  }
}

TEST_F(FollowPart, ReportsAnOutputWhoseReaderHasGoneInsteadOfDyingOfSigpipe) {
  PartWriter wim(part);
  wim.append(2 * MIB);
  FollowerProcess follower({part}, writer.read_end(), {.output_closed = true});
  const auto ended = follower.wait();
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.exit_code, 1);
  EXPECT_EQ(ended.error,
            "veldrin-follow-part: cannot write to standard output: Broken pipe (os "
            "error 32)\n");
}

TEST_F(FollowPart, RefusesAWrongCommandLineOrAMissingPart) {
  PartWriter wim(part);
  struct Call {
    std::vector<std::string> args;
    FollowerProcess::Options options;
    int exit_code;
    std::string says;
  };
  const Call calls[] = {
      {{}, {}, 2, "usage: veldrin-follow-part PART"},
      {{part, part}, {}, 2, "usage: veldrin-follow-part PART"},
      {{""}, {}, 2, "usage: veldrin-follow-part PART"},
      {{part}, {.input_closed = true}, 2, "standard input and standard output must be open"},
      {{dir.file("install2.swm")},
       {},
       1,
       "cannot open " + dir.file("install2.swm") + ": No such file"},
  };
  for (const Call& call : calls) {
    FollowerProcess follower(call.args, writer.read_end(), call.options);
    const auto ended = follower.wait();
    EXPECT_EQ(ended.exit_code, call.exit_code) << ended.error;
    EXPECT_NE(ended.error.find(call.says), std::string::npos) << ended.error;
    EXPECT_EQ(ended.output, "");
  }
}

}  // namespace
}  // namespace veldrin_desktop::follow_part
