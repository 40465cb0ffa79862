// The loop manager's frames, MDI child and floating: two tool bars over the view, the first with
// the clip's loop, stretch and pitch settings and the preview buttons, the second with the marker
// tools and the sliders of the automatic markers. Values typed into the fields go to the view's
// edits; a refused value puts the previous one back.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/framework/colormenu.h"
#include "app/properties/propeditctrl.h"
#include "app/properties/property.h"
#include "app/shell/appframes.h"
#include "app/shell/frames.h"
#include "app/views/appviews.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/bars.h"
#include "platform/ui/gdi.h"
#include "views/auxviews/loopconstr/loopconstrview.h"

class CLoopConstrViewFrame;

namespace kv::loopconstr {
constexpr UINT kToolBar1 = 683;
constexpr UINT kBitmap1 = 814;
constexpr UINT kToolBar2 = 801;
constexpr UINT kBitmap2 = 813;
constexpr UINT kAccelerators = 683;
constexpr UINT kLabelBeats = 33596;
constexpr UINT kLabelTempo = 33597;
constexpr UINT kLabelRefNote = 33598;
constexpr UINT kLabelPitch = 33599;
constexpr UINT kLabelResolution = 33601;
constexpr UINT kSliderResolution = 33602;
constexpr UINT kLabelThreshold = 33603;
constexpr UINT kSliderThreshold = 33604;
constexpr UINT kCmdPreviewOption = 33605;
constexpr UINT kCmdPreviewBus = 33606;
// The label of a marker-resolution code; empty from 8 on.
std::string ResolutionText(int code);
// The label of a transient threshold.
std::string ThresholdText(int percent);
// A sizing drag's rectangle enlarged to the minimum, on the side of the dragged edge (WM_SIZING's
// edge codes).
void EnforceMinimumSize(RECT* rect, UINT edge, int minWidth, int minHeight);
void RegisterLoopConstrResources();
}  // namespace kv::loopconstr

// A numeric field of the first tool bar. Enter, Tab, Escape, space, Up and Down (and Left or Right
// at the text's edge) end the entry by moving the focus to the frame, which applies the field;
// Escape applies it too rather than throwing the typing away.
class CToolbarEdit : public CPropEditCtrl {
 public:
  explicit CToolbarEdit(CProperty* property) : CPropEditCtrl(property, FALSE) {}
  void SetFrameWnd(CWnd* frame) { m_pFrameWnd = frame; }
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // TRUE when the key ended the entry or became an edit message.
  BOOL EndKey(UINT vk);
  void FocusFrame();
  CWnd* m_pFrameWnd = nullptr;
  // Set by every move of the focus to the frame, never cleared.
  bool m_bMovedFocus = false;
};

// A slider of the second tool bar: releasing the button commits both sliders' values.
class CToolBarSlider : public CSliderCtrl {
 public:
  explicit CToolBarSlider(CLoopConstrViewFrame* part) : m_pPart(part) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CLoopConstrViewFrame* m_pPart;
};

// The tool bars; the second takes its sliders' movements.
class CLCVToolBar : public CToolBar {
 public:
  explicit CLCVToolBar(CLoopConstrViewFrame* part) : m_pPart(part) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CLoopConstrViewFrame* m_pPart;
};

class CLoopConstrViewFrame : public CAppView, public ILoopConstrBars {
 public:
  explicit CLoopConstrViewFrame(CFrameWnd* host);
  ~CLoopConstrViewFrame() override;
  CBaseAppViewFactory* GetFactory() override;
  // The project's title, " - " and "Schleifen-Manager".
  void GetTitle(CString& title) override;
  // The frame's placement and the view's zoom, ruler and snap settings in one 92-byte record;
  // the older records of 76 and 88 bytes are read too. A record cut short changes nothing.
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;

  void ReloadToolBar() override;
  void ShowOriginalTempo(double tempo) override;
  void EnableField(UINT id, BOOL on) override;

