// Message boxes and the common dialogs: open and save file (with filters, hooks and child
// templates), colour, font and folder pickers, plus the framework classes over them.
//
// On a display each of these is a real modal dialog of this layer, built from the standard
// controls. A DialogService installed by the program or by a test answers them first: whatever
// it answers is used and no window is shown, so a test never waits for a user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/afxdlg.h"
#include "platform/ui/dlgapi.h"

// ---- message boxes -------------------------------------------------------------------------------

constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_HELP = 0x00004000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

// The id of the button pressed (IDOK, IDCANCEL, IDYES...); Esc and closing give IDCANCEL where a
// Cancel button exists (else the only button, or IDNO...: Esc is ignored for
// MB_YESNO and MB_ABORTRETRYIGNORE). A null caption is "Fehler".
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) { return MessageBoxA(owner, text, caption, type); }
// The application's message box: caption the application's name, owner the main window.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));

// ---- file dialogs --------------------------------------------------------------------------------

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_NODEREFERENCELINKS = 0x00100000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// Controls of the file dialog (also reachable from hooks and child templates).
constexpr int KV_FD_FILELIST = 1120;   // folders and files
constexpr int KV_FD_TYPECOMBO = 1136;  // file types
constexpr int KV_FD_FOLDER = 1137;     // the current folder
constexpr int KV_FD_FILENAME = 1152;   // the typed name
constexpr int KV_FD_READONLY = 1040;
constexpr int KV_FD_HELP = 1038;
constexpr int KV_FD_UP = 1039;         // up one folder

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of NUL-terminated description and pattern ("*.a;*.b"), ending in a double NUL
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based
  LPSTR lpstrFile;     // in: the initial name; out: the full path
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
};
using OPENFILENAME = OPENFILENAMEA;
using LPOPENFILENAMEA = OPENFILENAMEA*;

constexpr UINT CDN_FIRST = static_cast<UINT>(-601);
constexpr UINT CDN_INITDONE = CDN_FIRST - 0;
constexpr UINT CDN_SELCHANGE = CDN_FIRST - 1;
constexpr UINT CDN_FOLDERCHANGE = CDN_FIRST - 2;
constexpr UINT CDN_SHAREVIOLATION = CDN_FIRST - 3;
constexpr UINT CDN_HELP = CDN_FIRST - 4;
constexpr UINT CDN_FILEOK = CDN_FIRST - 5;
constexpr UINT CDN_TYPECHANGE = CDN_FIRST - 6;
constexpr UINT CDM_FIRST = WM_USER + 100;
constexpr UINT CDM_GETSPEC = CDM_FIRST + 0;
constexpr UINT CDM_GETFILEPATH = CDM_FIRST + 1;
constexpr UINT CDM_GETFOLDERPATH = CDM_FIRST + 2;
constexpr UINT CDM_SETCONTROLTEXT = CDM_FIRST + 4;
constexpr UINT CDM_HIDECONTROL = CDM_FIRST + 5;
constexpr UINT CDM_SETDEFEXT = CDM_FIRST + 6;

struct OFNOTIFYA {
  NMHDR hdr;
  LPOPENFILENAMEA lpOFN;
  LPSTR pszFile;
};

// TRUE with the chosen path in lpstrFile (and nFileOffset, nFileExtension, nFilterIndex);
// FALSE when cancelled or when lpstrFile is too small (CommDlgExtendedError tells which).
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
#define GetOpenFileName GetOpenFileNameA
#define GetSaveFileName GetSaveFileNameA
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
DWORD CommDlgExtendedError();

// ---- colour and font pickers ------------------------------------------------------------------------

using LPCCHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;
constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004;
constexpr DWORD CC_SHOWHELP = 0x00000008;
constexpr DWORD CC_ENABLEHOOK = 0x00000010;
constexpr DWORD CC_SOLIDCOLOR = 0x00000080;
constexpr DWORD CC_ANYCOLOR = 0x00000100;
struct CHOOSECOLORA {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;  // 16 entries
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
};
using CHOOSECOLOR = CHOOSECOLORA;
BOOL ChooseColorA(CHOOSECOLORA* cc);
#define ChooseColor ChooseColorA
// Controls of the colour picker.
constexpr int KV_CC_RED = 706;
constexpr int KV_CC_GREEN = 707;
constexpr int KV_CC_BLUE = 708;
constexpr int KV_CC_PREVIEW = 709;
constexpr int KV_CC_BASIC = 800;   // 48 basic colours: ids 800..847
constexpr int KV_CC_CUSTOM = 900;  // 16 custom colours: ids 900..915

using LPCFHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_SHOWHELP = 0x00000004;
constexpr DWORD CF_ENABLEHOOK = 0x00000008;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_EFFECTS = 0x00000100;
constexpr DWORD CF_LIMITSIZE = 0x00002000;
constexpr DWORD CF_NOVECTORFONTS = 0x00000800;
constexpr DWORD CF_FORCEFONTEXIST = 0x00010000;
constexpr DWORD CF_NOSCRIPTSEL = 0x00800000;
struct CHOOSEFONTA {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;
  LOGFONTA* lpLogFont;
  INT iPointSize;  // tenths of a point
  DWORD Flags;
  COLORREF rgbColors;
  LPARAM lCustData;
  LPCFHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  HINSTANCE hInstance;
  LPSTR lpszStyle;
  WORD nFontType;
  INT nSizeMin;
  INT nSizeMax;
};
using CHOOSEFONT = CHOOSEFONTA;
BOOL ChooseFontA(CHOOSEFONTA* cf);
#define ChooseFont ChooseFontA
constexpr int KV_CF_FACE = 1136;
// Controls of the printer set-up.
constexpr int KV_PS_PRINTER = 1139;
constexpr int KV_PS_FOLDER = 1152;
constexpr int KV_PS_BROWSE = 1153;
constexpr int KV_CF_STYLE = 1137;
constexpr int KV_CF_SIZE = 1138;
constexpr int KV_CF_SAMPLE = 1092;

// ---- folder picker --------------------------------------------------------------------------------

// An item list names a folder: here it holds the folder's path (task-allocated; free it with
// CoTaskMemFree).
struct ITEMIDLIST {
  char path[1];
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_SETSTATUSTEXTA = WM_USER + 100;
constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;
struct BROWSEINFOA {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPSTR pszDisplayName;  // MAX_PATH bytes: the chosen folder's name
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
using BROWSEINFO = BROWSEINFOA;
// The chosen folder (null when cancelled). The callback gets BFFM_INITIALIZED and, for each
// selection, BFFM_SELCHANGED with the item list; it may send BFFM_SETSELECTIONA (wParam TRUE,
// lParam a path) and BFFM_SETSTATUSTEXTA to the picker.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* bi);
BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path);
#define SHBrowseForFolder SHBrowseForFolderA
#define SHGetPathFromIDList SHGetPathFromIDListA
// Controls of the folder picker.
constexpr int KV_BF_TITLE = 0x3742;
constexpr int KV_BF_STATUS = 0x3743;
constexpr int KV_BF_LIST = 0x3744;
constexpr int KV_BF_PATH = 0x3745;

// ---- the answering service ------------------------------------------------------------------------------

struct PRINTDLGA;

namespace kv::ui {

// Answers message boxes and pickers in place of the user. Each method returns nothing to let the
// real dialog run; otherwise its answer is the dialog's result (the structure filled as the
// dialog would fill it).
class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual std::optional<int> MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);
  virtual std::optional<BOOL> FileDialog(bool open, OPENFILENAMEA& ofn);
  virtual std::optional<BOOL> ChooseColor(CHOOSECOLORA& cc);
  virtual std::optional<BOOL> ChooseFont(CHOOSEFONTA& cf);
  // The chosen folder, or an empty string for Cancel.
  virtual std::optional<std::string> BrowseForFolder(const BROWSEINFOA& bi);
  // The print dialog: pages, copies (and, in set-up mode, the printer); nullopt leaves it to the
  // default answer.
  virtual std::optional<BOOL> PrintDialog(::PRINTDLGA&) { return std::nullopt; }
};

