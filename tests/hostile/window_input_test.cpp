// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Bad host texts typed into the window: each loop ends with an "Unknown Host" line that quotes
// the text as typed, the window stays usable, and the next Ping to a real host works. Run
// through the lab, whose DNS server knows kGoodName and nothing else.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "bad_host_texts.h"
#include "lab_host.h"
#include "window_driver.h"

// Failures show texts, not code units.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using kavping::hostile::BadHostText;
using kavping::hostile::kGoodName;
using kavping::hostile::labHost;

class WindowInputTest : public ::testing::TestWithParam<BadHostText>,
                        protected window_test::WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_FALSE(labHost().empty()) << "run through tests/lab/lab";
    ASSERT_TRUE(openForm());
  }
  void TearDown() override { closeForm(); }

  // Types host into the window, presses Ping and waits until the loop has logged its outcome.
  QStringList pingFromWindow(const QString& host, const QString& lastLinePrefix) {
    form_->HostEdit->setEditText(host);
    // Typing would also emit textEdited, which setEditText does not.
    emit form_->HostEdit->lineEdit()->textEdited(host);
    form_->PingButtonClick();
    // Only against a hang: the lab's resolver answers or fails within seconds.
    (void)window_test::waitFor(
        [&] {
          const QStringList lines = window_test::logLines(*form_);
          return form_->PingButton->isEnabled() && !lines.isEmpty() &&
                 lines.last().startsWith(lastLinePrefix);
        },
        30000);
    return window_test::logLines(*form_);
  }

  // Any message box the window opens: none may come here.
  window_test::BoxAnswerer boxes_;
};

TEST_P(WindowInputTest, EndsAsUnknownHostAndTheNextPingWorks) {
  const QString text = QString::fromStdString(GetParam().text);

  EXPECT_EQ(
      pingFromWindow(text, "Unknown Host '"),
      (QStringList{"Loop: 1", "Resolving host '" + text + "'", "Unknown Host '" + text + "'"}));
  EXPECT_TRUE(form_->PingButton->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(kavping::hostile::shellMarker()));

  const QString good = kGoodName;
  const QString address = QString::fromStdString(labHost());
  const QStringList lines = pingFromWindow(good, "Received ");
  ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[2], "Host '" + good + "' is " + address);
  EXPECT_TRUE(lines[4].startsWith("Received 32 bytes from " + address + " in "))
      << lines[4].toStdString();
  form_->CancelButtonClick();
  EXPECT_EQ(boxes_.seenTexts(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Hostile, WindowInputTest,
                         ::testing::ValuesIn(kavping::hostile::badHostTexts()),
                         [](const auto& instance) { return instance.param.name; });

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
