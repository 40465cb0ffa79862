#include "views/console/strips/quaxbusstrip.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "app/controls/consolebitmaps.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "base/ui/drawhelpers.h"
#include "core/track.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consoleformat.h"
#include "views/console/strips/channelstrip.h"

namespace {

using Id = CBaseConsoleStrip::EStripControlIds;
using namespace kv::quaxstrip;

constexpr float kTopPosition = 120.0f;

// A bus of the hardware console.
KV_GUID(kBusContainer, 0x449E2274, 0xA538, 0x41D9, 0xBF, 0xF2, 0x13, 0xBF, 0xA6, 0x42, 0xF5, 0x58);

int g_livingBusStrips = 0;

// Control numbers of the faders for a control surface: the strip's model index plus these.
constexpr int kTrimIdentity = 0x2000;
constexpr int kLeftIdentity = 0x2400;
constexpr int kRightIdentity = 0x2800;

float GainOf(float position) { return DbToGain(TaperPosToDb(position)); }

}  // namespace

BEGIN_MESSAGE_MAP(CConsoleQuaxBusBase, CKorvConsoleStrip)
ON_WM_PAINT()
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

// ---- construction ----

CConsoleQuaxBusBase::CConsoleQuaxBusBase(CBaseConsoleView* view, IQuaxSystem* system, int stripIndex)
    : CQuaxStripBase(view, kQuaxBus), m_pQuadexView(dynamic_cast<CQuadexConsoleView*>(view)), m_nStripIndex(stripIndex) {
  m_pSystem = system;
  if (m_pSystem != nullptr) m_pSystem->AddRef();
  // The shared button pictures come with the first hardware strip of either kind.
  if (g_livingBusStrips++ == 0 && CConsoleChannelStrip::GetChannelBitmap(CConsoleChannelStrip::kQMuteOn) == nullptr)
    CConsoleChannelStrip::LoadChannelButtonBitmaps(GetDisplayColorCount() < 257 ? TRUE : FALSE);
  AcquireConsoleBitmaps();
  m_pFaderBacking = new CBitmap;
  m_pFaderBacking->Attach(kv::ctl::LoadConsoleBitmap("IDB_FADER_BACKING"));
}

CConsoleQuaxBusBase::~CConsoleQuaxBusBase() {
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  for (CKorvConsoleControl* control :
       std::initializer_list<CKorvConsoleControl*>{&m_volumeLeft, &m_volumeRight, &m_attenuation, &m_mute, &m_phase})
    control->Unbind();
  if (m_pBus != nullptr) m_pBus->Release();
  if (m_pOutputs != nullptr) m_pOutputs->Release();
  if (m_pSystem != nullptr) m_pSystem->Release();
  m_pBus = nullptr;
  m_pOutputs = nullptr;
  m_pSystem = nullptr;
  m_pButtonSection.reset();
  m_pPatchSection.reset();
  DestroyMeters();
  if (--g_livingBusStrips == 0 && CConsoleChannelStrip::LivingChannelStripsForTesting() == 0)
    CConsoleChannelStrip::FreeChannelButtonBitmaps();
  ReleaseConsoleBitmaps();
  delete m_pFaderBacking;
  m_pFaderBacking = nullptr;
}

void CConsoleQuaxBusBase::SetIndex(int index) {
  m_nStrip = index;
  for (CBaseConsoleControl* fader : std::initializer_list<CBaseConsoleControl*>{&m_attenuation, &m_volumeLeft, &m_volumeRight})
    fader->m_identity.strip = index;
}

CConsoleQuaxBusStrip::CConsoleQuaxBusStrip(CBaseConsoleView* view, IUnknown* busObject, IQuaxSystem* system, int stripIndex)
    : CConsoleQuaxBusBase(view, system, stripIndex), m_pBusObject(busObject) {
  if (m_pBusObject != nullptr) m_pBusObject->AddRef();
  m_pBus = Query<IQuaxBus>(m_pBusObject);
  if (m_pBus == nullptr) return;
  m_nWidth = 40;
  m_dwShowPlaybackMeters = 1;
  m_nChannelCount = GetChannelCount();
  if (m_pQuadexView != nullptr) m_patchPoint.SetDocument(dynamic_cast<CKorvantaDoc*>(m_pQuadexView->GetDocument()));
}

CConsoleQuaxBusStrip::~CConsoleQuaxBusStrip() {
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  if (m_pBusObject != nullptr) m_pBusObject->Release();
  m_pBusObject = nullptr;
}

IQuaxNamed* CConsoleQuaxBusStrip::GetNamedObject() { return Query<IQuaxNamed>(m_pBusObject); }

