// The piano roll's controller pane, the bottom row of its frame: CControllerView shows the
// velocities, or the values of one kind of channel event, of the frame's shown tracks as bars
// over time, and CControllerLabelView beside it the value scale. Both scroll horizontally with
// the frame's time ruler and vertically by value. The pane keeps no model data; it edits only
// through its tools' undo steps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/docview.h"
#include "views/pianoroll/valuetools.h"

class CControllerChannelComboBox;
class CControllerComboBox;
class CControllerLabelView;
class CControllerTypeComboBox;
class CDocSelection;
class CEvent;
class CKorvantaDoc;
class CNameList;
class CPianoRollViewFrame;
class CSeq;
class CStream;
class CTimeRulerView;
class CTrack;
class CTrkEvtSelection;
struct PianoRollControllerFields;

class CControllerView : public CView {
  DECLARE_DYNCREATE(CControllerView)

 public:
  static constexpr UINT kKindCombo = 1652;
  static constexpr UINT kNumberCombo = 1653;
  static constexpr UINT kChannelCombo = 1654;

  // The largest value of a kind and its values per pixel row.
  static int MaximumOf(int kind);
  static int ScaleOf(int kind);

  CControllerView();
  ~CControllerView() override;

  // Tests work without windows: the frame, the ruler, the label column and the size are set directly.
  void Attach(CPianoRollViewFrame* frame, CTimeRulerView* ruler, CControllerLabelView* label);
  void SetClientSize(int width, int height) { m_rcClient = CRect(0, 0, width, height); }
  void SetCombos(CControllerTypeComboBox* kind, CControllerComboBox* number, CControllerChannelComboBox* channel);
  CPianoRollViewFrame* GetFrame() const { return m_pFrame; }
  CSeq* GetSeq() const;
  CKorvantaDoc* GetKorvantaDoc() const;
  CTrkEvtSelection* GetSelection() const;
  CDocSelection* GetDocSelection() const;
  CTrack* GetCurrentTrack() const;
  CControllerLabelView* GetLabelView() const { return m_pLabel; }

  // ---- kind, number, channel and the value scale ----
  int GetKind() const { return m_nKind; }
  int GetNumber() const { return m_nNumber; }
  int GetChannel() const { return m_nChannel; }
  void SetChannel(int channel) { m_nChannel = channel; }
  int GetTopValue() const { return m_nTop; }
  int GetScale() const { return m_nScale; }
  int GetMaximum() const { return MaximumOf(m_nKind); }
  void SetKind(int kind);
  void SaveViewData(PianoRollControllerFields& fields) const;
  void RestoreViewData(const PianoRollControllerFields& fields);
  void OnCurrentTrackChanged();

  // ---- geometry ----
  const CRect& GetClientRectangle() const { return m_rcClient; }
  int GetLeftTick() const;
  void SetLeftTick(int tick) { m_nLeftTick = tick; }
  int PixelsToTicks(int pixels) const;
  int TickAtX(int x) const { return GetLeftTick() + PixelsToTicks(x); }
  int XOfTick(int tick) const;
  int ValueAtY(int y) const;
  int GetRightTick() const { return TickAtX(m_rcClient.Width()); }

  // ---- events ----
  bool IsPaneEvent(const CEvent& event) const;
  bool GetEventValue(const CEvent& event, int* value) const;
  int GetEffectiveChannel() const;
  CRect GetEventRect(CStream* stream, int index) const;
  void InvalidateEvent(CStream* stream, int index);
  void InvalidateAll();
  struct Hit {
    CStream* stream = nullptr;
    int index = -1;
    int tick = 0;
  };
  Hit HitTest(int x, int y) const;
  // "<time>\n<value>" in the frame's corner (the wheel's centre shows 0); nothing when the pair
  // is the one shown last.
  void ShowPositionText(int tick, int value);
  // The text last formed.
  static const std::string& GetPositionText();

  // ---- tools ----
  CValueTool* GetTool() const { return m_pTool.get(); }
  void SetTool(int code);
  void SetSelectTool() { SetTool(5); }
  void SetDrawTool() { SetTool(6); }
  void SetEraseTool() { SetTool(7); }
  void SetScrubTool() { SetTool(8); }
  void SetLineTool() { SetTool(9); }

  // ---- the combos ----
  void FillKindCombo();
  void FillNumberCombo();
  void FillChannelCombo();
  void OnKindSelChange();
  void OnNumberSelChange();
  void OnNumberEnter();
  void OnNumberEscape();
  void OnChannelSelChange();
  // The number a text names or gives; false when it neither names nor parses.
  bool ParseNumberText(const char* text, int* number) const;
  void ApplyNumberText(const char* text);
  // A command of the frame's combos (1652-1654) or the number box's Enter (1) and Escape (2).
  BOOL OnComboCommand(UINT id, UINT code);

  // ---- painting and scrolling ----
  void OnDraw(CDC* dc) override;
  void DrawNowLine(CDC* dc, int tick);
  void OnNowChanged(int tick);
  int GetNowTick() const { return m_nNowTick; }
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnInitialUpdate() override;
  BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE) override;
  void UpdateVScrollBar();

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()

 private:
  // The instrument's names for the pane's kind, a new reference; null without.
  CNameList* GetNameList() const;
  // The number in the edit field as the number combo shows it: its name, else the formatted number.
  void ShowNumber();
  void InvalidatePane();

  CPianoRollViewFrame* m_pFrame = nullptr;
  CTimeRulerView* m_pRuler = nullptr;
  CControllerLabelView* m_pLabel = nullptr;
  CControllerTypeComboBox* m_pKindCombo = nullptr;
  CControllerComboBox* m_pNumberCombo = nullptr;
  CControllerChannelComboBox* m_pChannelCombo = nullptr;
  int m_nNowTick = 0;
  int m_nLeftTick = 0;
  int m_nKind = 0;
  int m_nNumber = 0;
  int m_nChannel = 0;
  int m_nTop = 127;
  int m_nScale = 1;
  CRect m_rcClient;
  std::unique_ptr<CValueTool> m_pTool;
};

class CControllerLabelView : public CView {
  DECLARE_DYNCREATE(CControllerLabelView)

 public:
  CControllerLabelView();
  ~CControllerLabelView() override;
  void Attach(CControllerView* view) { m_pView = view; }
  void SetClientSize(int width, int height) { m_rcClient = CRect(0, 0, width, height); }
  int GetTopValue() const { return m_nTop; }
  void SetTopValue(int top) { m_nTop = top; }
  // The shared vertical rule on the code's high byte: whether the top would move, and with
  // doScroll the move itself.
  static BOOL ScrollValue(UINT scrollCode, UINT position, BOOL doScroll, int* top, int clientHeight, int scale, int maximum);
  // The labels as drawn, top to bottom: "<value> " and the row it stands at.
  struct Label {
    std::string text;
    int row;
    int align;  // 0 top at the row, 1 centred, 2 bottom
  };
  std::vector<Label> Labels() const;
  void OnDraw(CDC* dc) override;
  void OnInitialUpdate() override;
  BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE) override;
  void UpdateVScrollBar();

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  CControllerView* m_pView = nullptr;
  int m_nTop = 127;
  CRect m_rcClient;
};
