// Bad host texts typed into the window: each loop ends with an "Unknown Host" line that quotes
// the text as typed, the window stays usable, and the next Ping to a real host works. Run
// through the lab, whose DNS server knows kGoodName and nothing else.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <ostream>
#include <string>

#include "PingP.h"
#include "bad_host_texts.h"
#include "lab_host.h"

// Failures show texts, not code units.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using kavping::hostile::BadHostText;
using kavping::hostile::kGoodName;
using kavping::hostile::labHost;

QStringList logLines(const TPingForm& form) {
  return form.DisplayMemo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// Closes any message box the window opens, and keeps its text: none may come here.
class BoxCatcher {
 public:
  BoxCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes_ << box->text();
        box->reject();
      }
    });
    timer_.start(50);
  }
  const QStringList& Boxes() const { return boxes_; }

 private:
  QTimer timer_;
  QStringList boxes_;
};

// Types host into the window, presses Ping and waits until the loop has logged its outcome.
QStringList pingFromWindow(TPingForm& form, const QString& host, const QString& lastLinePrefix) {
  form.HostEdit->setEditText(host);
  // Typing would also emit textEdited, which setEditText does not.
  emit form.HostEdit->lineEdit()->textEdited(host);
  form.PingButtonClick();
  // Only against a hang: the lab's resolver answers or fails within seconds.
  (void)QTest::qWaitFor(
      [&] {
        const QStringList lines = logLines(form);
        return form.PingButton->isEnabled() && !lines.isEmpty() &&
               lines.last().startsWith(lastLinePrefix);
      },
      30000);
  return logLines(form);
}

class WindowInputTest : public ::testing::TestWithParam<BadHostText> {};

TEST_P(WindowInputTest, EndsAsUnknownHostAndTheNextPingWorks) {
  ASSERT_FALSE(labHost().empty()) << "run through tests/lab/lab";
  const QString text = QString::fromStdString(GetParam().text);
  BoxCatcher boxes;
  TPingForm form;

  EXPECT_EQ(pingFromWindow(form, text, "Unknown Host '"),
            (QStringList{"Loop: 1", "Resolving host '" + text + "'",
                         "Unknown Host '" + text + "'"}));
  EXPECT_TRUE(form.PingButton->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(kavping::hostile::shellMarker()));

  const QString good = kGoodName;
  const QString address = QString::fromStdString(labHost());
  const QStringList lines = pingFromWindow(form, good, "Received ");
  ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[2], "Host '" + good + "' is " + address);
  EXPECT_TRUE(lines[4].startsWith("Received 32 bytes from " + address + " in "))
      << lines[4].toStdString();
  form.CancelButtonClick();
  EXPECT_EQ(boxes.Boxes(), QStringList{});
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