int CConsoleQuaxBusStrip::GetChannelCount() {
  int count = 0;
  IQuaxBus* bus = Query<IQuaxBus>(m_pBusObject);
  if (bus == nullptr) return 0;
  if (FAILED(bus->GetChannelCount(&count))) count = 0;
  bus->Release();
  return count;
}

int CConsoleQuaxBusStrip::GetMuteState() {
  BOOL value = FALSE;
  return m_pBus != nullptr && SUCCEEDED(m_pBus->GetMute(&value)) ? value : 0;
}

int CConsoleQuaxBusStrip::GetPhaseState() {
  BOOL value = FALSE;
  return m_pBus != nullptr && SUCCEEDED(m_pBus->GetPhase(&value)) ? value : 0;
}

BOOL CConsoleQuaxBusBase::CreateControls(BOOL withTitle) {
  if (!CBaseConsoleStrip::CreateControls(withTitle)) return FALSE;
  CString name;
  if (IQuaxNamed* named = GetNamedObject()) {
    if (!FormatObjectName(name, named)) name.Empty();
    named->Release();
  }
  return BuildControls(name);
}

void CConsoleQuaxBusBase::BalancePositions(float volume, float pan, float minimum, float maximum, float* left,
                                           float* right) const {
  const float range = maximum - minimum;
  float l = volume, r = volume;
  if (pan >= -1.0f && pan <= 0.0f) {
    r = volume + range * pan;
  } else {
    l = volume - range * pan;
  }
  *left = GainToTaperPos(std::max(0.0f, l));
  *right = GainToTaperPos(std::max(0.0f, r));
}

