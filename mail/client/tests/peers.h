// Real peers for the reader and delivery tests: a test certificate authority, a Dovecot POP3 and
// IMAP server and python3 scripts, each started on free loopback ports in a temporary folder and
// ended by its process id.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

namespace mailtest {

inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool Accepting(int port, const char* address = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline int Shell(const std::string& cmd) { return kvtest::System(cmd); }

inline std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A child process ended by its pid (its own process group, so that helpers it starts go too).
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { Stop(); }
  bool Start(const std::vector<std::string>& argv, const std::string& logFile) {
    kvtest::ExpectCanStart(argv.at(0));
    fPid = ::fork();
    if (fPid == 0) {
      ::setpgid(0, 0);
      FILE* log = std::fopen(logFile.c_str(), "a");
      if (log) {
        ::dup2(fileno(log), 1);
        ::dup2(fileno(log), 2);
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    return fPid > 0;
  }
  void Stop() {
    if (fPid <= 0) return;
    ::kill(-fPid, SIGTERM);
    ::kill(fPid, SIGTERM);
    int status = 0;
    ::waitpid(fPid, &status, 0);
    fPid = -1;
  }
  bool Running() const { return fPid > 0 && ::waitpid(fPid, nullptr, WNOHANG) == 0; }

 private:
  pid_t fPid = -1;
};

inline bool WaitForPort(int port, Process& p, const char* address = "127.0.0.1") {
  for (int i = 0; i < 200; ++i) {
    if (Accepting(port, address)) return true;
    if (!p.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// A certificate authority and server certificates signed by it (EC keys: quick to make).
class TestCA {
 public:
  explicit TestCA(const std::string& dir) : fDir(dir) {
    Shell("cd '" + dir + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
          "-subj /CN=kvtest-ca -keyout ca.key -out ca.pem >/dev/null 2>&1");
  }
  std::string CaFile() const { return fDir + "/ca.pem"; }
  // Writes <name>.pem and <name>.key for the host name; returns whether both exist.
  bool Issue(const std::string& name, const std::string& host) const {
    const std::string d = "cd '" + fDir + "' && ";
    const bool ip = host.find_first_not_of("0123456789.") == std::string::npos;
    Shell(d + "printf 'subjectAltName=" + (ip ? "IP:" : "DNS:") + host + "\\n' > " + name + ".ext && openssl req -newkey ec -pkeyopt "
          "ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + host + " -keyout " + name + ".key -out " + name +
          ".csr >/dev/null 2>&1 && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
          "-extfile " + name + ".ext -out " + name + ".pem >/dev/null 2>&1");
    return std::filesystem::exists(fDir + "/" + name + ".pem");
  }

 private:
  std::string fDir;
};

// Makes the process trust only the given certificate file (an empty name: a file of nothing).
class TrustOnly {
 public:
  explicit TrustOnly(const std::string& caFile) {
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
  }
  ~TrustOnly() {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
  }
};

// Dovecot serving POP3 and IMAP for users of a passwd file, with maildirs and TLS.
class Dovecot {
 public:
  struct User {
    std::string name, password;
  };
  // cert: name of a certificate issued by ca (empty: no TLS).
  Dovecot(const std::string& dir, const std::vector<User>& users, const std::string& certPem = "",
          const std::string& keyPem = "", const std::string& implicitTlsAddress = "")
      : fDir(dir), fImplicit(implicitTlsAddress), fCertPem(certPem), fKeyPem(keyPem) {
    // The auth and mail processes run as other users.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                          std::filesystem::perms::others_exec);
    std::ofstream pw(dir + "/passwd");
    for (const auto& u : users) pw << u.name << ":{PLAIN}" << u.password << "::::::\n";
    pw.close();
    WriteConfig();
    for (const auto& u : users) std::filesystem::create_directories(dir + "/home/" + u.name + "/Maildir/new");
    for (const auto& u : users) {
      std::filesystem::create_directories(dir + "/home/" + u.name + "/Maildir/cur");
      std::filesystem::create_directories(dir + "/home/" + u.name + "/Maildir/tmp");
    }
  }
  ~Dovecot() { fProcess.Stop(); }

  // A message file in the user's new folder, delivered in order of the counter.
  void Deliver(const std::string& user, const std::string& text) {
    std::ofstream(fDir + "/home/" + user + "/Maildir/new/" + std::to_string(100000 + fCount) + ".M" +
                      std::to_string(fCount) + ".kvtest",
                  std::ios::binary)
        << text;
    ++fCount;
  }
  // The two ports are free when chosen, but another test may take one before the server binds
  // it: a server that found its port taken starts again on new ones.
  bool Start() {
    Shell("chown -R nobody:nogroup '" + fDir + "/home'");
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) WriteConfig();
      if (!fProcess.Start({"/usr/sbin/dovecot", "-F", "-c", fDir + "/dovecot.conf"}, fDir + "/stdout.log")) return false;
      if (WaitForPort(fPop3, fProcess) && WaitForPort(fImap, fProcess) &&
          (fImplicit.empty() || (WaitForPort(995, fProcess, fImplicit.c_str()) && WaitForPort(993, fProcess, fImplicit.c_str()))))
        return true;
      fProcess.Stop();
      if (Log().find("Address already in use") == std::string::npos) return false;
    }
    return false;
  }
  int Pop3Port() const { return fPop3; }
  int ImapPort() const { return fImap; }
  std::string Log() const { return ReadAll(fDir + "/dovecot.log") + ReadAll(fDir + "/stdout.log"); }
  // Messages left in the maildir (new and cur).
  int MessageCount(const std::string& user) const {
    int n = 0;
    for (const char* sub : {"/new", "/cur"})
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(fDir + "/home/" + user + "/Maildir" + sub)) ++n;
    return n;
  }

 private:
  // dovecot.conf on two newly chosen ports.
  void WriteConfig() {
    fPop3 = FreePort();
    fImap = FreePort();
    while (fImap == fPop3) fImap = FreePort();
    std::ofstream c(fDir + "/dovecot.conf");
    c << "base_dir = " << fDir << "/run\n"
      << "state_dir = " << fDir << "/state\n"
      << "log_path = " << fDir << "/dovecot.log\n"
      << "protocols = pop3 imap\nlisten = 127.0.0.1" << (fImplicit.empty() ? "" : ", " + fImplicit) << "\n"
      << "auth_mechanisms = plain apop\nauth_verbose = yes\ndisable_plaintext_auth = no\n"
      << "first_valid_uid = 1\nmail_location = maildir:~/Maildir\n"
      << "pop3_uidl_format = %08Xu%08Xv\n"
      << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << fDir << "/passwd\n}\n"
      << "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" << fDir << "/home/%u\n}\n"
      << "service pop3-login {\n  inet_listener pop3 {\n    port = " << fPop3
      << "\n  }\n  inet_listener pop3s {\n    port = " << (fImplicit.empty() ? "0" : "995\n    address = " + fImplicit)
      << "\n  }\n}\n"
      << "service imap-login {\n  inet_listener imap {\n    port = " << fImap
      << "\n  }\n  inet_listener imaps {\n    port = " << (fImplicit.empty() ? "0" : "993\n    address = " + fImplicit)
      << "\n  }\n}\n";
    if (fCertPem.empty())
      c << "ssl = no\n";
    else
      c << "ssl = yes\nssl_cert = <" << fCertPem << "\nssl_key = <" << fKeyPem << "\nssl_dh = </usr/share/dovecot/dh.pem\n";
    c.close();
  }

  std::string fDir;
  std::string fImplicit;
  std::string fCertPem, fKeyPem;
  int fPop3 = 0, fImap = 0, fCount = 0;
  Process fProcess;
};

// A python3 script run from a file of the test's folder; the script prints its port first.
class PythonPeer {
 public:
  bool Start(const std::string& dir, const std::string& name, const std::string& script,
             const std::vector<std::string>& args = {}) {
    const std::string file = dir + "/" + name + ".py";
    std::ofstream(file) << script;
    fPortFile = dir + "/" + name + ".port";
    std::vector<std::string> argv = {"/usr/bin/python3", file, fPortFile};
    argv.insert(argv.end(), args.begin(), args.end());
    fLog = dir + "/" + name + ".log";
    std::filesystem::remove(fPortFile);
    std::filesystem::remove(fLog);
    if (!fProcess.Start(argv, fLog)) return false;
    for (int i = 0; i < 400; ++i) {
      const std::string p = ReadAll(fPortFile);
      if (!p.empty() && p.back() == '\n') {
        fPort = std::atoi(p.c_str());
        return true;
      }
      if (!fProcess.Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  int Port() const { return fPort; }
  std::string Log() const { return ReadAll(fLog); }
  void Stop() { fProcess.Stop(); }

 private:
  Process fProcess;
  std::string fPortFile, fLog;
  int fPort = 0;
};

// dnsmasq answering only from its command line: records such as "--mx-host=d.test,mx.d.test,10".
class Dnsmasq {
 public:
  bool Start(const std::string& dir, const std::vector<std::string>& records) {
    fPort = FreePort();
    std::vector<std::string> argv = {"/usr/sbin/dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                     "--conf-file=/dev/null", "--listen-address=127.0.0.1", "--bind-interfaces",
                                     "--port=" + std::to_string(fPort), "--user=root", "--pid-file=",
                                     "--log-facility=" + dir + "/dnsmasq.log"};
    argv.insert(argv.end(), records.begin(), records.end());
    if (!fProcess.Start(argv, dir + "/dnsmasq.out")) return false;
    return WaitForPort(fPort, fProcess);
  }
  std::string Server() const { return "127.0.0.1:" + std::to_string(fPort); }

 private:
  Process fProcess;
  int fPort = 0;
};

// An SMTP server on several addresses of one port, writing one line per message:
// "<address> <sender> <recipients joined by ,>" (the null sender as "<>") followed by the message lines, each as "| line".
// With "refuse" as the third argument every RCPT is refused.
inline const char* const kSmtpPeer = R"PY(
import sys, time
from aiosmtpd.controller import Controller
portfile, port, mode, addresses = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
class Handler:
    def __init__(self, address): self.address = address
    async def handle_RCPT(self, server, session, envelope, address, options):
        if mode == 'refuse': return '550 no such user'
        envelope.rcpt_tos.append(address); return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        out = '%s %s %s\n' % (self.address, envelope.mail_from, ','.join(envelope.rcpt_tos))
        for line in envelope.content.decode('latin-1').split('\r\n'): out += '| ' + line + '\n'
        sys.stdout.write(out); sys.stdout.flush()
        return '250 taken'
cs = []
for a in addresses:
    c = Controller(Handler(a), hostname=a, port=port); c.start(); cs.append(c)
open(portfile, 'w').write('%d\n' % port)
while True: time.sleep(3600)
)PY";

}  // namespace mailtest
