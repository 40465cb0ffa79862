// The tip of the day: one tip at a time from "TipOfTheDay.txt" in the program's data folder,
// remembering in the INI file's section "Tip" where the next one starts.
//
// Tips stand between ">" and a "<" that ends its line. Inside a tip a line break is a blank,
// "\n" a new line and "\p" a new paragraph; other text of the file is ignored. At the end of the
// file reading goes on at its start.
#pragma once

#include <cstdio>

#include "app/properties/gendialog.h"

class CTipDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 892;
  static constexpr int kFrameId = 26746;
  static constexpr int kTipId = 26750;
  static constexpr int kStartUpId = 26751;
  static constexpr int kNextTipId = 26752;

  explicit CTipDlg(CWnd* parent = nullptr);
  // Remembers where the next tip starts.
  ~CTipDlg() override;

  // The next tip into `out`. A file without any tip ends after one pass with the "damaged" text.
  void GetNextTipString(CString& out);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The tip file's path; the program's data folder unless a test names another.
  static CString GetTipFilePath();
  static void SetTipFilePathForTesting(const char* path);

  int m_bStartUp = TRUE;
  CString m_strTip;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();

  std::FILE* m_pFile = nullptr;
};
