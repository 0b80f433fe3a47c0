#include "PingP.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "application_exceptions.h"
#include "application_window.h"
#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "socket_services.h"

namespace {

// The run state and statistics of the one window.
std::int32_t LoopLimit = 0;
std::int32_t RepeatCount = 0;
std::int32_t PingCount = 0;
std::int32_t MaxTime = 0;
std::int32_t MinTime = 0;
std::int32_t TotalTime = 0;

const QColor clNavy(0x00, 0x00, 0x80);
const QColor clTeal(0x00, 0x80, 0x80);
const QColor clRed(0xFF, 0x00, 0x00);

const char* const PresetHosts[] = {"localhost", "127.0.0.1", "www.debian.org", "www.kernel.org",
                                   "www.example.com"};
const char MakerAddress[] = "www.tarvo.example";

// An editable drop-down list that reports the opening of its list.
class TDropDownComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;

  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

// The integer value of text, as the loop setting reads it; text that is no number reads as 0.
std::int32_t IntegerOf(const QString& text) { return text.trimmed().toInt(); }

int TextWidth(const QLabel* label) {
  return std::max(label->fontMetrics().horizontalAdvance(label->text()),
                  label->text().isEmpty() ? 0 : label->sizeHint().width());
}

// Labels that show values size themselves to their text, growing to the right.
void SetCaption(QLabel* label, const QString& text) {
  label->setText(text);
  label->resize(TextWidth(label), label->height());
}

// A fixed text in a font wider than the designed one would be cut off: the label grows, away
// from the side it is justified to.
void FitToText(QLabel* label) {
  const int needed = TextWidth(label);
  if (needed <= label->width()) return;
  const int left = label->alignment() & Qt::AlignRight ? label->geometry().right() + 1 - needed
                                                       : label->x();
  label->setGeometry(left, label->y(), needed, label->height());
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& place, int pixelSize,
                  const QColor* colour) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(place);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (pixelSize != 0) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
  }
  if (colour != nullptr) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, *colour);
    label->setPalette(palette);
  }
  return label;
}

}  // namespace

std::int32_t AverageTime(std::int32_t Total, std::int32_t Count) {
  std::int64_t quotient = Total / Count;
  std::int64_t remainder = Total % Count;
  if (remainder < 0) {
    remainder += Count;
    --quotient;
  }
  if (2 * remainder > Count || (2 * remainder == Count && quotient % 2 != 0)) ++quotient;
  return static_cast<std::int32_t>(quotient);
}

namespace PingRunState {
std::int32_t LoopLimit() { return ::LoopLimit; }
std::int32_t RepeatCount() { return ::RepeatCount; }
std::int32_t PingCount() { return ::PingCount; }
std::int32_t MaxTime() { return ::MaxTime; }
std::int32_t MinTime() { return ::MinTime; }
std::int32_t TotalTime() { return ::TotalTime; }
}  // namespace PingRunState

std::string LocalAddress(std::int32_t Index) {
  namespace net = kav::net;
  std::string result;
  if (net::WSAStartup(net::kSocketsVersion11) != 0) return result;
  char name[101];
  // Without a local name there is nothing to look up; the buffer holds no name then.
  if (net::gethostname(name, sizeof name) == 0) {
    const auto entry = net::gethostbyname(name);
    if (!entry) {
      result = "127.0.0.1";
    } else {
      for (std::size_t position = 0; position < entry->addresses.size(); ++position)
        if (Index >= 0 && static_cast<std::size_t>(Index) == position)
          result = net::inet_ntoa(entry->addresses[position]);
    }
  }
  net::WSACleanup();
  return result;
}

