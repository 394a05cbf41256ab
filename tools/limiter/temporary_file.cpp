#include "tools/limiter/temporary_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

} // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

TemporaryFile::TemporaryFile(const std::string& finalPath) : finalPath_(finalPath) {
    if (IsStandardStream(finalPath)) {
        CheckStandardOutputTakesAudio();
        fd_ = OpenUnnamedTemporary(finalPath);
        // A name to read the unnamed file back by (a lossy output is
        // measured as it decodes), with an offset of its own.
        temporaryPath_ = "/proc/self/fd/" + std::to_string(fd_);
        return;
    }
    const std::string folder = FolderOf(finalPath);
    const std::string suffix = ".part";
    std::string pattern = folder + "/." + BaseOf(finalPath) + ".XXXXXX" + suffix;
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
    fchmod(fd_, FinishedMode(finalPath));
}

TemporaryFile::~TemporaryFile() {
    if (committed_) return;
    CloseDescriptor();
    if (IsStandardStream(finalPath_)) return; // unnamed: gone with its descriptor
    unlink(temporaryPath_.c_str());
    ReleaseTemporaryFile(guardSlot_);
}

void TemporaryFile::CloseDescriptor() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void TemporaryFile::StartWriteback() {
#ifdef __linux__
    // Only a hint: Finish's fsync still decides, and reports any failure.
    if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void TemporaryFile::Finish() {
    if (finished_) return;
    if (IsStandardStream(finalPath_)) {
        // Stays open for Commit to copy; it never takes a name on the disk.
        finished_ = true;
        return;
    }
    // The data must be on the disk before the name points at it: a crash
    // after the rename would otherwise leave an empty or partial file.
    const bool synced = fsync(fd_) == 0;
    const int syncError = errno;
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
    if (rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0)
        throw ToolError(finalPath_ + ": cannot move the finished file into place: " + std::strerror(errno));
    committed_ = true;
    ReleaseTemporaryFile(guardSlot_);
}

} // namespace limiter_tool
