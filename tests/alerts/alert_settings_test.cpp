// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The alert options as a table of command lines, applied over stored settings, and the
// settings file: written only when asked, read back as written, and forgiving of bad values.
#include "alert_settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using kav::alerts::AlertRules;
using kav::alerts::AlertSettings;

namespace {

// Settings as the table writes them: "down=3 up=2 slow=0.5 loss=20 window=10 command=/bin/true".
AlertSettings settingsOf(const QString& text) {
  // Starts from default settings, so a rule the text leaves out keeps its default and an unknown
  // name is skipped. An empty text gives what the tables write as "up=2 window=10".
  AlertSettings settings;
  for (const QString& rule : text.split(' ', Qt::SkipEmptyParts)) {
    const QString name = rule.section('=', 0, 0);
    // Takes all that follows the first '=', so a command may hold more of them. It cannot hold a
    // space, since the text is split at spaces first.
    const QString value = rule.section('=', 1);
    // Assigning turns the rule on. toInt() gives 0 for a word, so a typing error here gives
    // down=0, not a rule that is off.
    if (name == "down") settings.rules.downAfter = value.toInt();
    if (name == "up") settings.rules.upAfter = value.toInt();
    if (name == "slow") settings.rules.slowMs = value.toDouble();
    if (name == "loss") settings.rules.lossPercent = value.toDouble();
    if (name == "window") settings.rules.window = value.toInt();
    if (name == "command") settings.command = value;
  }
  return settings;
}

// The way back from settingsOf(), in a fixed order so that two settings can be compared as
// strings. Rules that are off are left out, while up and window always show.
QString textOf(const AlertSettings& settings) {
  const AlertRules& rules = settings.rules;
  QStringList parts;
  // Asks whether the rule is set, not whether it is above zero: a stored 0 would show as "down=0".
  if (rules.downAfter) parts << QString("down=%1").arg(*rules.downAfter);
  parts << QString("up=%1").arg(rules.upAfter);
  if (rules.slowMs) parts << QString("slow=%1").arg(*rules.slowMs);
  if (rules.lossPercent) parts << QString("loss=%1").arg(*rules.lossPercent);
  parts << QString("window=%1").arg(rules.window);
  if (!settings.command.isEmpty()) parts << "command=" + settings.command;
  return parts.join(' ');
}

}  // namespace