// ---- TUpDown ----

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), FUp(new QToolButton(this)), FDown(new QToolButton(this)) {
  for (auto* button : {FUp, FDown}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
  }
  FUp->setArrowType(Qt::UpArrow);
  FDown->setArrowType(Qt::DownArrow);
  FUp->setAccessibleName("Up");
  FDown->setAccessibleName("Down");
  setFocusPolicy(Qt::TabFocus);
  connect(FUp, &QToolButton::clicked, this,
          [this] { kav::RunHandler([this] { Press(TUDBtnType::btNext); }); });
  connect(FDown, &QToolButton::clicked, this,
          [this] { kav::RunHandler([this] { Press(TUDBtnType::btPrev); }); });
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  if (FAssociate != nullptr) FAssociate->removeEventFilter(this);
  FAssociate = edit;
  if (FAssociate != nullptr) {
    FAssociate->installEventFilter(this);
    FAssociate->setText(QString::number(FPosition));
  }
}

void TUpDown::SetRange(int min, int max) {
  FMin = min;
  FMax = max;
  SetPosition(FPosition);
}

void TUpDown::SetPosition(int position) {
  FPosition = std::clamp(position, FMin, FMax);
  if (FAssociate != nullptr) FAssociate->setText(QString::number(FPosition));
}

void TUpDown::Press(TUDBtnType button) {
  // A number typed into the edit is where the arrows go on from.
  if (FAssociate != nullptr) {
    bool ok = false;
    const int typed = FAssociate->text().trimmed().toInt(&ok);
    if (ok) FPosition = std::clamp(typed, FMin, FMax);
  }
  SetPosition(button == TUDBtnType::btNext ? FPosition + FIncrement : FPosition - FIncrement);
  if (FOnClick) FOnClick(button);
}

bool TUpDown::PressForKey(const QKeyEvent& event) {
  if (event.key() != Qt::Key_Up && event.key() != Qt::Key_Down) return false;
  kav::RunHandler(
      [&] { Press(event.key() == Qt::Key_Up ? TUDBtnType::btNext : TUDBtnType::btPrev); });
  return true;
}

void TUpDown::keyPressEvent(QKeyEvent* event) {
  if (!PressForKey(*event)) QWidget::keyPressEvent(event);
}

void TUpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  FUp->setGeometry(0, 0, width(), half);
  FDown->setGeometry(0, half, width(), height() - half);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  // The Up and Down keys in the associated edit act as the arrows.
  if (watched == FAssociate && event->type() == QEvent::KeyPress &&
      PressForKey(*static_cast<QKeyEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

// ---- TPingForm ----

TPingForm::TPingForm(QWidget* parent) : QWidget(parent) {
  kav::SetExceptionDisplay(kav::ShowExceptionBox);
  BuildControls();
  // The component last, as the window's description lists it; its engine may refuse to start,
  // and the window then never shows.
  Ping1 = new TPing(this);
  Ping1->setObjectName("Ping1");
  Ping1->SetAddress("abc");
  Ping1->SetSize(32);
  Ping1->SetTimeout(3000);
  Ping1->SetTTL(64);
  Ping1->SetFlags(0);
  ConnectEvents();
  FormCreate();
}

TPingForm::~TPingForm() {
  // The component goes first: cancelling a pending lookup reports to controls that must still
  // be there.
  delete Ping1;
  Ping1 = nullptr;
}

void TPingForm::BuildControls() {
  setWindowTitle("Ping Internet  Tarvo");
  setAutoFillBackground(true);
  {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);
  }
  // Place as designed, then centred on the screen.
  setGeometry(271, 153, 510, 509);
  kav::CentreOnScreen(*this);

  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(1);
  Panel1->setFixedHeight(73);

  Label1 = MakeLabel(Panel1, "Host", QRect(15, 16, 28, 16), 0, nullptr);
  Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);

  auto* hostEdit = new TDropDownComboBox(Panel1);
  hostEdit->OnDropDown = [this] { kav::RunHandler([this] { CancelButtonClick(); }); };
  HostEdit = hostEdit;
  HostEdit->setEditable(true);
  HostEdit->setInsertPolicy(QComboBox::NoInsert);
  HostEdit->setGeometry(48, 12, 137, 24);
  for (const char* host : PresetHosts) HostEdit->addItem(host);
  HostEdit->setAccessibleName("Host");
  Label1->setBuddy(HostEdit);

  PingButton = new QPushButton("&Ping", Panel1);
  PingButton->setGeometry(200, 14, 57, 21);
  PingButton->setAutoDefault(true);
  PingButton->setDefault(true);

  CancelButton = new QPushButton("&Cancel", Panel1);
  CancelButton->setGeometry(200, 44, 57, 21);
  CancelButton->setAutoDefault(true);
  CancelButton->setEnabled(false);

  Label9 = MakeLabel(Panel1, "Loops", QRect(264, 19, 38, 16), 12, &clNavy);

  Edit1 = new QLineEdit("1", Panel1);
  Edit1->setGeometry(264, 42, 25, 23);
  {
    QFont font("Times New Roman");
    font.setPixelSize(13);
    Edit1->setFont(font);
  }
  Edit1->setAccessibleName("Loops");
  Label9->setBuddy(Edit1);

  UpDown1 = new TUpDown(Panel1);
  UpDown1->setGeometry(289, 42, 19, 23);
  UpDown1->SetRange(1, 100);
  UpDown1->SetPosition(1);
  UpDown1->SetAssociate(Edit1);
  UpDown1->setAccessibleName("Loops");

  Label2 = MakeLabel(Panel1, "Ping IP:", QRect(360, 6, 45, 16), 12, &clNavy);
  Label3 = MakeLabel(Panel1, "0", QRect(416, 6, 8, 16), 12, &clRed);
  Label3->setAccessibleName("Ping IP:");
  Label4 = MakeLabel(Panel1, "My local IP:", QRect(337, 28, 68, 16), 12, &clNavy);
  Label5 = MakeLabel(Panel1, "Label5", QRect(416, 28, 41, 16), 12, &clTeal);
  Label5->setAccessibleName("My local IP:");
  Label6 = MakeLabel(Panel1, "My Internet IP:", QRect(323, 49, 82, 16), 12, &clNavy);
  Label7 = MakeLabel(Panel1, "Label7", QRect(416, 49, 41, 16), 12, &clRed);
  Label7->setAccessibleName("My Internet IP:");
  Label8 = MakeLabel(Panel1, "Name", QRect(6, 49, 37, 16), 0, nullptr);
  Label8->setAccessibleName("Name");
  // The captions before the values end in one column, whatever the font.
  for (QLabel* caption : {Label2, Label4, Label6}) caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
  for (QLabel* caption : {Label1, Label2, Label4, Label6, Label9}) FitToText(caption);

  DisplayMemo = new QPlainTextEdit(this);
  DisplayMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DisplayMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  DisplayMemo->setAccessibleName("Log");
  DisplayMemo->setTabChangesFocus(true);
  {
    QPalette palette = DisplayMemo->palette();
    palette.setColor(QPalette::Text, clNavy);
    DisplayMemo->setPalette(palette);
    QFont font = DisplayMemo->font();
    font.setPixelSize(11);
    DisplayMemo->setFont(font);
  }

  Chart1 = new TRoundTripBarChart(this);
  Chart1->setAccessibleName("Round-trip times");
  Chart2 = new TRoundTripSummaryChart(this);
  Chart2->setAccessibleName("Round-trip summary");

  C1Popup = new QMenu(this);
  ShowLegend1 = C1Popup->addAction("Show Legend");
  ShowLabels1 = C1Popup->addAction("Show Labels");
  C2Popup = new QMenu(this);
  ShowLegend2 = C2Popup->addAction("Show Legend");
  ShowLabels2 = C2Popup->addAction("Show Labels");
  for (QAction* item : {ShowLegend1, ShowLabels1, ShowLegend2, ShowLabels2})
    item->setCheckable(true);
  ShowLabels1->setChecked(true);
  ShowLabels2->setChecked(true);
  Chart1->setContextMenuPolicy(Qt::CustomContextMenu);
  Chart2->setContextMenuPolicy(Qt::CustomContextMenu);

  Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->setHandleWidth(4);
  Splitter->setChildrenCollapsible(false);
  Splitter->addWidget(DisplayMemo);
  Splitter->addWidget(Chart1);
  Splitter->addWidget(Chart2);
  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);
  Splitter->setStretchFactor(2, 0);
  Splitter1 = Splitter->handle(1);
  Splitter2 = Splitter->handle(2);
  for (QSplitterHandle* handle : {Splitter1, Splitter2}) {
    QPalette palette = handle->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    handle->setPalette(palette);
    handle->setAutoFillBackground(true);
  }

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setFixedHeight(19);
  StatusText = new QLabel(MakerAddress, StatusBar1);
  StatusBar1->addWidget(StatusText, 1);
  // Values come from the network (the resolved name) and the system: shown as they are, never
  // read as rich text.
  for (QLabel* value : {Label3, Label5, Label7, Label8, StatusText})
    value->setTextFormat(Qt::PlainText);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(Splitter, 1);
  layout->addWidget(StatusBar1);
  // Memo 113 and summary 153 high; the bar chart takes what is left.
  Splitter->setSizes({113, 509 - 73 - 19 - 113 - 4 - 4 - 153, 153});

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);

  // The controls go by their names, for tools and tests that look them up.
  const std::pair<QObject*, const char*> names[] = {
      {Panel1, "Panel1"},         {Label1, "Label1"},       {Label2, "Label2"},
      {Label3, "Label3"},         {Label4, "Label4"},       {Label5, "Label5"},
      {Label6, "Label6"},         {Label7, "Label7"},       {Label8, "Label8"},
      {Label9, "Label9"},         {HostEdit, "HostEdit"},   {PingButton, "PingButton"},
      {CancelButton, "CancelButton"}, {Edit1, "Edit1"},     {UpDown1, "UpDown1"},
      {DisplayMemo, "DisplayMemo"}, {Splitter1, "Splitter1"}, {Splitter2, "Splitter2"},
      {Chart1, "Chart1"},         {Chart2, "Chart2"},       {C1Popup, "C1Popup"},
      {C2Popup, "C2Popup"},       {StatusBar1, "StatusBar1"}, {Timer1, "Timer1"}};
  for (const auto& [object, name] : names) object->setObjectName(name);
  setObjectName("PingForm");

  setTabOrder(DisplayMemo, Chart1);
  setTabOrder(Chart1, Chart2);
  setTabOrder(Chart2, HostEdit);
  setTabOrder(HostEdit, PingButton);
  setTabOrder(PingButton, CancelButton);
  setTabOrder(CancelButton, UpDown1);
  setTabOrder(UpDown1, Edit1);
  HostEdit->setFocus();
}

