#include "edit/audio/mixdownparams.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "audio/mix/fxbus.h"
#include "base/strres.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "core/xtime.h"
#include "core/audiobus.h"
#include "midi/midiports.h"
#include "platform/ui/resource.h"
#include "platform/ui/wnd.h"

namespace {

void RegisterMixdownStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {CMixDlgHlpr::kIdsNothingToMix, "Keine Audiodaten zum Abmischen vorhanden!"},
        {CMixDlgHlpr::kIdsSelectedRange, "[Angewählt %d:%d:%d - %d:%d:%d]"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

bool HasItemData(CListBox& list, int data) {
  for (int i = 0; i < list.GetCount(); ++i) {
    if (static_cast<int>(list.GetItemData(i)) == data) return true;
  }
  return false;
}

bool HasItemText(CListBox& list, const char* text) {
  for (int i = 0; i < list.GetCount(); ++i) {
    CString entry;
    list.GetText(i, entry);
    if (entry == text) return true;
  }
  return false;
}

void Append(CListBox& list, const char* text, int bus) {
  const int at = list.AddString(text != nullptr ? text : "");
  if (at >= 0) list.SetItemData(at, static_cast<DWORD_PTR>(bus));
}

CTrkEvtSelection* SelectionOf(CKorvantaDoc* document) {
  CDocSelection* holder = document != nullptr ? document->GetDocSelection() : nullptr;
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

}  // namespace

void MakeFileNameSafe(CString& text) {
  static const char kKept[] = " $%'-_@~`!(){}^#&+,;=[]";
  std::string out = text.GetString();
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (!alnum && (u > 127 || u == 0 || std::strchr(kKept, c) == nullptr)) c = '_';
  }
  text = out.c_str();
}

void MakeMixdownFileName(CString& name, CAudDocument* audio, const CMixdownParams& params, int bus, BOOL right) {
  CString suffix;
  if (params.eachSourceOwnMix != 0) {
    CString description = audio != nullptr ? audio->GetVirtualBusDescription(bus) : CString();
    MakeFileNameSafe(description);
    suffix = "-";
    suffix += description;
  }
  if (params.channelFormat == 1) suffix += right ? "-R" : "-L";
  if (name.Find('*') >= 0) {
    name.Replace("*", suffix.GetString());
    return;
  }
  // Several results under one name would overwrite each other: each gets its suffix before the
  // extension.
  const int results = (params.eachSourceOwnMix != 0 ? params.sources.GetCount() : 1) * (params.channelFormat == 1 ? 2 : 1);
  if (results < 2 || suffix.IsEmpty()) return;
  const int slash = std::max(name.ReverseFind('/'), name.ReverseFind('\\'));
  int dot = name.ReverseFind('.');
  if (dot <= slash) dot = name.GetLength();
  name = name.Left(dot) + suffix + name.Mid(dot);
}

void CMixDlgHlpr::FillSourceList(CKorvantaDoc* document, CListBox& list) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (seq == nullptr) return;
  CTrkEvtSelection* selection = SelectionOf(document);
  bool ranged = false;
  if (selection != nullptr) {
    CXTime from(seq->GetTimeServer(), TIME{0}), thru(seq->GetTimeServer(), TIME{0});
    selection->GetStartTime(from);
    selection->GetEndTime(thru);
    ranged = from.GetUTicks() != thru.GetUTicks();
  }
  const int auxCount = CAudChannels::GetAuxBusCount();
  for (const auto& [index, track] : document->GetTrackMap()) {
    if (track == nullptr) continue;
    CXStrip& strip = track->GetStrip();
    const bool counts = ranged ? selection->IsTrackSelected(index) != FALSE
                               : strip.IsSoloMuted() == 0 && (strip.GetMuteFlags() & CXStrip::kMuteUser) == 0 &&
                                     strip.GetArchive() == 0;
    const int port = strip.GetPort();
    if (!counts || port >= 0) continue;
    const int bus = PortToAudioBus(port);
    if (!HasItemData(list, bus)) Append(list, GetPortName(port, seq), bus);
    for (int aux = 0; aux < auxCount; ++aux) {
      if (strip.GetUseAuxBus(aux) == 0) continue;
      IFxLoop* loop = nullptr;
      if (!seq->GetFxLoop(aux, &loop, nullptr, 0) || loop == nullptr) continue;
      const int output = loop->GetOutput();
      loop->Release();
      const char* name = GetPortName(-1 - output, seq);
      if (!HasItemText(list, name != nullptr ? name : "")) Append(list, name, output);
    }
  }
}

