// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "Ping.h"

#include <QMetaObject>

#include <exception>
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
  explicit TPingNotifyWindow(TPing* Owner) : QObject(Owner), FOwner(Owner) {}

  // Called on the user-interface thread: the lookup layer posts each completion to this
  // object's thread, so it runs there as a queued event.
  void Completed(quint64 Request, quint16 Error, const std::vector<IPAddr>& Addresses,
                 const std::vector<IPv6Addr>& Addresses6) {
    kav::runHandler([&] { FOwner->DnsLookupCompleted(Request, Error, Addresses, Addresses6); });
  }

 private:
  TPing* FOwner;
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
      [receiver](std::function<void()> task) {
        QMetaObject::invokeMethod(receiver, std::move(task), Qt::QueuedConnection);
      },
      [receiver](std::uintptr_t Request, std::uint16_t Error, const std::vector<IPAddr>& Addresses,
                 const std::vector<IPv6Addr>& Addresses6) {
        receiver->Completed(Request, Error, Addresses, Addresses6);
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

void TPing::DnsLookupCompleted(std::uintptr_t Request, std::uint16_t Error,
                               const std::vector<IPAddr>& Addresses,
                               const std::vector<IPv6Addr>& Addresses6) {
  // A replaced or cancelled request; 0 is never a request, so nothing matches while idle.
  if (FLookupHandle == 0 || Request != FLookupHandle) return;
  FLookupHandle = 0;
  if (Error == 0 && !Addresses.empty())
    FLookupResult = kav::net::inet_ntoa(Addresses.front());
  else if (Error == 0 && !Addresses6.empty())
    FLookupResult = kav::net::formatIPv6Address(Addresses6.front());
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
