// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "echo_program_client.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "system_calls.h"

namespace kav::echo {
namespace {

using Clock = std::chrono::steady_clock;

// The program opens one socket and answers at once; this only guards against one that hangs.
constexpr int kStartWaitMs = 5000;

// Descriptors, signal mask and dispositions for the child: its end of the socketpair as
// kChannelFd and nothing else (the caller's descriptors may lack close-on-exec), signals as a
// new program expects them whatever the caller's threads block or ignore.
class SpawnSetup {
 public:
  explicit SpawnSetup(int childEnd) {
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = ok_ && posix_spawnattr_init(&attributes_) == 0;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ =
        ok_ && posix_spawn_file_actions_adddup2(&actions_, childEnd, channel::kChannelFd) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions_, channel::kChannelFd + 1) == 0 &&
        posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

}  // namespace

EchoProgram::~EchoProgram() { stop(); }

bool EchoProgram::start(const std::string& path) {
  const auto& calls = sys::calls();
  int ends[2];
  if (calls.socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  channel_ = ends[0];
  receiveTimeoutMs_ = -1;
  endStatus_ = -1;
  int rc;
  {
    const SpawnSetup setup(ends[1]);
    if (!setup.ok()) {
      rc = ENOMEM;
    } else {
      char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
      char* const envp[] = {nullptr};
      rc = calls.posix_spawn(&pid_, path.c_str(), setup.actions(), setup.attributes(), argv, envp);
    }
  }
  calls.close(ends[1]);
  if (rc != 0) {
    pid_ = -1;
    stop();
    errno = rc;
    return false;
  }
  std::uint8_t word[channel::kReadySize + 1];
  std::size_t length = 0;
  std::uint32_t error = 0;
  if (receive(word, kStartWaitMs, length) != Read::Message ||
      !channel::decodeReady({word, length}, error))
    error = EIO;
  if (error == 0) return true;
  kill();
  errno = error <= INT_MAX ? static_cast<int>(error) : EIO;
  return false;
}

EchoProgram::Exchange EchoProgram::exchange(std::span<const std::uint8_t> message,
                                            channel::Answer& answer, int waitMs) {
  if (channel_ < 0) return Exchange::Failed;
  ssize_t sent;
  do {
    sent = sys::calls().sendto(channel_, message.data(), message.size(), MSG_NOSIGNAL, nullptr, 0);
  } while (sent < 0 && errno == EINTR);
  std::uint8_t buffer[channel::kAnswerSize + 1];
  std::size_t length = 0;
  if (sent == static_cast<ssize_t>(message.size()) &&
      receive(buffer, waitMs, length) == Read::Message &&
      channel::decodeAnswer({buffer, length}, answer))
    return Exchange::Answered;
  // A program that fell out of step cannot be trusted with the next request. One that ended
  // with status 0 did so before reading this message: after reading a request it always
  // answers, or fails with another status.
  kill();
  return WIFEXITED(endStatus_) && WEXITSTATUS(endStatus_) == 0 ? Exchange::Ended : Exchange::Failed;
}

EchoProgram::Read EchoProgram::receive(std::span<std::uint8_t> buffer, int waitMs,
                                       std::size_t& length) {
  const auto& calls = sys::calls();
  // A blocking read with a receive time-out: one system call per answer where poll and a read
  // would be two. The time-out is set again only when it changes, or after an interruption.
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  int wait = std::max(waitMs, 1);  // a receive time-out of 0 would wait for ever
  for (;;) {
    if (wait != receiveTimeoutMs_) {
      const timeval limit{wait / 1000, wait % 1000 * 1000};
      if (calls.setsockopt(channel_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return Read::Failed;
      receiveTimeoutMs_ = wait;
    }
    iovec io{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    const ssize_t got = calls.recvmsg(channel_, &header, 0);
    if (got < 0 && errno == EINTR) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return Read::Nothing;
      wait = static_cast<int>(left.count());
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::Nothing;
    if (got <= 0 || (header.msg_flags & MSG_TRUNC) != 0) return Read::Failed;
    length = static_cast<std::size_t>(got);
    return Read::Message;
  }
}

void EchoProgram::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  stop();
}

bool EchoProgram::stop() {
  const auto& calls = sys::calls();
  bool closed = true;
  if (channel_ >= 0) closed = calls.close(channel_) == 0;
  channel_ = -1;
  if (pid_ > 0) {
    // With the channel closed the program's next read ends it at once.
    int status = 0;
    pid_t reaped;
    while ((reaped = calls.waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped == pid_) endStatus_ = status;
  }
  pid_ = -1;
  return closed;
}

}  // namespace kav::echo
