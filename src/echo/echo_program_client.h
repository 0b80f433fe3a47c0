// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The helper library's side of the echo program kavping-echo: starting it, one exchange at a
// time over the socketpair, and ending it. Every system call goes through the table in
// system_calls.h, so tests can refuse or redirect the start.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "echo_channel.h"

namespace kav::echo {

class EchoProgram {
 public:
  EchoProgram() = default;
  ~EchoProgram();
  EchoProgram(const EchoProgram&) = delete;
  EchoProgram& operator=(const EchoProgram&) = delete;

  // Starts the program at path (absolute) with an empty environment and only its end of the
  // socketpair open, and waits for its start-up word. False leaves errno's reason: the
  // start's own (ENOENT: no program there, EACCES: not executable), or the program's (EPERM:
  // it may not open a raw socket), or EIO when it ended or said nothing sensible.
  bool start(const std::string& path);

  // Sends one message and waits up to waitMs for the answer. Anything but Answered leaves the
  // program ended (killed where it was still there), and every later exchange fails until it is
  // started again. Ended: it had ended of its own accord, as it does when left idle, so it never
  // read the message; Failed: it did not answer sensibly in time, or died.
  enum class Exchange { Answered, Ended, Failed };
  Exchange exchange(std::span<const std::uint8_t> message, channel::Answer& answer, int waitMs);

  // Closes the channel, so that the program ends, and reaps it. False when the close failed.
  bool stop();

  // How the program last ended, as waitpid gave it; -1 before it has.
  int endStatus() const { return endStatus_; }

  pid_t pid() const { return pid_; }

 private:
  enum class Read { Message, Nothing, Failed };
  Read receive(std::span<std::uint8_t> buffer, int waitMs, std::size_t& length);
  void kill();

  int channel_ = -1;
  pid_t pid_ = -1;
  int receiveTimeoutMs_ = -1;  // as last set on the channel
  int endStatus_ = -1;
};

}  // namespace kav::echo
