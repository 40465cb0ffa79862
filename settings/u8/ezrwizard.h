// The U-8's EZ recording wizards: a start page that makes or opens a project, the guitar and
// microphone recording wizards that arm one track on the U-8 input, and the mixdown wizard that
// arms a destination track or routes the first eight tracks to the U-8 master bus. While one runs
// the device shows which (surface mode), its buttons drive the wizard's, and the pages switch the
// device's routing through the control object's scenes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/controls/meterctrl.h"

class CAudDocument;
class CKorvantaDoc;
class CGt5EventObserver;

// What the track page asks the first page of its wizard.
class IU8TrackArm {
 public:
  virtual BOOL RecordsIntoTrack() = 0;
  // Added to the U-8 audio input number to give the armed track's input.
  virtual int GetInputOffset() = 0;

 protected:
  ~IU8TrackArm() = default;
};

// The pages' templates, registered on first use.
void RegisterEzrTemplates();

// A wizard page that asks its sheet for a set of buttons when it becomes active.
class CEzrPropPage : public CGenPropertyPage {
 public:
  CEzrPropPage(UINT templateId, DWORD buttons);
  BOOL OnSetActive() override;

 private:
  DWORD m_buttons;
};

class CEzrStartPropPage final : public CEzrPropPage {
 public:
  enum EStartChoice : std::int32_t { kNew = 0, kOpen = 1, kLast = 2 };
  static constexpr UINT kTemplateId = 2077;
  // The newest recent file first; its name goes beside the third choice.
  explicit CEzrStartPropPage(std::vector<std::string> recentFiles);
  BOOL OnInitDialog() override;
  CPropEnum<EStartChoice> m_choice{kNew, kNew, kLast};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<std::string> m_recent;
};

// The first page of a recording wizard: how the source is plugged in. Each choice switches the
// device to its scene (one group, consecutive items from the first choice's on).
class CEzrInputPropPage : public CEzrPropPage, public IU8TrackArm {
 public:
  CEzrInputPropPage(UINT templateId, LONG sceneGroup, LONG firstScene);
  BOOL OnInitDialog() override;
  BOOL RecordsIntoTrack() override { return 1; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  LONG m_group;
  LONG m_first;
};

class CEzrGt1PropPage final : public CEzrInputPropPage {
 public:
  enum EInputJack : std::int32_t { kGuitar = 0, kMono = 1, kStereo = 2 };
  static constexpr UINT kTemplateId = 650;
  CEzrGt1PropPage();
  int GetInputOffset() override { return m_jack.Get() == kStereo ? 2 : 1; }
  CPropEnum<EInputJack> m_jack{kGuitar, kGuitar, kStereo};
};

class CEzrMic1PropPage final : public CEzrInputPropPage {
 public:
  enum EMicConnection : std::int32_t { kOneMic = 0, kStereoMics = 1, kMixedMics = 2 };
  static constexpr UINT kTemplateId = 656;
  CEzrMic1PropPage();
  int GetInputOffset() override { return m_mics.Get() == kOneMic ? 0 : 2; }
  CPropEnum<EMicConnection> m_mics{kOneMic, kOneMic, kMixedMics};
};

class CEzrMix1PropPage final : public CEzrPropPage, public IU8TrackArm {
 public:
  enum EMixDest : std::int32_t { kIntoTrack = 0, kExternal = 1 };
  static constexpr UINT kTemplateId = 657;
  CEzrMix1PropPage();
  BOOL RecordsIntoTrack() override { return m_dest.Get() == kIntoTrack ? 1 : 0; }
  int GetInputOffset() override { return 2; }
  LRESULT OnWizardNext() override;
  CPropEnum<EMixDest> m_dest{kIntoTrack, kIntoTrack, kExternal};
  // Told where its Back goes when Next skips the track page.
  class CEzrMix3PropPage* m_pEffectType = nullptr;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

// The track to record into (recording wizards) or mix down into (mixdown wizard).
class CEzrGt2PropPage final : public CEzrPropPage {
 public:
  static constexpr UINT kRecordTemplateId = 651;
  static constexpr UINT kMixdownTemplateId = 2080;
  CEzrGt2PropPage(UINT templateId, IU8TrackArm* arm, CKorvantaDoc* doc);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  CPropInt m_track{0, 0, 8};

