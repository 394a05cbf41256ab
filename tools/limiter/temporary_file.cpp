#include "tools/limiter/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/limiter/interrupt.h"
#include "tools/limiter/standard_streams.h"
#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

// The permissions the finished file gets: those of the file it replaces,
// or those a plainly created file would get under the current umask
// (mkstemp's 0600 would otherwise stay on the finished file). Set-id bits
// are not carried over to a file the tool wrote.
mode_t FinishedMode(const std::string& finalPath) {
    struct stat st;
    if (stat(finalPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
    // umask can only be read by setting it: read once, before threads of a
    // batch could see it changed for a moment.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return 0666 & ~mask;
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Links followed before a path counts as a loop, as the kernel's ELOOP.
constexpr int MostLinksFollowed = 40;

// What a symbolic link finally names, even when that does not exist yet
// (the render then creates it, as cp writes through a dangling link).
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < MostLinksFollowed; ++hop) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> target(static_cast<size_t>(PATH_MAX) + 1);
        const ssize_t n = readlink(current.c_str(), target.data(), PATH_MAX);
        if (n <= 0) return current;
        const std::string next(target.data(), static_cast<size_t>(n));
        current = next[0] == '/' ? next : FolderOf(current) + "/" + next;
    }
    throw ToolError(path + ": too many levels of symbolic links");
}

// The kind of file a path names, in the user's words, for a refusal.
const char* KindOf(mode_t mode) {
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Whether the file's permission bits let this process write it, read as
// cp and rm read them: the owner's bits for the owner, else the group's
// or everyone's. Unlike access(), the superuser is held to them too, so
// a file someone protected is not replaced behind their back by a script
// that runs as root.
bool WriteProtected(const struct stat& st) {
    if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) == 0;
    if (st.st_gid == getegid()) return (st.st_mode & S_IWGRP) == 0;
    return (st.st_mode & S_IWOTH) == 0;
}

// The temporaries of `base` in `folder` ("." + base + "." + pid + ".XXXXXX"
// + suffix) whose render is gone (killed beyond any handler, by SIGKILL or
// a power cut) are removed: nothing else ever would.
void RemoveStaleParts(const std::string& folder, const std::string& base, const std::string& suffix) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = "." + base + ".";
    constexpr size_t UniqueLength = 6; // mkstemps's XXXXXX
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        const size_t dot = middle.find('.');
        if (dot == std::string::npos || dot == 0 || middle.size() - dot - 1 != UniqueLength ||
            middle.find_first_not_of("0123456789") != dot)
            continue;
        const long pid = std::strtol(middle.substr(0, dot).c_str(), nullptr, 10);
        if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue; // alive, or not ours to judge
        unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

} // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

TemporaryFile::TemporaryFile(const std::string& finalPath) : finalPath_(finalPath), targetPath_(finalPath) {
    streamed_ = IsStandardStream(finalPath);
    if (streamed_) {
        CheckStandardOutputTakesAudio();
    } else {
        // A link is followed: its target gets the new file, the link stays.
        struct stat st;
        if (stat(finalPath.c_str(), &st) != 0) {
            targetPath_ = FollowLinks(finalPath);
        } else if (S_ISREG(st.st_mode)) {
            if (WriteProtected(st))
                throw ToolError(finalPath + ": is write-protected; make it writable (chmod u+w) or remove it "
                                            "to replace it");
            char* real = realpath(finalPath.c_str(), nullptr);
            targetPath_ = real != nullptr ? std::string(real) : FollowLinks(finalPath);
            std::free(real);
        } else {
            // A FIFO or a device (also by a name like /dev/stdout) takes the
            // finished file as a stream; it is never replaced by a file.
            streamed_ = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
            if (!streamed_ && !S_ISDIR(st.st_mode))
                throw ToolError(finalPath + ": is " + KindOf(st.st_mode) + "; name a file to write");
        }
    }
    if (streamed_) {
        fd_ = OpenUnnamedTemporary(finalPath);
        // A name to read the unnamed file back by (a lossy output is
        // measured as it decodes), with an offset of its own.
        temporaryPath_ = "/proc/self/fd/" + std::to_string(fd_);
        return;
    }
    const std::string folder = FolderOf(targetPath_);
    const std::string suffix = ".part";
    RemoveStaleParts(folder, BaseOf(targetPath_), suffix);
    std::string pattern =
        folder + "/." + BaseOf(targetPath_) + "." + std::to_string(getpid()) + ".XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Signals wait while the file is created and guarded, so none can
    // leave it behind unguarded.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int signal : InterruptSignals) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    BeginCreatingTemporary();
    fd_ = mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    const int error = errno;
    if (fd_ >= 0) {
        temporaryPath_ = buffer.data();
        guardSlot_ = GuardTemporaryFile(temporaryPath_);
    }
    EndCreatingTemporary();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw ToolError(finalPath + ": the folder " + folder + " does not exist");
        throw ToolError(finalPath + ": cannot write in the folder " + folder + ": " + std::strerror(error));
    }
    if (guardSlot_ < 0) {
        CloseDescriptor();
        unlink(temporaryPath_.c_str());
        throw ToolError(finalPath + ": too many files open for writing");
    }
    fchmod(fd_, FinishedMode(targetPath_));
}

