// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "Ping.h"

#include <QMetaObject>

#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "application_exceptions.h"
#include "async_host_lookup.h"

using kav::net::IPAddr;
using kav::net::IPv6Addr;

// The hidden receiver of lookup completions. Lookup threads only ever post to it; it runs the
// completion on the user-interface thread and keeps what an event handler throws out of Qt's
// event loop.
class TPingNotifyWindow : public QObject {
  Q_OBJECT

 public:
  explicit TPingNotifyWindow(TPing* owner) : QObject(owner), FOwner(owner) {}

  // From a lookup thread: queues a task and asks this object's thread to run it. The task waits
  // in a queue of our own, behind a mutex, so that nothing the thread made is handed over
  // through Qt's event queue (whose locking a thread checker cannot see in Qt's build).
  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(FMutex);
      FTasks.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(this, "RunTask", Qt::QueuedConnection);
  }

  // Called on the user-interface thread: the lookup layer posts each completion to this
  // object's thread, so it runs there as a queued event.
  void Completed(quint64 request, quint16 Error, const std::vector<IPAddr>& addresses,
                 const std::vector<IPv6Addr>& addresses6) {
    kav::runHandler([&] { FOwner->DnsLookupCompleted(request, Error, addresses, addresses6); });
  }

 private:
  // One task per Post, in order, each as an event of its own.
  Q_INVOKABLE void RunTask() {
    std::function<void()> task;
    {
      std::lock_guard lock(FMutex);
      if (FTasks.empty()) return;
      task = std::move(FTasks.front());
      FTasks.pop_front();
    }
    task();
  }

  TPing* FOwner;
  std::mutex FMutex;
  std::deque<std::function<void()>> FTasks;
};

TPing::TPing(QObject* AOwner) : QObject(AOwner), FIcmp(std::make_unique<TICMP>()) {
  FIcmp->SetOnDisplay([this](TICMP* Icmp, const std::string& Msg) {
    if (FOnDisplay) FOnDisplay(this, Icmp, Msg);
  });
  FIcmp->SetOnEchoRequest([this](TICMP* Icmp) {
    if (FOnEchoRequest) FOnEchoRequest(this, Icmp);
  });
  FIcmp->SetOnEchoReply([this](TICMP* Icmp, std::int32_t Error) {
    if (FOnEchoReply) FOnEchoReply(this, Icmp, Error);
  });

  FNotifyWindow = new TPingNotifyWindow(this);
  auto* receiver = FNotifyWindow;
  FLookup = std::make_unique<kav::net::AsyncHostLookup>(
      [receiver](std::function<void()> task) { receiver->Post(std::move(task)); },
      [receiver](std::uintptr_t request, std::uint16_t Error, const std::vector<IPAddr>& addresses,
                 const std::vector<IPv6Addr>& addresses6) {
        receiver->Completed(request, Error, addresses, addresses6);
      });
}

TPing::~TPing() {
  try {
    CancelDnsLookup();
  } catch (const std::exception& error) {
    // Destruction goes on; the failure is shown like any other.
    kav::handleException(error);
  }
  // Once the lookup layer is gone nothing posts to the receiver any more.
  FLookup.reset();
  delete FNotifyWindow;
  FNotifyWindow = nullptr;
  FIcmp.reset();
}

void TPing::DnsLookup(const std::string& HostName) {
  if (FLookupHandle != 0) {
    // The replaced request ends silently, whatever the cancel says.
    FLookup->WSACancelAsyncRequest(FLookupHandle);
    FLookupHandle = 0;
  }
  FLookupResult.clear();

  const IPAddr address = kav::net::inet_addr(HostName);
  if (address != kav::net::kInaddrNone) {
    FLookupResult = kav::net::inet_ntoa(address);
    if (FOnDnsLookupDone) FOnDnsLookupDone(this, 0);
    return;
  }
  // An IPv6 literal is its own result; other text that only an address could hold is no host.
  if (kav::net::isIPv6Text(HostName)) {
    const auto address6 = kav::net::parseIPv6Address(HostName);
    if (address6) FLookupResult = kav::net::formatIPv6Address(*address6);
    if (FOnDnsLookupDone)
      FOnDnsLookupDone(this,
                       address6 ? std::uint16_t{0} : std::uint16_t{kav::net::kErrHostNotFound});
    return;
  }

  FLookupHandle = FLookup->WSAAsyncGetHostByName(HostName);
  if (FLookupHandle == 0)
    throw std::runtime_error(HostName + ": can't start DNS lookup, error #" +
                             std::to_string(kav::net::WSAGetLastError()));
}

void TPing::DnsLookupCompleted(std::uintptr_t request, std::uint16_t Error,
                               const std::vector<IPAddr>& addresses,
                               const std::vector<IPv6Addr>& addresses6) {
  // A replaced or cancelled request; 0 is never a request, so nothing matches while idle.
  if (FLookupHandle == 0 || request != FLookupHandle) return;
  FLookupHandle = 0;
  if (Error == 0 && !addresses.empty())
    FLookupResult = kav::net::inet_ntoa(addresses.front());
  else if (Error == 0 && !addresses6.empty())
    FLookupResult = kav::net::formatIPv6Address(addresses6.front());
  if (FOnDnsLookupDone) FOnDnsLookupDone(this, Error);
}

void TPing::CancelDnsLookup() {
  if (FLookupHandle == 0) return;
  if (FLookup->WSACancelAsyncRequest(FLookupHandle) != 0)
    throw std::runtime_error("WSACancelAsyncRequest failed, error #" +
                             std::to_string(kav::net::WSAGetLastError()));
  FLookupHandle = 0;
  if (FOnDnsLookupDone) FOnDnsLookupDone(this, kav::net::kErrInterrupted);
}

// The engine is made in the constructor and lives as long as the component.
std::int32_t TPing::Ping() { return FIcmp->Ping(); }
std::string TPing::Address() const { return FIcmp->Address(); }
void TPing::SetAddress(const std::string& Value) { FIcmp->SetAddress(Value); }
std::int32_t TPing::Size() const { return FIcmp->Size(); }
void TPing::SetSize(std::int32_t Value) { FIcmp->SetSize(Value); }
std::int32_t TPing::Timeout() const { return FIcmp->Timeout(); }
void TPing::SetTimeout(std::int32_t Value) { FIcmp->SetTimeout(Value); }
std::int32_t TPing::TTL() const { return FIcmp->TTL(); }
void TPing::SetTTL(std::int32_t Value) { FIcmp->SetTTL(Value); }
std::int32_t TPing::Flags() const { return FIcmp->Flags(); }
void TPing::SetFlags(std::int32_t Value) { FIcmp->SetFlags(Value); }
kav::echo::ICMP_ECHO_REPLY TPing::LastReply() const { return FIcmp->LastReply(); }
std::uint32_t TPing::RoundTripMicroseconds() const { return FIcmp->RoundTripMicroseconds(); }
std::string TPing::ReplyAddress() const { return FIcmp->ReplyAddress(); }
bool TPing::IsIPv6() const { return FIcmp->IsIPv6(); }
std::string TPing::StatusText() const { return FIcmp->StatusText(); }
std::string TPing::ResolvedName() const { return FIcmp->ResolvedName(); }
std::string TPing::ResolvedAddress() const { return FIcmp->ResolvedAddress(); }

#include "Ping.moc"
