// The panel document's start and end, the library's fonts, palette and registration, following
// the tracks into the widgets, and the default panels for tracks and for the aliases.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/seq.h"
#include "core/track.h"
#include "panels/actions/action.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/dialogs/kit.h"
#include "panels/dialogs/messagebox.h"
#include "panels/engine/variable.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/paneldoc.h"
#include "panels/library/panelwindow.h"
#include "panels/library/panellib.h"
#include "panels/library/panelstrings.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/wndapi.h"

using kv::panels::PanelString;
using kv::panels::RegisterSpinCtrlClass;

namespace {

void EndLibrary(PanelLibraryState& lib) {
  if (lib.halftonePalette) ::DeleteObject(lib.halftonePalette);
  if (lib.panelFont) ::DeleteObject(lib.panelFont);
  if (lib.smallFont) ::DeleteObject(lib.smallFont);
  lib.halftonePalette = nullptr;
  lib.panelFont = nullptr;
  lib.smallFont = nullptr;
  FreeWidgetResources();
  kv::panels::SetPanelTextMetrics(0, 0);
  lib.shutdown = nullptr;
}

LOGFONTA PanelLogFont(HDC dc, int points, int weight, UINT faceId) {
  LOGFONTA font{};
  font.lfHeight = -::MulDiv(points, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
  font.lfWeight = weight;
  font.lfCharSet = 0;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  const std::string face = PanelString(faceId);
  std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", face.c_str());
  return font;
}

}  // namespace

BOOL PanelLibraryStartup() {
  PanelLibraryState& lib = PanelLib();
  if (!lib.panels.empty()) return TRUE;
  RegisterPanelStrings();
  if (lib.registrationPending) {
    lib.clipboardFormat = ::RegisterClipboardFormatA("CF_KorvantaConsolux");
    RegisterSpinCtrlClass();
    PanelWindow::RegisterPanelClass();
    if (!InitWidgetFactories()) return FALSE;
    RegisterPanelResources(GetPanelResourceModule());
    lib.registrationPending = false;
  }
  if (HDC dc = ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {
    lib.halftonePalette = ::CreateHalftonePalette(dc);
    ::DeleteDC(dc);
  }
  if (HDC dc = ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {
    LOGFONTA font = PanelLogFont(dc, 8, FW_NORMAL, kIdsPanelFontFace);
    lib.panelFont = ::CreateFontIndirectA(&font);
    font.lfWeight = FW_BOLD;
    if (HFONT bold = ::CreateFontIndirectA(&font)) {
      HGDIOBJ old = ::SelectObject(dc, bold);
      TEXTMETRICA metrics{};
      if (::GetTextMetricsA(dc, &metrics)) {
        lib.charWidth = metrics.tmAveCharWidth;
        lib.lineHeight = std::max<int>(8, metrics.tmHeight + metrics.tmExternalLeading);
        // The panel message boxes size their text with these from now on.
        kv::panels::SetPanelTextMetrics(lib.charWidth, lib.lineHeight);
      }
      ::SelectObject(dc, old);
      ::DeleteObject(bold);
    }
    LOGFONTA small = PanelLogFont(dc, 6, FW_NORMAL, kIdsPanelSmallFontFace);
    lib.smallFont = ::CreateFontIndirectA(&small);
    ::DeleteDC(dc);
  }
  lib.colours[0] = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  lib.colours[1] = ::GetSysColor(COLOR_BTNFACE);
  lib.colours[2] = ::GetSysColor(COLOR_BTNTEXT);
  lib.colours[3] = ::GetSysColor(COLOR_BTNSHADOW);
  lib.shutdown = &EndLibrary;
  return LoadWidgetResources() ? TRUE : FALSE;
}

BOOL PanelLibraryShutdown() {
  PanelLibraryState& lib = PanelLib();
  if (!lib.panels.empty()) return TRUE;
  if (lib.shutdown) lib.shutdown(lib);
  return TRUE;
}

void SetPanelPalette(HPALETTE palette) { PanelLib().appPalette = palette; }

HPALETTE GetPanelPalette() {
  const PanelLibraryState& lib = PanelLib();
  return lib.appPalette ? lib.appPalette : lib.halftonePalette;
}

HPALETTE SelectPanelPalette(HDC dc) {
  HPALETTE palette = GetPanelPalette();
  return palette ? ::SelectPalette(dc, palette, FALSE) : nullptr;
}

void RestorePanelPalette(HDC dc, HPALETTE previous) {
  if (previous) ::SelectPalette(dc, previous, TRUE);
}

CPanel::CPanel(IConsoluxHostApp* host, CSeq* seq) : m_pSeq(seq), m_pHost(host), m_document(true) {
  PanelLibraryState& lib = PanelLib();
  lib.closeDocument = [](CPanel* panel) { panel->CloseDocument(); };
  if (host) {
    lib.maxUndoSteps = host->GetMaxUndoSteps();
    lib.baseOctave = host->GetBaseOctave();
    lib.showWidgetBitmaps = host->GetShowWidgetBitmaps();
  }
  RebuildTrackStreams();
  PanelLibraryStartup();
  m_pRoot = CreateWidget(0, this, nullptr);
  lib.panels.push_back(this);
  if (m_pRoot) m_pRoot->SetTrackNumber(1);
  m_recordMode = 0;
  m_updateFromInput = 1;
}

void CPanel::Draw(HDC dc, const RECT* clip) {
  auto* root = dynamic_cast<CWCluster*>(m_pRoot);
  if (dc == nullptr || root == nullptr) return;
  HPALETTE old = SelectPanelPalette(dc);
  root->Paint(dc, clip);
  RestorePanelPalette(dc, old);
}

void CPanel::UpdateFromTracks(TIME now, BOOL force) {
  if (!m_updateFromInput) return;
  if (now < m_lastUpdateTime || force) m_lastUpdateTime = 0;
  ChaseTracks(now, force);
  if (m_hWnd && m_pRoot) {
    HDC dc = ::GetDC(m_hWnd);
    HPALETTE old = dc ? SelectPanelPalette(dc) : nullptr;
    m_pRoot->FollowTrack(now, m_lastUpdateTime);
    if (dc) {
      RestorePanelPalette(dc, old);
      ::ReleaseDC(m_hWnd, dc);
    }
  }
  m_lastUpdateTime = now;
}

// ---- default panels ----

namespace {

struct StripRow {
  int kind;         // control kind
  int audio;        // 1 audio tracks only, 0 MIDI tracks only, -1 all
  UINT caption;
  UINT alias;
  std::int32_t action;
  const char* controller;
  int parameter;
};

constexpr StripRow kStripRows[] = {
    {1, -1, kIdsStripMute, kIdsStripMuteAlias, CAction::TrackParameter, nullptr, 0},
    {1, 1, kIdsStripArm, kIdsStripArmAlias, CAction::TrackParameter, nullptr, 3},
    {2, 0, kIdsStripChorus, kIdsStripChorusAlias, 0xB0, "93", 0},
    {2, 0, kIdsStripReverb, kIdsStripReverbAlias, 0xB0, "91", 0},
    {2, -1, kIdsStripPan, kIdsStripPanAlias, 0xB0, "10", 0},
    {3, -1, kIdsStripVolume, kIdsStripVolumeAlias, 0xB0, "7", 0},
};

std::string Format(UINT id, int value) {
  char text[256];
  std::snprintf(text, sizeof text, PanelString(id).c_str(), value);
  return text;
}

}  // namespace

TrackStripMetrics ComputeTrackStripMetrics(int ch, int lh, int screenHeight) {
  TrackStripMetrics m{};
  m.knob = lh + 2 * ch + (10 * lh) / 4;
  m.button = lh / 3 + (10 * lh) / 4;
  m.slider = 3 * m.knob;
  if (screenHeight < 500)
    m.slider = (5 * m.knob) / 3;
  else if (screenHeight < 700)
    m.slider = 2 * m.knob;
  m.stripWidth = 6 * ch + 7;
  m.controlWidth = 6 * ch;
  m.stripHeight = 2 * lh + 3 * m.knob + m.slider + m.button + 4;
  return m;
}

BOOL CPanel::BuildTrackPanel(const std::vector<CTrack*>& tracks) {
  PanelLibraryState& lib = PanelLib();
  BeginDefer();
  m_evaluationEnabled = FALSE;
  ClearAll();
  ClearTrackTable();
  auto fail = [&] {
    m_evaluationEnabled = TRUE;
    EndDefer();
    return FALSE;
  };
  const int ch = lib.charWidth, lh = lib.lineHeight;
  const TrackStripMetrics m = ComputeTrackStripMetrics(ch, lh, ::GetSystemMetrics(SM_CYSCREEN));
  std::vector<CTrack*> ordered(tracks.begin(), tracks.end());
  ordered.erase(std::remove(ordered.begin(), ordered.end(), nullptr), ordered.end());
  std::sort(ordered.begin(), ordered.end(),
            [](CTrack* a, CTrack* b) { return a->GetTrackIndex() < b->GetTrackIndex(); });
  ordered.erase(std::unique(ordered.begin(), ordered.end(),
                            [](CTrack* a, CTrack* b) { return a->GetTrackIndex() == b->GetTrackIndex(); }),
                ordered.end());
  int x = 3;
  for (CTrack* track : ordered) {
    const int id = track->GetTrackIndex();
    const bool audio = track->GetPort() < 0;
    CWidget* strip = CreateWidget(0, this, m_pRoot);
    if (strip == nullptr) return fail();
    strip->SetTrackNumber(id + 1);
    const char* name = track->GetName();
    const std::string caption = name && *name ? std::string(name) : Format(kIdsStripTrack, id + 1);
    strip->GetControl()->SetCaption(caption.c_str());
    strip->GetControl()->SetNameFont(lib.panelFont);
    SetWidgetPosition(strip, x, 3, m.stripWidth, m.stripHeight);
    for (const StripRow& row : kStripRows) {
      if (row.audio >= 0 && (row.audio == 1) != audio) continue;
      int y = 0, height = 0;
      std::int32_t low = 0, high = 127, initial = 0;
      switch (row.caption) {
        case kIdsStripMute: y = lh + 2; height = m.button; break;
        case kIdsStripArm: y = lh + m.button + 14; height = m.button; low = -1; high = id; initial = -1; break;
        case kIdsStripChorus: y = lh + m.button + 2; height = m.knob; break;
        case kIdsStripReverb: y = lh + m.button + 2 + m.knob; height = m.knob; break;
        case kIdsStripPan: y = lh + m.button + 2 + 2 * m.knob; height = m.knob; initial = 64; break;
        default: y = lh + m.button + 2 + 3 * m.knob; height = m.slider; initial = 127; break;
      }
      CWidget* widget = CreateWidget(row.kind, this, strip);
      if (widget == nullptr) return fail();
      widget->GetControl()->SetCaption(PanelString(row.caption).c_str());
      const std::string alias = Format(row.alias, id + 1);
      widget->SetAliasText(alias.c_str());
      widget->GetPrimaryAction()->Define(row.action, nullptr, row.controller, alias.c_str(), 0, row.parameter);
      SetWidgetPosition(widget, x + 3, y, m.controlWidth, height);
      widget->GetControl()->SetRange(low, high, initial, 0);
      widget->SetValue(initial, 0, nullptr, 1);
      widget->SetTrackNumber(id + 1);
    }
    const RECT frame = strip->GetControl()->GetFrame();
    x = frame.right;
    AddTrackById(id);
  }
  if (auto* root = dynamic_cast<CWCluster*>(m_pRoot)) root->NormalizeParent(nullptr, 0);
  RebuildTrackStreams();
  RefreshTrackParamActions(-1);
  m_evaluationEnabled = TRUE;
  EndDefer();
  return TRUE;
}

BOOL CPanel::BuildAliasOverview() {
  PanelLibraryState& lib = PanelLib();
  BeginDefer();
  auto* overview = static_cast<CWCluster*>(CreateWidget(0, this, m_pRoot));
  if (overview == nullptr) {
    EndDefer();
    return FALSE;
  }
  overview->GetControl()->SetCaption(PanelString(kIdsAliasOverview).c_str());
  overview->GetControl()->SetNameFont(lib.panelFont);
  SetWidgetPosition(overview, 20, 20, 120, 12);
  const int count = GetVariableCount();
  const int rows = std::max(1, (count + 3) / 4);
  for (int i = 0; i < count; ++i) {
    CVariable* variable = GetVariableAt(i);
    CWidget* text = CreateWidget(6, this, overview);
    if (text == nullptr) {
      EndDefer();
      return FALSE;
    }
    char caption[512];
    std::snprintf(caption, sizeof caption, "%s = %%d", variable->GetName());
    text->GetControl()->SetCaption(caption);
    text->SetAliasText(variable->GetName());
    SetWidgetPosition(text, (i / rows) * 120 + 25, (i % rows) * 12 + 38, 120, 14);
    text->GetControl()->SetRange(-16384, 16384, 0, 0);
    text->SetValue(variable->GetValue(), 0, nullptr, 1);
    text->SetTrackNumber(0);
  }
  if (auto* root = dynamic_cast<CWCluster*>(m_pRoot)) {
    root->BringToFront(overview);
    overview->GetControl()->SetShowBorder(1);
    overview->GetControl()->SetShadow(1);
    root->NormalizeParent(nullptr, 0);
    root->NormalizeParent(nullptr, 0);
  }
  EndDefer();
  return TRUE;
}
