// The project file dialogs: picking a project template for a new project, opening a project
// (with a list that jumps to the projects or templates folder) and saving under a name and
// format (the type follows the typed extension and the extension follows the chosen type), and
// the base of other file dialogs with bound items.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/framework/subclass.h"
#include "app/properties/gendialog.h"
#include "platform/ui/commdlg.h"

class CBaseDocument;
class CDialogPainter;
class CSeq;

namespace kv::files {

// Gives the path the extension: a known project or song extension after the last slash is kept
// (replace clear) or replaced (replace set); any other path gets it appended.
void ApplyFileExtension(CString& path, const char* extension, bool replace);

// The save dialog's type list: the extension of a 0-based position (".kvp" outside the table),
// and the position an extension selects (-1 when none; compared with case).
const char* SaveTypeExtension(int position);
int SaveTypeOfExtension(const std::string& extension);
// The position a typed extension selects for the sequence's document: ".mid" keeps the MIDI
// format the song has (format 1 for a song loaded so or of several tracks, so that its tracks are
// not merged); any other extension as SaveTypeOfExtension.
int SaveTypeOfTypedExtension(const std::string& extension, const CSeq* seq);

// The program-wide choices of the open dialog for the run.
int& OpenFilterIndex();
int& OpenFolderEntry();

}  // namespace kv::files

// Lists the project templates of the templates folder; a single choice ends it at once.
class CFileNewDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 341;
  static constexpr int kListId = 1488;

  explicit CFileNewDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The chosen template's name without extension.
  CString m_strName;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CFileOpenDlg : public CFileDialog {
 public:
  static constexpr UINT kChildTemplateId = 544;
  static constexpr int kFolderListId = 1741;
  static constexpr UINT kHelpId = 539;

  explicit CFileOpenDlg(LPCSTR fileName = nullptr, CWnd* parent = nullptr);

 protected:
  void OnInitDone() override;
  void OnFolderChange() override;
  BOOL OnFileNameOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<std::string> m_folders;  // per entry of the folder list
  std::string m_initialDir;
  BOOL m_bJumped = FALSE;
};

class CFileSaveDlg : public CFileDialog {
 public:
  static constexpr UINT kChildTemplateId = 267;
  static constexpr int kOptionsId = 1960;
  static constexpr UINT kHelpId = 540;

  CFileSaveDlg(CBaseDocument* document, LPCSTR fileName = nullptr, CWnd* parent = nullptr);
  ~CFileSaveDlg() override;

  // The current type, 1-based.
  int GetType() const { return m_nType; }
  // Starts in this folder rather than the stored working folder.
  void SetInitialFolder(const char* folder) {
    m_initialDir = folder != nullptr ? folder : "";
    m_ofn.lpstrInitialDir = m_initialDir.c_str();
  }
  // The sequence of the document being saved, for the options button.
  static CSeq* GetRememberedSeq();
  // The marking dialog the options button runs on that sequence: TRUE when it stored the
  // option. Without one the sequence's MIDI file options dialog runs.
  using OptionsRunner = std::function<BOOL(CSeq* seq, CWnd* parent)>;
  static void InstallOptionsRunner(OptionsRunner runner);

 protected:
  void OnInitDone() override;
  void OnTypeChange() override;
  void OnFileNameChange() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // Key presses and characters of the name field run its default, then the dialog's check.
  class CEditHook : public CSubclassWnd {
   public:
    explicit CEditHook(CFileSaveDlg* owner) : m_pOwner(owner) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

   private:
    CFileSaveDlg* m_pOwner;
  };

  void ReplaceExtension(int position);
  CBaseDocument* m_pDocument;
  CEditHook m_edit{this};
  BOOL m_bBusy = FALSE;
  int m_nType = 1;
  std::string m_initialDir;
};

// A file dialog whose items are bound to properties, painted like the program's dialogs.
class CGenFileDialog : public TBoundDialog<CFileDialog> {
 public:
  CGenFileDialog(BOOL openFileDialog, LPCSTR defExt = nullptr, LPCSTR fileName = nullptr,
                 DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr, CWnd* parent = nullptr)
      : TBoundDialog<CFileDialog>(openFileDialog, defExt, fileName, flags, filter, parent) {}
};
