// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// TICMP: sends one ICMP echo request to one host through the echo helper and waits for the
// answer. It also resolves the host and turns the last status into text. IPv4 hosts go
// through the helper's IPv4 handle; an IPv6 host (a literal, or a name without IPv4
// addresses) through an IPv6 handle opened at its first echo.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "dynamic_library.h"
#include "echo_helper.h"
#include "socket_services.h"

class TICMP;

// Raised only while the engine starts; errno still holds the reason when it is caught (for no
// echo handle: EPERM or EACCES without permission, ENOENT without the echo program).
class TICMPException : public std::runtime_error {
 public:
  explicit TICMPException(const std::string& Message, int ErrorNumber = 0)
      : std::runtime_error(Message), FErrorNumber(ErrorNumber) {}

  // Why the step failed: the socket interface's error code when it cannot start, else errno
  // as the failed step left it. Opening the handle leaves EPERM or EACCES where echoes are not
  // permitted, and ENOENT where the echo program is missing.
  int ErrorNumber() const { return FErrorNumber; }

 private:
  int FErrorNumber;
};

using TICMPDisplay = std::function<void(TICMP* Sender, const std::string& Msg)>;
using TICMPEchoRequest = std::function<void(TICMP* Sender)>;
using TICMPEchoReply = std::function<void(TICMP* Sender, std::int32_t Error)>;

class TICMP {
 public:
  using ICMP_ECHO_REPLY = kav::echo::ICMP_ECHO_REPLY;

  // The echo data: the start of every request, filled up with spaces.
  static constexpr char EchoPayloadText[] = "KavPing echo from Tarvo's Ping Internet tool.";
  static_assert(sizeof EchoPayloadText - 1 == 45);

  // Starts the socket interface, loads the echo helper and opens its handle.
  TICMP();
  virtual ~TICMP();
  TICMP(const TICMP&) = delete;
  TICMP& operator=(const TICMP&) = delete;

  // Host name, dotted address or IPv6 literal. A different text makes the engine unresolved.
  const std::string& Address() const { return FAddress; }
  void SetAddress(const std::string& Value);

  // Turns Address into its IPv4 (or IPv6) address, ResolvedName and ResolvedAddress (the
  // IPv6 address in RFC 5952 text).
  void ResolveAddress();

  // Sends one echo request and waits for it; returns the number of replies (0 = none).
  std::int32_t Ping();

  // Text of LastStatus.
  std::string StatusText() const;
  static std::string StatusText(std::uint32_t Status);

  std::int32_t Size() const { return FSize; }
  void SetSize(std::int32_t Value) { FSize = Value; }
  std::int32_t Timeout() const { return FTimeout; }
  void SetTimeout(std::int32_t Value) { FTimeout = Value; }
  std::int32_t TTL() const { return FTTL; }
  void SetTTL(std::int32_t Value) { FTTL = Value; }
  std::int32_t Flags() const { return FFlags; }
  void SetFlags(std::int32_t Value) { FFlags = Value; }

  void SetOnDisplay(TICMPDisplay Hook) { FOnDisplay = std::move(Hook); }
  void SetOnEchoRequest(TICMPEchoRequest Hook) { FOnEchoRequest = std::move(Hook); }
  void SetOnEchoReply(TICMPEchoReply Hook) { FOnEchoReply = std::move(Hook); }

  const std::string& ResolvedName() const { return FResolvedName; }
  const std::string& ResolvedAddress() const { return FResolvedAddress; }
  // For an IPv6 host too: its status, round trip and data size; its Address is then 0, and
  // LastReply6 holds who answered.
  const ICMP_ECHO_REPLY& LastReply() const { return FLastReply; }
  const kav::echo::ICMPV6_ECHO_REPLY& LastReply6() const { return FLastReply6; }
  bool IsIPv6() const { return FIPv6; }
  // The last send's round trip in microseconds, the measurement whose whole milliseconds
  // LastReply().RoundTripTime holds; 0 when it got no answer.
  std::uint32_t RoundTripMicroseconds() const { return FRoundTripMicroseconds; }
  // Who answered the last send, or which router reported its error, as text; empty when
  // nobody did.
  std::string ReplyAddress() const;
  std::uint32_t LastStatus() const { return FLastStatus; }

 private:
  void Release() noexcept;
  void Display(const std::string& Msg);
  std::uint32_t SendEcho6(const void* Request, std::uint16_t RequestSize,
                          const kav::echo::IP_OPTION_INFORMATION& Options, void* Reply,
                          std::uint32_t ReplySize);

  kav::LibraryHandle FIcmpModule = nullptr;
  kav::echo::IcmpCreateFileFn IcmpCreateFile = nullptr;
  kav::echo::IcmpCloseHandleFn IcmpCloseHandle = nullptr;
  kav::echo::IcmpSendEchoFn IcmpSendEcho = nullptr;
  kav::echo::IcmpLastRoundTripMicrosecondsFn IcmpLastRoundTripMicroseconds = nullptr;
  kav::echo::IcmpHandle FIcmpHandle = kav::echo::INVALID_HANDLE_VALUE;
  kav::echo::Icmp6CreateFileFn Icmp6CreateFile = nullptr;
  kav::echo::Icmp6SendEcho2Fn Icmp6SendEcho2 = nullptr;
  kav::echo::IcmpHandle FIcmp6Handle = kav::echo::INVALID_HANDLE_VALUE;  // opened when first used
  ICMP_ECHO_REPLY FLastReply{};
  kav::echo::ICMPV6_ECHO_REPLY FLastReply6{};
  std::string FAddress;
  std::string FResolvedName;
  std::string FResolvedAddress;
  kav::net::IPAddr FIPAddress = 0;
  bool FIPv6 = false;  // the resolved host is FIPv6Address, not FIPAddress
  kav::net::IPv6Addr FIPv6Address;
  std::int32_t FSize = 56;
  std::int32_t FTimeout = 4000;
  std::int32_t FTTL = 64;
  std::int32_t FFlags = 0;
  TICMPDisplay FOnDisplay;
  TICMPEchoRequest FOnEchoRequest;
  TICMPEchoReply FOnEchoReply;
  std::uint32_t FLastStatus = 0;
  std::uint32_t FRoundTripMicroseconds = 0;
  bool FResolved = false;
};
