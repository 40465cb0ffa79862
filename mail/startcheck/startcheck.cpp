#include "mail/startcheck/startcheck.h"

#include <mutex>

#include "mail/client/clientutils.h"
#include "platform/net/wininet.h"
#include "platform/vcl/inifiles.h"

namespace mail {

namespace {
std::mutex gDialLock;
bool gDialled = false;
}  // namespace

TStartCheckNet DefaultStartCheckNet() {
  TStartCheckNet n;
  n.CheckConnection = [](const std::string& host) { return InternetCheckConnectionA(host.c_str(), 0, 0) != 0; };
  n.LocalOnline = [] { return IsOnline(); };
  n.Autodial = [] {
    return InternetAutodial(INTERNET_AUTODIAL_FORCE_ONLINE | INTERNET_AUTODIAL_FORCE_UNATTENDED, nullptr) != 0;
  };
  n.AutodialHangup = [] { InternetAutodialHangup(0); };
  return n;
}

TStartCheckNet& StartCheckNet() {
  static TStartCheckNet net = DefaultStartCheckNet();
  return net;
}

bool EnsureInternetConnection(const std::string& host) {
  TStartCheckNet& n = StartCheckNet();
  const bool online = host.empty() ? n.LocalOnline() : n.CheckConnection(host);
  if (online) return false;
  if (!n.Autodial()) return false;
  std::lock_guard<std::mutex> lock(gDialLock);
  gDialled = true;
  return true;
}

void HangUpAutodial() {
  {
    std::lock_guard<std::mutex> lock(gDialLock);
    // A line this process did not dial belongs to someone else: it stays up.
    if (!gDialled) return;
    gDialled = false;
  }
  StartCheckNet().AutodialHangup();
}

std::string StartCheckHost(const std::string& folder) {
  return vcl::TIniFile(folder + "JNK.ini").ReadString("StartCheck", "Host", "");
}

}  // namespace mail