 private:
  IU8TrackArm* m_pArm;
  CKorvantaDoc* m_pDoc;
};

class CEzrGt3PropPage final : public CEzrPropPage {
 public:
  static constexpr UINT kTemplateId = 652;
  CEzrGt3PropPage();
};

// The page that holds the control object's effect selection.
class CEzrGt4PropPage final : public CEzrPropPage {
 public:
  static constexpr UINT kRecordTemplateId = 653;
  static constexpr UINT kMixdownTemplateId = 659;
  static constexpr int kPlaceholderId = 1914;
  static constexpr int kInsertId = 1624;
  explicit CEzrGt4PropPage(bool recording);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  CPropBool m_insert{0};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_bRecording;
};

// The record level: a meter of the armed audio track and the device's level passed back to it.
class CEzrGt5PropPage final : public CEzrPropPage, public CMeterCtrlHost {
 public:
  static constexpr UINT kTemplateId = 654;
  static constexpr int kMeterId = 1957;
  static constexpr UINT_PTR kTimerId = 8666;
  explicit CEzrGt5PropPage(CKorvantaDoc* doc);
  ~CEzrGt5PropPage() override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void OnMeterRangeChanged() override {}
  IVUMeter* GetVUMeter() override;
  CMeterCtrl* GetMeter() const { return m_pMeter.get(); }
  IVUMeter* GetLevelMeter() const { return m_pLevel; }
  // Where the page takes its level meter from; null: the engine's.
  using MeterSource = LONG (*)(CAudDocument* document, int location, int index, IVUMeter** out);
  static void SetMeterSourceForTesting(MeterSource source);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void DropObserver();
  void ReleaseLevel();
  CKorvantaDoc* m_pDoc;
  std::unique_ptr<CVerticalMeterCtrl> m_pMeter;
  IVUMeter* m_pLevel = nullptr;
  DWORD m_savedModes = 0;
  UINT_PTR m_timer = 0;
};

class CEzrGt6PropPage final : public CEzrPropPage {
 public:
  static constexpr UINT kTemplateId = 655;
  CEzrGt6PropPage();
};

class CEzrMix3PropPage final : public CEzrPropPage {
 public:
  enum EEffectType : std::int32_t { kNoEffect = 0, kSystemEffect = 1, kInsertEffect = 2 };
  enum EInsertPoint : std::int32_t { kInst = 0, kAux = 1, kWave = 2 };
  static constexpr UINT kTemplateId = 658;
  CEzrMix3PropPage();
  BOOL OnInitDialog() override;
  LRESULT OnWizardNext() override;
  LRESULT OnWizardBack() override;
  CPropEnum<EEffectType> m_type{kNoEffect, kNoEffect, kInsertEffect};
  CPropEnum<EInsertPoint> m_point{kInst, kInst, kWave};
  UINT m_backTarget = 0;
  class CEzrMix4PropPage* m_pFinal = nullptr;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void EnablePoints(BOOL enable);
};

class CEzrMix4PropPage final : public CEzrPropPage {
 public:
  static constexpr UINT kTemplateId = 2081;
  CEzrMix4PropPage();
  LRESULT OnWizardBack() override;
  UINT m_backTarget = 0;
};

// The program-wide record-level observer while the record-level page is active.
CGt5EventObserver* GetEzrLevelObserver();

// Command 33419: the start page; what the user chose is posted to the main window.
void RunEzrStart(CWnd* mainFrame, const std::vector<std::string>& recentFiles);
// Commands 33416, 33417, 33418 on a project.
void RunEzrGuitarWizard(CKorvantaDoc* doc);
void RunEzrMicWizard(CKorvantaDoc* doc);
void RunEzrMixdownWizard(CKorvantaDoc* doc);
