// What OUTPUT names when it is not a plain file: a symbolic link, a FIFO,
// a device. The render writes where the name leads and never replaces the
// special file itself; and the temporary it writes beside a file is
// cleaned up even after a render that was killed outright.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t TypeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class OutputTarget : public testing::Test {
protected:
    void SetUp() override {
        WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5));
        const RunResult plain = RunTool({"render", folder / "in.wav", folder / "plain.wav", "-q"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        expected = ReadText(folder / "plain.wav");
    }
    ScratchFolder folder;
    std::string expected; // the bytes of the same render into a plain file
};

// A link's target gets the render, whether it exists or not yet; the link
// stays a link.
TEST_F(OutputTarget, SymbolicLinkIsFollowed) {
    WriteText(folder / "target.wav", "previous");
    for (const char* target : {"target.wav", "new.wav"}) {
        symlink(target, (folder / "link.wav").c_str());
        const RunResult run = RunTool({"render", folder / "in.wav", folder / "link.wav", "-q"});
        ASSERT_EQ(run.status, 0) << target << ": " << run.err;
        EXPECT_TRUE(IsLink(folder / "link.wav")) << target;
        EXPECT_EQ(ReadText(folder / target), expected) << target;
        unlink((folder / "link.wav").c_str());
    }
}

// A FIFO takes the file as a stream, as it would from cp or a shell's
// redirection; it stays a FIFO.
TEST_F(OutputTarget, FifoIsWrittenThrough) {
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    const RunResult run = RunShell("cat '" + (folder / "fifo") + "' > '" + (folder / "copy.wav") + "' & \"$LIMITER\" render '" +
                                   (folder / "in.wav") + "' '" + (folder / "fifo") + "' -q && wait");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TypeOf(folder / "fifo"), mode_t{S_IFIFO});
    EXPECT_EQ(ReadText(folder / "copy.wav"), expected);
}

// A character device (here the null device, by a link to the system's and
// by a node of its own) is written to and stays a device; a block device
// is refused and left alone.
TEST_F(OutputTarget, DevicesAreWrittenToOrRefusedNeverReplaced) {
    symlink("/dev/null", (folder / "null-link").c_str());
    RunResult run = RunTool({"render", folder / "in.wav", folder / "null-link", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(IsLink(folder / "null-link"));
    EXPECT_EQ(TypeOf("/dev/null"), mode_t{S_IFCHR});
    if (mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod((folder / "block").c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here";
    run = RunTool({"render", folder / "in.wav", folder / "null", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TypeOf(folder / "null"), mode_t{S_IFCHR});
    run = RunTool({"render", folder / "in.wav", folder / "block", "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "limiter: " + (folder / "block") + ": is a block device; name a file to write\n");
    EXPECT_EQ(TypeOf(folder / "block"), mode_t{S_IFBLK});
}

// SIGKILL leaves the hidden temporary (.out.wav.PID.XXXXXX.part) behind:
// the next render of out.wav into the folder removes it, since its
// process is gone, and leaves the temporaries of live renders and of
// other files alone.
TEST_F(OutputTarget, KilledRendersPartIsRemovedByTheNext) {
    WriteAudio(folder / "long.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10.0));
    const pid_t pid =
        StartTool({"render", folder / "long.wav", folder / "out.wav", "-q"}, -1, FailingCall("slow-write", "/.out.wav."));
    const std::string prefix = ".out.wav." + std::to_string(pid) + ".";
    const auto stale = [&] {
        for (const std::string& name : folder.Entries())
            if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6 + 5) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stale() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(stale()) << "no temporary named for the render's process";
    kill(pid, SIGKILL);
    WaitTool(pid);
    ASSERT_TRUE(stale());
    const std::string live = ".out.wav." + std::to_string(getpid()) + ".abcdef.part";
    const std::string other = ".other.wav." + std::to_string(pid) + ".abcdef.part";
    WriteText(folder / live, "a render still running");
    WriteText(folder / other, "another file's");

    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(stale());
    EXPECT_TRUE(FileExists(folder / live));
    EXPECT_TRUE(FileExists(folder / other));
}

} // namespace
} // namespace tool_tests
