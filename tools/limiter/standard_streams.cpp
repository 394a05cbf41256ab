/*
 * Carries audio between the process's standard streams and files that can seek. Input that is not
 * a regular file is drained once into an unnamed temporary, and each open gets a duplicate
 * descriptor rewound to the start. Output goes the other way: a finished file is rewound and
 * copied block by block to the stream. The one shared state is inputCopy, set under a once flag,
 * so the costly copy is not repeated.
 */
#include "tools/limiter/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

constexpr size_t CopyBlockBytes = 1 << 16;

// An empty TMPDIR counts as unset.
std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Writes all of `size` bytes, across short writes and interruptions.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO; // a write that takes nothing and says no more
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Standard input can be read only once; its copy serves every later open.
std::once_flag inputCopied;
// Stays open once set, since later opens duplicate it; callers close only their duplicates.
int inputCopy = -1;

int CopyStandardInput() {
    struct stat st;
    // A regular file can already seek and be reread, so it serves as its own copy.
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) return STDIN_FILENO;
    // Waiting for audio typed at the keyboard would look like a hang.
    if (isatty(STDIN_FILENO) == 1)
        throw ToolError("-: standard input is a terminal, not audio; pipe or redirect a file into it "
                        "(... | limiter render - OUTPUT)");
    const int copy = OpenUnnamedTemporary("- (standard input)");
    std::vector<char> block(CopyBlockBytes);
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno before the message is made.
            const int error = errno;
            close(copy);
            throw ToolError(std::string("-: cannot read standard input: ") + std::strerror(error));
        }
        // Zero bytes means the end of the input: every writer of the pipe has closed it.
        if (n == 0) break;
        if (!WriteAll(copy, block.data(), static_cast<size_t>(n))) {
            const int error = errno;
            close(copy);
            throw ToolError("-: cannot keep standard input in " + TemporaryFolder() + ": " + std::strerror(error));
        }
    }
    return copy;
}

} // namespace

int OpenUnnamedTemporary(const std::string& purpose) {
    const std::string folder = TemporaryFolder();
    int fd = open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    // Only errors that can mean O_TMPFILE is unsupported lead to the fallback; others, such as a
    // missing folder, go straight to the throw with errno intact.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = folder + "/.limiter-XXXXXX";
        // mkostemp writes the chosen name over the X's, so the unlink below must use this same
        // string.
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) unlink(pattern.c_str());
    }
    if (fd < 0)
        throw ToolError(purpose + ": cannot make a temporary file in " + folder + " (TMPDIR): " + std::strerror(errno));
    return fd;
}

int OpenStandardInput() {
    // Concurrent first callers wait here for one copy. If the copy throws, the flag stays unset
    // and the next call tries again.
    std::call_once(inputCopied, [] { inputCopy = CopyStandardInput(); });
    // A duplicate shares its file offset with inputCopy and with earlier duplicates, so the seek
    // below rewinds them all: readers must take turns.
    const int fd = dup(inputCopy);
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        const int error = errno;
        if (fd >= 0) close(fd);
        throw ToolError(std::string("-: cannot read standard input: ") + std::strerror(error));
    }
    return fd;
}

void CheckStandardOutputTakesAudio() {
    if (isatty(STDOUT_FILENO) == 1)
        throw ToolError("-: standard output is a terminal; audio is not written there "
                        "(redirect it to a file or pipe it into a program)");
}

void CopyToStream(int fd, int to, const std::string& name) {
    // Writing has moved the offset, so it goes back to 0 to copy the whole file. The descriptor
    // stays open for the caller to close.
    if (lseek(fd, 0, SEEK_SET) != 0)
        throw ToolError(name + ": cannot read back the output: " + std::strerror(errno));
    std::vector<char> block(CopyBlockBytes);
    for (;;) {
        const ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ToolError(name + ": cannot read back the output: " + std::strerror(errno));
        if (n == 0) break;
        if (!WriteAll(to, block.data(), static_cast<size_t>(n)))
            throw ToolError(name + ": cannot write to " +
                            (to == STDOUT_FILENO ? std::string("standard output") : name) + ": " +
                            std::strerror(errno));
    }
}

void CopyToStandardOutput(int fd) { CopyToStream(fd, STDOUT_FILENO, StandardStreamName); }

} // namespace limiter_tool
