// The effects patch point of a hardware strip (id 501): one row per effect of a hardware chain,
// tips, keyboard selection, Delete, and dragging effects between patch points ("FXINFO", 36
// bytes, moved only). The list mirrors the chain; every change goes to the hardware at once and
// is one undo step of the project.
//
// The dragged block names its source by a token of this process's table, never by a pointer: a
// block of another size, an unknown token (another process, a patch point since destroyed) or
// an index outside the chain is refused before anything in it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "app/controls/chkbit.h"
#include "app/framework/colormenu.h"
#include "app/undo/undoaction.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/afxole.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"
#include "views/console/quadex/quaxapi.h"

class CKorvantaDoc;
class CPatchPointCtrlEx;

namespace kv::quadex {

constexpr std::size_t kPatchDragSize = 36;

// A new record with copies of both texts (a missing text stays missing); null when an
// allocation fails.
PatchEffectInfo* CopyPatchEffectInfo(const PatchEffectInfo& from);
// Frees both texts and the record (null is nothing).
void FreePatchEffectInfo(PatchEffectInfo* info);
// A record's text as the rows show it; "" for a missing one.
std::string PatchText(LPCWSTR text);

// The block's fields: the effect's position in its source list, the source's token, the
// record's id and fixed flag. The texts are read from the source chain, never from the block.
struct PatchDrag {
  std::int32_t index = 0;
  std::uint32_t token = 0;
  GUID id = GUID_NULL;
  DWORD fixed = 0;
};
void EncodePatchDrag(const PatchDrag& drag, unsigned char out[kPatchDragSize]);
// FALSE (and `out` untouched) for a block of another size.
BOOL DecodePatchDrag(const void* bytes, std::size_t size, PatchDrag* out);
// Decodes a block and finds its live source (no reference added): FALSE for another size, an
// unknown token or an index outside the source's chain.
BOOL ResolvePatchDrag(const void* bytes, std::size_t size, PatchDrag* out, IQuaxPatchSource** source);

// Moves an effect so that it ends at `to` of the target chain (counted once the move is done):
// the record is inserted first and the effect removed from its source only then; when the
// removal fails the insert is taken back. The failing HRESULT, else S_OK.
HRESULT MovePatchEffect(IQuaxPatchSource* source, int from, IQuaxPatchSource* target, int to,
                        const PatchEffectInfo& record);

// A move or a delete on hardware chains; undo and redo repeat it on the chains and have every
// hardware console of the project read its strips again.
class CQuaxEffectAction : public CUndoAction {
 public:
  // A move from (source, from) to (target, to); `to` counted after the move.
  CQuaxEffectAction(CKorvantaDoc* doc, const PatchEffectInfo& record, IQuaxPatchSource* source, int from,
                    IQuaxPatchSource* target, int to);
  // A delete at (chain, index).
  CQuaxEffectAction(CKorvantaDoc* doc, const PatchEffectInfo& record, IQuaxPatchSource* chain, int index);
  ~CQuaxEffectAction() override;
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  PatchEffectInfo Record();
  BOOL Done(HRESULT hr, State state);
  CKorvantaDoc* m_pDoc;
  bool m_bDelete;
  GUID m_id;
  std::u16string m_qualifier, m_name;
  bool m_bQualifier, m_bName;
  DWORD m_fixed;
  IQuaxPatchSource* m_pSource;
  IQuaxPatchSource* m_pTarget;
  int m_nFrom, m_nTo;
};

}  // namespace kv::quadex

class CView;
// Opens the properties view of the effect at the index of the list, or brings the open one
// forward; nothing for -1 or an effect whose object or record the list does not give. TRUE.
BOOL OpenEffectProperties(int index, IQuaxEffects* effects, CView* view);

class CPatchPointDropTargetEx : public COleDropTarget {
 public:
  explicit CPatchPointDropTargetEx(CPatchPointCtrlEx* owner);
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  void OnDragLeave(CWnd*) override { m_bAccept = FALSE; }
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
  DROPEFFECT OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint) override {
    return static_cast<DROPEFFECT>(-1);
  }
  BOOL m_bAccept = FALSE;
  DWORD m_dwKind = 0;

 private:
  CPatchPointCtrlEx* m_pOwner;
};

class CPatchPointCtrlEx : public CWnd {
 public:
  static constexpr UINT kDownButton = 32768;
  static constexpr UINT kUpButton = 32769;
  static constexpr UINT kDeleteCommand = 33239;
  static constexpr const char* kClassName = "KV:PatchPointEx";

  // One entry: its row, its own copy of the effect's record and its tip text.
  struct CEffect {
    CEffect() = default;
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;
    ~CEffect() { kv::quadex::FreePatchEffectInfo(record); }
    RECT rc{0, 0, 0, 0};
    PatchEffectInfo* record = nullptr;
    std::unique_ptr<CString> text;
  };

