// The HTTP-DAV web-mail client (THotmail) and its mail reader (TMyHotmail).
//
// THotmail logs in with HTTP digest authentication (a fresh random cnonce for every challenge),
// follows the service's redirects itself (at most 5) and gives up after 10 rounds, keeps the
// session cookies, lists the folders and a folder's messages, fetches a message and moves one to
// the deleted-items folder. Every reply body is read with the client's XML model. The service
// address and the schema namespace are settings (see outsidehosts.h). One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mail/client/mailreaders.h"
#include "platform/net/httpclient.h"
#include "platform/vcl/classes.h"

namespace mail {

struct THotMailMsg {
  std::string Id;
  int Size = 0;
  std::string Href;
  std::string Subject;
  std::string From;
  double Date = 0;  // days since 30 December 1899 with the time as fraction; 0 when not listed
};

struct TFolser {
  std::string Name;
  std::string Href;
  std::vector<THotMailMsg> Messages;
};

// "yyyy-mm-ddThh:nn:ss" as a day count; 0 when either part is missing or malformed.
double ParseListingDate(const std::string& text);
// "ddd, d mmm yyyy hh:nn:ss" and the zone as +hhmm / -hhmm (the zone is given in minutes east).
std::string FormatMailDate(double date, int zoneMinutes);

class THotmail {
 public:
  THotmail();

  bool Login();
  void Logout() {}
  void ListFolders();
  void SelectFolder(const std::string& name);
  void ListMessages(const std::string& name);
  // The message's raw text into lines; true when the service gave it (status 200).
  bool GetMessage(int index, vcl::TStrings& lines);
  // True when the service moved it (a 2xx status).
  bool MoveToDeleted(int index);

  TFolser* FindFolder(const std::string& name);
  const std::vector<TFolser>& Folders() const { return fFolders; }
  const std::string& CurrentFolder() const { return fCurrentFolder; }
  const std::string& ServiceURL() const { return fServiceURL; }
  int Status() const { return fResponse.Status; }
  const std::string& LastError() const { return fError; }

  std::string UserName, Password;
  int Timeout = 300000;
  std::string UserAgent = "Outlook-Express/6.0 (MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705; TmstmpExt)";
  std::string SchemaURI;

  static constexpr int kMaxRounds = 10;
  static constexpr int kMaxRedirects = 5;

 private:
  void Send(const std::string& method, const std::string& url, std::vector<std::string> headers, const std::string& body);
  void ParseChallenge(const std::string& value);
  std::string DigestValue(const std::string& uri);
  std::string CookieText() const;

  net::THttpClient fHttp;
  net::THttpResponse fResponse;
  std::string fServiceURL;
  std::string fRealm, fQop, fNonce, fNc = "00000001", fCnonce, fAlgorithm = "MD5", fOpaque;
  std::string fCurrentFolder;
  std::vector<TFolser> fFolders;
  std::vector<std::string> fCookies;
  std::string fError;
};

class TMyHotmail : public TPOP3Send {
 public:
  bool Login() override;
  void Logout() override;
  bool Reset() override { return false; }
  bool NoOp() override { return false; }
  bool Stat() override;
  bool List(int n) override;
  bool Retr(int n) override;
  bool Dele(int n) override;
  bool Top(int n, int lines) override;
  bool Uidl(int) override { return false; }

  THotmail& Client() { return fHotmail; }

 private:
  const THotMailMsg* Message(int n);
  THotmail fHotmail;
};

}  // namespace mail
