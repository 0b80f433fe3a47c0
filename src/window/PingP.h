// TPingForm: the main window. A press of Ping runs loops against the chosen host: each loop
// resolves the name, sends one echo request, logs every step and charts the round-trip time.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "Ping.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QSplitterHandle;
class QStatusBar;
class QTimer;
class QToolButton;
class TRoundTripBarChart;
class TRoundTripSummaryChart;

// The Index-th IPv4 address of the local host as dotted text; "127.0.0.1" when the local name
// does not resolve, and empty text when there is no such address or no local name at all.
std::string LocalAddress(std::int32_t Index);

// The run's average round-trip time: Total / Count rounded to the nearest integer, halves to
// even. Count > 0.
std::int32_t AverageTime(std::int32_t Total, std::int32_t Count);

// The run state, one set for the program (read-only views of the window's own variables).
namespace PingRunState {
std::int32_t LoopLimit();
std::int32_t RepeatCount();
std::int32_t PingCount();
std::int32_t MaxTime();
std::int32_t MinTime();
std::int32_t TotalTime();
}  // namespace PingRunState

// Up and down arrows attached to an edit: each press moves the position by Increment within
// Min..Max (no wrap-around), writes it into the edit, then runs OnClick.
class TUpDown : public QWidget {
 public:
  enum class TUDBtnType { btNext, btPrev };

  explicit TUpDown(QWidget* parent = nullptr);

  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const { return FAssociate; }
  void SetRange(int min, int max);
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  void SetPosition(int position);
  int Increment() const { return FIncrement; }
  bool Wrap() const { return false; }
  void SetOnClick(std::function<void(TUDBtnType)> handler) { FOnClick = std::move(handler); }

  // What a press of one arrow does.
  void Press(TUDBtnType button);

  QToolButton* UpButton() const { return FUp; }
  QToolButton* DownButton() const { return FDown; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Presses an arrow for the Up or Down key; false for any other key.
  bool PressForKey(const QKeyEvent& event);

  QToolButton* FUp;
  QToolButton* FDown;
  QLineEdit* FAssociate = nullptr;
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  int FIncrement = 1;
  std::function<void(TUDBtnType)> FOnClick;
};

class TPingForm : public QWidget {
  Q_OBJECT

 public:
  explicit TPingForm(QWidget* parent = nullptr);
  ~TPingForm() override;

  // Controls, owned by the window.
  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QComboBox* HostEdit;
  QPushButton* PingButton;
  QPushButton* CancelButton;
  QLineEdit* Edit1;
  TUpDown* UpDown1;
  QPlainTextEdit* DisplayMemo;
  // One splitter widget holds memo, bar chart and summary chart; its two handles are the
  // window's two splitters.
  QSplitter* Splitter;
  QSplitterHandle* Splitter1;
  QSplitterHandle* Splitter2;
  TRoundTripBarChart* Chart1;
  TRoundTripSummaryChart* Chart2;
  QMenu* C1Popup;
  QAction* ShowLegend1;
  QAction* ShowLabels1;
  QMenu* C2Popup;
  QAction* ShowLegend2;
  QAction* ShowLabels2;
  QStatusBar* StatusBar1;
  QLabel* StatusText;
  TPing* Ping1;
  QTimer* Timer1;

  // Event handlers.
  void FormCreate();
  bool FormCloseQuery();
  void FormClose();
  void UpDown1Click();
  void PingButtonClick();
  void CancelButtonClick();
  void Timer1Timer();
  void Ping1DnsLookupDone(TPing* Sender, std::uint16_t Error);
  void Ping1Display(TPing* Sender, TICMP* Icmp, const std::string& Msg);
  void Ping1EchoRequest(TPing* Sender, TICMP* Icmp);
  void Ping1EchoReply(TPing* Sender, TICMP* Icmp, std::int32_t Error);
  void Series1AfterAdd();
  void ShowLegend1Click();
  void ShowLabels1Click();
  void ShowLegend2Click();
  void ShowLabels2Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void ConnectEvents();
  void Log(const QString& line);
  void EnableTimer1();
  // The end-of-run question; true for "&Ja".
  bool AskToFinish();

  bool FSettingHost = false;  // the window itself sets the host text: no change event
};
