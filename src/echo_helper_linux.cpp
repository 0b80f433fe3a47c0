// Placeholder until the socket-based helper lands: opening always fails.
#include <cerrno>

#include "echo_helper.h"

using namespace kav::echo;

// Opening always fails with ENOSYS in errno and the invalid handle, so a caller that checks the
// handle never gets to send; sending leaves IP_GENERAL_FAILURE in errno and answers zero replies.
extern "C" __attribute__((visibility("default"))) IcmpHandle IcmpCreateFile() {
  errno = ENOSYS;
  return INVALID_HANDLE_VALUE;
}
extern "C" __attribute__((visibility("default"))) int IcmpCloseHandle(IcmpHandle) { return 1; }
extern "C" __attribute__((visibility("default"))) std::uint32_t IcmpSendEcho(
    IcmpHandle, std::uint32_t, const void*, std::uint16_t, const IP_OPTION_INFORMATION*, void*,
    std::uint32_t, std::uint32_t) {
  errno = IP_GENERAL_FAILURE;
  return 0;
}