void TPingForm::ConnectEvents() {
  using kav::RunHandler;
  connect(PingButton, &QPushButton::clicked, this,
          [this] { RunHandler([this] { PingButtonClick(); }); });
  connect(CancelButton, &QPushButton::clicked, this,
          [this] { RunHandler([this] { CancelButtonClick(); }); });
  // A new host text, typed or picked, is a change; the list's own completion of a text that
  // is already there (on Enter or when the focus leaves) is none.
  connect(HostEdit, &QComboBox::editTextChanged, this, [this] {
    if (!FSettingHost) RunHandler([this] { CancelButtonClick(); });
  });
  connect(Timer1, &QTimer::timeout, this, [this] { RunHandler([this] { Timer1Timer(); }); });
  UpDown1->SetOnClick([this](TUpDown::TUDBtnType) { UpDown1Click(); });

  connect(Chart1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { C1Popup->popup(Chart1->viewport()->mapToGlobal(at)); });
  connect(Chart2, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { C2Popup->popup(Chart2->viewport()->mapToGlobal(at)); });
  connect(ShowLegend1, &QAction::triggered, this,
          [this] { RunHandler([this] { ShowLegend1Click(); }); });
  connect(ShowLabels1, &QAction::triggered, this,
          [this] { RunHandler([this] { ShowLabels1Click(); }); });
  connect(ShowLegend2, &QAction::triggered, this,
          [this] { RunHandler([this] { ShowLegend2Click(); }); });
  connect(ShowLabels2, &QAction::triggered, this,
          [this] { RunHandler([this] { ShowLabels2Click(); }); });
  Chart1->SetOnAfterAdd([this] { Series1AfterAdd(); });

  // The component's events: a completion arrives on its own from the event loop.
  Ping1->SetOnDisplay([this](TPing* Sender, TICMP* Icmp, const std::string& Msg) {
    RunHandler([&] { Ping1Display(Sender, Icmp, Msg); });
  });
  Ping1->SetOnEchoRequest([this](TPing* Sender, TICMP* Icmp) {
    RunHandler([&] { Ping1EchoRequest(Sender, Icmp); });
  });
  Ping1->SetOnEchoReply([this](TPing* Sender, TICMP* Icmp, std::int32_t Error) {
    RunHandler([&] { Ping1EchoReply(Sender, Icmp, Error); });
  });
  Ping1->SetOnDnsLookupDone([this](TPing* Sender, std::uint16_t Error) {
    RunHandler([&] { Ping1DnsLookupDone(Sender, Error); });
  });
}

