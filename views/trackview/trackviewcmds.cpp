// The track view frame's tool, envelope and display commands. The frame keeps none of this
// state: envelopes are shown through their streams, the formats live in the time ruler, the
// switches in the application and the document.
#include <vector>

#include "app/document/korvantadoc.h"
#include "edit/tools/waveopen.h"
#include "app/ruler/snapgrid.h"
#include "app/selection/envelopemanager.h"
#include "app/shell/valuehelpers.h"
#include "audio/engine/fxfactory.h"
#include "automation/guids.h"
#include "views/trackview/clipspane.h"
#include "views/trackview/mainsdataview.h"
#include "views/trackview/toolview.h"
#include "views/trackview/trackviewfactory.h"

namespace {

// What each visibility command shows, in order: parameter, number, chain kind, class.
struct KindFilter {
  const GUID* parameter;
  ULONG number;
  const GUID* chain;
  const GUID* category;
};
constexpr ULONG kAny = 0xFFFFFFFF;

std::vector<KindFilter> FiltersOf(UINT id) {
  using namespace kv::param;
  switch (id) {
    case 33556: return {{&kGainA, kAny, nullptr, nullptr}, {&kMidiController, 7, nullptr, nullptr}};
    case 33555: return {{&kPanA, kAny, nullptr, nullptr}, {&kMidiController, 10, nullptr, nullptr}};
    case 33557:
      return {{&kGainC, kAny, &CONTAINER_TRACK, nullptr}, {&kPanC, kAny, &CONTAINER_TRACK, nullptr},
              {&kGainB, kAny, &CONTAINER_AUX, nullptr},   {&kPanB, kAny, &CONTAINER_AUX, nullptr},
              {&kGainA, kAny, &CONTAINER_AUX, nullptr},   {&kPanA, kAny, &CONTAINER_AUX, nullptr}};
    case 33559: return {{&kSwitchA, kAny, &CONTAINER_TRACK, nullptr}, {&kSwitchB, kAny, &CONTAINER_TRACK, nullptr}};
    case 33558: return {{&PARAMTYPE_PLUGIN, kAny, nullptr, &kPluginContainer}};
    case 33560: return {{&kMidiController, kAny, nullptr, nullptr}};
    default: return {};
  }
}

}  // namespace

void CTrackViewFrame::RedrawTimePanes() {
  if (CView* clips = GetClipsView(); clips != nullptr && clips->GetSafeHwnd() != nullptr) clips->Invalidate(TRUE);
  if (CView* buses = GetMainsDataView(); buses != nullptr && buses->GetSafeHwnd() != nullptr) buses->Invalidate(TRUE);
}

void CTrackViewFrame::ShowEnvelopesOfKind(const GUID& parameter, ULONG number, const GUID* chain, const GUID* category) {
  auto* document = dynamic_cast<CKorvantaDoc*>(m_pDocument);
  if (document == nullptr) return;
  CEnvelopeManager manager(document);
  const INT anyContainer = static_cast<INT>(0x80000000);
  manager.SetVisibilityOnAllTracks(TRUE, &parameter, &number, chain, &anyContainer, nullptr, category);
  RedrawTimePanes();
}

void CTrackViewFrame::OnShowEnvelopeKind(UINT id) {
  for (const KindFilter& f : FiltersOf(id)) ShowEnvelopesOfKind(*f.parameter, f.number, f.chain, f.category);
}

void CTrackViewFrame::OnShowAllEnvelopes() {
  if (auto* clips = dynamic_cast<IClipsPane*>(GetClipsView())) clips->ShowAllEnvelopes(TRUE);
  if (auto* buses = dynamic_cast<CMainsDataView*>(GetMainsDataView())) buses->ShowAllBusEnvelopes(TRUE);
}

void CTrackViewFrame::OnHideAllEnvelopes() {
  if (auto* clips = dynamic_cast<IClipsPane*>(GetClipsView())) clips->ShowAllEnvelopes(FALSE);
  if (auto* buses = dynamic_cast<CMainsDataView*>(GetMainsDataView())) buses->ShowAllBusEnvelopes(FALSE);
}

void CTrackViewFrame::CreateTrackEnvelopes(BOOL volume) {
  auto* document = dynamic_cast<CKorvantaDoc*>(m_pDocument);
  if (document == nullptr || GetTrackView() == nullptr) return;
  CEnvelopeManager manager(document);
  int shown = -1;
  manager.CreateLevelEnvelopes(volume, &shown);
  if (auto* pane = dynamic_cast<CToolView*>(GetClipsView()); pane != nullptr && shown >= 0)
    pane->InvalidateRow(pane->TrackIndexToRow(shown), nullptr);
  RedrawTimePanes();
}

void CTrackViewFrame::OnUpdateCreateEnvelopes(CCmdUI* ui) {
  auto* document = dynamic_cast<CKorvantaDoc*>(m_pDocument);
  ui->Enable(document != nullptr && !document->GetTrackMap().empty() ? TRUE : FALSE);
}

// 32831 measures, 32832 time code, 32833 samples.
namespace {
int FormatOfCommand(UINT id) { return id == 32831 ? 0 : id == 32833 ? 1 : 2; }
}  // namespace

void CTrackViewFrame::OnTimeFormat(UINT id) {
  CXTimeRulerView* ruler = GetTimeRuler();
  if (ruler == nullptr) return;
  ruler->m_nDisplayFormat = FormatOfCommand(id);
  if (ruler->GetSafeHwnd() != nullptr) ruler->Invalidate(TRUE);
  RedrawTimePanes();
}

void CTrackViewFrame::OnUpdateTimeFormat(CCmdUI* ui) {
  CXTimeRulerView* ruler = GetTimeRuler();
  ui->Enable(TRUE);
  ui->SetRadio(ruler != nullptr && ruler->m_nDisplayFormat == FormatOfCommand(ui->m_nID) ? TRUE : FALSE);
}

void CTrackViewFrame::OnGridProperties() {
  CXTimeRulerView* ruler = GetTimeRuler();
  if (ruler == nullptr) return;
  CSnapGrid& grid = ruler->GetSnapGrid();
  if (grid.DoDialog(-1, -1, &ruler->m_nMoveMode, nullptr, this)) grid.m_bOn = TRUE;
}

void CTrackViewFrame::OnAutoCrossfade() { g_bAutoCrossfade = g_bAutoCrossfade ? FALSE : TRUE; }

void CTrackViewFrame::OnUpdateAutoCrossfade(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(g_bAutoCrossfade ? 1 : 0);
}

void CTrackViewFrame::OnLinearEnvelopes() {
  auto* document = dynamic_cast<CKorvantaDoc*>(m_pDocument);
  if (document == nullptr || GetTrackView() == nullptr) return;
  document->SetLinearTrackEnvelopes(document->GetLinearTrackEnvelopes() ? FALSE : TRUE);
}

void CTrackViewFrame::OnUpdateLinearEnvelopes(CCmdUI* ui) {
  auto* document = dynamic_cast<CKorvantaDoc*>(m_pDocument);
  ui->Enable(document != nullptr ? TRUE : FALSE);
  ui->SetCheck(document != nullptr && document->GetLinearTrackEnvelopes() ? 1 : 0);
}