BOOL CConsoleQuaxBusBase::BuildControls(const CString& name) {
  const int H = m_pView != nullptr ? m_pView->GetLineHeight() : 13;
  const int H4 = H + 4;
  RECT& r = m_rcCursor;
  const int L = r.left;
  m_strBus = name;
  SetName(name);
  if (m_pSystem != nullptr && m_pOutputs == nullptr && FAILED(m_pSystem->EnumOutputs(&m_pOutputs))) m_pOutputs = nullptr;

  // Patch point.
  r.top = r.bottom;
  r.bottom += 40;
  if (IQuaxPatchSource* source = Query<IQuaxPatchSource>(m_pBus)) {
    if (GetSafeHwnd() != nullptr && m_patchPoint.Create(r, this, kEffectsBin)) {
      MapWindow(m_patchPoint.m_hWnd, kEffectsBin);
      m_patchPoint.SetSelectedTextColor(0xFFFFFF);
      m_patchPoint.SetBackColor(m_crBackground);
      m_patchPoint.SetTextColor(0xFFFF00);
      if (m_pView != nullptr) m_patchPoint.SetFont(m_pView->GetConsoleFont());
      m_patchPoint.SetEffectsSource(source, 2, TRUE);
      m_pFirstFocus = &m_patchPoint;
    }
    source->Release();
  }
  m_pPatchSection = std::make_unique<CPatchSection>(&m_patchPoint, 20, 20);
  m_pPatchSection->MoveTo(POINT{r.left, r.top});
  if (m_pBus == nullptr) return TRUE;

  // Mute and phase.
  r.top = r.bottom;
  r.bottom = r.top + H + 2;
  BOOL value = FALSE;
  const BOOL hasMute = SUCCEEDED(m_pBus->GetMute(&value));
  if (hasMute) {
    AddRecord(new ControlInfo{kMute, RECT{L, r.top, L + kButtonSize, r.bottom}, nullptr, FALSE, 1});
    AddTip(kMute, "Bus-Mute");
    m_mute.SetRangeOnce(0.0f, 1.0f);
    m_mute.m_pOwner = this;
    m_mute.m_nId = kMute;
    SetMute(2, value, kShow);
  }
  const BOOL hasPhase = SUCCEEDED(m_pBus->GetPhase(&value));
  if (hasPhase) {
    AddRecord(new ControlInfo{kPhase, RECT{r.right - kButtonSize, r.top, r.right, r.bottom}, nullptr, FALSE, 1});
    AddTip(kPhase, "Bus-Phase");
    m_phase.SetRangeOnce(0.0f, 1.0f);
    m_phase.m_pOwner = this;
    m_phase.m_nId = kPhase;
    SetPhase(2, value, kShow);
  }
  m_pButtonSection = std::make_unique<CMutePhaseSection>(kButtonSize, kButtonSize, r.right - r.left, hasMute, hasPhase);
  m_pButtonSection->MoveTo(POINT{r.left, r.top});
  m_pButtonSection->Layout();
  if (ControlInfo* m = FindRecord(kMute)) m->rect = m_pButtonSection->GetFirstRect();
  if (ControlInfo* p = FindRecord(kPhase)) p->rect = m_pButtonSection->GetSecondRect();
  RECT section{};
  m_pButtonSection->GetRect(&section);
  r.top += section.bottom - section.top;

  // Attenuation.
  r.bottom = r.top + H;
  float low = 0.0f, high = 0.0f;
  const BOOL hasRange = SUCCEEDED(m_pBus->GetAttenuationRange(&low, &high));
  if (!hasRange) low = high = 0.0f;
  if (GetSafeHwnd() != nullptr && m_attenuation.Create(r, this, kTrim, WS_CHILD | WS_VISIBLE)) {
    MapWindow(m_attenuation.m_hWnd, kTrim);
    const float a = GainToTaperPos(low), b = GainToTaperPos(high);
    m_attenuation.m_fMin = m_attenuation.m_fLowerLimit = a;
    m_attenuation.m_fMax = m_attenuation.m_fUpperLimit = b;
    m_attenuation.m_fDefault = GainToTaperPos(1.0f);
    m_attenuation.m_strText = "Dämpfung";
    m_attenuation.m_bShowLabel = TRUE;
    m_attenuation.m_bPopupMode = TRUE;
    m_attenuation.SetRangeOnce(a, b);
    m_attenuation.SetRange(a, b);
    m_attenuation.SetDefaultValue(GainToTaperPos(1.0f));
    m_attenuation.SetName(name + " Dämpfung");
    m_attenuation.m_pOwner = this;
    m_attenuation.m_nId = kTrim;
    m_attenuation.m_identity = {m_nStrip, m_nStripIndex + kTrimIdentity, 0};
    m_attenuation.SetSize(2);
    CString text;
    text.Format("%.1fdB", GainToDb(low));
    m_attenuation.SetMarking(0, text, a, 0);
    text.Format("%.1fdB", GainToDb(high));
    m_attenuation.SetMarking(1, text, b, 0);
    if (!hasRange) m_attenuation.EnableWindow(FALSE);
  }
  AddTip(kTrim, "Bus-Dämpfung");
  ::OffsetRect(&r, 0, H + 1);
  r.bottom = r.top + H4;
  AddRecord(new ControlInfo{kTrimValue, r, new CString, FALSE, 1});
  AddTip(kTrimValue, "Bus-Dämpfung aktueller Wert");
  float attenuation = 0.1f;
  if (FAILED(m_pBus->GetAttenuation(&attenuation))) {
    if (m_attenuation.GetSafeHwnd() != nullptr) m_attenuation.EnableWindow(FALSE);
    SetRecordText(kTrimValue, kNotAvailable);
  } else {
    SetAttenuation(2, GainToTaperPos(attenuation), kShow);
  }

  // Volume faders.
  r.top = r.bottom + 6;
  r.bottom = r.top + kFaderHeight;
  float minimum = 0.0f, maximum = 0.0f;
  const BOOL hasVolume = SUCCEEDED(m_pBus->GetVolumeRange(&minimum, &maximum));
  const auto makeFader = [&](CKorvConsoleFader& fader, Id id, Id valueId, int left, int identity, const char* tip,
                             const char* format) {
    const RECT place{left, r.top, left + kFaderWidth, r.bottom};
    if (GetSafeHwnd() != nullptr && fader.Create(nullptr, "", WS_CHILD | WS_VISIBLE, place, this, id)) {
      fader.m_pBackground = m_pFaderBacking;
      fader.m_bScaleDrawn = FALSE;
      fader.SetPalette(GetConsolePalette());
      MapWindow(fader.m_hWnd, id);
      if (hasVolume) {
        const float a = GainToTaperPos(minimum), b = GainToTaperPos(maximum);
        fader.CMFC_Fader::SetRange(a, kTopPosition, a, a, b);
        fader.SetRangeOnce(a, b);
        fader.CKorvConsoleControl::SetRange(a, b);
        fader.SetDefault(std::min(GainToTaperPos(1.0f), kTopPosition));
      } else {
        fader.EnableWindow(FALSE);
      }
      fader.SetColor(RGB(150, 150, 150));
      fader.m_pOwner = this;
      fader.m_nId = id;
      fader.m_identity = {m_nStrip, m_nStripIndex + identity, 0};
      CString controlName;
      controlName.Format(format, name.GetString());
      fader.SetName(controlName);
    }
    AddTip(id, tip);
    AddRecord(new ControlInfo{valueId, RECT{left, r.bottom, left + kFaderWidth, r.bottom + H4}, new CString, FALSE, 1});
    AddTip(valueId, "Bus-Lautstärke aktueller Wert");
  };
  makeFader(m_volumeLeft, kVolume, kVolumeValue, L, kLeftIdentity, IsStereo() ? "Bus-Lautstärke links" : "Bus-Lautstärke",
            IsStereo() ? "%s Lautstärke links" : "%s Lautstärke");
  if (IsStereo()) {
    makeFader(m_volumeRight, kVolumeRight, kVolumeRightValue, L + kFaderWidth, kRightIdentity, "Bus-Lautstärke rechts",
              "%s Lautstärke rechts");
    m_pLastFocus = &m_volumeRight;
  } else {
    m_pLastFocus = &m_volumeLeft;
  }
  RefreshControls();

  // Meters beside the faders.
  m_rcMeter = RECT{IsStereo() ? 66 : 35, r.top, (IsStereo() ? 66 : 35) + (IsStereo() ? 32 : 16), r.bottom};
  m_rcLeftPeak = RECT{m_rcMeter.left, m_rcMeter.top, m_rcMeter.left + 12, m_rcMeter.top + 16};
  m_rcRightPeak = RECT{m_rcLeftPeak.right + 1, m_rcMeter.top, m_rcLeftPeak.right + 13, m_rcMeter.top + 16};
  CreateMeters();
  static const struct {
    const char* text;
    float db;
  } kMarks[] = {{"-60", -60}, {"-48", -48}, {"-36", -36}, {"-24", -24}, {"-18", -18},
                {"-12", -12}, {"-6", -6},   {"-3", -3},   {"0", 0}};
  for (CKorvConsoleFader* fader : {&m_volumeLeft, &m_volumeRight}) {
    if (fader->GetSafeHwnd() == nullptr) continue;
    fader->m_strCaption = "dB";
    fader->SetSize(static_cast<int>(std::size(kMarks)));
    for (int i = 0; i < static_cast<int>(std::size(kMarks)); ++i)
      fader->SetMarking(i, kMarks[i].text, DbToTaperPos(kMarks[i].db), 0);
  }

  // The strip's size, the meter object and the parameters.
  m_nWidth = IsStereo() ? 102 : 53;
  m_rcStrip = RECT{m_rcStrip.left, m_rcStrip.top, m_rcStrip.left + m_nWidth, r.bottom + H4 + 2};
  if (GetSafeHwnd() != nullptr)
    SetWindowPos(nullptr, 0, 0, m_nWidth, m_rcStrip.bottom - m_rcStrip.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (m_pMeterObject == nullptr) m_pMeterObject = CQuaxVUMeter::Create(m_pSystem, m_pBus);
  if (m_pMeterObject != nullptr) m_pMeterObject->Enable(5);
  return SUCCEEDED(ConnectControls());
}

HRESULT CConsoleQuaxBusBase::ConnectControls() {
  IQuaxNamed* named = GetNamedObject();
  if (named == nullptr) return E_NOINTERFACE;
  GUID id = GUID_NULL;
  if (FAILED(named->GetId(&id))) id = GUID_NULL;
  named->Release();
  constexpr double kUnity = 101.0 / 127.0;
  return BindAll({{&m_attenuation, &m_attenuation, kTrim, &kParamTrim, kUnity},
                  {&m_volumeLeft, &m_volumeLeft, kVolume, &kParamVolume, kUnity},
                  {&m_volumeRight, &m_volumeRight, kVolumeRight, &kParamPan, kUnity},
                  {&m_mute, nullptr, kMute, &kParamMute, 0.0},
                  {&m_phase, nullptr, kPhase, &kParamPhase, 0.0}},
                 m_strBus, &kBusContainer, m_nStripIndex, &id);
}

// ---- values ----

BOOL CConsoleQuaxBusBase::SetVolumes(int source, float positionLeft, float positionRight, DWORD flags) {
  if (m_pBus == nullptr) return FALSE;
  const float left = GainOf(positionLeft);
  const float right = GainOf(positionRight);
  float minimum = 0.0f, maximum = 0.0f;
  float pan = 0.0f;
  // An empty range has no balance: pan 0 rather than a division by zero.
  if (SUCCEEDED(m_pBus->GetVolumeRange(&minimum, &maximum)) && maximum - minimum > 0.0f)
    pan = (right - left) / (maximum - minimum);
  const float volume = std::max(left, right);
  if ((flags & kToHardware) != 0) {
    WriteParameter(m_volumeLeft, source, positionLeft);
    if (FAILED(m_pBus->SetVolume(volume))) return FALSE;
    if (IsStereo()) {
      WriteParameter(m_volumeRight, source, positionRight);
      IQuaxPan* balance = Query<IQuaxPan>(m_pBus);
      if (balance == nullptr) return FALSE;
      balance->SetPan(pan);
      balance->Release();
    }
    MarkModified();
  }
  if ((flags & kShow) != 0) {
    if (m_volumeLeft.GetSafeHwnd() != nullptr) m_volumeLeft.CMFC_Fader::SetValue(positionLeft, TRUE);
    if (IsStereo() && m_volumeRight.GetSafeHwnd() != nullptr) m_volumeRight.CMFC_Fader::SetValue(positionRight, TRUE);
  }
  SetRecordText(kVolumeValue, DbText(positionLeft), FALSE);
  if (IsStereo()) SetRecordText(kVolumeRightValue, DbText(positionRight), FALSE);
  return TRUE;
}

BOOL CConsoleQuaxBusBase::SetAttenuation(int source, float position, DWORD flags) {
  if (m_pBus == nullptr) return FALSE;
  if ((flags & kToHardware) != 0) {
    WriteParameter(m_attenuation, source, position);
    if (FAILED(m_pBus->SetAttenuation(GainOf(position)))) return FALSE;
    MarkModified();
  }
  if ((flags & kShow) != 0 && m_attenuation.GetSafeHwnd() != nullptr) m_attenuation.SetPos(position, TRUE);
  SetRecordText(kTrimValue, DbText(position));
  return TRUE;
}

BOOL CConsoleQuaxBusBase::SetMute(int source, int value, DWORD flags) {
  return ApplySwitch(m_mute, kMute, TRUE, source, value, flags, m_pBus, [this](BOOL on) { return m_pBus->SetMute(on); });
}

BOOL CConsoleQuaxBusBase::SetPhase(int source, int value, DWORD flags) {
  return ApplySwitch(m_phase, kPhase, TRUE, source, value, flags, m_pBus, [this](BOOL on) { return m_pBus->SetPhase(on); });
}

BOOL CConsoleQuaxBusBase::RefreshControls() {
  if (m_pBus == nullptr) return FALSE;
  if (IQuaxPatchSource* source = Query<IQuaxPatchSource>(m_pBus)) {
    m_patchPoint.SetEffectsSource(source, 2, TRUE);
    source->Release();
  }
  BOOL value = FALSE;
  if (FindRecord(kMute) != nullptr) {
    if (SUCCEEDED(m_pBus->GetMute(&value))) SetMute(2, value, kShow);
    else SetAvailable(kMute, FALSE);
  }
  if (FindRecord(kPhase) != nullptr) {
    if (SUCCEEDED(m_pBus->GetPhase(&value))) SetPhase(2, value, kShow);
    else SetAvailable(kPhase, FALSE);
  }
  float attenuation = 0.1f;
  if (SUCCEEDED(m_pBus->GetAttenuation(&attenuation))) {
    SetAttenuation(2, GainToTaperPos(attenuation), kShow);
  } else {
    if (m_attenuation.GetSafeHwnd() != nullptr) m_attenuation.EnableWindow(FALSE);
    SetRecordText(kTrimValue, kNotAvailable);
  }
  float minimum = 0.0f, maximum = 0.0f;
  m_pBus->GetVolumeRange(&minimum, &maximum);
  float volume = 0.0f;
  if (FAILED(m_pBus->GetVolume(&volume))) {
    if (m_volumeLeft.GetSafeHwnd() != nullptr) m_volumeLeft.EnableWindow(FALSE);
    SetRecordText(kVolumeValue, kNotAvailable);
    return TRUE;
  }
  if (!IsStereo()) return SetVolumes(2, GainToTaperPos(volume), 0.0f, kShow);
  float again = 0.0f;
  if (FAILED(m_pBus->GetVolume(&again))) {
    if (m_volumeRight.GetSafeHwnd() != nullptr) m_volumeRight.EnableWindow(FALSE);
    SetRecordText(kVolumeRightValue, kNotAvailable);
    return TRUE;
  }
  float pan = 0.0f;
  IQuaxPan* balance = Query<IQuaxPan>(m_pBus);
  float left = GainToTaperPos(volume), right = 0.0f;
  if (balance != nullptr) {
    if (SUCCEEDED(balance->GetPan(&pan))) BalancePositions(volume, pan, minimum, maximum, &left, &right);
    balance->Release();
  }
  return SetVolumes(2, left, right, kShow);
}

// ---- notifications, mouse and keys ----

void CConsoleQuaxBusBase::ApplyFaders(int source) {
  SetVolumes(source, m_volumeLeft.GetValue(), IsStereo() ? m_volumeRight.GetValue() : 0.0f, kToHardware);
}

BOOL CConsoleQuaxBusBase::HandleFader(CKorvConsoleControl& control, CWnd& window, UINT code, bool volume) {
  auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
  const auto menu = [&](bool atThumb) {
    if (m_pView == nullptr) return;
    RECT r{};
    window.GetWindowRect(&r);
    POINT p{};
    if (atThumb && volume && static_cast<CKorvConsoleFader&>(control).GetRightClickPoint(&p))
      m_pView->ShowControlMenu(&control, r.left + p.x, r.top + p.y);
    else
      m_pView->ShowControlMenu(&control, r.left, atThumb ? r.top : r.bottom);
  };
  const auto apply = [&](int source) {
    if (volume) ApplyFaders(source);
    else SetAttenuation(source, m_attenuation.GetValue(), kToHardware);
  };
  const auto touch = [&] {
    control.CBaseConsoleControl::SetValue(control.GetValue(), 0);
    if (view != nullptr) view->SetContextControl(&control);
  };
  const auto release = [&] {
    if (view != nullptr) view->ClearContextControl();
  };
  if (code == 0x0100) {
    if ((::GetKeyState(VK_APPS) & 0x8000) != 0) menu(false);
    else apply(2);
    return TRUE;
  }
  if (code == 0x0204) {
    menu(true);
    return TRUE;
  }
  if (volume) {
    switch (code) {
      case 0x0200:
      case 0x0203: apply(2); break;
      case 0x0201:
        touch();
        apply(2);
        break;
      case 0x0101:
      case 0x0202: release(); break;
      case 0x8000:
        if (control.GetValueSource() == 3) apply(3);
        break;
      default: break;
    }
    return TRUE;
  }
  switch (code) {
    case 0x0203:
    case 0x8005: apply(2); break;
    case 0x8002:
      touch();
      apply(2);
      break;
    case 0x0101:
    case 0x8000: release(); break;
    case 0x8001:
      if (control.GetValueSource() == 3) apply(3);
      break;
    default: break;
  }
  return TRUE;
}

BOOL CConsoleQuaxBusBase::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT code = HIWORD(wParam);
  const EStripControlIds control = lParam != 0 ? IdFromWindow(reinterpret_cast<HWND>(lParam)) : static_cast<EStripControlIds>(0);
  if (code == 0x0100 && control != 0 && HandleNavigationKey(control)) return TRUE;
  switch (control) {
    case kEffectsBin:
      if (code == 0x0100 && (::GetKeyState(VK_APPS) & 0x8000) != 0 && m_pView != nullptr) {
        RECT r{};
        m_patchPoint.GetWindowRect(&r);
        m_pView->ShowControlMenu(nullptr, r.left, r.bottom);
      }
      return TRUE;
    case kVolume: return HandleFader(m_volumeLeft, m_volumeLeft, code, true);
    case kVolumeRight: return HandleFader(m_volumeRight, m_volumeRight, code, true);
    case kTrim: return HandleFader(m_attenuation, m_attenuation, code, false);
    default: return TRUE;
  }
}

