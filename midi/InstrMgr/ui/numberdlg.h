// The bank or patch number a dropped list is given: an integer field, -1 meaning any.
#pragma once

#include "platform/ui/afxdlg.h"

constexpr UINT IDD_BANK_NUMBER = 955;
constexpr UINT IDD_PATCH_NUMBER = 956;
constexpr UINT IDC_PATCH_NUMBER = 8811;
constexpr UINT IDC_BANK_NUMBER = 8812;

class CNumberDlg : public CDialog {
 public:
  int GetNumber() const { return m_nNumber; }

 protected:
  CNumberDlg(UINT templateId, UINT editId, int low, int high, int preset, CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;

 private:
  UINT m_nEditId;
  int m_nLow, m_nHigh;
  int m_nNumber;
};

// "Banknummer": -1 to 16383.
class CBankNumberDlg : public CNumberDlg {
 public:
  explicit CBankNumberDlg(int preset, CWnd* parent = nullptr);
};

// "Patch-Nummer": -1 to 127.
class CPatchNumberDlg : public CNumberDlg {
 public:
  explicit CPatchNumberDlg(int preset, CWnd* parent = nullptr);
};
