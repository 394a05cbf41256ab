/* Preloaded into the tool by the tests to make one kind of call fail on the
 * files whose path contains a given text, the way a full disk or a failing
 * device would:
 *   LIMITER_FAULT_CALL  write (ENOSPC), fsync (EIO) or close (EIO, after
 *                       really closing, as Linux does); or slow-write, a
 *                       slow disk: each write succeeds after a pause; or
 *                       short-write, a pipe or socket that takes at most
 *                       ShortWriteBytes of each write; or fsync-once, an
 *                       error that the first flush (fsync or fdatasync)
 *                       reports and the later ones no longer do, as Linux
 *                       reports a write-back error once
 *   LIMITER_FAULT_PATH  text that the descriptor's path must contain
 * Without both variables every call passes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Long enough that a render of a few seconds of audio takes seconds. */
static const long SlowWriteNanoseconds = 20 * 1000 * 1000;
/* Less than any block a writer hands over at once. */
static const size_t ShortWriteBytes = 1000;

static int Targeted(const char* call, int fd) {
    const char* wanted = getenv("LIMITER_FAULT_CALL");
    const char* text = getenv("LIMITER_FAULT_PATH");
    if (wanted == NULL || text == NULL || strcmp(wanted, call) != 0) return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return 0;
    path[length] = '\0';
    return strstr(path, text) != NULL;
}

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL) next = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (Targeted("write", fd)) {
        errno = ENOSPC;
        return -1;
    }
    if (Targeted("slow-write", fd)) {
        const struct timespec pause = {0, SlowWriteNanoseconds};
        nanosleep(&pause, NULL);
    }
    if (Targeted("short-write", fd) && size > ShortWriteBytes) size = ShortWriteBytes;
    return next(fd, data, size);
}

/* Whether a flush of fd fails: always with "fsync", the first only with
 * "fsync-once" (flushes may come from several threads). */
static int FlushFails(int fd) {
    static int reported;
    if (Targeted("fsync", fd)) return 1;
    return Targeted("fsync-once", fd) && !__atomic_exchange_n(&reported, 1, __ATOMIC_SEQ_CST);
}

int fsync(int fd) {
    static int (*next)(int);
    if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (FlushFails(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

int fdatasync(int fd) {
    static int (*next)(int);
    if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    if (FlushFails(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

int close(int fd) {
    static int (*next)(int);
    if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const int fail = Targeted("close", fd);
    const int result = next(fd);
    if (fail) {
        errno = EIO;
        return -1;
    }
    return result;
}