// QtTest runs a slot once for each row that the slot of the same name with _data adds, and the
// others once. The rows' values must be streamed in the order and with the types of the columns.
class AlertSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void optionsApplyOverStored_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings");  // empty where the line is refused
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing given: what was stored")
        << "slow=100 window=20" << QStringList() << "up=2 slow=100 window=20"
        << "";
    QTest::newRow("down") << "" << QStringList{"--alert-down", "5"} << "down=5 up=2 window=10"
                          << "";
    // The expected down=3 comes from neither the stored text nor the command line: the reader adds
    // it when only --alert-up is given.
    QTest::newRow("up alone turns down on with 3")
        << "" << QStringList{"--alert-up", "4"} << "down=3 up=4 window=10"
        << "";
    // The order of the options must not matter: the 3 that --alert-up brings may not replace the 6
    // read after it.
    QTest::newRow("up keeps a down given after it")
        << "" << QStringList{"--alert-up", "4", "--alert-down", "6"} << "down=6 up=4 window=10"
        << "";
    QTest::newRow("slow below a millisecond")
        << "" << QStringList{"--alert-slow", "0.5"} << "up=2 slow=0.5 window=10"
        << "";
    QTest::newRow("loss with a percent sign")
        << "" << QStringList{"--alert-loss=20%"} << "up=2 loss=20 window=10"
        << "";
    // Three sources meet in one result: slow from the store, window and loss from the line, up
    // from the defaults.
    QTest::newRow("window and loss over stored slow")
        << "slow=100" << QStringList{"--alert-window", "30", "--alert-loss", "5"}
        << "up=2 slow=100 loss=5 window=30"
        << "";
    QTest::newRow("a command on PATH")
        << "" << QStringList{"--alert-command", "true"} << "up=2 window=10 command=true"
        << "";
    QTest::newRow("a command by path")
        << "" << QStringList{"--alert-command", "/bin/true"} << "up=2 window=10 command=/bin/true"
        << "";

    // The two-argument arg() fills both places in one pass: ("down", "0") gives "--alert-down
    // takes a whole number from 1 to 1000, not '0'".
    const QString count = "--alert-%1 takes a whole number from 1 to 1000, not '%2'";
    QTest::newRow("down 0") << "" << QStringList{"--alert-down", "0"} << ""
                            << count.arg("down", "0");
    QTest::newRow("down a word") << "" << QStringList{"--alert-down", "three"} << ""
                                 << count.arg("down", "three");
    QTest::newRow("down 1001") << "" << QStringList{"--alert-down", "1001"} << ""
                               << count.arg("down", "1001");
    QTest::newRow("up 0") << "" << QStringList{"--alert-up", "0"} << "" << count.arg("up", "0");
    QTest::newRow("window 0") << "" << QStringList{"--alert-window", "0"} << ""
                              << count.arg("window", "0");
    const QString slow = "--alert-slow takes milliseconds above 0 up to 60000, not '%1'";
    for (const char* bad : {"0", "-5", "inf", "nan", "60000.1", "fast"})
      QTest::addRow("slow %s", bad)
          << "" << QStringList{"--alert-slow", bad} << "" << slow.arg(bad);
    const QString loss = "--alert-loss takes a percentage above 0 up to 100, not '%1'";
    // "%" has no number left once its sign is taken off. The message must quote the argument as it
    // was typed.
    for (const char* bad : {"0", "100.5", "-1", "%"})
      QTest::addRow("loss %s", bad)
          << "" << QStringList{"--alert-loss", bad} << "" << loss.arg(bad);
    QTest::newRow("a command that does not exist")
        << "" << QStringList{"--alert-command", "/nonexistent/notify"} << ""
        << "--alert-command: '/nonexistent/notify' does not exist";
    QTest::newRow("a command not on PATH")
        << "" << QStringList{"--alert-command", "kavping-no-such-program"} << ""
        << "--alert-command: no program 'kavping-no-such-program' was found on PATH";
    // A file without execute permission.
    const QString text = files_.filePath("notes.txt");
    // Opening for writing creates the file. It lies in files_, which outlives this slot, so it is
    // still there when its row runs.
    QFile notes(text);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    QTest::newRow("a file that is no program")
        << "" << QStringList{"--alert-command", text} << ""
        << QString("--alert-command: '%1' is not a program that can be run").arg(text);
    // Folders usually carry the execute bit too, as leave to enter them, so looking at that bit
    // alone would accept this one.
    QTest::newRow("a folder") << "" << QStringList{"--alert-command", "/bin/"} << ""
                              << "--alert-command: '/bin/' is not a program that can be run";
    // An option given with an empty value is refused, unlike an option not given, which keeps what
    // was stored.
    QTest::newRow("no command") << "" << QStringList{"--alert-command", ""} << ""
                                << "--alert-command: no program named";
  }

  void optionsApplyOverStored() {
    QFETCH(QString, stored);
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    QFETCH(QString, error);

    QCommandLineParser parser;
    parser.addOptions(kav::alerts::alertCommandLineOptions());
    // The first item is taken as the program's name and skipped, so without "kavping" the first
    // option would be lost.
    QVERIFY(parser.parse(QStringList{"kavping"} + arguments));
    QString seenError;
    const auto read = kav::alerts::readAlertOptions(parser, settingsOf(stored), &seenError);
    // A refused line gives no settings, shown here as an empty string. That cannot be mistaken for
    // accepted settings, whose text always has up and window.
    QCOMPARE(read ? textOf(*read) : QString(), settings);
    QCOMPARE(seenError, error);
  }

  // Loading reads; only saving writes, and what it writes reads back, off rules too.
  void settingsFileHoldsWhatTheDialogSet() {
    QTemporaryDir home;
    const QString path = home.filePath("kavping/kavping.conf");
    {
      // The block ends the QSettings before the check below. Its destructor writes pending
      // changes, so a load that had set anything would leave a file behind.
      QSettings settings(path, QSettings::IniFormat);
      QCOMPARE(textOf(kav::alerts::loadAlertSettings(settings)), "up=2 window=10");
    }
    QVERIFY(!QFile::exists(path));

    const AlertSettings set =
        settingsOf("down=4 up=3 slow=12.5 loss=20 window=50 command=/bin/true");
    {
      QSettings settings(path, QSettings::IniFormat);
      kav::alerts::saveAlertSettings(settings, set);
    }
    QVERIFY(QFile::exists(path));
    QSettings again(path, QSettings::IniFormat);
    // Compares the settings themselves and not their text, through a QSettings opened after the
    // first one was gone.
    QCOMPARE(kav::alerts::loadAlertSettings(again), set);

    // Turned off again: off is kept.
    kav::alerts::saveAlertSettings(again, settingsOf("window=50"));
    // QSettings objects on one path in one process share their values, so this one sees what was
    // just saved although the one before is still open.
    QSettings third(path, QSettings::IniFormat);
    // The earlier down=4, slow=12.5 and loss=20 must not come back, and up returns from 3 to 2.
    QCOMPARE(textOf(kav::alerts::loadAlertSettings(third)), "up=2 window=50");
  }

  // A file edited by hand: what is out of range is off or the default.
  void badStoredValuesFallBack() {
    QTemporaryDir home;
    const QString path = home.filePath("kavping.conf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Each value fails in its own way: no number, below 1, negative, above 100 percent, above
    // 1000. The three optional rules go off; up and window fall back to 2 and 10.
    file.write("[Alerts]\ndownAfter=abc\nupAfter=0\nslowMs=-3\nlossPercent=250\nwindow=100000\n");
    // Closing writes the buffered bytes out; QSettings could otherwise read an empty file and the
    // test would pass for the wrong reason.
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(textOf(kav::alerts::loadAlertSettings(settings)), "up=2 window=10");
  }

  // The file lives in the user's configuration folder, named after the program.
  void settingsFileIsTheUsers() {
    QTemporaryDir config;
    // Must come before the calls below, which take no QSettings and find the file through the
    // environment. It also keeps the test away from the real user's settings.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCOMPARE(kav::alerts::settingsFilePath(), config.path() + "/kavping/kavping.conf");
    kav::alerts::saveAlertSettings(settingsOf("down=7"));
    QCOMPARE(textOf(kav::alerts::loadAlertSettings()), "down=7 up=2 window=10");
  }

 private:
  // Holds the file that one row names; removed together with the test object, after the last slot.
  QTemporaryDir files_;
};

QTEST_GUILESS_MAIN(AlertSettingsTest)
#include "alert_settings_test.moc"
