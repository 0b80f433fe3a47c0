// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The window as its form describes it: controls with their places, texts, colours and fonts,
// the components with their settings, and which handler each event runs.
#include "PingP.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "application_exceptions.h"
#include "control_helpers.h"
#include "history_store.h"
#include "history_window.h"
#include "loop_setting.h"
#include "message_boxes.h"
#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "text_contrast.h"
#include "window_accessibility.h"

namespace {

// The form's colours, by the names it gives them.
const QColor clNavy(0x00, 0x00, 0x80);
const QColor clTeal(0x00, 0x80, 0x80);
const QColor clRed(0xFF, 0x00, 0x00);

const char* const kPresetHosts[] = {"localhost", "127.0.0.1", "www.debian.org", "www.kernel.org",
                                    "www.example.com"};
const char kMakerAddress[] = "www.tarvo.example";

}  // namespace

using kav::fitToText;
using kav::makeLabel;
using kav::placeLabel;

TPingForm::TPingForm(QWidget* parent) : QMainWindow(parent) {
  kav::setExceptionDisplay(kav::showExceptionBox);
  kav::installWindowAccessibility();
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
  // Before the store it reads.
  delete HistoryView;
  HistoryView = nullptr;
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
  kav::centreOnScreen(*this);
  auto* client = new QWidget(this);
  setCentralWidget(client);

  Panel1 = new QFrame(client);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(1);
  Panel1->setFixedHeight(73);

  Label1 = makeLabel(Panel1, "Host", QRect(15, 16, 28, 16), 0, nullptr);
  Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);

  auto* hostEdit = new TDropDownComboBox(Panel1);
  hostEdit->OnDropDown = [this] { kav::runHandler([this] { CancelButtonClick(); }); };
  HostEdit = hostEdit;
  HostEdit->setEditable(true);
  HostEdit->setInsertPolicy(QComboBox::NoInsert);
  HostEdit->setGeometry(48, 12, 137, 24);
  for (const char* host : kPresetHosts) HostEdit->addItem(host);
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

  Label9 = makeLabel(Panel1, "Loops", QRect(264, 19, 38, 16), 12, &clNavy);

  Edit1 = new QLineEdit("1", Panel1);
  Edit1->setGeometry(264, 42, 25, 23);
  {
    QFont font("Times New Roman");
    font.setPixelSize(13);
    Edit1->setFont(font);
  }
  Edit1->setAccessibleName("Loops");
  Label9->setBuddy(Edit1);

  // The edit shows the largest count in full, whatever the font; the arrows stay beside it.
  fitToText(Edit1, QString::number(kav::kMostLoops));
  UpDown1 = new TUpDown(Panel1);
  UpDown1->setGeometry(Edit1->geometry().right() + 1, 42, 19, 23);
  UpDown1->SetRange(kav::kFewestLoops, kav::kMostLoops);
  UpDown1->SetPosition(1);
  UpDown1->SetAssociate(Edit1);
  UpDown1->setAccessibleName("Loops");

  // Screen readers read each value labelled by its caption: "My local IP: 127.0.0.1".
  Label2 = makeLabel(Panel1, "Ping IP:", QRect(360, 6, 45, 16), 12, &clNavy);
  Label3 = placeLabel(new TValueLabel(Label2, Panel1), "0", QRect(416, 6, 8, 16), 12, &clRed);
  Label4 = makeLabel(Panel1, "My local IP:", QRect(337, 28, 68, 16), 12, &clNavy);
  Label5 =
      placeLabel(new TValueLabel(Label4, Panel1), "Label5", QRect(416, 28, 41, 16), 12, &clTeal);
  Label6 = makeLabel(Panel1, "My Internet IP:", QRect(323, 49, 82, 16), 12, &clNavy);
  Label7 =
      placeLabel(new TValueLabel(Label6, Panel1), "Label7", QRect(416, 49, 41, 16), 12, &clRed);

  Label8 = placeLabel(new TValueLabel(nullptr, Panel1), "Name", QRect(6, 49, 37, 16), 0, nullptr);
  Label8->setAccessibleDescription("Resolved host name");
  // The captions before the values end in one column, whatever the font.
  for (QLabel* caption : {Label2, Label4, Label6})
    caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
  for (QLabel* caption : {Label1, Label2, Label4, Label6, Label9}) fitToText(caption);
  FitPanelToValues();

  DisplayMemo = new TLogMemo(client);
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

  Chart1 = new TRoundTripBarChart(client);
  Chart1->setAccessibleName("Round-trip times");
  Chart2 = new TRoundTripSummaryChart(client);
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

  Splitter = new QSplitter(Qt::Vertical, client);
  Splitter->setHandleWidth(4);
  Splitter->setChildrenCollapsible(false);
  // The splitters stop before a chart is too small to show its title and axes.
  for (TRoundTripChartView* chart :
       {static_cast<TRoundTripChartView*>(Chart1), static_cast<TRoundTripChartView*>(Chart2)})
    chart->setMinimumHeight(chart->SmallestHeight());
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
  StatusText = new QLabel(kMakerAddress, StatusBar1);
  StatusBar1->addWidget(StatusText, 1);
  // Values come from the network (the resolved name) and the system: shown as they are, never
  // read as rich text.
  for (QLabel* value : {Label3, Label5, Label7, Label8, StatusText})
    value->setTextFormat(Qt::PlainText);
  StatusBar1->setAccessibleName("Status");
  setStatusBar(StatusBar1);

  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(Splitter, 1);
  // Memo 113 and summary 153 high; the bar chart takes what is left.
  Splitter->setSizes({113, 509 - 73 - 19 - 113 - 4 - 4 - 153, 153});

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);

  // The controls go by their names, for tools and tests that look them up.
  const std::pair<QObject*, const char*> names[] = {
      {Panel1, "Panel1"},
      {Label1, "Label1"},
      {Label2, "Label2"},
      {Label3, "Label3"},
      {Label4, "Label4"},
      {Label5, "Label5"},
      {Label6, "Label6"},
      {Label7, "Label7"},
      {Label8, "Label8"},
      {Label9, "Label9"},
      {HostEdit, "HostEdit"},
      {PingButton, "PingButton"},
      {CancelButton, "CancelButton"},
      {Edit1, "Edit1"},
      {UpDown1, "UpDown1"},
      {DisplayMemo, "DisplayMemo"},
      {Splitter1, "Splitter1"},
      {Splitter2, "Splitter2"},
      {Chart1, "Chart1"},
      {Chart2, "Chart2"},
      {C1Popup, "C1Popup"},
      {C2Popup, "C2Popup"},
      {StatusBar1, "StatusBar1"},
      {Timer1, "Timer1"},
  };
  for (const auto& [object, name] : names) object->setObjectName(name);
  setObjectName("PingForm");

  // The form's fixed colours were chosen for a light ground; a dark desktop palette must not
  // leave them unreadable.
  const std::pair<QLabel*, QColor> coloured[] = {
      {Label2, clNavy}, {Label3, clRed}, {Label4, clNavy}, {Label5, clTeal},
      {Label6, clNavy}, {Label7, clRed}, {Label9, clNavy}};
  for (const auto& [label, colour] : coloured)
    kav::keepTextReadable(label, colour, QPalette::WindowText, QPalette::Window);
  kav::keepTextReadable(DisplayMemo, clNavy, QPalette::Text, QPalette::Base);
  BuildRunControls();
  BuildHistoryControls();
  BuildOutputControls();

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
  using kav::runHandler;
  connect(PingButton, &QPushButton::clicked, this,
          [this] { runHandler([this] { PingButtonClick(); }); });
  connect(CancelButton, &QPushButton::clicked, this,
          [this] { runHandler([this] { CancelButtonClick(); }); });
  // A new host text, typed or picked, is a change; the list's own completion of a text that
  // is already there (on Enter or when the focus leaves) is none.
  connect(HostEdit, &QComboBox::editTextChanged, this, [this] {
    if (!settingHost_) runHandler([this] { CancelButtonClick(); });
  });
  connect(Timer1, &QTimer::timeout, this, [this] { runHandler([this] { Timer1Timer(); }); });
  UpDown1->SetOnClick([this](TUpDown::TUDBtnType) { UpDown1Click(); });

  connect(Chart1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { C1Popup->popup(Chart1->viewport()->mapToGlobal(at)); });
  connect(Chart2, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { C2Popup->popup(Chart2->viewport()->mapToGlobal(at)); });
  connect(ShowLegend1, &QAction::triggered, this,
          [this] { runHandler([this] { ShowLegend1Click(); }); });
  connect(ShowLabels1, &QAction::triggered, this,
          [this] { runHandler([this] { ShowLabels1Click(); }); });
  connect(ShowLegend2, &QAction::triggered, this,
          [this] { runHandler([this] { ShowLegend2Click(); }); });
  connect(ShowLabels2, &QAction::triggered, this,
          [this] { runHandler([this] { ShowLabels2Click(); }); });
  Chart1->SetOnAfterAdd([this] { Series1AfterAdd(); });

  // The component's events: a completion arrives on its own from the event loop.
  Ping1->SetOnDisplay([this](TPing* Sender, TICMP* Icmp, const std::string& Msg) {
    runHandler([&] { Ping1Display(Sender, Icmp, Msg); });
  });
  Ping1->SetOnEchoRequest(
      [this](TPing* Sender, TICMP* Icmp) { runHandler([&] { Ping1EchoRequest(Sender, Icmp); }); });
  Ping1->SetOnEchoReply([this](TPing* Sender, TICMP* Icmp, std::int32_t Error) {
    runHandler([&] { Ping1EchoReply(Sender, Icmp, Error); });
  });
  Ping1->SetOnDnsLookupDone([this](TPing* Sender, std::uint16_t Error) {
    runHandler([&] { Ping1DnsLookupDone(Sender, Error); });
  });
}
