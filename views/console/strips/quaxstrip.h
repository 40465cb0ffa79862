// What the strips of the hardware console share: the value and button regions they paint and
// hit-test themselves, their tool tips, the level meter (a meter control or peak lights beside
// the faders) over the hardware's meter object, and the parameter write of a changed control.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>

#include "app/controls/meterctrl.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/controls/paintedcontrols.h"
#include "views/console/quadex/quadexview.h"
#include "views/console/strips/consolestrip.h"

namespace kv::quaxstrip {
constexpr int kButtonSize = 21;
constexpr int kFaderWidth = 33;
constexpr int kFaderHeight = 191;
inline const char* const kNotAvailable = "N/A";
// The parameter types of the hardware console's controls.
KV_GUID(kParamVolume, 0xB7BDD94F, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamPan, 0xB7BDD950, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamTrim, 0x76AC3E33, 0x1AFA, 0x454B, 0xB3, 0x17, 0xF8, 0xCB, 0xC7, 0xDB, 0xA1, 0x7F);
KV_GUID(kParamMute, 0xD9549631, 0x7A75, 0x4C7A, 0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F);
KV_GUID(kParamPhase, 0xEBE055F2, 0x439C, 0x42C2, 0x9A, 0x9F, 0x32, 0xF0, 0x0F, 0xE4, 0x9A, 0x0C);

// The interface of an object, with a reference; null when it does not answer.
template <class I>
I* Query(IUnknown* object) {
  if (object == nullptr) return nullptr;
  void* out = nullptr;
  if (FAILED(object->QueryInterface(KvIidOf(static_cast<I*>(nullptr)), &out))) return nullptr;
  return static_cast<I*>(out);
}
// The dB text of a fader position.
CString DbText(float position);
}  // namespace kv::quaxstrip

class CQuaxStripBase : public CKorvConsoleStrip, public CMeterCtrlHost {
 public:
  CQuaxStripBase(CBaseConsoleView* view, int kind) : CKorvConsoleStrip(view, kind) {}
  ~CQuaxStripBase() override;

  int GetMeterRange() override { return m_nMeterRange; }
  int GetMeterScaleStep() override { return m_nMeterScaleStep; }
  void SetPlaybackMeterRange(int db) override;
  // Rebuilds the meters in the new mode and shows them.
  void SetPeakOnly(DWORD peakOnly) override;
  // The tip of a record or a child window.
  BOOL GetToolText(EStripControlIds id, CString& text) override;
  void OnMeterRangeChanged() override;
  IVUMeter* GetVUMeter() override;

  BOOL IsStereo() const { return m_nChannelCount == 2 ? TRUE : FALSE; }
  // Nothing while the meters are off; else the meter control (peak lights in peak-only mode) at
  // the meter rectangles.
  BOOL CreateMeters();
  void DestroyMeters();
  void PlaceMeters();

  BOOL IsRecordAvailable(EStripControlIds id) const;
  CString GetRecordText(EStripControlIds id) const;
  EStripControlIds GetSelectedRecord() const;
  CVerticalMeterCtrl* GetLevelMeter() const { return m_pMeter.get(); }
  CPeakIndicator* GetLeftPeak() const { return m_pLeftPeak.get(); }
  CPeakIndicator* GetRightPeak() const { return m_pRightPeak.get(); }
  RECT GetMeterRect() const { return m_rcMeter; }

 protected:
  ControlInfo* HitTest(POINT point) const;
  void SelectRecord(EStripControlIds id);
  void SetRecordText(EStripControlIds id, const CString& text, BOOL erase = TRUE);
  void SetAvailable(EStripControlIds id, BOOL available);
  void InvalidateRecord(EStripControlIds id, BOOL erase);
  void AddTip(EStripControlIds id, const CString& text);
  // Writes the control's value to its parameter unless it came through it.
  void WriteParameter(CKorvConsoleControl& control, int source, float value);
  void MarkModified();
  // The steps every switch shares: the hardware (nothing without `target`), then parameter and
  // modified flag; then the display.
  BOOL ApplySwitch(CConsolePaintedButton& button, EStripControlIds id, BOOL erase, int source, int state, DWORD flags,
                   IUnknown* target, const std::function<HRESULT(BOOL)>& write);
  // Over a background that leaves the records out: the menu records, the value texts, then the
  // pictures of the drawn buttons (null pictures are skipped).
  void PaintRegions(std::initializer_list<EStripControlIds> menus, std::initializer_list<EStripControlIds> texts,
                    const std::function<HBITMAP(EStripControlIds)>& picture,
                    std::initializer_list<EStripControlIds> buttons);
  // Binds every control whose window exists and is enabled (or, drawn, whose region exists) to
  // its parameter; the control keeps the hardware's value. The first failure is returned.
  struct Binding {
    CKorvConsoleControl* control;
    CWnd* window;  // the fader's, null for a drawn button
    EStripControlIds id;
    const GUID* kind;
    double neutral;
  };
  HRESULT BindAll(std::initializer_list<Binding> bindings, const CString& module, const GUID* container, int number,
                  const GUID* id);

  int m_nChannelCount = 1;
  IVUMeter* m_pMeterObject = nullptr;
  std::unique_ptr<CVerticalMeterCtrl> m_pMeter;
  std::unique_ptr<CPeakIndicator> m_pLeftPeak;
  std::unique_ptr<CPeakIndicator> m_pRightPeak;
  int m_nMeterRange = 60;
  int m_nMeterScaleStep = 6;
  RECT m_rcMeter{};
  RECT m_rcLeftPeak{};
  RECT m_rcRightPeak{};
};
