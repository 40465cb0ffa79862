#include "app/document/seqclipboard.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wnd.h"

namespace {

struct Formats {
  std::vector<UINT> list;
  HWND owner = nullptr;
  bool ownerSet = false;
};
Formats& F() {
  static Formats formats;
  return formats;
}

void PutLE64(CFile* file, LONGLONG value) {
  BYTE bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(static_cast<ULONGLONG>(value) >> (8 * i));
  file->Write(bytes, sizeof bytes);
}

// A 64-bit value of the trailer as a tick value; the top 16 bits carry the tick marker.
LONGLONG TrailerTicks(const BYTE* bytes) {
  ULONGLONG value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<ULONGLONG>(bytes[i]) << (8 * i);
  value &= 0x0000FFFFFFFFFFFFull;
  // Sign-extend the 48-bit tick count.
  if ((value & 0x0000800000000000ull) != 0) value |= 0xFFFF000000000000ull;
  return static_cast<LONGLONG>(value);
}

}  // namespace

CSeqClipboard& CSeqClipboard::Get() {
  static CSeqClipboard clipboard;
  return clipboard;
}

void CSeqClipboard::RegisterFormats() {
  if (!F().list.empty()) return;
  F().list = {RegisterClipboardFormatA("CF_KORVANTA_ZARVO"), RegisterClipboardFormatA("CF_KORVANTA_40"),
              RegisterClipboardFormatA("CF_QVSSEQ"), RegisterClipboardFormatA("Standard MIDI File"), kRiffFormat};
}

const std::vector<UINT>& CSeqClipboard::GetFormats() {
  RegisterFormats();
  return F().list;
}
UINT CSeqClipboard::GetZarvoFormat() { return GetFormats()[0]; }
UINT CSeqClipboard::Get40Format() { return GetFormats()[1]; }
UINT CSeqClipboard::GetQvsSeqFormat() { return GetFormats()[2]; }
UINT CSeqClipboard::GetSmfFormat() { return GetFormats()[3]; }

void CSeqClipboard::SetOwner(HWND owner) {
  F().owner = owner;
  F().ownerSet = owner != nullptr;
}

HWND CSeqClipboard::GetOwner() {
  if (F().ownerSet) return F().owner;
  CWnd* main = AfxGetMainWnd();
  return main != nullptr ? main->GetSafeHwnd() : nullptr;
}

CSeqClipboard::~CSeqClipboard() { Free(); }

void CSeqClipboard::Free() {
  m_pStart.reset();
  m_pEnd.reset();
  if (m_pSeq != nullptr) CSeq::Destroy(m_pSeq);
  m_pSeq = nullptr;
  m_startTick = m_endTick = 0;
  m_bTempo = m_bMeter = FALSE;
  m_bClipAutomation = m_bTrackAutomation = m_bMidi = m_bAudio = FALSE;
  m_pModel = nullptr;
}

void CSeqClipboard::Clear() {
  if (OpenClipboard(GetOwner())) {
    EmptyClipboard();
    CloseClipboard();
  }
  Free();
}

BOOL CSeqClipboard::Reset(BOOL model) {
  Free();
  CSeq* modelSeq = nullptr;
  if (model) {
    if (CBaseDocument* active = GetActiveBaseDocument()) modelSeq = active->GetSeq();
  }
  CSeq* seq = CKorvantaDoc::MakeSeq(modelSeq);
  if (seq != nullptr && modelSeq != nullptr) {
    // A time server of its own, so that a tempo copied in does not change the project's.
    CTimeServer* server = CreateTimeServer();
    if (server != nullptr) {
      seq->SetTimeConverter(server);
      server->Release();
    }
  }
  if (seq == nullptr) {
    kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar."));
    return FALSE;
  }
  m_pSeq = seq;
  m_pModel = modelSeq;
  m_pStart = std::make_unique<CXTime>(seq->GetTimeServer(), static_cast<TIME>(0));
  m_pEnd = std::make_unique<CXTime>(seq->GetTimeServer(), static_cast<TIME>(0));
  return TRUE;
}

void CSeqClipboard::SetTimeConverter(ITimeConvert* converter) {
  if (m_pSeq == nullptr || converter == nullptr) return;
  m_pSeq->SetTimeConverter(converter);
  for (std::unique_ptr<CXTime>* time : {&m_pStart, &m_pEnd}) {
    if (*time == nullptr) continue;
    const LONGLONG uticks = (*time)->GetUTicks();
    *time = std::make_unique<CXTime>(converter);
    (*time)->SetUTicks(uticks);
  }
}

