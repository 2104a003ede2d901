// Loaded with LD_PRELOAD into a test's kivo-bridge: fails the Nth file-changing call of one kind
// (create, write, close, fsync, unlink, rename) with a chosen errno, once or from then on.
//
// KIVO_FAULT_PLAN names a plan file the test rewrites between operations (by rename, so it is never
// read half-written). It holds "KIND ERRNO NTH once|always", or nothing to only count. Each new
// plan starts the counts again; after every counted call the shim writes "KIND COUNT ..." and the
// number of failures it caused to PLAN.count, so a test knows how many calls an operation made.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum Kind { CREATE, WRITE, CLOSE, FSYNC, UNLINK, RENAME, KINDS };
static const char* const kKindNames[KINDS] = {"create", "write",  "close",
                                              "fsync",  "unlink", "rename"};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct {
  int kind;  // -1: count only
  int error;
  long nth;
  int always;
} plan = {-1, 0, 0, 0};
static struct stat planSeen;
static long counts[KINDS];
static long injected;
static char createdFds[4096];  // files this process created: only their closes count

static void readPlan(const char* path) {
  char text[128] = {0};
  int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    syscall(SYS_read, fd, text, sizeof text - 1);
    syscall(SYS_close, fd);
  }
  char kind[16] = {0}, mode[16] = {0};
  plan.kind = -1;
  if (sscanf(text, "%15s %d %ld %15s", kind, &plan.error, &plan.nth, mode) == 4)
    for (int k = 0; k < KINDS; ++k)
      if (strcmp(kind, kKindNames[k]) == 0) plan.kind = k;
  plan.always = strcmp(mode, "always") == 0;
  memset(counts, 0, sizeof counts);
  injected = 0;
}

static void writeCounts(const char* planPath) {
  char path[4096], text[256];
  int length = snprintf(path, sizeof path, "%s.count", planPath);
  if (length <= 0 || (size_t)length >= sizeof path) return;
  length = 0;
  for (int k = 0; k < KINDS; ++k)
    length +=
        snprintf(text + length, sizeof text - (size_t)length, "%s %ld\n", kKindNames[k], counts[k]);
  length += snprintf(text + length, sizeof text - (size_t)length, "injected %ld\n", injected);
  int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  syscall(SYS_write, fd, text, (size_t)length);
  syscall(SYS_close, fd);
}

// Counts one call of `kind`; answers the errno to fail it with, or 0 to let it through.
static int faultFor(enum Kind kind) {
  const char* path = getenv("KIVO_FAULT_PLAN");
  if (!path) return 0;
  pthread_mutex_lock(&lock);
  struct stat now;
  if (syscall(SYS_newfstatat, AT_FDCWD, path, &now, 0) == 0 &&
      (now.st_ino != planSeen.st_ino || now.st_mtim.tv_nsec != planSeen.st_mtim.tv_nsec ||
       now.st_mtim.tv_sec != planSeen.st_mtim.tv_sec)) {
    planSeen = now;
    readPlan(path);
  }
  long count = ++counts[kind];
  int error = 0;
  if ((int)kind == plan.kind && (count == plan.nth || (plan.always && count > plan.nth))) {
    error = plan.error;
    ++injected;
  }
  writeCounts(path);
  pthread_mutex_unlock(&lock);
  return error;
}

typedef void (*any_function)(void);

// The next definition of `name`; ISO C converts between function pointer types, not from void*.
static any_function real(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  any_function function;
  memcpy(&function, &symbol, sizeof function);
  return function;
}

static int isRegular(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

static int track(int fd) {
  if (fd >= 0 && (size_t)fd < sizeof createdFds) createdFds[fd] = 1;
  return fd;
}

#define FAIL_WITH(error) \
  do {                   \
    errno = (error);     \
    return -1;           \
  } while (0)

// Only an open that makes a new file counts as a create: opening an existing one needs no space.
static int creates(int folder, const char* path, int flags) {
  struct stat info;
  return (flags & O_CREAT) && syscall(SYS_newfstatat, folder, path, &info, 0) != 0;
}

static int openingAt(const char* name, int folder, const char* path, int flags, mode_t mode) {
  if (creates(folder, path, flags)) {
    int error = faultFor(CREATE);
    if (error) FAIL_WITH(error);
    return track(((int (*)(int, const char*, int, mode_t))real(name))(folder, path, flags, mode));
  }
  return ((int (*)(int, const char*, int, mode_t))real(name))(folder, path, flags, mode);
}

static int opening(const char* name, const char* path, int flags, mode_t mode) {
  if (creates(AT_FDCWD, path, flags)) {
    int error = faultFor(CREATE);
    if (error) FAIL_WITH(error);
    return track(((int (*)(const char*, int, mode_t))real(name))(path, flags, mode));
  }
  return ((int (*)(const char*, int, mode_t))real(name))(path, flags, mode);
}

#define MODE_ARGUMENT(flags)               \
  mode_t mode = 0;                         \
  if ((flags) & (O_CREAT | __O_TMPFILE)) { \
    va_list rest;                          \
    va_start(rest, flags);                 \
    mode = (mode_t)va_arg(rest, int);      \
    va_end(rest);                          \
  }

int open(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  return opening("open", path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  return opening("open64", path, flags, mode);
}
int openat(int folder, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  return openingAt("openat", folder, path, flags, mode);
}
int openat64(int folder, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags);
  return openingAt("openat64", folder, path, flags, mode);
}

ssize_t write(int fd, const void* bytes, size_t size) {
  if (isRegular(fd)) {
    int error = faultFor(WRITE);
    if (error) FAIL_WITH(error);
  }
  return ((ssize_t(*)(int, const void*, size_t))real("write"))(fd, bytes, size);
}

int close(int fd) {
  int counted = fd >= 0 && (size_t)fd < sizeof createdFds && createdFds[fd];
  if (counted) createdFds[fd] = 0;
  int result = ((int (*)(int))real("close"))(fd);
  if (counted && result == 0) {
    int error = faultFor(CLOSE);  // the descriptor is gone either way, as after a real failure
    if (error) FAIL_WITH(error);
  }
  return result;
}

int fsync(int fd) {
  int error = faultFor(FSYNC);
  if (error) FAIL_WITH(error);
  return ((int (*)(int))real("fsync"))(fd);
}

int fdatasync(int fd) {
  int error = faultFor(FSYNC);
  if (error) FAIL_WITH(error);
  return ((int (*)(int))real("fdatasync"))(fd);
}

int unlink(const char* path) {
  int error = faultFor(UNLINK);
  if (error) FAIL_WITH(error);
  return ((int (*)(const char*))real("unlink"))(path);
}

int unlinkat(int folder, const char* path, int flags) {
  if (!(flags & AT_REMOVEDIR)) {
    int error = faultFor(UNLINK);
    if (error) FAIL_WITH(error);
  }
  return ((int (*)(int, const char*, int))real("unlinkat"))(folder, path, flags);
}

int rename(const char* from, const char* to) {
  int error = faultFor(RENAME);
  if (error) FAIL_WITH(error);
  return ((int (*)(const char*, const char*))real("rename"))(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  int error = faultFor(RENAME);
  if (error) FAIL_WITH(error);
  return ((int (*)(int, const char*, int, const char*))real("renameat"))(fromFolder, from, toFolder,
                                                                         to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  int error = faultFor(RENAME);
  if (error) FAIL_WITH(error);
  return ((int (*)(int, const char*, int, const char*, unsigned))real("renameat2"))(
      fromFolder, from, toFolder, to, flags);
}
