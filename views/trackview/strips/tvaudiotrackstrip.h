// The strip of an audio track in the track pane. Its factory makes, by kind GUID, the track's
// value controls and buttons bound to their automatable parameters: volume, pan, trim, phase,
// interleave and for every aux bus a send of four (enable, level, pan, pre/post). It embeds the
// effect bin and the input and output drop-downs, lays them out in rows by the frame's detail
// level, and shows the track's output level, or while armed the record input with settings of
// its own that it saves ahead of the strip state.
//
// The switch of the meter on arming runs under the pane's strip lock, where the pane's meter
// timer polls the input meters; the timer itself is started or stopped only after the lock is left.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "views/trackview/controls/tvbuttoncontrol.h"
#include "views/trackview/controls/tvcombocontrol.h"
#include "views/trackview/controls/tvfxchain.h"
#include "views/trackview/controls/tvvaluecontrols.h"
#include "views/trackview/strips/tvtrackstrip.h"

class CAudDocument;

// The kinds the audio strip's factory knows (the parameter types of their connections).
KV_GUID(GUID_TVTrimKind, 0x54ED9816, 0xEF8E, 0x4A21, 0xA1, 0x38, 0x76, 0x8A, 0x2B, 0xC3, 0xFA, 0x9B);
KV_GUID(GUID_TVPhaseKind, 0xEBE055F2, 0x439C, 0x42C2, 0x9A, 0x9F, 0x32, 0xF0, 0x0F, 0xE4, 0x9A, 0x0C);
KV_GUID(GUID_TVSendEnableKind, 0xE86E49D7, 0x898C, 0x462F, 0x98, 0x80, 0x66, 0xDB, 0xD3, 0x95, 0xA0, 0xAD);
KV_GUID(GUID_TVSendPrePostKind, 0xE1B532A8, 0x5AB9, 0x47D5, 0x8C, 0xD8, 0x53, 0x9F, 0x68, 0x88, 0xF3, 0xD6);
KV_GUID(GUID_TVInterleaveKind, 0x4243FE6A, 0x92BB, 0x47A3, 0x89, 0xB5, 0x43, 0x59, 0x8B, 0xF0, 0x77, 0xFB);
// The identities of the track strips' controls (shared by the MIDI strip).
KV_GUID(GUID_TVVolumeControl, 0xB2951F44, 0x05C9, 0x4718, 0xA4, 0x7E, 0x8D, 0x7C, 0xD8, 0xF6, 0x00, 0x0D);
KV_GUID(GUID_TVPanControl, 0x7C3138C6, 0x24EE, 0x4506, 0x81, 0x98, 0x52, 0x6A, 0xF7, 0x24, 0x35, 0x4C);
KV_GUID(GUID_TVTrimControl, 0xB9EBE3C1, 0x5A0A, 0x436F, 0x97, 0x48, 0xE4, 0x9E, 0xD9, 0x56, 0xF5, 0x16);
KV_GUID(GUID_TVFxBinControl, 0xC8432CE4, 0x7361, 0x45EE, 0xA8, 0xEF, 0x51, 0x99, 0xB5, 0x57, 0x9C, 0x3F);
KV_GUID(GUID_TVInputControl, 0x345475E8, 0x5506, 0x46D2, 0xB4, 0x26, 0x5A, 0xB6, 0x9C, 0x7F, 0xAA, 0xEB);
KV_GUID(GUID_TVOutputControl, 0x1B8B4F50, 0x7000, 0x4306, 0xAE, 0xF6, 0xD3, 0xAB, 0xB7, 0xB3, 0x62, 0x64);
// The tag of the audio strip's record of its input meter.
KV_GUID(GUID_TVAudioStripState, 0x04D97F37, 0xFF80, 0x4B25, 0x9C, 0x24, 0x1C, 0x3A, 0x62, 0x0D, 0x27, 0x5B);

// The input meter's record: tag, version, payload size, then options, location, range, enable
// and (from version 3) the shown flag, 32 bits each, little-endian.
struct AudioStripRecord {
  static constexpr std::int32_t kVersion = 3;
  std::int32_t version = kVersion;
  // The whole fields the payload held, in stored order (0 to 5).
  int fields = 0;
  std::int32_t options = 1;
  std::int32_t location = 3;
  std::int32_t range = 60;
  std::int32_t enable = 5;
  std::int32_t shown = 1;
};
enum class RecordRead { kAbsent, kRefused, kRead };
// kAbsent (another tag) and kRefused (cut short, or a payload reaching past the bytes left)
// leave the file where it was; kRead leaves it behind the payload.
RecordRead ReadAudioStripRecord(CFile* file, AudioStripRecord* record);
void WriteAudioStripRecord(CFile* file, const AudioStripRecord& record);

class CTVAudioTrackStrip final : public CTVTrackStrip {
 public:
  static constexpr UINT kCmdShowRecordMeter = 33457;
  static constexpr UINT kCmdShowPlaybackMeter = 33458;
  static constexpr UINT kIconStereoLow = 755, kIconStereo = 756, kIconMono = 757, kIconMonoLow = 795;
  // Tests: where meters come from (null: the engine's meter manager).
  using MeterSource = LONG (*)(CAudDocument* document, int location, int index, IVUMeter** out);
  static void SetMeterSourceForTesting(MeterSource source);

  CTVAudioTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document);
  ~CTVAudioTrackStrip() override;

  // ---- the factory ----
  CTVControl* CreateControl(const GUID* kind, CTVControlSite* site, int index) override;
  void DeleteControl(CTVControl* control) override;

  // ---- strip operations ----
  void LayoutControls() override;
  // The embedded controls leave the list first: they are members, never deleted.
  void DeleteAllControls() override;
  void OnUpdate(int hint) override;
  void UpdateMeter() override;
  BOOL HasInputMeter() override { return TRUE; }
  BOOL IsInputMeterShown() override { return m_bInputShown; }
  void SetMeterOptions(DWORD options) override;
  void SetMeterRange(int db) override;
  BOOL LoadState(CFile* file) override;
  BOOL SaveState(CFile* file) override;
  void GetMeterRect(RECT* out) override;
  BOOL ShowEffectProperties() override;
  void DrawHeaderExtras(CDC* dc) override;
  void PrepareStripMenu(CMenu* menu, int x, int y) override;
  BOOL OnStripMenuCommand(UINT id, int x, int y) override;
  HRESULT ConnectMeter() override;
  void OnLayoutDone() override;
  void SetTrackIndex(int index) override;
  void OnMeterRangeChanged() override;
  IVUMeter* GetVUMeter() override;

  // ---- the input meter; the pane applies its settings in the order shown, range, location,
  // enable, options ----
  void SetInputMeterShown(BOOL shown, BOOL relayout) override;
  void SetInputMeterRange(int db) override;
  void SetInputMeterLocation(int location) override;
  void SetInputMeterEnable(int value);
  void SetInputMeterOptions(int options);
  void SetInputMeterMode(int mode) override { SetInputMeterEnable(mode); }
  void SetInputMeterStyle(int style) override { SetInputMeterOptions(style); }
  // The pane's meter timer, under its strip lock.
  void PollInputMeter();
  int ConnectInputMeter();
  int ReleaseInputMeter();
  IVUMeter* GetInputMeter() const { return m_pInputMeter; }
  BOOL IsRegisteredForInputMetering() const { return m_bRegistered; }
  void RefreshOutputBus();
  int GetOutputBus() const { return m_nOutputBus; }
  // Whether the header drew the mono icon at its last paint (-1 before one, or without an icon).
  int GetDrawnIcon() const { return m_nDrawnIcon; }

  CTVVolumeControl* GetVolumeControl() const { return m_pVolume; }
  CTVVolumeTrimControl* GetTrimControl() const { return m_pTrim; }
  CTVTrackPanControl* GetPanControl() const { return m_pPan; }
  CTVPhaseButton* GetPhaseButton() const { return m_pPhase; }
  CTVInterleaveButton* GetInterleaveButton() const { return m_pInterleave; }
  CTVFXChainControl& GetEffectBin() { return m_bin; }
  CTVAudioSourceCtrl& GetInputControl() { return m_input; }
  CTVAudioPortCtrl& GetOutputControl() { return m_output; }
  const std::vector<CTVControl*>& GetSendControls() const { return m_sends; }

  // The create handler's part after the window: the controls made, sized and added, the effect
  // bin bound, the meter window made (with a window) and the header's automation connected.
  void BuildControls(int width);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  DECLARE_MESSAGE_MAP()

  // Registration with the pane's armed count and the switch of the meter between output and
  // input; the pane's meter timer follows once the strip lock is left.
  void OnArmedChanged() override;

 private:
  // Creates the sends of every aux bus, with the values older files stored pushed in.
  void CreateSends(int width, int height);
  LONG FetchMeter(int location, IVUMeter** out);
  void ShowMeterOptions(DWORD options);
  CAudDocument* AudioDocument() const;
  // The connections' name for the strip's track number and a parameter kind's name, each made
  // once: a strip makes four send connections per aux bus with the same few.
  const CString& ConnectionName();
  const CString& KindName(const GUID* kind);

  CTVVolumeControl* m_pVolume = nullptr;
  CTVVolumeTrimControl* m_pTrim = nullptr;
  CTVTrackPanControl* m_pPan = nullptr;
  CTVFXChainControl m_bin;
  CTVAudioSourceCtrl m_input;
  CTVAudioPortCtrl m_output;
  CTVInterleaveButton* m_pInterleave = nullptr;
  CTVPhaseButton* m_pPhase = nullptr;
  BOOL m_bRegistered = FALSE;
  IVUMeter* m_pInputMeter = nullptr;
  int m_nOutputBus = -1;
  int m_nDrawnIcon = -1;
  std::vector<CTVControl*> m_sends;
  CString m_connectionName;
  int m_nConnectionNameTrack = -1;
  std::vector<std::pair<const GUID*, CString>> m_kindNames;
};