  CLoopConstrView* GetLoopView() const;
  CLCVToolBar& GetToolBar1() { return m_bar1; }
  CLCVToolBar& GetToolBar2() { return m_bar2; }
  // The field of 33590, 33592, 33594 or 33595; null for another id.
  CToolbarEdit* GetField(UINT id);
  CComboBox& GetReferenceList() { return m_refNotes; }
  CToolBarSlider* GetSlider(UINT id);
  // The tips of the fields and sliders (the bars' buttons have the bars' own).
  COurToolTipCtrl& GetControlTips() { return m_tips; }
  CStatic& GetResolutionLabel() { return m_labels[4]; }
  CStatic& GetThresholdLabel() { return m_labels[5]; }
  int GetResolution() const { return m_nResolution; }
  int GetThreshold() const { return m_nThreshold; }
  int GetReferenceNote() const { return m_nRefNote; }
  int GetPreviewBus() const { return m_nPreviewBus; }

  // A field lost the focus: its text goes to the view's edit.
  void ApplyField(UINT id);
  void OnReferenceNoteChange();
  // While a slider moves: shown and previewed; on the release both values make one edit.
  void OnSliderMove(CSliderCtrl* slider);
  void OnSliderRelease(CSliderCtrl* slider);

 protected:
  BOOL CreateClient(CCreateContext* context);
  // Creation, destruction and sizing around the host's own handling (`base`); TRUE when `result`
  // is the answer.
  BOOL FrameMessage(UINT message, WPARAM wParam, LPARAM lParam, const std::function<LRESULT()>& base, LRESULT* result);
  // The view's commands first; TRUE when handled.
  BOOL RouteCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);
  BOOL TranslateKeys(MSG* msg);
  // Moves the view with its data into a new frame of that class at `rect`.
  void SwitchHost(const CRuntimeClass* frameClass, const RECT& rect);

  CBaseDocument* m_pDocument = nullptr;

 private:
  int OnHostCreate();
  void OnHostDestroy();
  BOOL CreateBar(CLCVToolBar& bar, UINT resource, UINT bitmap, UINT id);
  BOOL BuildBar1();
  BOOL BuildBar2();
  BOOL MakeLabel(CLCVToolBar& bar, int index, UINT id, const char* text, const char* measure, CStatic& label);
  BOOL MakeField(int index, UINT id, int chars, CToolbarEdit& field);
  BOOL MakeSlider(int index, UINT id, int maximum, int page, CToolBarSlider& slider);
  void ShowValue(CToolbarEdit& field, double value);
  void ShowReferenceNote(int note);
  void ShowResolution(int code);
  void ShowThreshold(int percent);
  int BarHeights();
  BOOL AddControlTips();

  CFrameWnd* m_pHost;
  HACCEL m_hAccel = nullptr;
  CFont m_font;
  CLCVToolBar m_bar1;
  CLCVToolBar m_bar2;
  CPropInt m_beatsValue{0, 0, 2147483647};
  CPropDouble m_tempoValue{0.0, 0.0, 2147483647.0};
  CPropInt m_coarseValue{0, -24, 24};
  CPropDouble m_fineValue{0.0, -50.0, 50.0};
  CToolbarEdit m_beats{&m_beatsValue};
  CToolbarEdit m_tempo{&m_tempoValue};
  CToolbarEdit m_coarse{&m_coarseValue};
  CToolbarEdit m_fine{&m_fineValue};
  CComboBox m_refNotes;
  // Beats, tempo, reference note, pitch, resolution, threshold.
  CStatic m_labels[6];
  CToolBarSlider m_resolution{this};
  CToolBarSlider m_threshold{this};
  int m_nRefNote = 0;
  int m_nResolution = 0;
  int m_nThreshold = 0;
  int m_nPreviewBus = 0;
  COurToolTipCtrl m_tips;
};

class CLoopConstrViewMDIFrame : public CLockingChildFrame, public CLoopConstrViewFrame {
  DECLARE_DYNCREATE(CLoopConstrViewMDIFrame)
 public:
  CLoopConstrViewMDIFrame();
  using CLoopConstrViewFrame::GetTitle;
  // It follows the track selection and can be fixed to its clip.
  BOOL CanLock() override { return TRUE; }
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnFloatRequest(const RECT& rect) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CLoopConstrViewFloatingFrame : public CFloatingFrame, public CLoopConstrViewFrame {
  DECLARE_DYNCREATE(CLoopConstrViewFloatingFrame)
 public:
  CLoopConstrViewFloatingFrame();
  using CLoopConstrViewFrame::GetTitle;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnDockRequest() override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
