// The clips pane's envelope commands: the envelope menu of the context track, the volume and pan
// keys, and showing or hiding all envelopes.
#include <memory>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/selection/envelopemanager.h"
#include "app/selection/shapecache.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/composite.h"
#include "app/undo/trackconnundo.h"
#include "app/undo/undoaction.h"
#include "audio/mix/paramconnection.h"
#include "automation/guids.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/dialogs/midienvelopedlg.h"
#include "midi/midioutconnection.h"
#include "core/seqhost.h"
#include "views/clips/clipsview.h"

namespace {

bool IsEnvelope(CStream* stream) { return stream != nullptr && stream->GetEnvelopeConnection() != nullptr; }

}  // namespace

void CClipsView::SetTrackEnvelopeShown(CTrack* track, const GUID& kind, ULONG number, const GUID* instance, BOOL show) {
  if (track == nullptr) return;
  if (!show) {
    // Hidden nodes keep no selection.
    CStream* stream = CKorvantaDoc::FindEnvelopeStream(track, &kind, static_cast<LONG>(number), nullptr, instance, nullptr);
    if (stream != nullptr) {
      if (CTrkEvtSelection* selection = Selection()) selection->DeselectAllEvents(stream);
      if (CShapeCache* cache = FindShapeCache(stream)) {
        for (CShapeCacheItem& node : cache->m_nodes) node.m_selected = 0;
      }
    }
  }
  CEnvelopeManager::SetVisibilityOnTrack(show, track, &kind, &number, nullptr, nullptr, instance, nullptr);
}

void CClipsView::ShowEnvelopesOfTracks(int first, int last, BOOL show) {
  const int count = GetTrackCount();
  CTrkEvtSelection* selection = Selection();
  for (int row = first; row <= last && row < count; ++row) {
    CTrack* track = GetTrackOfRow(row);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* stream = streams->GetItem(i);
      if (!IsEnvelope(stream)) continue;
      stream->SetShown(show ? 1 : 0);
      if (!show && selection != nullptr) selection->DeselectAllEvents(stream);
    }
  }
}

