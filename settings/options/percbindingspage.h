// The percussion bindings page: which input note of a track is drawn at which staff position with
// which notehead, articulation sign and circle; a small staff previews the mappings, and a note
// played on a MIDI keyboard selects its entry.
#pragma once

#include <memory>

#include "app/properties/gendialog.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/wnd.h"

class CListBoxPairLine;
class CPercLayout;
class CPercussionBindingsPropPage;
class CXStrip;

// What the page takes of the staff view that opened it: the notation font size (setting it makes
// the view recompute its glyph metrics) and the drawing of a note on its staff.
class CStaffDrawContext {
 public:
  virtual ~CStaffDrawContext() = default;
  virtual int GetStaffFontSize() const = 0;
  virtual void SetStaffFontSize(int size) = 0;
  // Pixels between two staff lines and the width of a notehead, at the current size.
  virtual int GetLineSpacing() const = 0;
  virtual int GetNoteWidth() const = 0;
  // The track's staff is the single-line percussion staff.
  virtual bool IsOneLineStaff() const = 0;
  // The head of a quarter note at x (its left edge) for a staff whose middle line lies at middleY,
  // with its ledger lines, in the dc's text colour.
  virtual void DrawPercussionNote(HDC dc, int x, int middleY, int staffPitch, int notehead, int articulation,
                                  int circle) = 0;
};

// The preview staff.
class CPercussionKey : public CWnd {
 public:
  static constexpr UINT kId = 1691;
  CPercussionKey(CPercussionBindingsPropPage* page, CStaffDrawContext* context) : m_pPage(page), m_pContext(context) {}
  BOOL Create(const RECT& rect, CWnd* parent);

  CPercussionBindingsPropPage* m_pPage;
  CStaffDrawContext* m_pContext;

  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()
};

class CPercussionBindingsPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 274;
  static constexpr int kIdUse = 1310, kIdDefault = 1308, kIdPositions = 1307, kIdNotes = 1306, kIdFrame = 1309,
                       kIdFirstHead = 1311, kIdCircle = 1316, kIdFirstMark = 1317, kIdMap = 1321, kIdUnmap = 1322,
                       kIdSetDefault = 1323, kIdClearAll = 1324;
  static constexpr UINT kCaptureTimer = 1;

  // The page's identity in the preset store.
  static const CLSID kClassId;

  CPercussionBindingsPropPage(CWnd* owner, CStaffDrawContext* context);
  ~CPercussionBindingsPropPage() override;

  // The base page's data, a 32-bit little-endian length and the layout's packed form. Loading
  // changes the layout only when the whole form was read and every entry taken (else E_FAIL).
  HRESULT GetClassID(CLSID* id) override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The text of a position's recommended use (empty outside the table).
  static CString RecommendedUse(int staffPitch);
  // The instrument's name of a note (at most 31 characters, trailing blanks removed).
  CString InstrumentNoteName(int note) const;
  // The selected MIDI note or the default's input note; the selected position or the default's.
  int CurrentNote() const;
  int CurrentPosition() const;
  int SelectedNote() const;
  int SelectedPosition() const;

  // Members in the page's order: the style controls' values (-1 before the first reading), the
  // preview, the font size to give back, the preview font, the pair lines, the opener's drawing
  // context, the strip naming the notes and the layout being edited.
  std::int32_t m_nArticulation = -1;
  std::int32_t m_nNotehead = -1;
  std::int32_t m_nCircle = -1;
  CPercussionKey m_key;
  int m_nSavedFontSize = 26;
  HFONT m_previewFont = nullptr;
  std::unique_ptr<CListBoxPairLine> m_pPairLine;
  CWnd* m_pOwner;
  CStaffDrawContext* m_pContext;
  CXStrip* m_pStrip = nullptr;
  CPercLayout* m_pLayout = nullptr;

 private:
  void FillNotes();
  void FillPositions();
  void FillDefault();
  CString NoteEntry(int note) const;
  CString PositionEntry(int staffPitch) const;
  void RewriteEntries(int note, int oldPosition);
  void SelectByData(int id, int data);
  void ShowStyle(int notehead, int articulation, int circle);
  void ReadStyle();
  void UpdateButtons();
  void Repaint();
  void ArmCapture();
  void OnNoteSelChange();
  void OnPositionSelChange();
  void OnPositionDblClk();
  void OnDefaultDblClk();
  void OnListFocus(int id);
  void OnTimerTick();
  void OnMap();
  void OnUnmap();
  void OnSetDefault();
  void OnClearAll();
  void OnStyleChange();
  void OnClose();
  void FocusNotes();
  bool m_closed = false;
};
