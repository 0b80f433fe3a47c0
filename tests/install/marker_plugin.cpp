// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A Qt plugin that only shows it was loaded, for the install test: a file an ordinary user
// puts where Qt looks for plugins (QT_PLUGIN_PATH, -platformpluginpath) is loaded into the
// window program. Its constructor runs then, and appends one line to the file named by
// KAVPING_MARKER_REPORT: the key it was loaded for, the effective capabilities it runs with,
// and whether it could open a packet socket, which CAP_NET_RAW would allow.
//
// Qt reads the metadata without running anything, picks the plugin by its key, and creates
// its instance; this one is no factory of the kind asked for, so Qt then goes on without it.
#include <QObject>
#include <QtPlugin>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string EffectiveCapabilities() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("CapEff:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
  return "unknown";
}

std::string PacketSocket() {
  const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (fd < 0) return std::string("refused:") + std::strerror(errno);
  close(fd);
  return "opened";
}

void Report(const char* key) {
  const char* path = std::getenv("KAVPING_MARKER_REPORT");
  if (path == nullptr) return;
  std::ofstream report(path, std::ios::app);
  report << key << " CapEff=" << EffectiveCapabilities() << " packet=" << PacketSocket() << "\n";
}

}  // namespace

class MarkerPlugin : public QObject {
  Q_OBJECT
#ifdef KAVPING_MARKER_PLATFORM
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                        "platform_marker.json")
#else
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPlatformInputContextFactoryInterface.5.1" FILE
                        "compose_marker.json")
#endif

 public:
  MarkerPlugin() {
#ifdef KAVPING_MARKER_PLATFORM
    Report("marker");
#else
    Report("compose");
#endif
  }
};

#include "marker_plugin.moc"
