// Runs test work in a child process: bounded, so that a hang fails the test instead of stalling
// it, and free to change process-wide settings such as a system call filter.
#pragma once

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace kivo::testing {

// The child's answer, or nothing when it has not answered within 30 seconds (it is then killed).
inline std::optional<std::string> answerOfChild(const std::function<std::string()>& work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string answer = work();
    ssize_t written = ::write(pipeEnds[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string answer;
  bool finished = false;
  for (pollfd ready{pipeEnds[0], POLLIN, 0}; ::poll(&ready, 1, 30000) > 0;) {
    char buffer[256];
    ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) {
      finished = got == 0;
      break;
    }
    answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeEnds[0]);
  if (!finished) ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!finished) return std::nullopt;
  return answer;
}

// Makes openat2 fail with ENOSYS in this process from now on, as an older kernel or a sandbox
// would. False when the filter could not be installed or openat2 still answers.
inline bool refuseOpenat2() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return false;
  open_how how{};
  how.flags = O_PATH;
  return ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how) < 0 && errno == ENOSYS;
}

// What `work` answers in a child process without openat2.
inline std::string answerWithoutOpenat2(const std::function<std::string()>& work) {
  auto answer = answerOfChild([&] { return refuseOpenat2() ? work() : "openat2 still answers"; });
  return answer.value_or("no answer");
}

}  // namespace kivo::testing
