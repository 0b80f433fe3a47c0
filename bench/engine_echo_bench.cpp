// Times N back-to-back echoes to 127.0.0.1 through TICMP::Ping.
// Prints "engine: N echoes in T us" for bench/run to compare with iputils ping.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "icmp.h"

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: %s [echo count]\n", argv[0]);
    return 2;
  }
  try {
    TICMP engine;
    engine.SetAddress("127.0.0.1");
    engine.SetTimeout(1000);
    engine.ResolveAddress();
    long replies = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) replies += engine.Ping();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    if (replies != count) {
      std::fprintf(stderr, "engine: %ld of %ld echoes answered (last: %s)\n", replies, count,
                   engine.StatusText().c_str());
      return 1;
    }
    std::printf("engine: %ld echoes in %lld us\n", count, static_cast<long long>(us));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine: %s\n", e.what());
    return 1;
  }
  return 0;
}
