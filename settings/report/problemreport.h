// The problem report (command 33405): the project information report of the open project,
// encrypted into "<project>.clg" beside the project, and the system reporter "ravlog" started with
// it and the program's four configuration files.
//
// Settings in [TechSupport] of KORVANTA.INI: "TechSupportURL" (passed to the reporter only when
// it is an http or https address, and only when the user asks for it), "PassPhrase" (the report
// is encrypted under a key derived from it with a random salt) and "PublicKeyFile" (a PEM file
// with the support's public key; used when no pass phrase is set, so only the holder of the
// private key can read the report). Without either nothing is written and nothing started.
//
// The plain report goes to a file of the user's temporary folder that only the user can read,
// and is removed in every case. Runs on the user-interface thread; the dialogs are modal.
#pragma once

#include <string>
#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/mfc/cstring.h"

class CKorvantaDoc;

class CReportProblemDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 109;
  static constexpr int kInternetId = 1950;

  explicit CReportProblemDlg(CWnd* parent = nullptr);
  void SetAddressAvailable(BOOL available) { m_addressAvailable = available; }
  BOOL GetInternetReport() const { return m_internet.m_value != 0 ? TRUE : FALSE; }
  BOOL OnInitDialog() override;

 private:
  CPropBool m_internet;
  BOOL m_addressAvailable = FALSE;
};

class CReportProblemConfDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 115;
  static constexpr int kPathId = 1951;

  CReportProblemConfDlg(const CString& path, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

 private:
  CString m_path;
};

namespace kv::report {

constexpr UINT kCommandId = 33405;

struct Settings {
  std::string url;
  std::string passPhrase;
  std::string publicKeyFile;
};
Settings ReadSettings();

// The report file for a project name: its folder (or the folder in use of "WorkFolder" when
// it has none), its file name and the extension "clg".
std::string ReportFilePath(const std::string& projectName);

// The reporter's argument vector after the program name.
std::vector<std::string> ReporterArguments(const std::string& address, const std::string& reportPath);

enum class Outcome {
  kCancelled,    // the first dialog was not confirmed
  kStarted,      // the reporter runs
  kNotStarted,   // no reporter: the user was shown where the report lies
  kNoKey,        // no pass phrase or key: told, nothing written
  kFailed,       // writing or encrypting failed: told, nothing started
};
// The whole run for the document (null: nothing happens, kCancelled).
Outcome RunProblemReport(CKorvantaDoc* doc, CWnd* owner);

// Tests: the program started instead of "ravlog" (found on PATH; empty: back to "ravlog").
void SetReporterForTesting(const std::string& program);

}  // namespace kv::report