void CSeqClipboard::SetTimeRange(const CXTime& start, const CXTime& end) {
  if (m_pStart == nullptr || m_pEnd == nullptr || m_pSeq == nullptr) return;
  const LONGLONG from = start.GetUTicks();
  const LONGLONG to = end.GetUTicks();
  if (from > to) return;
  m_pStart = std::make_unique<CXTime>(m_pSeq->GetTimeServer());
  m_pStart->SetUTicks(from);
  m_pEnd = std::make_unique<CXTime>(m_pSeq->GetTimeServer());
  m_pEnd->SetUTicks(to);
  m_startTick = m_pStart->GetTIME();
  m_endTick = m_pEnd->GetTIME();
  if (m_endTick == m_startTick) m_endTick = m_startTick + 1;
}

BOOL CSeqClipboard::AnnounceFormats() {
  if (!OpenClipboard(GetOwner())) return FALSE;
  EmptyClipboard();
  for (UINT format : GetFormats()) SetClipboardData(format, nullptr);
  CloseClipboard();
  return TRUE;
}

BOOL CSeqClipboard::HasData() {
  if (m_pSeq != nullptr) return TRUE;
  for (UINT format : GetFormats()) {
    if (IsClipboardFormatAvailable(format)) return TRUE;
  }
  return FALSE;
}

BOOL CSeqClipboard::ImportFromSystem() {
  const HWND owner = GetOwner();
  if (owner != nullptr && GetClipboardOwner() == owner) return TRUE;
  if (!OpenClipboard(owner)) return TRUE;
  bool read = false;
  std::string bytes;
  for (UINT format : GetFormats()) {
    if (!IsClipboardFormatAvailable(format)) continue;
    read = true;
    if (kv::ui::GetClipboardBytes(format, bytes) && bytes.size() <= kMaxReadBytes) {
      CMemFile file(reinterpret_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
      if (!ReadData(&file)) Free();
    } else {
      Free();
    }
    break;
  }
  CloseClipboard();
  if (!read) return TRUE;
  if (m_pSeq == nullptr) {
    kv::doc::ShowWarning(
        kv::doc::Text(17150, "Ein Problem beim Lesen der Daten aus der Windows-Zwischenablage ist aufgetreten."));
    return FALSE;
  }
  return TRUE;
}

BOOL CSeqClipboard::ReadData(CFile* file) {
  if (file == nullptr || file->GetLength() > kMaxReadBytes) return FALSE;
  if (!Reset(FALSE)) return FALSE;
  const int status = m_pSeq->LoadFile(file, nullptr);
  if (status != kv::doc::kFileOk) {
    Free();
    return FALSE;
  }
  m_bTempo = m_bMeter = TRUE;
  // The range follows the file image; a part of it that is missing takes the whole sequence.
  BYTE trailer[16] = {};
  const ULONGLONG position = file->GetPosition();
  const ULONGLONG length = file->GetLength();
  const UINT present = position < length ? static_cast<UINT>(std::min<ULONGLONG>(16, length - position)) : 0;
  if (present > 0) file->Read(trailer, present);
  CXTime start(m_pSeq->GetTimeServer(), static_cast<TIME>(0));
  CXTime end(m_pSeq->GetTimeServer());
  end.SetUTicks(m_pSeq->GetEndTime(0).GetUTicks());
  if (present >= 8) start.SetUTicks(TrailerTicks(trailer));
  if (present >= 16) end.SetUTicks(TrailerTicks(trailer + 8));
  // A trailer whose start lies after its end is not taken: the whole sequence is.
  if (start.GetUTicks() > end.GetUTicks()) {
    start.SetUTicks(0);
    end.SetUTicks(m_pSeq->GetEndTime(0).GetUTicks());
  }
  SetTimeRange(start, end);
  // Pasted envelopes must not drive live automation.
  auto* tracks = m_pSeq->GetChildren();
  for (int t = 0; t < tracks->GetCount(); ++t) {
    KVArray<CStream*>* streams = tracks->GetItem(t)->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CParamConnectionEnvelope* connection = streams->GetItem(s)->GetEnvelopeConnection();
      if (connection == nullptr) continue;
      IParamConnectionGroup* group = nullptr;
      if (SUCCEEDED(connection->GetConnectionGroup(&group)) && group != nullptr) {
        group->Unadvise(connection->AsConnection());
        connection->SetConnectionGroup(nullptr);
        group->Release();
      }
    }
  }
  return TRUE;
}