  CPatchPointCtrlEx();
  ~CPatchPointCtrlEx() override;
  BOOL Create(const RECT& rect, CWnd* parent, UINT id);

  void SetDocument(CKorvantaDoc* document) { m_pDocument = document; }
  CKorvantaDoc* GetDocument() const { return m_pDocument; }
  void SetMoveColor(COLORREF colour);
  void SetTextColor(COLORREF colour);
  void SetBackgroundColor(COLORREF colour);
  // The list font of every patch point.
  void SetListFont(CFont* font);
  // Nothing for null, nor for the current source unless forced; else takes the source and
  // rebuilds the list from its chain.
  void SetPatchSource(IQuaxPatchSource* source, DWORD kind, BOOL force);
  // With a reference for the caller; null without a source.
  IQuaxPatchSource* GetPatchSource();
  void RefreshList();
  // -1 without a selection.
  int GetSelectedIndex() const;
  virtual void SelectFirstVisible();

  // The names the channel strip knows the same operations by.
  void SetSelectedTextColor(COLORREF colour) { SetMoveColor(colour); }
  void SetBackColor(COLORREF colour) { SetBackgroundColor(colour); }
  void SetFont(CFont* font) { SetListFont(font); }
  void SetEffectsSource(IQuaxEffects* effects, DWORD kind, BOOL force) { SetPatchSource(effects, kind, force); }
  IQuaxEffects* GetEffects() { return GetPatchSource(); }

  // ---- what the tests look at ----
  int GetRowCount() const { return static_cast<int>(m_effects.size()); }
  const CEffect* GetRow(int index) const;
  int GetFirstVisibleIndex() const;
  // The entry's name as its row shows it before fitting ("<" first for a fixed one).
  CString GetRowLabel(int index) const;
  BOOL AreArrowsVisible() const;
  BOOL IsMoveMode() const { return m_bMoveMode; }
  int GetMoveOriginIndex() const;
  BOOL WasDropRefused() const { return m_bDropRefused; }
  // The text of a tip entry by its id; "" without one.
  CString GetToolTextForTesting(UINT id);
  int GetLineHeight() const { return m_nLineHeight; }
  std::uint32_t GetToken() const { return m_nToken; }
  // The "FXINFO" block of an entry as a drag from here carries it.
  BOOL FillDragBlock(int index, unsigned char out[kv::quadex::kPatchDragSize]) const;
  // Where an entry was hit (from first visible on); -1 for none.
  int HitTest(POINT point) const;

  // ---- the drop target's side ----
  BOOL AcceptsDrag(COleDataObject* data) const;
  // A drop at a client point; FALSE when it was refused or failed.
  BOOL HandleDrop(POINT point, COleDataObject* data);
  void SetDropRefused(BOOL refused) { m_bDropRefused = refused; }

  void DeleteEffect(int index);
  // The keyboard move: the effect at `from` takes the place of the entry at `to`.
  void MoveEffect(int from, int to);
  void SelectNext();
  void SelectPrevious();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT, CPoint) {}
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg UINT OnGetDlgCode() { return DLGC_WANTALLKEYS; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  DECLARE_MESSAGE_MAP()

 private:
  using Entries = std::list<CEffect>;
  Entries::iterator At(int index);
  Entries::const_iterator At(int index) const;
  int IndexOf(Entries::const_iterator it) const;
  void ClearList();
  void LayoutRows();
  void UpdateScrollButtons();
  void Notify(UINT code, bool post);
  void Forget(Entries::iterator it);
  void Modified();
  void Repaint(BOOL erase);

  CPatchPointDropTargetEx m_dropTarget;
  COleDataSource m_dataSource;
  Entries m_effects;
  IQuaxPatchSource* m_pSource = nullptr;
  DWORD m_dwKind = 0;
  std::uint32_t m_nToken = 0;
  CKorvantaDoc* m_pDocument = nullptr;
  Entries::iterator m_selection;
  Entries::iterator m_firstVisible;
  POINT m_contextPoint{0, 0};
  COLORREF m_crMove = 0xFFFFFF;
  COLORREF m_crText = 0xFFFF00;
  COLORREF m_crBackground = 0;
  int m_nLineHeight = 14;
  CChkBit m_downButton;
  CChkBit m_upButton;
  COurToolTipCtrl m_toolTip;
  BOOL m_bToolTipReady = FALSE;
  int m_nRowTools = 0;
  const CEffect* m_pHovered = nullptr;
  RECT m_dragRect{0, 0, 0, 0};
  BOOL m_bDropRefused = FALSE;
  BOOL m_bMoveMode = FALSE;
  Entries::iterator m_moveOrigin;
  unsigned m_nGeneration = 0;  // counts the rebuilds: a dragged entry is valid while it stays
};
