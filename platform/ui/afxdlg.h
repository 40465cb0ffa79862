// Dialogs of the framework: CDialog (modal and modeless), data exchange between controls and
// members (CDataExchange with the DDX_/DDV_ helpers), property pages and property sheets.
//
// A modal CDialog runs its own loop on the calling thread (DoModal returns the EndDialog result);
// the owner's top-level window is disabled meanwhile. A modeless one lives until DestroyWindow.
// Data exchange runs in control order of the calls in DoDataExchange; a failed check tells the
// user, puts the focus on the control and makes UpdateData return FALSE with nothing stored
// after the failing control.
#pragma once

#include <vector>

#include "platform/ui/dlgapi.h"
#include "platform/ui/wnd.h"

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate);

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  HWND m_hWndLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;

  // The control of `id` (remembered for Fail); null when missing.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Abandons the exchange: the focus goes to the last prepared control (an edit field gets its
  // text selected). Throws CUserException, which UpdateData catches.
  [[noreturn]] void Fail();
};

// Control <-> value. On save the control's state is read into the value; a value that does not
// read (text into a number) is reported and the exchange fails.
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);  // also DWORD
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, short& value);
void DDX_Text(CDataExchange* dx, int id, BYTE& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button of the group starting at `id` (-1: none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, CString& value);
void DDX_LBStringExact(CDataExchange* dx, int id, CString& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value);
void DDX_Scroll(CDataExchange* dx, int id, int& value);
void DDX_Slider(CDataExchange* dx, int id, int& value);
// Binds a control object to the dialog's control once (subclassing it).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// Checks on save; they apply to the control of the DDX_ call just before them.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxLong(CDataExchange* dx, long value, long minVal, long maxVal);
inline void DDV_MinMaxDWord(CDataExchange* dx, DWORD value, DWORD minVal, DWORD maxVal) { DDV_MinMaxUInt(dx, value, minVal, maxVal); }
void DDV_MinMaxByte(CDataExchange* dx, BYTE value, BYTE minVal, BYTE maxVal);
void DDV_MinMaxShort(CDataExchange* dx, short value, short minVal, short maxVal);
void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double minVal, double maxVal);
void DDV_MinMaxFloat(CDataExchange* dx, const float& value, float minVal, float maxVal);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  explicit CDialog(UINT idTemplate, CWnd* parent = nullptr);
  explicit CDialog(LPCSTR templateName, CWnd* parent = nullptr);
  ~CDialog() override;

  // Modeless.
  virtual BOOL Create(UINT idTemplate, CWnd* parent = nullptr);
  virtual BOOL Create(LPCSTR templateName, CWnd* parent = nullptr);
  virtual BOOL CreateIndirect(const kv::ui::DialogTemplate* tpl, CWnd* parent = nullptr);
  // Modal.
  BOOL InitModalIndirect(const kv::ui::DialogTemplate* tpl, CWnd* parent = nullptr);
  virtual INT_PTR DoModal();
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id);
  DWORD GetDefID() const;
  void MapDialogRect(RECT* rect) const { ::MapDialogRect(m_hWnd, rect); }

  BOOL PreTranslateMessage(MSG* msg) override;

  LPCSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;
  const kv::ui::DialogTemplate* m_lpDialogTemplate = nullptr;

 protected:
  // The template this dialog is made from (the indirect one, else the named one); null if missing.
  virtual const kv::ui::DialogTemplate* GetTemplate() const;
  // Makes the window from `tpl` and binds it to this object.
  BOOL CreateDlgIndirect(const kv::ui::DialogTemplate* tpl, HWND owner);
  // The top-level window that owns a modal run (the parent's, else the main window's).
  HWND PreModal();

  afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
  afx_msg void OnOkCommand() { OnOK(); }
  afx_msg void OnCancelCommand() { OnCancel(); }
  DECLARE_MESSAGE_MAP()

  int m_nModalResult = -1;
  bool m_bModal = false;
};

// ---- property sheets ------------------------------------------------------------------------------

constexpr UINT PSH_DEFAULT = 0x0000;
constexpr UINT PSH_PROPTITLE = 0x0001;
constexpr UINT PSH_USEHICON = 0x0002;
constexpr UINT PSH_PROPSHEETPAGE = 0x0008;
constexpr UINT PSH_NOAPPLYNOW = 0x0080;
constexpr UINT PSH_WIZARD = 0x0020;
constexpr UINT PSH_USEPSTARTPAGE = 0x0040;
constexpr UINT PSH_HASHELP = 0x0200;
constexpr UINT PSH_MODELESS = 0x0400;
constexpr UINT PSP_DEFAULT = 0x0000;
constexpr UINT PSP_USETITLE = 0x0008;
constexpr UINT PSP_HASHELP = 0x0020;

constexpr UINT PSN_FIRST = static_cast<UINT>(-200);
constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
constexpr UINT PSN_APPLY = PSN_FIRST - 2;
constexpr UINT PSN_RESET = PSN_FIRST - 3;
constexpr UINT PSN_HELP = PSN_FIRST - 5;
constexpr UINT PSN_WIZBACK = PSN_FIRST - 6;
constexpr UINT PSN_WIZNEXT = PSN_FIRST - 7;
constexpr UINT PSN_WIZFINISH = PSN_FIRST - 8;
constexpr UINT PSN_QUERYCANCEL = PSN_FIRST - 9;
constexpr LRESULT PSNRET_NOERROR = 0;
constexpr LRESULT PSNRET_INVALID = 1;
constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;

