/* Preloaded into a child to cut one write short, as SIGKILL landing inside a multi-page
 * write does: the KV_CUT_CALL-th write (write or pwrite) to a file whose name (its last
 * path component) begins with KV_CUT_FILE puts only its first KV_CUT_BYTES bytes on the file, then the
 * process is killed. With KV_CUT_FAIL set the process is not killed but the disk is full
 * from that write on: it puts those bytes on the file and reports them (or fails with
 * ENOSPC when there are none), and every later write to the file fails with ENOSPC.
 * KV_CUT_CALL 0 cuts nothing; with KV_CUT_LOG set each write to the
 * file adds a line "write BYTES" there, so a clean run tells how many calls to sweep. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static int g_calls;
static int g_full; /* KV_CUT_FAIL: the disk is full from the chosen write on */

static size_t Cut(int fd, size_t n)
{
    const char* name = getenv("KV_CUT_FILE");
    if (!name || !*name)
        return n;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, path, sizeof path - 1);
    if (len <= 0)
        return n;
    path[len] = '\0';
    const char* base = strrchr(path, '/');
    if (strncmp(base ? base + 1 : path, name, strlen(name)) != 0)
        return n;
    if (g_full)
        return 0;
    const char* log = getenv("KV_CUT_LOG");
    if (log && *log) {
        /* A child that limits its file sizes (a full disk) still writes its log. */
        struct rlimit limit, open;
        const int limited = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != limit.rlim_max;
        if (limited) {
            open = limit;
            open.rlim_cur = open.rlim_max;
            setrlimit(RLIMIT_FSIZE, &open);
        }
        FILE* f = fopen(log, "a");
        if (f) {
            fprintf(f, "write %zu\n", n);
            fclose(f);
        }
        if (limited)
            setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (++g_calls != atoi(getenv("KV_CUT_CALL") ? getenv("KV_CUT_CALL") : "1"))
        return n;
    const size_t bytes = (size_t)atol(getenv("KV_CUT_BYTES") ? getenv("KV_CUT_BYTES") : "0");
    return bytes < n ? bytes : n;
}

/* After a cut write: the kill, or with KV_CUT_FAIL what a full disk answers (the bytes
 * it took, or ENOSPC). */
static ssize_t Failed(int wasFull, size_t kept)
{
    const char* fail = getenv("KV_CUT_FAIL");
    if (!fail || !*fail)
        raise(SIGKILL);
    g_full = 1;
    if (!wasFull && kept > 0)
        return (ssize_t)kept;
    errno = ENOSPC;
    return -1;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset)
{
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    const int before = g_full;
    const size_t keep = Cut(fd, n);
    if (keep == n)
        return real(fd, buf, n, offset);
    if (keep)
        real(fd, buf, keep, offset);
    return Failed(before, keep);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) { return pwrite(fd, buf, n, offset); }

ssize_t write(int fd, const void* buf, size_t n)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const int before = g_full;
    const size_t keep = Cut(fd, n);
    if (keep == n)
        return real(fd, buf, n);
    if (keep)
        real(fd, buf, keep);
    return Failed(before, keep);
}
