// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A test peer that answers ICMP echo requests the way a test asks it to, including in ways a
// well-behaved host never would. Run it on a lab host whose kernel ignores echoes itself.
//
// The request's data length picks the behaviour, so one peer serves a whole test run:
//   kPlain       the true reply
//   kDelayed     the true reply after --delay milliseconds
//   kWrongId     first a reply with another identifier, then the true one
//   kWrongSeq    first a reply with another sequence number, then the true one
//   kWrongSource first a reply from another address, then the true one
//   kWrongData   first a reply whose data is not the request's, then the true one
//   kDuplicate   the true reply twice
//   kRunt        first an ICMP message of 4 bytes, then the true reply
//   kShortError  first an unreachable error quoting a cut-short header, then the true reply
//   kOtherError  first an unreachable error quoting somebody else's echo, then the true reply
//   kBadChecksum first the true reply with one bit of its checksum flipped, then the true reply
//   kSourceQuench first a Source Quench quoting the request, then the true reply
//   kSilent      nothing
//   kSlow        the true reply after --slow milliseconds (long, but within a time-out)
//   kLate        the true reply after --late milliseconds (meant to be after the time-out)
//   kFlood       for kFloodMs, as fast as it can, packets that are not the reply (see flood)
// Any other length gets the true reply.
// With --gap, the true reply that follows a false one (and a duplicate's second copy) waits that
// many milliseconds: the round-trip time then shows which of the two the client counted, and a
// duplicate arrives while the client may already wait for its next answer.
//
// usage: echo_peer --address A.B.C.D [--other A.B.C.D] [--delay MS] [--slow MS] [--late MS]
//                  [--gap MS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "peer_modes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t checksum(const std::uint8_t* data, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (length % 2) sum += data[length - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return htons(static_cast<std::uint16_t>(~sum));
}

// An ICMP message of the given type and code whose remaining header word and data are given.
Bytes icmpMessage(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq,
                  const Bytes& data) {
  Bytes message(8 + data.size());
  message[0] = type;
  message[1] = code;
  const std::uint16_t idN = htons(id), seqN = htons(seq);
  std::memcpy(&message[4], &idN, 2);
  std::memcpy(&message[6], &seqN, 2);
  std::copy(data.begin(), data.end(), message.begin() + 8);
  const std::uint16_t sum = checksum(message.data(), message.size());
  std::memcpy(&message[2], &sum, 2);
  return message;
}

struct Request {
  in_addr from{}, to{};
  std::uint16_t id = 0, seq = 0;
  Bytes ipHeader;  // the request's IP header and first 8 bytes, as an error quotes them
  Bytes data;
};

