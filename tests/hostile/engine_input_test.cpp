// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Bad host texts given to the engine: a clear "Unable to resolve" outcome, and the next send to a
// real host works. Run through the lab, whose DNS server knows kGoodName and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bad_host_texts.h"
#include "icmp.h"
#include "lab_host.h"

namespace {

using kav::echo::IP_BAD_DESTINATION;
using kavping::hostile::BadHostText;
using kavping::hostile::labHost;

class EngineInputTest : public ::testing::TestWithParam<BadHostText> {};

TEST_P(EngineInputTest, FailsToResolveAndTheNextPingWorks) {
  ASSERT_FALSE(labHost().empty()) << "run through tests/lab/lab";
  const std::string& text = GetParam().text;
  TICMP icmp;
  std::vector<std::string> lines;
  int echoEvents = 0;
  icmp.SetOnDisplay([&](TICMP*, const std::string& Msg) { lines.push_back(Msg); });
  icmp.SetOnEchoRequest([&](TICMP*) { ++echoEvents; });
  icmp.SetOnEchoReply([&](TICMP*, std::int32_t) { ++echoEvents; });
  icmp.SetTimeout(3000);

  icmp.SetAddress(text);
  EXPECT_EQ(icmp.Ping(), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"Unable to resolve " + text, "Invalid host address"}));
  EXPECT_EQ(icmp.LastStatus(), IP_BAD_DESTINATION);
  EXPECT_EQ(echoEvents, 0);
  EXPECT_FALSE(std::filesystem::exists(kavping::hostile::shellMarker()));

  icmp.SetAddress(kavping::hostile::kGoodName);
  EXPECT_EQ(icmp.Ping(), 1) << icmp.StatusText();
  EXPECT_EQ(icmp.ResolvedAddress(), labHost());
  EXPECT_EQ(echoEvents, 2);
}

INSTANTIATE_TEST_SUITE_P(Hostile, EngineInputTest,
                         ::testing::ValuesIn(kavping::hostile::badHostTexts()),
                         [](const auto& instance) { return instance.param.name; });

}  // namespace
