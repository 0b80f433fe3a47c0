/*
 * Passes the echo's settings, the echo itself and its results to the TICMP engine that the
 * constructor creates and FIcmp owns. Nothing is cached on this side: a setter writes straight
 * into the engine and a getter reads what it holds now. Should FIcmp be null, setters do nothing
 * and getters give 0 or an empty value.
 */
#include "Ping.h"

// Placeholder relays until the lookup machinery lands.
TPing::TPing(QObject* AOwner) : QObject(AOwner), FIcmp(std::make_unique<TICMP>()) {}
TPing::~TPing() = default;
void TPing::DnsLookup(const std::string&) {}
void TPing::CancelDnsLookup() {}
// The engine's result goes back unchanged; callers take 1 as a reply, so the 0 given without an
// engine counts as unanswered.
std::int32_t TPing::Ping() { return FIcmp ? FIcmp->Ping() : 0; }
std::string TPing::Address() const { return FIcmp ? FIcmp->Address() : std::string(); }
void TPing::SetAddress(const std::string& Value) { if (FIcmp) FIcmp->SetAddress(Value); }
std::int32_t TPing::Size() const { return FIcmp ? FIcmp->Size() : 0; }
void TPing::SetSize(std::int32_t Value) { if (FIcmp) FIcmp->SetSize(Value); }
std::int32_t TPing::Timeout() const { return FIcmp ? FIcmp->Timeout() : 0; }
void TPing::SetTimeout(std::int32_t Value) { if (FIcmp) FIcmp->SetTimeout(Value); }
std::int32_t TPing::TTL() const { return FIcmp ? FIcmp->TTL() : 0; }
void TPing::SetTTL(std::int32_t Value) { if (FIcmp) FIcmp->SetTTL(Value); }
std::int32_t TPing::Flags() const { return FIcmp ? FIcmp->Flags() : 0; }
void TPing::SetFlags(std::int32_t Value) { if (FIcmp) FIcmp->SetFlags(Value); }
ICMP_ECHO_REPLY TPing::LastReply() const { return FIcmp ? FIcmp->LastReply() : ICMP_ECHO_REPLY{}; }
std::string TPing::StatusText() const { return FIcmp ? FIcmp->StatusText() : std::string(); }
std::string TPing::ResolvedName() const { return FIcmp ? FIcmp->ResolvedName() : std::string(); }
std::string TPing::ResolvedAddress() const { return FIcmp ? FIcmp->ResolvedAddress() : std::string(); }