void CConsoleQuaxBusBase::ToggleButton(EStripControlIds id) {
  if (m_pBus == nullptr) return;
  auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
  BOOL value = FALSE;
  if (id == kMute) {
    if (view != nullptr) view->SetContextControl(&m_mute);
    if (SUCCEEDED(m_pBus->GetMute(&value))) SetMute(2, !value, kToHardware | kShow);
  } else if (id == kPhase) {
    if (SUCCEEDED(m_pBus->GetPhase(&value))) {
      if (view != nullptr) view->SetContextControl(&m_phase);
      SetPhase(2, !value, kToHardware | kShow);
    }
  }
}

void CConsoleQuaxBusBase::OnLButtonDown(UINT, CPoint point) {
  ControlInfo* hit = HitTest(POINT{point.x, point.y});
  if (hit == nullptr) return;
  const EStripControlIds id = hit->id;
  if ((id != kMute && id != kPhase) || !IsRecordAvailable(id)) return;
  ToggleButton(id);
  SelectRecord(id);
}

void CConsoleQuaxBusBase::OnLButtonUp(UINT, CPoint) {}

void CConsoleQuaxBusBase::OnRButtonDown(UINT, CPoint point) {
  if (m_pView == nullptr) return;
  POINT screen{point.x, point.y};
  ClientToScreen(&screen);
  ControlInfo* hit = HitTest(POINT{point.x, point.y});
  if (hit != nullptr && (hit->id == kMute || hit->id == kPhase)) {
    m_pView->ShowButtonMenu(hit->id == kMute ? &m_mute : &m_phase, screen.x, screen.y);
    return;
  }
  m_pView->ShowStripMenu(this, screen.x, screen.y);
}