void TPingForm::FormCreate() {
  LoopLimit = IntegerOf(Edit1->text());
  RepeatCount = 0;
  Label3->clear();
  Label5->clear();
  Label7->clear();
  // The controls stand top to bottom as built: panel, memo, splitter, bar chart, splitter,
  // summary chart, status bar.
  FSettingHost = true;
  HostEdit->setEditText(HostEdit->itemText(0));
  FSettingHost = false;
  SetCaption(Label5, QString::fromStdString(LocalAddress(0)));
  SetCaption(Label7, QString::fromStdString(LocalAddress(1)));
}

bool TPingForm::FormCloseQuery() { return true; }

void TPingForm::FormClose() { CancelButtonClick(); }

void TPingForm::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  kav::RunHandler([&] { canClose = FormCloseQuery(); });
  if (!canClose) {
    event->ignore();
    return;
  }
  kav::RunHandler([this] { FormClose(); });
  event->accept();
}

void TPingForm::keyPressEvent(QKeyEvent* event) {
  // Enter presses the default button and Escape the cancel button, when they can be pressed.
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    if (PingButton->isEnabled()) PingButton->click();
    return;
  }
  if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (CancelButton->isEnabled()) CancelButton->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TPingForm::UpDown1Click() { LoopLimit = IntegerOf(Edit1->text()); }

void TPingForm::Log(const QString& line) { DisplayMemo->appendPlainText(line); }

void TPingForm::EnableTimer1() {
  // Enabling a running timer keeps its period.
  if (!Timer1->isActive()) Timer1->start();
}

void TPingForm::PingButtonClick() {
  ++RepeatCount;
  if (RepeatCount > LoopLimit) {
    if (AskToFinish()) return;
    PingCount = 0;
    Ping1->CancelDnsLookup();
    CancelButton->setEnabled(true);
  }
  const QString host = HostEdit->currentText();
  if (PingCount == 0) {
    RepeatCount = 0;
    DisplayMemo->clear();
    Chart1->SetTitle(host);
    Chart1->ClearSeries();
    MaxTime = 0;
    MinTime = 99999;
    TotalTime = 0;
    Chart2->SetTitle(host);
    Chart2->ClearSeries();
  }
  ++PingCount;
  Log("Loop: " + QString::number(PingCount));
  Log("Resolving host '" + host + "'");
  PingButton->setEnabled(false);
  CancelButton->setEnabled(true);
  // Let the window repaint before the lookup starts.
  QCoreApplication::processEvents();
  try {
    Ping1->DnsLookup(HostEdit->currentText().toStdString());
  } catch (...) {
    // Nothing will complete, so nothing else would give the buttons back.
    PingButton->setEnabled(true);
    CancelButton->setEnabled(false);
    throw;
  }
}