void CClipsView::ShowAllEnvelopes(BOOL show) {
  ShowEnvelopesOfTracks(0, GetTrackCount() - 1, show);
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

void CClipsView::AfterEnvelopeCommand(CTrack* track) {
  if (track != nullptr) InvalidateRow(RowOfTrack(track->GetId()), TRUE, nullptr);
  InvalidateSelection();
  BroadcastSelectionChange();
}

void CClipsView::OnEnvelopeMenuCommand(UINT id) {
  CKorvantaDoc* doc = KorvantaDoc();
  CEnvelopeManager* manager = doc != nullptr ? doc->GetEnvelopeManager() : nullptr;
  if (manager == nullptr) return;
  CPluginMenuInfo plugin;
  if (manager->GetPluginMenuInfo(id, &plugin)) {
    if (m_pContextTrack != nullptr) manager->ChoosePluginEnvelopes(plugin, m_pContextTrack);
    InvalidateRow(RowOfTrack(plugin.nContainerNum), TRUE, nullptr);
    return;
  }
  CEnvelopeInfo info;
  if (!manager->GetEnvelopeInfo(id, &info)) return;
  const GUID* instance = info.guidContainerGUID != GUID_NULL ? &info.guidContainerGUID : nullptr;
  if (info.pEnvelope != nullptr && info.pEnvelope->GetEventCount() > 0) {
    SetTrackEnvelopeShown(m_pContextTrack, info.guidParameterType, info.dwParameterNum, instance,
                          info.pEnvelope->GetShown() == 0 ? TRUE : FALSE);
  } else if (m_pContextTrack != nullptr) {
    auto composite = std::make_unique<CUndoComposite>(kv::undo::ResourceName(18314, "Hüllkurve erzeugen"));
    CStream* stream = CKorvantaDoc::FindEnvelopeStream(m_pContextTrack, &info.guidParameterType,
                                                       static_cast<LONG>(info.dwParameterNum), nullptr, instance, nullptr);
    if (stream == nullptr) {
      stream = manager->CreateEnvelope(m_pContextTrack, composite.get(), &info);
    } else {
      stream->SetShown(1);
      manager->InsertInitialShape(stream, composite.get());
    }
    // A creation that gave up leaves nothing to record.
    if (composite->GetCount() > 0 && doc->GetUndoHistory().Add(composite.get())) composite.release();
    GUID clip = info.guidContainerGUID;
    if (info.guidContainerID == CONTAINER_CLIP && stream != nullptr) stream->GetClipId(&clip);
    manager->SetEnvelopeVisible(m_pContextTrack, info.guidParameterType, info.dwParameterNum, TRUE,
                                clip != GUID_NULL ? &clip : nullptr, nullptr, nullptr);
  }
  AfterEnvelopeCommand(m_pContextTrack);
}

void CClipsView::ShowCurrentTrackEnvelope(bool volume) {
  CKorvantaDoc* doc = KorvantaDoc();
  CSeq* seq = Seq();
  CTrack* track = doc != nullptr && seq != nullptr ? seq->GetTrack(doc->GetCurrentTrack()) : nullptr;
  if (track == nullptr) return;
  if (track->GetPort() < 0)
    SetTrackEnvelopeShown(track, volume ? kv::param::kGainA : kv::param::kPanA, 0xFFFFFFFF, nullptr, TRUE);
  else
    SetTrackEnvelopeShown(track, kv::param::kMidiController, volume ? 7 : 10, nullptr, TRUE);
  AfterEnvelopeCommand(track);
}

void CClipsView::OnCreateMidiEnvelope() {
  CKorvantaDoc* doc = KorvantaDoc();
  CTrack* track = m_pContextTrack;
  CEnvelopeManager* manager = doc != nullptr ? doc->GetEnvelopeManager() : nullptr;
  if (track == nullptr || track->IsAudio() || manager == nullptr) return;
  CMidiEnvelopeDialog dialog(doc, track, this);
  if (dialog.DoModal() != IDOK) return;
  const GUID* kind = nullptr;
  switch (dialog.m_nType) {
    case 1: kind = &kv::param::kPitchWheel; break;
    case 2: kind = &kv::param::kSevenBitB; break;
    case 3: kind = &kv::param::kMidiController; break;
    case 4: kind = &kv::param::kFourteenBitA; break;
    case 5: kind = &kv::param::kFourteenBitB; break;
    default: return;
  }
  const ULONG number = (static_cast<ULONG>(dialog.m_nChannel) << 24) | static_cast<ULONG>(dialog.m_nValue);
  const INT key = track->GetId();
  if (CKorvantaDoc::FindEnvelopeStream(track, kind, static_cast<LONG>(number), &CONTAINER_TRACK, nullptr, &key) !=
      nullptr) {
    if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(157, 0);
    return;
  }
  auto composite = std::make_unique<CUndoComposite>(kv::undo::ResourceName(18314, "Hüllkurve erzeugen"));
  CEnvelopeInfo info;
  info.guidParameterType = *kind;
  info.dwParameterNum = number;
  info.guidContainerID = CONTAINER_TRACK;
  info.nContainerNum = key;
  info.guidCategoryID = CATEGORY_MIXER;
  CStream* stream = manager->CreateEnvelope(track, composite.get(), &info);
  // The four controllers the track's strip drives need no output of their own.
  const bool stripController = *kind == kv::param::kMidiController &&
                               (number == 7 || number == 10 || number == 91 || number == 93);
  if (stream != nullptr && !stripController)
    CreateMidiConnectionForEnvelope(stream, *kind, number, dialog.m_nChannel, composite.get());
  if (composite->GetCount() > 0 && doc->GetUndoHistory().Add(composite.get())) composite.release();
  AfterEnvelopeCommand(track);
}

void CClipsView::OnUpdateCreateMidiEnvelope(CCmdUI* ui) {
  ui->Enable(m_pContextTrack != nullptr && !m_pContextTrack->IsAudio() ? TRUE : FALSE);
}

void CClipsView::CreateMidiConnectionForEnvelope(CStream* stream, const GUID& kind, ULONG number, int channel,
                                                 CUndoComposite* composite) {
  CParamConnectionEnvelope* envelope = stream != nullptr ? stream->GetEnvelopeConnection() : nullptr;
  CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
  CSeq* seq = track != nullptr ? track->GetSeq() : nullptr;
  if (envelope == nullptr || seq == nullptr) return;
  GUID category{}, clsid{}, parameter{};
  ULONG parameterNumber = 0;
  if (FAILED(envelope->GetCategoryAttributes(&category, &clsid)) ||
      FAILED(envelope->GetParameterAttributes(&parameter, &parameterNumber)))
    return;
  CMidiAutomationHost* host = seq->GetMidiAutomationHost();
  IAutomationDoc* automation = host != nullptr ? host->GetAutomationDocument() : nullptr;
  CTrackMidiOutConnection* output = nullptr;
  if (FAILED(CTrackMidiOutConnection::Create(&output, automation, reinterpret_cast<DWORD_PTR>(host))) || output == nullptr)
    return;
  output->Lock(TRUE);
  DescribeConnection(output, {CONNTYPE_MIDI_EXTERNAL, CONTAINER_TRACK, track->GetId(), GUID_NULL, CATEGORY_MIXER,
                              GUID_NULL, parameter, parameterNumber, nullptr});
  output->Lock(FALSE);
  const WORD value = static_cast<WORD>(number & 0xFFFFFF);
  if (kind == kv::param::kMidiController) {
    output->SetMsgType(0);
    output->SetControllerNumber(value);
  } else if (kind == kv::param::kPitchWheel) {
    output->SetMsgType(6);
  } else if (kind == kv::param::kSevenBitB) {
    output->SetMsgType(9);
  } else if (kind == kv::param::kFourteenBitA) {
    output->SetMsgType(2);
    output->SetRpnNumber(value);
  } else {
    output->SetMsgType(1);
    output->SetNrpnNumber(value);
  }
  output->SetChannel(static_cast<WORD>(channel));
  CInsertTrackMidiConnection* action = CInsertTrackMidiConnection::Create(track, output, nullptr, this);
  output->Release();
  if (action == nullptr) {
    if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(17146, 0);
    return;
  }
  composite->Add(action);
}

void CClipsView::OnShowVolumeEnvelope() { ShowCurrentTrackEnvelope(true); }

void CClipsView::OnShowPanEnvelope() { ShowCurrentTrackEnvelope(false); }
