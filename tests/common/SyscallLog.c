/* Preloaded into a child to write down, in order, the names it renames and removes and
 * the folders it flushes to the disk (fsync of a folder), one line each into the file
 * KV_SYSCALL_LOG names: "rename OLD NEW", "remove PATH", "sync FOLDER", and the files whose
 * data it puts on the disk, "datasync PATH". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

static void Note(const char* format, ...)
{
    const char* log = getenv("KV_SYSCALL_LOG");
    if (!log || !*log)
        return;
    char line[3 * PATH_MAX];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0)
        return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    /* A child that limits its file sizes (a full disk) still writes its log. */
    struct rlimit limit, open;
    const int limited = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != limit.rlim_max;
    if (limited) {
        open = limit;
        open.rlim_cur = open.rlim_max;
        setrlimit(RLIMIT_FSIZE, &open);
    }
    const ssize_t w = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    (void)w;
    if (limited)
        setrlimit(RLIMIT_FSIZE, &limit);
    close(fd);
}

static const char* Absolute(int dirfd, const char* path, char* out)
{
    if (path[0] == '/' || dirfd != AT_FDCWD) {
        snprintf(out, PATH_MAX, "%s", path);
        return out;
    }
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    /* A name too long to be made whole is written as it was given. */
    if (snprintf(out, PATH_MAX, "%s/%s", cwd, path) >= PATH_MAX)
        snprintf(out, PATH_MAX, "%s", path);
    return out;
}

typedef int (*RenameFn)(const char*, const char*);
typedef int (*RenameAtFn)(int, const char*, int, const char*);
typedef int (*RenameAt2Fn)(int, const char*, int, const char*, unsigned);
typedef int (*PathFn)(const char*);
typedef int (*PathAtFn)(int, const char*, int);
typedef int (*FdFn)(int);

#define KV_REAL(name, type)                                                                                            \
    static type real;                                                                                                  \
    if (!real)                                                                                                         \
    real = (type)dlsym(RTLD_NEXT, name)

int rename(const char* from, const char* to)
{
    KV_REAL("rename", RenameFn);
    const int r = real(from, to);
    char a[PATH_MAX], b[PATH_MAX];
    if (r == 0)
        Note("rename %s %s\n", Absolute(AT_FDCWD, from, a), Absolute(AT_FDCWD, to, b));
    return r;
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    KV_REAL("renameat", RenameAtFn);
    const int r = real(fromDir, from, toDir, to);
    char a[PATH_MAX], b[PATH_MAX];
    if (r == 0)
        Note("rename %s %s\n", Absolute(fromDir, from, a), Absolute(toDir, to, b));
    return r;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    KV_REAL("renameat2", RenameAt2Fn);
    const int r = real(fromDir, from, toDir, to, flags);
    char a[PATH_MAX], b[PATH_MAX];
    if (r == 0)
        Note("rename %s %s\n", Absolute(fromDir, from, a), Absolute(toDir, to, b));
    return r;
}

int unlink(const char* path)
{
    KV_REAL("unlink", PathFn);
    const int r = real(path);
    char a[PATH_MAX];
    if (r == 0)
        Note("remove %s\n", Absolute(AT_FDCWD, path, a));
    return r;
}

int unlinkat(int dir, const char* path, int flags)
{
    KV_REAL("unlinkat", PathAtFn);
    const int r = real(dir, path, flags);
    char a[PATH_MAX];
    if (r == 0)
        Note("remove %s\n", Absolute(dir, path, a));
    return r;
}

int remove(const char* path)
{
    KV_REAL("remove", PathFn);
    const int r = real(path);
    char a[PATH_MAX];
    if (r == 0)
        Note("remove %s\n", Absolute(AT_FDCWD, path, a));
    return r;
}

int fsync(int fd)
{
    KV_REAL("fsync", FdFn);
    const int r = real(fd);
    struct stat st;
    if (r == 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        char link[64], path[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t len = readlink(link, path, sizeof path - 1);
        if (len > 0) {
            path[len] = '\0';
            Note("sync %s\n", path);
        }
    }
    return r;
}

/* A file's data put on the disk: "datasync PATH" (the table writes' syncs, to count). */
int fdatasync(int fd)
{
    KV_REAL("fdatasync", FdFn);
    const int r = real(fd);
    struct stat st;
    if (r == 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char link[64], path[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t len = readlink(link, path, sizeof path - 1);
        if (len > 0) {
            path[len] = '\0';
            Note("datasync %s\n", path);
        }
    }
    return r;
}
