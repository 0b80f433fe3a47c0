// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Long runs that would show a leak: 10,000 echoes through TICMP to 127.0.0.1, then 1,000 loops
// through TPing of a lookup of "localhost" (the hosts file) and an echo to what it found. Prints
// open descriptors and resident memory at the start, after a warm-up (the first tenth: by then
// every cache, pool and thread arena is in use), in the middle and at the end. Past the warm-up
// nothing may grow. Exits 1 when something did, or when an echo went unanswered.
//
// Needs what an echo needs: root, or ICMP datagram sockets allowed for the user's group.
#include <QCoreApplication>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Ping.h"
#include "icmp.h"

namespace {

constexpr int kEngineEchoes = 10000;
constexpr int kComponentLoops = 1000;
// Resident memory moves by a few pages with the allocator's mood; a leak of one block per
// echo would pass this by far over thousands of echoes.
constexpr long kRssSlackKb = 256;

struct Sample {
  long fds = 0;
  long rssKb = 0;
};

Sample sample() {
  Sample s;
  // The iterator's own descriptor is open while it counts.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++s.fds;
  --s.fds;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::stol(line.substr(6));
  return s;
}

// Prints the samples of one run as it goes and judges it at the end.
class Run {
 public:
  Run(const char* title, int total) : total_(total), warmUp_(total / 10) {
    std::printf("%s\n", title);
    mark("start");
  }

  // After each loop, with the loop's number counted from 1.
  void loopDone(int done, bool replied) {
    if (replied) ++replies_;
    if (done == warmUp_)
      warm_ = mark("after " + std::to_string(done));
    else if (done == total_ / 2 || done == total_)
      last_ = mark("after " + std::to_string(done));
  }

  bool flat() const {
    const long fdGrowth = last_.fds - warm_.fds;
    const long rssGrowth = last_.rssKb - warm_.rssKb;
    const bool ok = fdGrowth <= 0 && rssGrowth <= kRssSlackKb;
    std::printf("  replies %d of %d; after the first %d: fds %+ld, VmRSS %+ld kB: %s\n\n", replies_,
                total_, warmUp_, fdGrowth, rssGrowth, ok ? "flat" : "GROWING");
    return ok && replies_ == total_;
  }

 private:
  Sample mark(const std::string& when) {
    const Sample s = sample();
    std::printf("  %-12s fds %4ld   VmRSS %7ld kB\n", when.c_str(), s.fds, s.rssKb);
    std::fflush(stdout);
    return s;
  }

  int total_;
  int warmUp_;
  int replies_ = 0;
  Sample warm_, last_;
};

bool soakEngine() {
  Run run("engine: 10000 echoes through TICMP to 127.0.0.1", kEngineEchoes);
  TICMP icmp;
  icmp.SetAddress("127.0.0.1");
  icmp.SetSize(32);
  icmp.SetTimeout(1000);
  for (int i = 1; i <= kEngineEchoes; ++i) run.loopDone(i, icmp.Ping() == 1);
  return run.flat();
}

bool soakComponent() {
  Run run("component: 1000 lookups of localhost through TPing, each with an echo", kComponentLoops);
  TPing ping;
  ping.SetSize(32);
  ping.SetTimeout(1000);
  int done = 0;
  std::function<void()> next = [&] { ping.DnsLookup("localhost"); };
  ping.SetOnDnsLookupDone([&](TPing*, std::uint16_t Error) {
    bool replied = false;
    if (Error == 0) {
      ping.SetAddress(ping.LookupResult());
      replied = ping.Ping() == 1;
    }
    run.loopDone(++done, replied);
    // The next lookup starts from the event loop, as the window's timer would start it.
    if (done < kComponentLoops)
      QTimer::singleShot(0, next);
    else
      QCoreApplication::quit();
  });
  QTimer::singleShot(0, next);
  QCoreApplication::exec();
  return run.flat();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  try {
    const bool engineFlat = soakEngine();
    const bool componentFlat = soakComponent();
    return engineFlat && componentFlat ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "soak: %s\n", error.what());
    return 2;
  }
}
