// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// TPing: a non-visual component around one echo engine. It adds a host name lookup that does
// not block the user interface, completed later on the user-interface thread, and relays the
// engine's hooks as its own events with itself as Sender.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "icmp.h"

namespace kav::net {
class AsyncHostLookup;
}

class TPing;
class TPingNotifyWindow;

using TDnsLookupDone = std::function<void(TPing* Sender, std::uint16_t Error)>;
using TPingDisplay = std::function<void(TPing* Sender, TICMP* Icmp, const std::string& Msg)>;
using TPingReply = std::function<void(TPing* Sender, TICMP* Icmp, std::int32_t Error)>;
using TPingRequest = std::function<void(TPing* Sender, TICMP* Icmp)>;

class TPing : public QObject {
  Q_OBJECT

 public:
  // Creates the engine; its TICMPException reaches the caller.
  explicit TPing(QObject* AOwner = nullptr);
  ~TPing() override;

  // Starts a lookup of HostName. A dotted address or an IPv6 literal completes at once, before
  // this returns, and so does other text with ':', '[' or ']' (11001, no host name holds
  // them); a name completes later through the event loop. Replaces a pending lookup silently.
  // Throws std::runtime_error when the lookup cannot start.
  virtual void DnsLookup(const std::string& HostName);

  // Ends a pending lookup with OnDnsLookupDone(10004) before returning; nothing when idle.
  void CancelDnsLookup();

  std::int32_t Ping();

  // Published properties, relayed to the engine.
  std::string Address() const;
  void SetAddress(const std::string& Value);
  std::int32_t Size() const;
  void SetSize(std::int32_t Value);
  std::int32_t Timeout() const;
  void SetTimeout(std::int32_t Value);
  std::int32_t TTL() const;
  void SetTTL(std::int32_t Value);
  std::int32_t Flags() const;
  void SetFlags(std::int32_t Value);

  void SetOnDisplay(TPingDisplay Value) { FOnDisplay = std::move(Value); }
  void SetOnEchoRequest(TPingRequest Value) { FOnEchoRequest = std::move(Value); }
  void SetOnEchoReply(TPingReply Value) { FOnEchoReply = std::move(Value); }
  void SetOnDnsLookupDone(TDnsLookupDone Value) { FOnDnsLookupDone = std::move(Value); }

  // Read-only.
  kav::echo::ICMP_ECHO_REPLY LastReply() const;
  // The last echo's round trip in microseconds (see TICMP::RoundTripMicroseconds).
  std::uint32_t RoundTripMicroseconds() const;
  // Who answered, or which router reported the error (see TICMP::ReplyAddress).
  std::string ReplyAddress() const;
  bool IsIPv6() const;
  std::string StatusText() const;
  std::string ResolvedName() const;
  std::string ResolvedAddress() const;
  const std::string& LookupResult() const { return FLookupResult; }

 protected:
  // The completion of lookup request, on the user-interface thread. Protected so that a test
  // can hand the component completions that the lookup layer would never deliver.
  void DnsLookupCompleted(std::uintptr_t request, std::uint16_t Error,
                          const std::vector<kav::net::IPAddr>& addresses,
                          const std::vector<kav::net::IPv6Addr>& addresses6 = {});

 private:
  friend class TPingNotifyWindow;

  std::unique_ptr<TICMP> FIcmp;
  // Receives lookup completions as queued events; a child of this component.
  TPingNotifyWindow* FNotifyWindow = nullptr;
  std::unique_ptr<kav::net::AsyncHostLookup> FLookup;
  std::uintptr_t FLookupHandle = 0;  // the pending lookup, or 0
  std::string FLookupResult;
  TPingDisplay FOnDisplay;
  TPingRequest FOnEchoRequest;
  TPingReply FOnEchoReply;
  TDnsLookupDone FOnDnsLookupDone;
};
