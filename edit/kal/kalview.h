// The script editor: the script document (its text, stored in the OEM code page), the edit view
// that writes and runs it on a project, and its MDI frame with the run, record and stop buttons.
// User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "app/framework/flatbar.h"
#include "app/shell/appframes.h"
#include "platform/ui/afxlist.h"
#include "platform/ui/docview.h"
#include "platform/ui/gdi.h"

class CKorvantaDoc;
class CKalView;

constexpr UINT ID_KAL_RUN = 32969;
constexpr UINT ID_KAL_STOP_RECORD = 32970;
constexpr UINT ID_KAL_RECORD = 32971;
constexpr UINT IDR_KAL_DOCUMENT = 365;
constexpr UINT IDR_KAL_TOOLBAR = 349;
constexpr UINT IDB_KAL_TOOLBAR = 840;
constexpr DWORD kKalViewHelpContext = 0x18078;
constexpr UINT kHelpPartialKey = 261;

class CKalDoc : public CDocument {
  DECLARE_DYNCREATE(CKalDoc)
 public:
  static constexpr const char* kDefaultText = ";\r\n\r\n(do\r\n\tNIL\r\n)\r\n\r\n";

  CKalDoc() = default;
  BOOL OnNewDocument() override;
  void DeleteContents() override { m_strText.clear(); }
  void Serialize(CArchive& archive) override;

  const std::string& GetText() const { return m_strText; }
  void SetText(std::string text) { m_strText = std::move(text); }

 private:
  afx_msg void OnUpdateFileSave(CCmdUI* ui);
  std::string m_strText;
  DECLARE_MESSAGE_MAP()
};

// The view that is recording (between Record and Stop), or null.
CKalView*& KalRecordingView();

// Activates the MDI windows in turn until a project's is active; null when the cycle comes back
// to `own` (the caller's frame) without one.
CKorvantaDoc* KalFindProjectWindow(CFrameWnd* own);

class CKalView : public CEditView {
  DECLARE_DYNCREATE(CKalView)
 public:
  CKalView() = default;
  ~CKalView() override;

  CKalDoc* GetKalDoc() const { return dynamic_cast<CKalDoc*>(GetDocument()); }
  void OnInitialUpdate() override;
  void UpdateTitle();
  void FlashMatchingParen();
  void OnHelp();

  int GetTabSize() const { return m_nTabSize; }
  int GetKissTime() const { return m_nKissTime; }
  // The tab stop the edit control was given, in dialog units.
  int GetTabStop() const { return m_nTabStop; }

  // Tests: stands in for the pause that shows a matching parenthesis.
  static void SetKissSleepForTesting(std::function<void(int ms)> sleep);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  afx_msg void OnRun();
  afx_msg void OnRecord();
  afx_msg void OnStopRecord();
  afx_msg void OnUpdateRun(CCmdUI* ui);
  afx_msg void OnUpdateRecord(CCmdUI* ui);
  afx_msg void OnUpdateStopRecord(CCmdUI* ui);

 private:
  void OnTextChanged();
  void InsertNewLine();
  std::string EditText() const;

  int m_nTabSize = 2;
  int m_nKissTime = 350;
  int m_nTabStop = 8;
  CFont m_font;
  HBRUSH m_hBackground = nullptr;
  COLORREF m_clrBackground = 0;
  DECLARE_MESSAGE_MAP()
};

class CKalViewFrame : public CChildFrame {
  DECLARE_DYNCREATE(CKalViewFrame)
 public:
  CKalViewFrame();
  CFlatBar& GetToolBar() { return m_toolBar; }
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CFlatBar m_toolBar;
};

namespace kv::kal {
// The tool bar, its pictures and the texts of the editor.
void RegisterKalViewResources();
// The template of script documents (made once, owned by the caller's application).
CMultiDocTemplate* MakeKalDocTemplate();
}  // namespace kv::kal
