// A strip of the track pane: one row per track, 18 pixels at the least. Its header shows the
// track's number, the mute, solo and record-arm buttons (whose automation it connects) and the
// name, with the highlights of the current and of a selected track; a click on the number selects
// the track, a double click there every shown track, one elsewhere opens the track's
// properties; its menu carries the track commands to the pane. It paints off-screen, without
// erasing, and keeps the record-arm state that the pane counts for the meter refresh.
#pragma once

#include <atomic>

#include "audio/mix/trackparams.h"
#include "midi/twostateconnection.h"
#include "views/trackview/controls/tvmsrbutton.h"
#include "views/trackview/strips/tvstripbase.h"

class CTrack;
class CTrackView;
class CTVFXChainControl;
class IFxChain;

// The name field's control GUID.
KV_GUID(GUID_TVTrackNameControl, 0xCC6AA7AD, 0xF698, 0x4928, 0x82, 0xA2, 0x49, 0xBC, 0xE3, 0x6A, 0xEA, 0x98);
// The parameters of the header's buttons (the mute automation is an audio track's
// GUID_ParamAutoMute and a MIDI track's PARAMTYPE_AUTOMATED_MUTE).
KV_GUID(GUID_TVMuteButtonParam, 0xD9549631, 0x7A75, 0x4C7A, 0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F);
KV_GUID(GUID_TVSoloButtonParam, 0xB7BDD952, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(GUID_TVRecordButtonParam, 0x0220D78D, 0x8256, 0x4502, 0x83, 0x66, 0x91, 0x73, 0x4E, 0x75, 0xFC, 0x3F);

class CTVTrackStrip : public CTVStripBase {
 public:
  static constexpr int kNumberCellRight = 30;
  static constexpr int kNumberSeparator = 29;

  CTVTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document, int kind);
  ~CTVTrackStrip() override;

  int GetTrackIndex() const { return m_nTrack; }
  // A new index repaints the header; the same one nothing.
  virtual void SetTrackIndex(int index);
  // A change is stored (and shown on the record button when asked) and broadcast as hint 6 for
  // the track; an unchanged value does nothing.
  virtual void SetRecordArmed(BOOL armed, BOOL updateButton);
  virtual BOOL IsRecordArmed() { return m_bArmed; }
  virtual BOOL OnChildCommand() { return FALSE; }
  // The track's effect chain (the insert made when asked for), into *chain.
  virtual BOOL HasFxInsert(IFxChain** chain);
  CTrack* GetTrack() const;
  // Armed for recording; with notify the strip kind follows the change (OnArmedChanged).
  void SetArmed(BOOL armed, BOOL notify);
  BOOL IsArmed() const { return m_bArmed; }
  // The insertion marker of a track move; repaints at once when it changes.
  void SetMarker(BOOL on);
  BOOL HasMarker() const { return m_bMarker; }
  BOOL HasFocusFlag() const { return m_bFocus; }
  // The meter refresh of the scheduler thread: counted and the meter asked to repaint.
  void RefreshInputMeter();
  // The input meter's settings (audio strips show it): style bit 0 labels (12 pixels wide,
  // else 8), bit 1 hold peak; the mode its meter hands to the engine; dB range; tap point.
  virtual void SetInputMeterShown(BOOL shown, BOOL repaint);
  virtual void SetInputMeterStyle(int style) { m_nInputStyle = style; }
  virtual void SetInputMeterMode(int mode) { m_nInputMode = mode; }
  virtual void SetInputMeterRange(int db) { m_nInputRange = db; }
  virtual void SetInputMeterLocation(int location) { m_nInputLocation = location; }
  int GetInputMeterStyle() const { return m_nInputStyle; }
  int GetInputMeterMode() const { return m_nInputMode; }
  int GetInputMeterRange() const { return m_nInputRange; }
  int GetInputMeterLocation() const { return m_nInputLocation; }
  int GetInputMeterWidth() const { return (m_nInputStyle & 1) != 0 ? 12 : 8; }
  int GetMeterRefreshes() const { return m_nRefreshes.load(); }

  CTVMuteButton& GetMuteButton() { return m_mute; }
  CTVMSRButton& GetSoloButton() { return m_solo; }
  CTVMSRButton& GetRecordButton() { return m_record; }

  // ---- CTVStripBase / CTVControlSite ----
  void UpdateMeter() override;
  void Activate(BOOL active) override;
  BOOL IsTrackStrip() override { return TRUE; }
  BOOL IsCurrentTrack() override;
  BOOL IsTrackSelected() override;
  int GetStripIndex() override { return m_nTrack; }
  void GetContainerGuid(GUID* out) override;
  void GetNameText(CString& text) override;
  CString* GetStripName(CString* out) override;
  CTVControl* GetNameControl() override { return &m_name; }
  void LayoutControls() override;
  void OnUpdate(int hint) override;
  BOOL OnStripKeyDown(UINT key, UINT repeat, UINT flags) override;
  void DrawHeader(CDC* dc) override;
  // The header's four connections (mute automation, mute, solo, record), made by the strip kinds
  // once their window exists; the first failure ends it and is returned.
  HRESULT RegisterAutomation() override;
  // The same without the mute automation's ghost when asked: in the whole program a MIDI track's
  // automated mute bound from its strip silences the track's output.
  HRESULT RegisterHeaderAutomation(BOOL withMuteAutomation);
  void PrepareStripMenu(CMenu* menu, int x, int y) override;
  BOOL OnStripMenuCommand(UINT id, int x, int y) override;
  void DeleteAllControls() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

  CTrackView* TrackPane() const;
  // After a change of the armed state: an audio strip counts itself in its pane and switches its
  // meter; the base nothing.
  virtual void OnArmedChanged() {}
  void InvalidateHeader();
  // The header's etched line at x.
  void DrawSeparator(CDC* dc, int x);
  // Sends a command to the pane.
  void SendToPane(UINT id);
  // The header row of the strip kinds' layouts: the layout emptied, the name field sized to the
  // room left by the buttons (hidden below the minimum name width) and placed at x 48, the mute,
  // solo, record and size buttons at the right, the drag handle and number area enabled by the
  // room before them. Returns the cursor of the first body row; *limit is the rows' right limit.
  POINT LayoutHeaderRow(int* limit);
  // The header's 15 x 15 icon at (header left + 30, header top + 2); FALSE when not drawn.
  BOOL DrawHeaderIcon(CDC* dc, HBITMAP icon) { return DrawIconAt(dc, icon, m_rcHeader.left + kNumberCellRight); }

  CTVMuteButton m_mute;
  CTVMSRButton m_solo;
  CTVMSRButton m_record;
  CTVNameControl m_name;
  BOOL m_bArmed = FALSE;
  int m_nTrack;
  BOOL m_bMarker = FALSE;
  BOOL m_bFocus = FALSE;
  std::atomic<int> m_nRefreshes{0};
  BOOL m_bInputShown = TRUE;
  int m_nInputStyle = 1;
  int m_nInputMode = 5;
  int m_nInputRange = 60;
  int m_nInputLocation = 3;
};