bool TPingForm::AskToFinish() {
  QMessageBox box(QMessageBox::Question, "Bestätigung", "That`s it!  Programm beenden??");
  QPushButton* yes = box.addButton("&Ja", QMessageBox::YesRole);
  QPushButton* no = box.addButton("&Nein", QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  kav::CentreOnScreen(box);
  box.exec();
  return box.clickedButton() == yes;
}

void TPingForm::Timer1Timer() {
  Timer1->stop();
  PingButtonClick();
}

void TPingForm::CancelButtonClick() {
  if (Timer1->isActive()) Timer1->stop();
  if (!CancelButton->isEnabled()) {
    QThread::msleep(100);
    QCoreApplication::processEvents();
  }
  PingCount = 0;
  Ping1->CancelDnsLookup();
  CancelButton->setEnabled(false);
}

void TPingForm::Ping1DnsLookupDone(TPing*, std::uint16_t Error) {
  CancelButton->setEnabled(false);
  PingButton->setEnabled(true);
  const QString host = HostEdit->currentText();
  if (Error != 0) {
    Log("Unknown Host '" + host + "'");
    return;
  }
  Log("Host '" + host + "' is " + QString::fromStdString(Ping1->LookupResult()));
  Ping1->SetAddress(Ping1->LookupResult());
  Ping1->Ping();
}

void TPingForm::Ping1Display(TPing*, TICMP*, const std::string& Msg) {
  Log(QString::fromStdString(Msg));
}

void TPingForm::Ping1EchoRequest(TPing*, TICMP*) {
  Log("Sending " + QString::number(Ping1->Size()) + " bytes to " +
      QString::fromStdString(Ping1->ResolvedName()) + " (" +
      QString::fromStdString(Ping1->ResolvedAddress()) + ")");
}

void TPingForm::Ping1EchoReply(TPing*, TICMP*, std::int32_t Error) {
  const QString address = QString::fromStdString(Ping1->ResolvedAddress());
  std::int32_t Value;
  if (Error != 0) {
    const ICMP_ECHO_REPLY reply = Ping1->LastReply();
    Log("Received " + QString::number(reply.DataSize) + " bytes from " + address + " in " +
        QString::number(reply.RoundTripTime) + " msecs");
    Value = static_cast<std::int32_t>(reply.RoundTripTime);
    SetCaption(Label3, address);
    SetCaption(Label7, QString::fromStdString(LocalAddress(1)));
    SetCaption(Label8, QString::fromStdString(Ping1->ResolvedName()));
  } else {
    Log("Cannot ping host (" + address + ") : " + QString::fromStdString(Ping1->StatusText()));
    Value = 0;
  }
  Chart1->AddBar(Value, QString::number(PingCount));
  CancelButton->setEnabled(true);
  Chart2->ClearSeries();
  if (Value > MaxTime) MaxTime = Value;
  if (Value < MinTime) MinTime = Value;
  TotalTime += Value;
  Chart2->AddPoint(MaxTime, "Max");
  Chart2->AddPoint(MinTime, "Min");
  // The mean of what this run has charted: loops that charted nothing do not count.
  if (PingCount > 0)
    Chart2->AddPoint(AverageTime(TotalTime, Chart1->Count()), "Average");
  Chart2->AddPoint(Value, "Current");
  if (PingCount > 0) EnableTimer1();
}

void TPingForm::Series1AfterAdd() {
  Chart1->SetAxisAutomatic(false);
  // Each pair in the order that keeps minimum <= maximum while the window slides.
  if (PingCount <= 12) {
    Chart1->SetAxisMinimum(0);
    Chart1->SetAxisMaximum(12);
  } else {
    Chart1->SetAxisMaximum(PingCount);
    Chart1->SetAxisMinimum(PingCount - 12);
  }
}

void TPingForm::ShowLegend1Click() { Chart1->SetLegendVisible(ShowLegend1->isChecked()); }
void TPingForm::ShowLabels1Click() { Chart1->SetMarksVisible(ShowLabels1->isChecked()); }
void TPingForm::ShowLegend2Click() { Chart2->SetLegendVisible(ShowLegend2->isChecked()); }
void TPingForm::ShowLabels2Click() { Chart2->SetMarksVisible(ShowLabels2->isChecked()); }
