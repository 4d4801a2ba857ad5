#pragma once

// The processes that write the target: those of the script's process group that hold it open for
// writing (the tools the script runs). Those that hold it only for reading, as every child of the
// script holds its lock on the disk, are no writers.

#include <sys/types.h>

#include <span>
#include <vector>

#include "write_back/file_identity.hpp"
#include "write_back/process_handle.hpp"

namespace veldrin_desktop::write_back {

// The writers of `target` in `group` but those in `left_out`, each reached through a handle
// opened before it was checked, so that a signal cannot reach a process that took the number of
// a writer which has ended since.
std::vector<ProcessHandle> find_writers(const FileIdentity& target, pid_t group,
                                        std::span<const pid_t> left_out);

// Whether the process holds `target` open for writing now.
bool holds_for_writing(pid_t pid, const FileIdentity& target);

}  // namespace veldrin_desktop::write_back