BOOL CSeqClipboard::WriteFormat(UINT format, CFile* file) {
  if (m_pSeq == nullptr || file == nullptr) return FALSE;
  int saveFormat = -1;
  if (format == GetZarvoFormat()) saveFormat = CSeq::kFormatProject;
  if (format == GetSmfFormat()) saveFormat = CSeq::kFormatMidi1;
  if (format == kRiffFormat) saveFormat = CSeq::kFormatRiffMidi1;
  if (saveFormat < 0) return FALSE;
  CSeq* seq = m_pSeq;
  // The writers may fill the descriptive texts in; the clipboard keeps its own.
  const CString texts[] = {seq->m_subtitle, seq->m_instructions, seq->m_author, seq->m_copyright, seq->m_keywords,
                           seq->m_description};
  const int kept = seq->GetLoadFormat();
  seq->SetLoadFormat(saveFormat);
  const int status = seq->SaveFile(file);
  seq->SetLoadFormat(kept);
  seq->m_subtitle = texts[0];
  seq->m_instructions = texts[1];
  seq->m_author = texts[2];
  seq->m_copyright = texts[3];
  seq->m_keywords = texts[4];
  seq->m_description = texts[5];
  if (status != kv::doc::kFileOk) return FALSE;
  file->SeekToEnd();
  PutLE64(file, m_pStart != nullptr ? m_pStart->GetUTicks() : 0);
  PutLE64(file, m_pEnd != nullptr ? m_pEnd->GetUTicks() : 0);
  return TRUE;
}

void CSeqClipboard::RenderFormat(UINT format) {
  // Nothing rendered leaves the format without data.
  if (m_pSeq == nullptr) return;
  CMemFile file(1024);
  bool ok = false;
  try {
    ok = WriteFormat(format, &file) != FALSE;
  } catch (const CException&) {
    ok = false;
  }
  if (!ok) return;
  std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
  file.SeekToBegin();
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  kv::ui::SetClipboardBytes(format, bytes.data(), bytes.size());
}

void CSeqClipboard::RenderAllFormats() {
  if (OpenClipboard(GetOwner())) {
    EmptyClipboard();
    CloseClipboard();
  }
}

// ---- merge and extract -----------------------------------------------------------------------------

namespace {

std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// The open or save dialog with a '^'-separated filter list; the chosen path and entry.
bool AskFile(bool open, const char* title, const char* filter, CString& path, int& entry) {
  std::string pipes = filter;
  std::replace(pipes.begin(), pipes.end(), '^', '|');
  pipes += "||";
  const CString folder = CKorvantaDoc::GetWorkingFolder();
  CFileDialog dialog(open ? TRUE : FALSE, "kvp", nullptr,
                     open ? (OFN_FILEMUSTEXIST | OFN_HIDEREADONLY) : OFN_HIDEREADONLY, pipes.c_str());
  dialog.m_ofn.lpstrTitle = title;
  dialog.m_ofn.lpstrInitialDir = folder.GetString();
  dialog.m_ofn.nFilterIndex = 1;
  if (dialog.DoModal() != IDOK) return false;
  path = dialog.GetPathName();
  entry = static_cast<int>(dialog.m_ofn.nFilterIndex);
  return true;
}

// The bundle is written by the audio commands, which install their writer at start-up.
std::function<int(CSeq*, LPCSTR)>& SeqBundleWriter() {
  static std::function<int(CSeq*, LPCSTR)> writer;
  return writer;
}

}  // namespace

void CKorvantaDoc::InstallSeqBundleWriter(std::function<int(CSeq*, LPCSTR)> writer) {
  SeqBundleWriter() = std::move(writer);
}

BOOL CKorvantaDoc::Merge(LPCSTR path) {
  CString file = path != nullptr ? CString(path) : CString();
  if (!file.IsEmpty()) {
    kv::doc::ApplyFileExtension(file, ".kvp", false);
  } else {
    int entry = 0;
    if (!AskFile(true, kv::doc::Text(16672, "Zusammenfügen"),
                 kv::doc::Text(16687,
                               "*.kvp;*.kvw;*.mid;*.mff;*.rmi;*.kvb;*.kvn^*.kvp;*.kvw;*.mid;*.mff;*.rmi;*.kvb;*.kvn^Korvanta^"
                               "*.kvp;*.kvw^Schablone^*.kvt;*.tpl^Korvanta-Bundle^*.kvb;*.kvn^MIDI-Datei^*.mid;*.mff^"
                               "RIFF-MIDI-Datei^*.rmi"),
                 file, entry)) {
      return FALSE;
    }
  }
  SetWorkingFolder(FolderPart(file.GetString()).c_str());
  CSeqClipboard& clipboard = CSeqClipboard::Get();
  clipboard.Clear();
  if (!clipboard.Reset(FALSE)) return FALSE;
  CSeq* seq = clipboard.GetSeq();
  int status = 3;
  bool error = false;
  CFile input;
  if (input.Open(file, CFile::modeRead)) {
    try {
      status = seq->LoadFile(&input, file.GetString());
    } catch (const CFileException&) {
      status = 5;
    } catch (...) {
      error = true;
    }
  }
  if (!error && status == kv::doc::kFileOk) {
    const CSet<CSeq::FileResult>& warnings = seq->GetLoadWarnings();
    for (int i = 0; i < warnings.GetCount(); ++i) {
      if (warnings.GetAt(i) == 12) {
        kv::doc::ShowWarning(kv::doc::Text(17147,
                                           "Einige externe Audio-Dateien wurden nicht gefunden. Die fehlenden "
                                           "Audio-Daten wurden durch Stille ersetzt."));
      }
    }
    clipboard.m_bTempo = clipboard.m_bMeter = TRUE;
    CXTime from(seq->GetTimeServer(), static_cast<TIME>(0));
    CXTime to(seq->GetTimeServer(), seq->GetLastTick());
    clipboard.SetTimeRange(from, to);
    return TRUE;
  }
  if (status != 1 && !error) {
    if (!seq->GetLoadMessage().IsEmpty()) {
      kv::doc::ShowWarning(seq->GetLoadMessage());
    } else {
      kv::doc::ReportFileStatus(status);
    }
  }
  clipboard.Clear();
  return FALSE;
}