constexpr UINT PSM_SETCURSEL = WM_USER + 101;
constexpr UINT PSM_CHANGED = WM_USER + 104;
constexpr UINT PSM_CANCELTOCLOSE = WM_USER + 107;
constexpr UINT PSM_UNCHANGED = WM_USER + 109;
constexpr UINT PSM_APPLY = WM_USER + 110;
constexpr UINT PSM_SETTITLEA = WM_USER + 111;
constexpr UINT PSM_SETWIZBUTTONS = WM_USER + 112;
constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;
constexpr UINT PSM_GETTABCONTROL = WM_USER + 116;
constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
constexpr int PSBTN_BACK = 0;
constexpr int PSBTN_NEXT = 1;
constexpr int PSBTN_FINISH = 2;
constexpr int PSBTN_OK = 1;
constexpr int PSBTN_APPLYNOW = 4;
constexpr int PSBTN_CANCEL = 5;
constexpr int PSBTN_HELP = 6;

// The sheet's own controls.
constexpr int AFX_IDC_TAB_CONTROL = 0x3020;
constexpr int ID_APPLY_NOW = 0x3021;
// A wizard's buttons, and what SetWizardButtons asks for.
constexpr int ID_WIZBACK = 12323;
constexpr int ID_WIZNEXT = 12324;
constexpr int ID_WIZFINISH = 12325;
constexpr DWORD PSWIZB_BACK = 0x1;
constexpr DWORD PSWIZB_NEXT = 0x2;
constexpr DWORD PSWIZB_FINISH = 0x4;
constexpr DWORD PSWIZB_DISABLEDFINISH = 0x8;

struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};

struct PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCSTR pszTemplate;
  LPCSTR pszTitle;
  LPARAM lParam;
};

struct PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  LPCSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  CPropertyPage() = default;
  explicit CPropertyPage(UINT idTemplate, UINT idCaption = 0);
  explicit CPropertyPage(LPCSTR templateName, UINT idCaption = 0);

  PROPSHEETPAGEA m_psp{sizeof(PROPSHEETPAGEA), PSP_DEFAULT, nullptr, nullptr, nullptr, 0};

  // Notifications from the sheet. OnSetActive/OnKillActive/OnApply/OnQueryCancel: FALSE refuses.
  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  virtual BOOL OnApply();
  virtual void OnReset();
  virtual BOOL OnQueryCancel();
  // Wizard buttons. Back and Next: 0 goes to the previous or next page, -1 stays, any other value
  // goes to the page made from that template id. Finish: FALSE keeps the wizard open.
  virtual LRESULT OnWizardBack();
  virtual LRESULT OnWizardNext();
  virtual BOOL OnWizardFinish();
  // A page's OK and Cancel do nothing by themselves (the sheet ends).
  void OnOK() override;
  void OnCancel() override;

  void SetModified(BOOL changed = TRUE);
  void CancelToClose();
  CPropertySheet* GetSheet() const { return m_pSheet; }
  const CString& GetTitle() const { return m_strCaption; }

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  const kv::ui::DialogTemplate* GetTemplate() const override;

 private:
  friend class CPropertySheet;
  CPropertySheet* m_pSheet = nullptr;
  CString m_strCaption;
  bool m_bFirstSetActive = true;
};

class CPropertySheet : public CDialog {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  CPropertySheet() = default;
  explicit CPropertySheet(UINT idCaption, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  PROPSHEETHEADERA m_psh{sizeof(PROPSHEETHEADERA), PSH_DEFAULT, nullptr, nullptr, nullptr, 0, 0};

  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(CPropertyPage* page) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  class CTabCtrl* GetTabControl() const;
  void SetTitle(LPCSTR title, UINT style = 0);
  // Presses a button as the user would (PSBTN_OK, PSBTN_CANCEL, PSBTN_APPLYNOW; in a wizard
  // PSBTN_BACK, PSBTN_NEXT, PSBTN_FINISH).
  void PressButton(int button);

  // Wizard mode: no tabs; Back, Next (or Finish), Cancel below the page; DoModal gives
  // ID_WIZFINISH when finished. Set before the window exists.
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  bool IsWizard() const { return (m_psh.dwFlags & PSH_WIZARD) != 0; }
  // A combination of PSWIZB_: Finish (shown or disabled) takes the place of Next.
  void SetWizardButtons(DWORD flags);

  INT_PTR DoModal() override;
  BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);
  // Lays the sheet out: the tab control with one tab per page, the pages in it, the buttons below.
  BOOL OnInitDialog() override;

 protected:
  const kv::ui::DialogTemplate* GetTemplate() const override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Sends a PSN_ notification to a page; returns its result.
  LRESULT NotifyPage(CPropertyPage* page, UINT code);
  BOOL ShowPage(int index);
  BOOL Apply();
  // A wizard's Back or Next: where the page sends the user.
  void StepWizard(bool next);
  BOOL InitWizard();
  void MeasurePages(int* width, int* height);
  int FindPageOfTemplate(LRESULT templateId) const;
  void FinishWizard();
  void ShowWizardButtons(DWORD flags);

  std::vector<CPropertyPage*> m_pages;
  CString m_strCaption;
  int m_nActive = -1;
  RECT m_pageRect{0, 0, 0, 0};
  kv::ui::DialogTemplate m_sheetTemplate;
  class CTabCtrl* m_pTab = nullptr;
};
