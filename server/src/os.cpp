/*
 * Wraps the few POSIX calls the server needs. Termination signals are not caught by a handler:
 * they are blocked and then taken with sigwait. The blocking has to happen before any thread is
 * started, so that every thread inherits the blocked mask. write_private_file creates its file
 * exclusively and unlinks it again if any write or flush fails.
 */
#include "os.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kivo::sync {
namespace {

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

std::runtime_error os_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

void block_termination_signals() {
  const sigset_t set = termination_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int wait_for_termination_signal() {
  const sigset_t set = termination_signals();
  int number = 0;
  // sigwait returns an error number instead of the signal when it fails, so the loop waits again
  // until a signal is really taken.
  while (sigwait(&set, &number) != 0) {
  }
  return number;
}

void keep_freed_memory_for_reuse() {
  // Allocations up to 4 MiB are served from the heap rather than from a fresh mmap, and free
  // memory at the top of the heap is handed back to the system only once it passes 16 MiB.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
}

// Works because SIGTERM is blocked in every thread, so the sigwait in wait_for_termination_signal
// takes it.
void raise_termination_signal() { ::kill(::getpid(), SIGTERM); }

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

void write_private_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw os_error("cannot create " + path);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // A write interrupted by a signal before writing anything is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const auto error = os_error("cannot write " + path);
      ::close(fd);
      ::unlink(path.c_str());
      throw error;
    }
    written += static_cast<std::size_t>(n);
  }
  // fsync runs before close so the text is on disk before the caller goes on; in add_account, the
  // account is added only after this returns.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const auto error = os_error("cannot flush " + path);
    ::unlink(path.c_str());
    throw error;
  }
}

}  // namespace kivo::sync
