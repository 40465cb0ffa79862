// A strip of the track pane: one row per track, 18 pixels at the least. It shows its track's
// number and name, the selection and current-track highlight and the insertion marker of a track
// move, reports clicks on its number area and drags of its handle to the pane, and keeps the
// record-arm state that the pane counts for the meter refresh.
#pragma once

#include <atomic>

#include "views/trackview/strips/tvstripbase.h"

class CTrack;
class CTrackView;

class CTVTrackStrip : public CTVStripBase {
 public:
  // The selected track's number area.
  static constexpr COLORREF kSelectedColor = RGB(255, 255, 255);
  static constexpr COLORREF kHeaderColor = RGB(150, 151, 156);

  CTVTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document, int kind);
  ~CTVTrackStrip() override;

  int GetTrackIndex() const { return m_nTrack; }
  void SetTrackIndex(int index);
  CTrack* GetTrack() const;
  // Armed for recording: an audio strip reports the change to its pane.
  void SetArmed(BOOL armed, BOOL notify);
  BOOL IsArmed() const { return m_bArmed; }
  // The insertion marker of a track move; repaints at once when it changes.
  void SetMarker(BOOL on);
  BOOL HasMarker() const { return m_bMarker; }
  BOOL HasFocusFlag() const { return m_bFocus; }
  // The meter refresh of the scheduler thread: counted and the meter asked to repaint.
  void RefreshInputMeter();
  int GetMeterRefreshes() const { return m_nRefreshes.load(); }
  // The area the current-track highlight covers, in the strip's client coordinates.
  void GetHighlightRect(RECT* out) const;

  // ---- CTVStripBase / CTVControlSite ----
  void UpdateMeter() override;
  void Activate(BOOL active) override;
  BOOL IsTrackStrip() override { return TRUE; }
  BOOL IsCurrentTrack() override;
  BOOL IsTrackSelected() override;
  int GetStripIndex() override { return m_nTrack; }
  void GetContainerGuid(GUID* out) override;
  void GetNameText(CString& text) override;
  CTVControl* GetNameControl() override { return m_pName; }
  void LayoutControls() override;
  void OnUpdate(int hint) override;

 protected:
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()

  CTrackView* TrackPane() const;

  int m_nTrack;
  CTVNameControl* m_pName = nullptr;
  BOOL m_bArmed = FALSE;
  BOOL m_bMarker = FALSE;
  BOOL m_bFocus = FALSE;
  std::atomic<int> m_nRefreshes{0};
};

class CTVAudioTrackStrip final : public CTVTrackStrip {
 public:
  CTVAudioTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document)
      : CTVTrackStrip(pane, track, trackIndex, document, kStripAudioTrack) {}
};

class CTVMidiTrackStrip final : public CTVTrackStrip {
 public:
  CTVMidiTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document)
      : CTVTrackStrip(pane, track, trackIndex, document, kStripMidiTrack) {}
};