void CConsoleQuaxBusBase::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const EStripControlIds selected = GetSelectedRecord();
  const auto toView = [&] {
    if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr)
      m_pView->PostMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
  };
  if (selected != kMute && selected != kPhase) {
    toView();
    return;
  }
  if (key == VK_TAB) {
    if ((::GetKeyState(VK_SHIFT) & 0x8000) != 0) FocusPrevious(selected);
    else FocusNext(selected);
  } else if (key == VK_RETURN) {
    ToggleButton(selected);
  } else if (key == VK_APPS) {
    if (ControlInfo* record = FindRecord(selected); record != nullptr && m_pView != nullptr) {
      POINT p{record->rect.left, record->rect.top};
      ClientToScreen(&p);
      m_pView->ShowButtonMenu(selected == kMute ? &m_mute : &m_phase, p.x, p.y);
    }
  } else {
    toView();
  }
}

void CConsoleQuaxBusBase::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) m_pView->PostMessage(WM_KEYUP, key, MAKELPARAM(repeat, flags));
}

void CConsoleQuaxBusBase::OnKillFocus(CWnd*) { ClearRecordSelection(this); }

namespace {
// One focus step: a window to focus, a region to mark, or out of the strip.
struct Step {
  CWnd* window;
  Id record;
  bool leave;
};

BOOL Take(CConsoleQuaxBusBase* strip, const Step& step, const std::function<void(Id)>& select) {
  if (step.leave) return FALSE;
  if (step.window != nullptr && step.window->GetSafeHwnd() != nullptr) {
    ClearRecordSelection(strip);
    step.window->SetFocus();
  } else if (step.record != static_cast<Id>(0)) {
    select(step.record);
  }
  return TRUE;
}
}  // namespace