class Peer {
 public:
  Peer(in_addr self, in_addr other) : self_(self), other_(other) {
    listen_ = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    send_ = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);  // implies IP_HDRINCL: we choose the source
    if (listen_ < 0 || send_ < 0) {
      std::perror("echo_peer: socket");
      std::exit(1);
    }
  }

  struct Timing {
    int delayMs = 40, slowMs = 2500, lateMs = 600, gapMs = 0;
  };

  void run(const Timing& timing) {
    std::uint8_t packet[65536];
    for (;;) {
      const ssize_t n = recv(listen_, packet, sizeof packet, 0);
      if (n < 0) continue;
      Request request;
      if (!parse(packet, static_cast<std::size_t>(n), request)) continue;
      answer(request, timing);
    }
  }

 private:
  bool parse(const std::uint8_t* packet, std::size_t n, Request& request) const {
    if (n < 20) return false;
    const std::size_t ihl = (packet[0] & 0x0F) * 4u;
    if (ihl < 20 || n < ihl + 8) return false;
    const std::uint8_t* icmp = packet + ihl;
    if (icmp[0] != ICMP_ECHO) return false;
    std::memcpy(&request.from, packet + 12, 4);
    std::memcpy(&request.to, packet + 16, 4);
    if (request.to.s_addr != self_.s_addr) return false;
    std::uint16_t id, seq;
    std::memcpy(&id, icmp + 4, 2);
    std::memcpy(&seq, icmp + 6, 2);
    request.id = ntohs(id);
    request.seq = ntohs(seq);
    request.ipHeader.assign(packet, packet + ihl + 8);
    request.data.assign(icmp + 8, packet + n);
    return true;
  }

  void send(in_addr from, in_addr to, const Bytes& icmp) {
    Bytes packet(20 + icmp.size());
    packet[0] = 0x45;
    const std::uint16_t total = htons(static_cast<std::uint16_t>(packet.size()));
    std::memcpy(&packet[2], &total, 2);
    packet[8] = 64;
    packet[9] = IPPROTO_ICMP;
    std::memcpy(&packet[12], &from, 4);
    std::memcpy(&packet[16], &to, 4);
    std::copy(icmp.begin(), icmp.end(), packet.begin() + 20);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr = to;
    if (sendto(send_, packet.data(), packet.size(), 0,
               reinterpret_cast<const sockaddr*>(&destination), sizeof destination) < 0)
      std::perror("echo_peer: sendto");
  }

  void reply(const Request& r) {
    send(self_, r.from, icmpMessage(ICMP_ECHOREPLY, 0, r.id, r.seq, r.data));
  }

  static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  void answer(const Request& r, const Timing& timing) {
    using namespace kavping::peer;
    bool falseFirst = true;
    switch (r.data.size()) {
      case kSilent: return;
      case kFlood: flood(r); return;
      case kDelayed:
        pause(timing.delayMs);
        falseFirst = false;
        break;
      case kSlow:
        pause(timing.slowMs);
        falseFirst = false;
        break;
      case kLate:
        pause(timing.lateMs);
        falseFirst = false;
        break;
      case kWrongId:
        send(self_, r.from, icmpMessage(ICMP_ECHOREPLY, 0, r.id ^ 0x5A5A, r.seq, r.data));
        break;
      case kWrongSeq:
        send(self_, r.from, icmpMessage(ICMP_ECHOREPLY, 0, r.id, r.seq + 1000, r.data));
        break;
      case kWrongSource:
        send(other_, r.from, icmpMessage(ICMP_ECHOREPLY, 0, r.id, r.seq, r.data));
        break;
      case kWrongData: {
        Bytes other = r.data;
        for (auto& b : other) b ^= 0x20;
        send(self_, r.from, icmpMessage(ICMP_ECHOREPLY, 0, r.id, r.seq, other));
        break;
      }
      case kDuplicate: reply(r); break;
      case kBadChecksum: {
        // One flipped bit always makes it wrong; all 16 would not for 0 (0xFFFF checks too).
        Bytes corrupt = icmpMessage(ICMP_ECHOREPLY, 0, r.id, r.seq, r.data);
        corrupt[3] ^= 0x01;
        send(self_, r.from, corrupt);
        break;
      }
      case kRunt: send(self_, r.from, Bytes{ICMP_ECHOREPLY, 0, 0xFF, 0xFF}); break;
      case kSourceQuench:
        send(self_, r.from, icmpMessage(ICMP_SOURCE_QUENCH, 0, 0, 0, r.ipHeader));
        break;
      case kShortError: {
        const Bytes cut(r.ipHeader.begin(), r.ipHeader.begin() + 10);
        send(self_, r.from, icmpMessage(ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0, cut));
        break;
      }
      case kOtherError: {
        Bytes quoted = r.ipHeader;
        const std::size_t ihl = (quoted[0] & 0x0F) * 4u;
        quoted[ihl + 4] ^= 0x5A;  // somebody else's identifier
        quoted[ihl + 6] ^= 0x5A;  // and sequence
        send(self_, r.from, icmpMessage(ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0, quoted));
        break;
      }
      default: falseFirst = false; break;
    }
    if (falseFirst) pause(timing.gapMs);
    reply(r);
  }

  // Replies with another sequence number, with another identifier, with a bad checksum, cut
  // short, and errors quoting a malformed IP header (IHL 4) with our identifier where a
  // filter looking only at offsets finds it: none answers the request, and the ones a socket
  // lets through keep its queue from ever running dry.
  void flood(const Request& r) {
    using namespace kavping::peer;
    Bytes badChecksum = icmpMessage(ICMP_ECHOREPLY, 0, r.id, r.seq, r.data);
    badChecksum[2] ^= 0x01;
    Bytes quoted = r.ipHeader;
    quoted[0] = 0x44;
    const std::uint16_t idN = htons(r.id);
    if (quoted.size() >= 22) std::memcpy(&quoted[20], &idN, 2);
    const Bytes badHeader = icmpMessage(ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0, quoted);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFloodMs);
    for (unsigned i = 0; std::chrono::steady_clock::now() < end; ++i) {
      const auto otherSeq = static_cast<std::uint16_t>(r.seq + 1 + i % 30000);
      send(self_, r.from, icmpMessage(ICMP_ECHOREPLY, 0, r.id, otherSeq, r.data));
      send(self_, r.from, icmpMessage(ICMP_ECHOREPLY, 0, r.id ^ 0x5A5A, r.seq, r.data));
      send(self_, r.from, badChecksum);
      send(self_, r.from, Bytes{ICMP_ECHOREPLY, 0, 0xFF, 0xFF});
      send(self_, r.from, badHeader);
    }
  }

  in_addr self_, other_;
  int listen_ = -1, send_ = -1;
};

}  // namespace

int main(int argc, char* argv[]) {
  in_addr self{}, other{};
  Peer::Timing timing;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--address")
      inet_pton(AF_INET, argv[i + 1], &self);
    else if (option == "--other")
      inet_pton(AF_INET, argv[i + 1], &other);
    else if (option == "--delay")
      timing.delayMs = std::stoi(argv[i + 1]);
    else if (option == "--slow")
      timing.slowMs = std::stoi(argv[i + 1]);
    else if (option == "--late")
      timing.lateMs = std::stoi(argv[i + 1]);
    else if (option == "--gap")
      timing.gapMs = std::stoi(argv[i + 1]);
  }
  if (self.s_addr == 0) {
    std::fprintf(stderr,
                 "usage: echo_peer --address A.B.C.D [--other A.B.C.D] [--delay MS] [--slow MS]\n"
                 "                 [--late MS] [--gap MS]\n");
    return 2;
  }
  if (other.s_addr == 0) other.s_addr = htonl(ntohl(self.s_addr) + 1);
  Peer(self, other).run(timing);
}