BOOL CMixDlgHlpr::InitSources() {
  RegisterMixdownStrings();
  FillSourceList(m_pDoc, m_sourceList);
  if (m_sourceList.GetCount() == 0) {
    AfxMessageBox(kv::ui::LoadResString(kIdsNothingToMix).GetString(), MB_ICONEXCLAMATION);
    return FALSE;
  }
  for (int i = 0; i < m_sourceList.GetCount() && i <= 255; ++i) m_sourceList.SetSel(i, TRUE);
  OnSourceSelChange();
  CTrkEvtSelection* selection = SelectionOf(m_pDoc);
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  if (selection != nullptr && seq != nullptr && m_pDialog != nullptr) {
    CXTime from(seq->GetTimeServer(), TIME{0}), thru(seq->GetTimeServer(), TIME{0});
    selection->GetStartTime(from);
    selection->GetEndTime(thru);
    const bool noTracks = selection->GetTrackSet().GetCount() == 0;
    if (!(noTracks && from.GetUTicks() == thru.GetUTicks())) {
      int m1 = 0, b1 = 0, t1 = 0, m2 = 0, b2 = 0, t2 = 0;
      seq->GetMeterMap()->TicksToMBT(static_cast<TIME>(from.GetUTicks() >> 16), &m1, &b1, &t1);
      seq->GetMeterMap()->TicksToMBT(static_cast<TIME>(thru.GetUTicks() >> 16), &m2, &b2, &t2);
      CString range;
      range.Format(kv::ui::LoadResString(kIdsSelectedRange).GetString(), m1, b1, t1, m2, b2, t2);
      CWnd* top = m_pDialog->GetTopLevelParent();
      if (top == nullptr) top = m_pDialog;
      CString caption;
      top->GetWindowText(caption);
      caption += " - ";
      caption += range;
      top->SetWindowText(caption.GetString());
    }
  }
  return TRUE;
}

void CMixDlgHlpr::OnSourceSelChange() {
  if (m_sourceList.GetSelCount() <= 0 && m_sourceList.GetCount() > 0) m_sourceList.SetSel(0, TRUE);
  CWnd* box = m_pDialog != nullptr ? m_pDialog->GetDlgItem(kEachSourceId) : nullptr;
  if (box == nullptr) return;
  if (m_sourceList.GetSelCount() < 2) {
    if (m_pParams != nullptr) m_pParams->eachSourceOwnMix = 0;
    box->SendMessage(BM_SETCHECK, BST_UNCHECKED);
    box->EnableWindow(FALSE);
  } else {
    box->EnableWindow(TRUE);
  }
}

void CMixDlgHlpr::OnEachSourceClicked() {
  CWnd* box = m_pDialog != nullptr ? m_pDialog->GetDlgItem(kEachSourceId) : nullptr;
  if (box != nullptr && m_pParams != nullptr) {
    m_pParams->eachSourceOwnMix = box->SendMessage(BM_GETCHECK) == BST_CHECKED ? 1 : 0;
  }
}

void CMixDlgHlpr::ReadSources() {
  if (m_pParams == nullptr) return;
  m_pParams->sources.RemoveAll();
  for (int i = 0; i < m_sourceList.GetCount(); ++i) {
    if (m_sourceList.GetSel(i) <= 0) continue;
    const int bus = static_cast<int>(m_sourceList.GetItemData(i));
    m_pParams->sources.SetAt(bus, bus);
  }
}
