// A file that appears under its final name only when complete: it is
// written under a hidden temporary name in the same folder
// (.NAME.PID.XXXXXX.part, so the final rename stays on one filesystem and
// is atomic) and renamed on Commit. Until then a signal or an exception
// removes it; one left by a render killed outright is removed by the next
// render of NAME into that folder. A symbolic link is followed: its target
// is replaced. Standard output ("-"), a FIFO and a character device are
// such destinations too: the file is then unnamed, and Commit copies it
// there. An existing regular file whose permissions deny writing it is
// refused, as cp refuses it.
#pragma once

#include <memory>
#include <string>

#include "tools/limiter/work_lane.h"

namespace limiter_tool {

class TemporaryFile {
public:
    // Creates the temporary beside finalPath; throws ToolError naming the
    // folder when it cannot be created there.
    explicit TemporaryFile(const std::string& finalPath);
    ~TemporaryFile(); // removes the temporary unless committed
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return temporaryPath_; }

    // Starts moving what was written so far to the disk, without waiting
    // for it, so that Finish has little left to wait for: the data, and
    // (on a thread of its own, one flush at a time) the filesystem's record
    // of where it lies, whose commit would otherwise all fall to Finish.
    void StartWriteback();
    // Flushes the contents to the disk and closes the descriptor; throws
    // ToolError when either fails. The file still has its temporary name.
    void Finish();
    // Finishes (if not done yet) and renames over finalPath. Everything that
    // can fail should be finished before the first Commit of a render, so a
    // failure leaves every final name as it was.
    void Commit();

private:
    void CloseDescriptor();
    // Waits for the flush in flight, if any.
    void SettleFlush();

    std::string finalPath_;
    std::string targetPath_; // what finalPath_ names once links are followed
    std::string temporaryPath_;
    bool streamed_ = false; // copied into an open stream (standard output, a FIFO, a device), not renamed
    int fd_ = -1;
    int guardSlot_ = -1;
    bool finished_ = false;
    bool committed_ = false;
    // Flushes ahead of Finish: one at a time, each started when the last
    // is done. A failure is kept for Finish to report (the kernel reports
    // a write error to one flush only).
    std::unique_ptr<WorkLane> flusher_;
    uint64_t flushTicket_ = 0;
    int flushError_ = 0; // written by the flusher's job, read after it
};

// The folder part of a path ("." for a bare file name).
std::string FolderOf(const std::string& path);

} // namespace limiter_tool