// The service in use (not owned); null: none.
void SetDialogService(DialogService* service);
// The printer set-up a user sees when no service answers: the printer (the PDF writer) and the
// folder its documents go to, which OK keeps for the program's later prints. FALSE for Cancel.
BOOL RunPrintSetupDialog(HWND owner);
DialogService* GetDialogService();

// Writes `path` into the caller's OPENFILENAMEA as the dialog would (offsets, extension,
// title). FALSE when lpstrFile is too small.
BOOL FillFileResult(OPENFILENAMEA& ofn, const std::string& path);

// The filter pairs of a file dialog (description, patterns).
std::vector<std::pair<std::string, std::string>> ParseFilter(LPCSTR filter);

}  // namespace kv::ui

// ---- framework classes ---------------------------------------------------------------------------------

class CCommonDialog : public CDialog {
  DECLARE_DYNAMIC(CCommonDialog)
 public:
  explicit CCommonDialog(CWnd* parent) { m_pParentWnd = parent; }
};

// The open or save dialog. The object is bound to the dialog window that holds the standard
// controls (KV_FD_*) and those of the child template (m_ofn.lpTemplateName with
// OFN_ENABLETEMPLATE); its virtuals hear the dialog's notifications.
class CFileDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  CFileDialog(BOOL openFileDialog, LPCSTR defExt = nullptr, LPCSTR fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr, CWnd* parent = nullptr);

  OPENFILENAMEA m_ofn{};
  BOOL m_bOpenFileDialog;

  INT_PTR DoModal() override;
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetFileTitle() const;
  CString GetFolderPath() const;
  BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) ? TRUE : FALSE; }
  // While the dialog is open: set a control's text, hide a control.
  void SetControlText(int id, LPCSTR text);
  void HideControl(int id);
  void SetDefExt(LPCSTR ext);

 protected:
  virtual void OnInitDone() {}
  virtual void OnFileNameChange() {}
  virtual void OnFolderChange() {}
  virtual void OnTypeChange() {}
  // TRUE rejects the name (the dialog stays open).
  virtual BOOL OnFileNameOK() { return FALSE; }

  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Answers CDM_GETFILEPATH (the folder joined with the typed name), CDM_GETFOLDERPATH and
  // CDM_GETSPEC: the text into lParam (wParam bytes), the length with its terminator, or that
  // length without copying when it does not fit.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  const kv::ui::DialogTemplate* GetTemplate() const override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;

 private:
  friend struct FileDialogDriver;
  std::string m_file;      // the buffer m_ofn.lpstrFile points to
  std::string m_filter;    // the filter with its NULs
  std::string m_defExt;
  std::string m_folder;    // while open
  kv::ui::DialogTemplate m_tpl;
  bool m_inTypeChange = false;
  void Populate();
  void Notify(UINT code);
  std::string TypedPath() const;
};

class CColorDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CColorDialog)
 public:
  explicit CColorDialog(COLORREF init = 0, DWORD flags = 0, CWnd* parent = nullptr);
  CHOOSECOLORA m_cc{};
  INT_PTR DoModal() override;
  COLORREF GetColor() const { return m_cc.rgbResult; }
  void SetCurrentColor(COLORREF c) { m_cc.rgbResult = c; }
  static COLORREF* GetSavedCustomColors();
};

class CFontDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFontDialog)
 public:
  explicit CFontDialog(LOGFONTA* initial = nullptr, DWORD flags = CF_EFFECTS | CF_SCREENFONTS, CDC* printer = nullptr,
                       CWnd* parent = nullptr);
  CHOOSEFONTA m_cf{};
  LOGFONTA m_lf{};
  INT_PTR DoModal() override;
  void GetCurrentFont(LOGFONTA* font) const { *font = m_lf; }
  CString GetFaceName() const { return CString(m_lf.lfFaceName); }
  int GetSize() const { return m_cf.iPointSize; }
  COLORREF GetColor() const { return m_cf.rgbColors; }
  BOOL IsBold() const { return m_lf.lfWeight >= FW_SEMIBOLD; }
  BOOL IsItalic() const { return m_lf.lfItalic != 0; }
};
