// The update window: asks the update page whether a newer release exists and lets the main window
// open the download page. The page's address and the proxy are JNK.ini settings; without an
// address no request is made and the page counts as unavailable.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "mail/client/datamodule.h"
#include "platform/net/httpclient.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

// The update page's body is read up to this many bytes; a longer one fails the check.
inline constexpr std::size_t kMaxUpdatePage = 1u << 20;

// [Update] and [Prxy] of JNK.ini.
struct TUpdateSettings {
  std::string Url;
  std::string Date = "20021028";
  std::string ProxyHost, ProxyPort, ProxyUser, ProxyPassword;  // the password as plain text
  static TUpdateSettings Load(const std::string& iniFile);
};

// The stored form of the proxy password in JNK.ini: "sealed:" and the sealed bytes in hex. A value
// without that prefix is an older plain one and is taken as it stands.
std::string SealedIniPassword(std::string_view plain);
std::string OpenIniPassword(std::string_view stored);

// The version a page announces: the eight characters after the first "prog.zip=" that stands
// before any "<html>"; empty when there is none.
std::string AnnouncedVersion(std::string_view page);

// Opens an http or https address in the desktop's browser (xdg-open, no shell, no wait); false
// for another scheme or when the start failed.
bool OpenWebPage(const std::string& url);

class TUpdFrm : public vcl::TForm {
 public:
  TUpdFrm(vcl::TComponent* owner, TTranslateEvent translate = nullptr);
  ~TUpdFrm() override;

  TUpdateSettings Settings;
  // The result the main window reads after the window closed.
  bool DownloadChosen = false;
  std::string AvailableVersion() const { return fAvailable; }
  int Countdown() const { return fCountdown; }
  bool Busy() const { return fRequest != nullptr; }

  void UpdBtnClick();
  void TimTimer();
  void HttpCliRequestDone(const net::THttpResponse& answer);

  vcl::TLabel* lblInfo = nullptr;
  vcl::TButton* UpdBtn = nullptr;
  vcl::TLabel* lblStatus = nullptr;
  vcl::TProgressBar* ProgressBar = nullptr;
  vcl::TButton* btnClose = nullptr;
  vcl::TTimer* Tim = nullptr;

 private:
  class TRequest;
  std::string Tr(std::string_view key, std::string_view def) const;
  void AbortRequest();
  void GiveUp(std::string_view key, std::string_view text);
  TTranslateEvent fTranslate;
  std::string fCaption;
  int fCountdown = 0;
  std::string fAvailable;
  std::unique_ptr<TRequest> fRequest;
};

}  // namespace mail
