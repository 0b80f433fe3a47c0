// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The echo program's seccomp confinement, through a test-only program built from the same code
// (tests/echo/confinement_probe.cpp): the calls of the echo loop go through, any other call
// kills the process, as does an allowed call with arguments the loop never uses.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

namespace {

constexpr char kProbe[] = KAVPING_CONFINEMENT_PROBE;

struct Call {
  const char* name;  // as the probe takes it
  bool killed;
};

void PrintTo(const Call& call, std::ostream* out) { *out << call.name; }

// How the probe ended after making the call: its wait status.
int probe(const char* call) {
  char* const argv[] = {const_cast<char*>(kProbe), const_cast<char*>(call), nullptr};
  char* const envp[] = {nullptr};
  pid_t pid;
  if (posix_spawn(&pid, kProbe, nullptr, nullptr, argv, envp) != 0) return -1;
  int status = -1;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

class ConfinedCall : public ::testing::TestWithParam<Call> {};

TEST_P(ConfinedCall, PassesOrKills) {
  const int status = probe(GetParam().name);
  if (GetParam().killed) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "not killed: " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSYS);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ConfinedCall,
    ::testing::Values(Call{"echo-loop", false}, Call{"socket", true}, Call{"open", true},
                      Call{"send-elsewhere", true}, Call{"forged-header", true},
                      Call{"drop-socket-filter", true}, Call{"executable-memory", true},
                      Call{"make-executable", true}, Call{"execve", true}, Call{"ptrace", true}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
