// The file information view: the project's seven descriptive texts in labelled fields, a button
// for the file statistics, and printing of the texts. Changed texts reach the sequence as one
// undoable step when a field loses the focus, when the project is saved and when the view closes.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "app/undo/undoaction.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/docview.h"
#include "views/auxviews/auxviewframes.h"
#include "views/auxviews/placementframe.h"

class CFileInfoView;
class CKorvantaDoc;
class CSeq;

namespace kv::fileinfo {

constexpr int kFieldCount = 7;
constexpr int kButtonId = 7;
using Texts = std::array<CString, kFieldCount>;
// The labels of the first six texts, on screen and on paper.
inline constexpr const char* kLabels[6] = {"Titel:", "Beschreibung:", "Anweisungen:", "Komponist:", "Copyright:",
                                           "Schlüsselwörter:"};

// The view's texts in the string table, where the program has not put them.
void RegisterStrings();

// Title, description, instructions, composer, copyright, keywords and comment of the sequence.
Texts ReadTexts(const CSeq* seq);
void WriteTexts(CSeq* seq, const Texts& texts);

// One printed line of the comment: its characters [begin, end) and where the next line starts;
// `paragraph` when it ended at a line break, which adds a further line advance.
struct CommentLine {
  std::size_t begin = 0, end = 0, next = 0;
  bool paragraph = false;
};
// The line of `text` from `pos` that fits `limit` pixels as `width` measures it. Outside the
// Japanese mode leading spaces are skipped and whole words are taken (a word wider than the
// line stands alone); in it the line breaks at a space among its last 18 characters, else
// where no closing mark starts the next line and no opening mark ends this one.
CommentLine NextCommentLine(std::string_view text, std::size_t pos, int limit,
                            const std::function<int(std::string_view)>& width, bool japanese);

}  // namespace kv::fileinfo

// The step that puts changed texts into the sequence; undo and redo put back the texts before
// or after and refill an open view of the project.
class CFileInfoTextsUndo : public CUndoAction {
 public:
  // Writes `after` into the sequence and returns the done step; null when nothing differs.
  static CFileInfoTextsUndo* Apply(CKorvantaDoc* doc, const kv::fileinfo::Texts& after);
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  CFileInfoTextsUndo(CKorvantaDoc* doc, kv::fileinfo::Texts before, kv::fileinfo::Texts after);
  void Put(const kv::fileinfo::Texts& texts);
  CKorvantaDoc* m_pDoc;
  kv::fileinfo::Texts m_before, m_after;
};

// The fields and the button: Tab, Shift+Tab and Escape go to the view.
class CFileInfoField : public CWnd {
 public:
  CFileInfoView* m_pView = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CFileInfoView : public CView {
  DECLARE_DYNCREATE(CFileInfoView)
 public:
  static constexpr UINT kPrint = 57607, kPreview = 57609;
  static constexpr UINT kUnknownLastPage = 32767;

  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The project shown; without a document the one given here (tests).
  void SetProject(CKorvantaDoc* doc) { m_pDoc = doc; }
  CKorvantaDoc* GetProject() const { return m_pDoc; }
  CWnd* GetField(int id);
  // The fields filled from the sequence, their change notices ignored meanwhile.
  void FillFields();
  kv::fileinfo::Texts FieldTexts();
  // The changed texts as one step into the sequence; FALSE when nothing changed.
  BOOL CommitTexts();
  // Before the project is saved: the texts, and the open flag as whether the frame is shown
  // (not minimised).
  void StoreState();
  // A key of a field or the button: TRUE when the view took it.
  BOOL OnFieldKey(CWnd* field, UINT message, UINT key);
  // The control that had the focus last (one for the program).
  static int& FocusedId();
  bool IsWarningArmed() const { return m_bWarnCopyright; }
  int GetLastPage() const { return static_cast<int>(m_nLastPage); }

  BOOL OnPreparePrinting(CPrintInfo* info) override;
  void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void OnPrint(CDC* dc, CPrintInfo* info) override;
  void OnEndPrinting(CDC* dc, CPrintInfo* info) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnFilePrintPreview();
  afx_msg void OnUpdatePrint(CCmdUI* ui);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  void CheckCopyrightWarning();
  void FocusControl(int id);

  CKorvantaDoc* m_pDoc = nullptr;
  BOOL m_bUpdating = FALSE;
  BOOL m_bWarnCopyright = FALSE;
  std::array<CStatic, 6> m_labels;
  std::array<CFileInfoField, kv::fileinfo::kFieldCount + 1> m_controls;  // the fields, then the button
  CFont m_printFont;
  BOOL m_bContinuePrinting = FALSE;
  UINT m_nPagesLaidOut = 0;
  UINT m_nLastPage = kUnknownLastPage;
};

class CFileInfoViewFrame : public CPlacementViewFrame {
  DECLARE_DYNCREATE(CFileInfoViewFrame)
 public:
  CFileInfoViewFrame() : CPlacementViewFrame(ID_FILE_INFO, FALSE, "Info") {}
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  void BeforeSaveDocument() override;
  CFileInfoView* GetFileInfoView();
};