BOOL CKorvantaDoc::Extract(CKorvantaDoc* doc, LPCSTR path) {
  CSeqClipboard& clipboard = CSeqClipboard::Get();
  CSeq* seq = clipboard.GetSeq();
  if (seq == nullptr) return FALSE;
  CString file;
  int kind = 0;
  if (path != nullptr && *path != '\0') {
    file = path;
    // A bare name goes into the working folder.
    if (file.Find('/') < 0) {
      std::string folder = GetWorkingFolder().GetString();
      if (!folder.empty() && folder.back() != '/') folder += '/';
      file = (folder + file.GetString()).c_str();
    }
    // A name without extension becomes a project; another program's extension is refused.
    const std::string name = file.GetString();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < name.rfind('/')) file += ".kvp";
    static constexpr struct {
      const char* ext;
      int kind;
    } kKinds[] = {{".kvp", 1}, {".kvw", 1}, {".tpl", 2}, {".kvt", 2}, {".kvn", 3}, {".kvb", 3}, {".mid", 5}, {".rmi", 7}};
    for (const auto& k : kKinds) {
      if (kv::doc::EndsWithNoCase(file.GetString(), k.ext)) kind = k.kind;
    }
    if (kind == 0) return FALSE;
  } else if (!AskFile(false, kv::doc::Text(16673, "Auszug"),
                      kv::doc::Text(16710,
                                    "Normal^*.kvp^Schablone^*.kvt^Korvanta-Bundle^*.kvb^MIDI-Format 0^*.mid;*.mff^"
                                    "MIDI-Format 1^*.mid;*.mff^RIFF-MIDI-Format 0^*.rmi^RIFF-MIDI-Format 1^*.rmi"),
                      file, kind) ||
             kind < 1 || kind > 7) {
    return FALSE;
  }
  SetWorkingFolder(FolderPart(file.GetString()).c_str());
  static constexpr struct {
    int format;
    const char* ext;
  } kFormats[] = {{CSeq::kFormatProject, ".kvp"},    {CSeq::kFormatProject, ".kvt"},    {-1, ".kvb"},
                  {CSeq::kFormatMidi0, ".mid"},      {CSeq::kFormatMidi1, ".mid"},      {CSeq::kFormatRiffMidi0, ".rmi"},
                  {CSeq::kFormatRiffMidi1, ".rmi"}};
  const auto& target = kFormats[kind - 1];
  kv::doc::ApplyFileExtension(file, target.ext, true);
  CFileStatus existing{};
  if (CFile::GetStatus(file, existing)) {
    CString text;
    text.Format("%s%s", file.GetString(),
                kv::doc::Text(104, "\nDiese Datei existiert bereits.\n\nWollen Sie sie ersetzen?").GetString());
    if (AfxMessageBox(text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, 104) != IDYES) return FALSE;
  }
  if (doc != nullptr) doc->PrepareForSave();
  int status = 5;
  if (target.format >= 0) {
    status = kv::doc::WriteSeqFile(seq, file.GetString(), target.format);
  } else if (kind == 3) {
    const auto& writer = SeqBundleWriter();
    status = writer && writer(seq, file.GetString()) != 0 ? kv::doc::kFileOk : 5;
  }
  if (status != 1) kv::doc::ReportFileStatus(status);
  return status == kv::doc::kFileOk ? TRUE : FALSE;
}