TemporaryFile::~TemporaryFile() {
    SettleFlush();
    if (committed_) return;
    CloseDescriptor();
    if (streamed_) return; // unnamed: gone with its descriptor
    unlink(temporaryPath_.c_str());
    ReleaseTemporaryFile(guardSlot_);
}

void TemporaryFile::CloseDescriptor() {
    SettleFlush();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void TemporaryFile::SettleFlush() {
    if (flusher_) flusher_->WaitFor(flushTicket_);
}

void TemporaryFile::StartWriteback() {
    // An unnamed file is copied, never flushed.
    if (fd_ < 0 || streamed_) return;
#ifdef __linux__
    // Only a hint: Finish's fsync still decides, and reports any failure.
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    // A thread that waits on the disk takes no processor, so even on one
    // the render goes on meanwhile.
    if (!flusher_) flusher_ = std::make_unique<WorkLane>(true);
    if (!flusher_->Finished(flushTicket_)) return;
    const int fd = fd_;
    flushTicket_ = flusher_->Submit([this, fd] {
        if (fdatasync(fd) != 0 && flushError_ == 0) flushError_ = errno;
    });
}

void TemporaryFile::Finish() {
    if (finished_) return;
    if (streamed_) {
        // Stays open for Commit to copy; it never takes a name on the disk.
        finished_ = true;
        return;
    }
    // The data must be on the disk before the name points at it: a crash
    // after the rename would otherwise leave an empty or partial file.
    SettleFlush();
    const bool synced = flushError_ == 0 && fsync(fd_) == 0;
    const int syncError = flushError_ != 0 ? flushError_ : errno;
    const bool closed = close(fd_) == 0;
    const int closeError = errno;
    fd_ = -1;
    if (!synced || !closed)
        throw ToolError(finalPath_ + ": cannot finish writing: " + std::strerror(synced ? closeError : syncError));
    finished_ = true;
}

void TemporaryFile::Commit() {
    Finish();
    if (IsStandardStream(finalPath_)) {
        CopyToStandardOutput(fd_);
        CloseDescriptor();
        committed_ = true;
        return;
    }
    if (streamed_) {
        // Opening a FIFO waits for its reader, as cp's would.
        const int to = open(targetPath_.c_str(), O_WRONLY | O_CLOEXEC);
        if (to < 0) throw ToolError(finalPath_ + ": cannot write: " + std::strerror(errno));
        try {
            CopyToStream(fd_, to, finalPath_);
        } catch (...) {
            close(to);
            throw;
        }
        const bool closed = close(to) == 0;
        const int closeError = errno;
        CloseDescriptor();
        if (!closed) throw ToolError(finalPath_ + ": cannot finish writing: " + std::strerror(closeError));
        committed_ = true;
        return;
    }
    if (rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0)
        throw ToolError(finalPath_ + ": cannot move the finished file into place: " + std::strerror(errno));
    committed_ = true;
    ReleaseTemporaryFile(guardSlot_);
}

} // namespace limiter_tool