BOOL CConsoleQuaxBusBase::FocusNext(EStripControlIds current) {
  const Id none = static_cast<Id>(0);
  Step step{nullptr, none, false};
  switch (current) {
    case kMute:
      if (FindRecord(kPhase) != nullptr) step.record = kPhase;
      else step.window = &m_attenuation;
      break;
    case kPhase: step.window = &m_attenuation; break;
    case kTrim: step.window = &m_volumeLeft; break;
    case kVolume:
      if (IsStereo()) step.window = &m_volumeRight;
      else step.leave = true;
      break;
    case kVolumeRight: step.leave = true; break;
    default: return TRUE;
  }
  return Take(this, step, [this](Id id) { SelectRecord(id); });
}

BOOL CConsoleQuaxBusBase::FocusPrevious(EStripControlIds current) {
  const Id none = static_cast<Id>(0);
  Step step{nullptr, none, false};
  switch (current) {
    case kMute: step.leave = true; break;
    case kPhase:
      if (FindRecord(kMute) != nullptr) step.record = kMute;
      else step.leave = true;
      break;
    case kTrim:
      if (FindRecord(kPhase) != nullptr) step.record = kPhase;
      else if (FindRecord(kMute) != nullptr) step.record = kMute;
      else step.leave = true;
      break;
    case kVolume: step.window = &m_attenuation; break;
    case kVolumeRight: step.window = &m_volumeLeft; break;
    default: return TRUE;
  }
  return Take(this, step, [this](Id id) { SelectRecord(id); });
}

