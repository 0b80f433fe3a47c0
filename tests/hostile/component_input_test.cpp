// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Bad host texts given to TPing's asynchronous lookup: each ends in exactly one failed
// completion, a lookup that cannot start says so with the text as plain data, and the next
// lookup and send work. Run through the lab, whose DNS server knows kGoodName and nothing else.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ping.h"
#include "bad_host_texts.h"
#include "lab_host.h"
#include "system_calls.h"

namespace {

using kavping::hostile::BadHostText;
using kavping::hostile::kGoodName;
using kavping::hostile::labHost;

// The errors of the completions one lookup of name brings.
std::vector<std::uint16_t> lookUp(TPing& ping, const std::string& name) {
  std::vector<std::uint16_t> errors;
  QEventLoop loop;
  ping.SetOnDnsLookupDone([&](TPing*, std::uint16_t Error) {
    errors.push_back(Error);
    loop.quit();
  });
  ping.DnsLookup(name);
  if (errors.empty()) {
    // Only against a hang: the lab's resolver answers or fails within seconds.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // A second completion for the same lookup would be queued by now.
  QCoreApplication::processEvents();
  ping.SetOnDnsLookupDone(nullptr);
  return errors;
}

void expectTheNextPingWorks(TPing& ping) {
  ASSERT_EQ(lookUp(ping, kGoodName), std::vector<std::uint16_t>{0});
  ASSERT_EQ(ping.LookupResult(), labHost());
  ping.SetAddress(ping.LookupResult());
  std::vector<std::int32_t> replies;
  ping.SetOnEchoReply([&](TPing*, TICMP*, std::int32_t Error) { replies.push_back(Error); });
  EXPECT_EQ(ping.Ping(), 1) << ping.StatusText();
  EXPECT_EQ(replies, std::vector<std::int32_t>{1});
}

int refuseThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

class ComponentInputTest : public ::testing::TestWithParam<BadHostText> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(labHost().empty()) << "run through tests/lab/lab";
    ping.SetTimeout(3000);
  }
  TPing ping;
};

TEST_P(ComponentInputTest, LookupFailsOnceAndTheNextPingWorks) {
  const std::vector<std::uint16_t> errors = lookUp(ping, GetParam().text);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors.front(), 0);
  EXPECT_EQ(ping.LookupResult(), "");
  EXPECT_FALSE(std::filesystem::exists(kavping::hostile::shellMarker()));
  ASSERT_NO_FATAL_FAILURE(expectTheNextPingWorks(ping));
}

TEST_P(ComponentInputTest, LookupThatCannotStartQuotesTheTextAsData) {
  const std::string& text = GetParam().text;
  {
    kav::sys::ScopedCall<decltype(kav::sys::Calls::pthread_create)> refuse(
        &kav::sys::Calls::pthread_create, refuseThread);
    int completions = 0;
    ping.SetOnDnsLookupDone([&](TPing*, std::uint16_t) { ++completions; });
    try {
      ping.DnsLookup(text);
      ADD_FAILURE() << "the lookup started";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()),
                text + ": can't start DNS lookup, error #" + std::to_string(EAGAIN));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 0);
  }
  ASSERT_NO_FATAL_FAILURE(expectTheNextPingWorks(ping));
}

INSTANTIATE_TEST_SUITE_P(Hostile, ComponentInputTest,
                         ::testing::ValuesIn(kavping::hostile::badHostTexts()),
                         [](const auto& instance) { return instance.param.name; });

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
