// The web-page mail reader: logs in through the web-mail start page's form, takes the message
// links of the inbox page, reads a message's header lines from its page, and deletes the marked
// messages when the session ends. Pages come over HTTP with the process's cookie store; forms are
// sent only to the configured host (a setting, see outsidehosts.h), as URL-encoded POSTs, over
// https when the setting says so. Only headers are available. One thread at a time.
#pragma once

#include <string>
#include <vector>

#include "mail/client/mailreaders.h"
#include "platform/vcl/sysutils.h"

namespace mail {

// A request the reader does not support (a LIST or TOP form it cannot answer).
class EAssertionFailed : public vcl::Exception {
  using Exception::Exception;
};

struct TAOLMessage {
  bool Loaded = false;
  bool Marked = false;
  std::string URL;
  std::string Header;
};

// The value of an attribute in a tag's text: quoted, or up to the next blank; blanks become "+".
std::string GetTagAttribute(const std::string& tag, const std::string& name);

// One page: the text of the reply, empty when it could not be fetched.
std::string InetRequest(const std::string& url, const std::string& verb = {}, const std::string& headers = {},
                        const std::string& body = {});

class TAOLSend : public TPOP3Send {
 public:
  TAOLSend();
  bool Login() override;
  void Logout() override;
  bool Reset() override;
  bool NoOp() override { return true; }
  bool Stat() override;
  bool List(int n) override;
  bool Retr(int n) override;
  bool Dele(int n) override;
  bool Top(int n, int lines) override;
  bool Uidl(int) override { return true; }

  const std::vector<TAOLMessage>& Messages() const { return fMessages; }
  int FormNumber() const { return fNumber; }
  static constexpr int kMaxLoginPages = 10;

 private:
  struct Form {
    std::string Verb, Query, Action;
  };
  Form ParseForm(const std::string& page) const;
  std::string Base() const;
  bool OnOurHost(const std::string& url) const;

  std::string fHost;
  bool fSecure = false;
  std::vector<TAOLMessage> fMessages;
  int fNumber = 0;
};

}  // namespace mail