void CConsoleQuaxBusBase::CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) {
  list.push_back(&m_attenuation);
  list.push_back(&m_volumeLeft);
  if (IsStereo()) list.push_back(&m_volumeRight);
}

CBaseConsoleControl* CConsoleQuaxBusBase::GetControl(EStripControlIds id) {
  switch (id) {
    case kMute: return &m_mute;
    case kVolume: return &m_volumeLeft;
    case kVolumeRight: return &m_volumeRight;
    case kTrim: return &m_attenuation;
    case kPhase: return &m_phase;
    default: return nullptr;
  }
}

void CConsoleQuaxBusBase::UpdateMeters() {
  if (m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) {
    m_pMeter->Update();
    return;
  }
  if (m_pMeterObject == nullptr) return;
  if (m_pLeftPeak != nullptr) m_pLeftPeak->Update(m_pMeterObject, 0);
  if (m_pRightPeak != nullptr) m_pRightPeak->Update(m_pMeterObject, 1);
}

// ---- layout and painting ----

void CConsoleQuaxBusBase::MoveStrip(int x, int y, BOOL resize) {
  CBaseConsoleStrip::MoveStrip(x, y, resize);
  if (!m_bCreated) return;
  const int X = m_rcCursor.left;
  const int T = m_rcCursor.top;
  if (m_pPatchSection != nullptr) m_pPatchSection->MoveTo(POINT{X, T});
  RECT client{};
  if (GetSafeHwnd() != nullptr) GetClientRect(&client);
  const auto moveRecord = [this](Id id, int left, int bottom) {
    ControlInfo* r = FindRecord(id);
    if (r == nullptr) return;
    ::OffsetRect(&r->rect, left - r->rect.left, bottom - r->rect.bottom);
    InvalidateRecord(id, FALSE);
  };
  moveRecord(kVolumeValue, X, client.bottom - 2);
  moveRecord(kVolumeRightValue, X + kFaderWidth, client.bottom - 2);
  const ControlInfo* value = FindRecord(kVolumeValue);
  const int faderTop = (value != nullptr ? value->rect.top : client.bottom - 2) - kFaderHeight;
  for (CWnd* fader : {static_cast<CWnd*>(&m_volumeLeft), static_cast<CWnd*>(&m_volumeRight)})
    if (fader->GetSafeHwnd() != nullptr)
      fader->SetWindowPos(nullptr, fader == &m_volumeLeft ? X : X + kFaderWidth, faderTop, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::OffsetRect(&m_rcMeter, X + (IsStereo() ? 66 : 33) - m_rcMeter.left, faderTop - m_rcMeter.top);
  ::OffsetRect(&m_rcLeftPeak, m_rcMeter.left - m_rcLeftPeak.left, m_rcMeter.top - m_rcLeftPeak.top);
  m_rcRightPeak = RECT{m_rcLeftPeak.right + 1, m_rcLeftPeak.top, m_rcLeftPeak.right + 13, m_rcLeftPeak.bottom};
  PlaceMeters();
  moveRecord(kTrimValue, X, faderTop - 6);
  const ControlInfo* attenuationValue = FindRecord(kTrimValue);
  int top = attenuationValue != nullptr ? attenuationValue->rect.top : faderTop - 6;
  if (m_attenuation.GetSafeHwnd() != nullptr) {
    RECT r{};
    m_attenuation.GetWindowRect(&r);
    top -= r.bottom - r.top;
    m_attenuation.SetWindowPos(nullptr, X, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (m_pButtonSection != nullptr) {
    RECT section{};
    m_pButtonSection->GetRect(&section);
    m_pButtonSection->MoveTo(POINT{X, top - 2 - (section.bottom - section.top)});
    m_pButtonSection->Layout();
    if (ControlInfo* m = FindRecord(kMute)) m->rect = m_pButtonSection->GetFirstRect();
    if (ControlInfo* p = FindRecord(kPhase)) p->rect = m_pButtonSection->GetSecondRect();
  }
  if (resize) LayoutWidth();
}

void CConsoleQuaxBusBase::LayoutWidth() {
  const int W = m_nWidth - 4;
  if (m_pPatchSection != nullptr) m_pPatchSection->SetWidth(W);
  if (m_attenuation.GetSafeHwnd() != nullptr) {
    RECT r{};
    m_attenuation.GetWindowRect(&r);
    m_attenuation.SetWindowPos(nullptr, 0, 0, W, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (ControlInfo* r = FindRecord(kTrimValue)) r->rect.right = r->rect.left + W;
  if (m_pButtonSection != nullptr) m_pButtonSection->SetWidth(W);
  if (ControlInfo* r = FindRecord(kVolumeValue)) r->rect.right = r->rect.left + (IsStereo() ? W / 2 : W);
  if (ControlInfo* r = FindRecord(kVolumeRightValue)) {
    r->rect.left = m_rcCursor.left + W / 2;
    r->rect.right = m_rcCursor.left + W;
  }
}

void CConsoleQuaxBusBase::OnPaint() {
  using C = CConsoleChannelStrip;
  PaintRegions({}, {kTrimValue, kVolumeValue, kVolumeRightValue}, [this](Id id) -> HBITMAP {
    CConsolePaintedButton& button = id == kMute ? m_mute : m_phase;
    const bool lit = IsRecordAvailable(id) && static_cast<int>(button.GetValue()) != 0;
    if (id == kMute) return C::GetChannelBitmap(lit ? C::kQMuteOn : C::kQMuteOff);
    return C::GetChannelBitmap(lit ? C::kQPhaseOn : C::kQPhaseOff);
  }, {kMute, kPhase});
}
