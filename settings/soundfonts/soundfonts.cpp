#include "settings/soundfonts/soundfonts.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "app/document/korvantadoc.h"
#include "app/properties/textprops.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "core/seq.h"
#include "app/dialogs/singlepropdlg.h"
#include "midi/InstrMgr/instrument.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/docview.h"
#include "platform/ui/resource.h"
#include "platform/win/path.h"
#include "app/framework/appregkey.h"
#include "settings/export/besideprogram.h"

namespace {

using namespace kv::sfman;

constexpr UINT kIdsBrowseTitle = 17124, kIdsFoldersCaption = 17125, kIdsFoldersPrompt = 17126;
constexpr UINT kFoldersHelpId = 527;

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{kIdsBrowseTitle, "SoundFont-Datei"},
                                                {kIdsFoldersCaption, "SoundFont-Speicherorte"},
                                                {kIdsFoldersPrompt, "Liste:"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

SoundFontState& State() {
  static SoundFontState state;
  return state;
}

template <class F>
F EntryOf(Entry index) {
  const SoundFontState& s = State();
  return s.table != nullptr ? reinterpret_cast<F>(s.table->entries[index]) : nullptr;
}

int CallCount(WORD* count) {
  auto f = EntryOf<CountDevices>(kCountDevices);
  return f != nullptr ? f(count) : kUndefined;
}
int CallCaps(WORD device, DeviceCaps* caps) {
  auto f = EntryOf<GetCaps>(kGetCaps);
  return f != nullptr ? f(device, caps) : kUndefined;
}
int CallDevice(Entry index, WORD device) {
  auto f = EntryOf<DeviceOp>(index);
  return f != nullptr ? f(device) : kUndefined;
}
int CallBank(Entry index, WORD device, int bank, int preset = 0) {
  auto f = EntryOf<BankOp>(index);
  BankLocation where{static_cast<std::uint16_t>(bank), static_cast<std::uint16_t>(preset)};
  const int code = f != nullptr ? f(device, &where) : kUndefined;
  // Entry 6 answers a loaded bank with its own number.
  if (index == kIsLoaded && code == kOk && where.bank != bank) return kBadBank;
  return code;
}
int CallBuffer(Entry index, WORD device, int bank, int preset, Buffer* data) {
  auto f = EntryOf<BufferOp>(index);
  BankLocation where{static_cast<std::uint16_t>(bank), static_cast<std::uint16_t>(preset)};
  return f != nullptr ? f(device, &where, data) : kUndefined;
}

bool Selected() { return State().table != nullptr && State().device != kNoSoundFontDevice; }

std::string Slashed(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}
bool IsFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(Slashed(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
// The part after the last separator.
std::string FileNameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
// The folder with its final separator, or empty.
std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}
bool IsAbsolute(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

CDocument* DocumentOf(CSeq* seq) { return CKorvantaDoc::FromSeq(seq); }
std::string PathOf(CSeq* seq) {
  CDocument* doc = DocumentOf(seq);
  return doc != nullptr ? std::string(doc->GetPathName().GetString()) : std::string();
}
void MarkModified(CSeq* seq) {
  if (CDocument* doc = DocumentOf(seq)) doc->SetModifiedFlag(TRUE);
}

std::string BankName(CSeq* seq, int bank) {
  char* name = nullptr;
  if (seq != nullptr && seq->m_soundFonts.GetBank(bank, &name) && name != nullptr) return name;
  return {};
}

CInstrument* FindSoundFontInstrument() {
  KVArray<CInstrument*>* all = CInstrument::GetAll();
  CInstrument* found = nullptr;
  if (all != nullptr) FindInstrument(*all, kSoundFontInstrumentName, found);
  return found;
}

// Takes the instrument's marked list of the bank out of the collection.
void DropBankList(CInstrument* instrument, int bank) {
  if (instrument == nullptr) return;
  CNameList* list = instrument->GetPatchNameMap().Find(CInstrument::PatchKey(static_cast<WORD>(bank)));
  if (list == nullptr || !list->IsTransient()) return;
  KVComPtr<CNameList> hold(list);
  instrument->SetPatchNames(static_cast<WORD>(bank), nullptr);
  RemoveNameListFromSet(CNameList::GetPatchLists(), list);
}

void SetMessageLine(const char* text) {
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) {
    if (text != nullptr) frame->SetMessageText(text);
    else frame->SetMessageText(AFX_IDS_IDLEMESSAGE);
  }
}

// Puts a bank's table entry (empty: none) and, for the loaded project, the device's bank to it.
void ApplyBank(CSeq* seq, int bank, const std::string& name) {
  if (name.empty()) seq->m_soundFonts.RemoveBank(bank);
  else seq->m_soundFonts.SetBank(bank, name.c_str());
  if (seq == State().loadedSeq && Selected()) {
    ClearSoundFontBank(bank);
    std::string found;
    if (!name.empty() && FindSoundFontFile(name.c_str(), BuildSoundFontSearchPath(PathOf(seq).c_str()), &found)) {
      LoadSoundFontBank(found.c_str(), bank);
    }
    RefreshSoundFontNames();
  }
  MarkModified(seq);
}

// One assignment or removal of a bank: undo puts the entry and the loaded bank back.
class CSoundFontBankUndo final : public CUndoAction {
 public:
  CSoundFontBankUndo(CSeq* seq, int bank, std::string before, std::string after)
      : m_seq(seq), m_bank(bank), m_before(std::move(before)), m_after(std::move(after)) {
    m_state = kDone;
  }
  std::string GetName() override { return "SoundFont-Bänke"; }
  BOOL Undo() override { return Apply(m_before, kUndone); }
  BOOL Redo() override { return Apply(m_after, kDone); }

 private:
  BOOL Apply(const std::string& name, State next) {
    if (CKorvantaDoc::FromSeq(m_seq) == nullptr) return FALSE;
    ApplyBank(m_seq, m_bank, name);
    m_state = next;
    return TRUE;
  }
  CSeq* m_seq;
  int m_bank;
  std::string m_before, m_after;
};

void RecordBankChange(CSeq* seq, int bank, const std::string& before) {
  const std::string after = BankName(seq, bank);
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (doc == nullptr || after == before) return;
  doc->GetUndoHistory().Add(new CSoundFontBankUndo(seq, bank, before, after));
}

}  // namespace

const SoundFontState& GetSoundFontState() { return State(); }
bool IsSoundFontDeviceSelected() { return Selected(); }

const char* GetSoundFontErrorText(int code) {
  switch (code) {
    case kBadBank: return "Ungültige Banknummer.";
    case kBadPath: return "Ungültiger Pfadname.";
    case kBadDevice: return "Ungültiges Gerät.";
    case kDeviceBusy: return "Das SoundFont-Gerät wird von einer anderen Anwendung benutzt.";
    case kNoMemory: return "Nicht genug Speicher.";
    case kNoSystemMemory: return "Nicht genug Systemspeicher.";
    case kNoSoundFontMemory: return "Nicht genug SoundFont-Speicher, um die SoundFonts zu laden.";
    default: return "Undefinierter SoundFont-Fehler.";
  }
}

void InitSoundFonts(const char* libraryPath) {
  SoundFontState& s = State();
  if (s.library != nullptr) return;
  const std::string path = libraryPath != nullptr ? libraryPath : ModuleBesideProgram(kSoundFontManagerFile);
  s.library = ::LoadLibraryA(path.c_str());
  if (s.library == nullptr) return;
  s.entry = reinterpret_cast<EntryFunction*>(::GetProcAddress(s.library, kEntryExport));
  if (s.entry == nullptr || *s.entry == nullptr) {
    ::FreeLibrary(s.library);
    s = SoundFontState{};
    return;
  }
  const Table* table = nullptr;
  if ((*s.entry)(kVersion, &table) != kOk || table == nullptr) return;
  s.table = table;
  WORD count = 0;
  if (CallCount(&count) == kOk) s.deviceCount = count;
  SelectSoundFontDevice();
}

bool SelectSoundFontDevice() {
  SoundFontState& s = State();
  if (s.table == nullptr) return false;
  s.device = kNoSoundFontDevice;
  s.port = -1;
  for (int port = 0; port < GetMidiOutDeviceCount(); ++port) {
    CMidiOutDev* out = GetMidiOutDevice(port);
    if (out == nullptr) continue;
    for (WORD d = 0; d < s.deviceCount; ++d) {
      DeviceCaps caps{};
      caps.size = sizeof caps;
      if (CallCaps(d, &caps) != kOk) continue;
      caps.name[sizeof caps.name - 1] = '\0';
      if (::strcasecmp(out->GetName(), caps.name) != 0 || CallDevice(kOpen, d) != kOk) continue;
      s.device = d;
      s.port = port;
      CAppRegKey key("SoundFonts", FALSE);
      const DWORD emulation = key.IsOpen() ? key.GetDword("SFSynthEmu", 0) : 0;
      if (auto f = EntryOf<SetValue>(kSetEmulation)) f(d, emulation);
      return true;
    }
  }
  return false;
}

void CloseSoundFontDevice() {
  SoundFontState& s = State();
  if (!Selected()) return;
  CallDevice(kClose, s.device);
  s.device = kNoSoundFontDevice;
  s.port = -1;
  RemoveSoundFontInstrument();
}

void ShutdownSoundFonts() {
  SoundFontState& s = State();
  if (s.library == nullptr) return;
  if (Selected()) {
    ClearAllSoundFontBanks();
    CloseSoundFontDevice();
  }
  s.loadedSeq = nullptr;
  ::FreeLibrary(s.library);
  s = SoundFontState{};
}

void ReselectSoundFontDevice() {
  if (Selected()) {
    ClearAllSoundFontBanks();
    RemoveSoundFontInstrument();
    CloseSoundFontDevice();
  }
  if (SelectSoundFontDevice() && State().loadedSeq != nullptr) {
    CSeq* seq = State().loadedSeq;
    LoadSequenceSoundFonts(PathOf(seq).c_str(), seq);
    RefreshSoundFontNames();
  }
}

void ClearSoundFontBank(int bank) {
  if (!Selected()) return;
  CallBank(kClearBank, State().device, bank);
  DropBankList(FindSoundFontInstrument(), bank);
}

void ClearAllSoundFontBanks() {
  for (int bank = 1; bank <= 127; ++bank) ClearSoundFontBank(bank);
}

bool LoadSoundFontBank(const char* path, int bank) {
  if (!Selected() || path == nullptr) return false;
  const std::string shown = std::string("Lade SoundFonts und Patch-Namen aus ") + path + "...";
  SetMessageLine(shown.c_str());
  std::string file = Slashed(path);
  Buffer data{static_cast<std::uint32_t>(file.size() + 1), file.data(), 0};
  const int code = CallBuffer(kLoadBank, State().device, bank, 0, &data);
  if (code != kOk) AfxMessageBox(GetSoundFontErrorText(code), MB_OK | MB_ICONEXCLAMATION);
  SetMessageLine(nullptr);
  return code == kOk;
}

std::string BuildSoundFontSearchPath(const char* projectPath) {
  std::string folder = FolderOf(projectPath != nullptr ? projectPath : "");
  if (!folder.empty()) folder.pop_back();
  std::string path = folder + ";" + CKorvantaDoc::GetWorkingFolder().GetString() + ";";
  CAppRegKey key("SoundFonts", FALSE);
  CString extra;
  if (key.IsOpen()) key.GetString("SearchFolders", "", extra);
  if (!extra.IsEmpty()) path += std::string(extra.GetString()) + ";";
  return path;
}

bool FindSoundFontFile(const char* name, const std::string& searchPath, std::string* found) {
  if (name == nullptr || *name == '\0') return false;
  const std::string given = name;
  if (IsFile(given)) {
    char full[4096] = {};
    *found = ::GetFullPathNameA(Slashed(given).c_str(), sizeof full, full, nullptr) > 0 ? full : Slashed(given);
    return true;
  }
  // A relative name keeps its subfolder under each entry; then the bare file name is tried.
  std::vector<std::string> tails;
  if (!IsAbsolute(given) && given != FileNameOf(given)) tails.push_back(given);
  tails.push_back(FileNameOf(given));
  std::size_t at = 0;
  while (at < searchPath.size()) {
    std::size_t end = searchPath.find(';', at);
    if (end == std::string::npos) end = searchPath.size();
    std::string entry = searchPath.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    if (entry.back() != '\\' && entry.back() != '/') entry += '/';
    for (const std::string& tail : tails) {
      const std::string candidate = Slashed(entry + tail);
      if (IsFile(candidate)) {
        *found = candidate;
        return true;
      }
    }
  }
  return false;
}

bool LoadSequenceSoundFonts(const char* projectPath, CSeq* seq) {
  SoundFontState& s = State();
  if (!Selected()) {
    s.loadedSeq = seq;
    return false;
  }
  kv::CWaitCursorScope wait;
  ClearAllSoundFontBanks();
  const std::string search = BuildSoundFontSearchPath(projectPath);
  bool named = false;
  for (int bank = 1; bank <= 127 && seq != nullptr; ++bank) {
    const std::string name = BankName(seq, bank);
    if (name.empty()) continue;
    named = true;
    std::string found;
    if (!FindSoundFontFile(name.c_str(), search, &found)) continue;
    seq->m_soundFonts.SetBank(bank, found.c_str());
    LoadSoundFontBank(found.c_str(), bank);
  }
  s.loadedSeq = seq;
  if (named) {
    RefreshSoundFontNames();
    return true;
  }
  const std::string project = projectPath != nullptr ? projectPath : "";
  const std::size_t dot = project.find_last_of('.');
  const std::size_t slash = project.find_last_of("\\/");
  if (seq != nullptr && dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::string beside = project.substr(0, dot) + ".SF2";
    if (IsFile(beside)) {
      seq->m_soundFonts.SetBank(1, beside.c_str());
      if (LoadSoundFontBank(beside.c_str(), 1)) {
        RefreshSoundFontNames();
        return true;
      }
    }
  }
  RefreshSoundFontNames();
  return false;
}

bool UnloadSequenceSoundFonts(CSeq* seq) {
  SoundFontState& s = State();
  if (seq == nullptr || seq != s.loadedSeq) return false;
  if (Selected()) {
    ClearAllSoundFontBanks();
    RemoveSoundFontInstrument();
  }
  s.loadedSeq = nullptr;
  return true;
}

void RefreshSoundFontNames() {
  SoundFontState& s = State();
  KVArray<CInstrument*>* all = CInstrument::GetAll();
  if (!Selected() || all == nullptr) return;
  CInstrument* instrument = FindSoundFontInstrument();
  if (instrument == nullptr) {
    instrument = new CInstrument(kSoundFontInstrumentName);
    if (!AddInstrument(*all, instrument)) {
      delete instrument;
      return;
    }
  }
  instrument->SetTransient(TRUE);
  for (int channel = 0; channel < 16; ++channel) AssignInstrument(s.port, channel, instrument);
  instrument->SetBankSelMethod(IInstrument::Controller0);
  for (int bank = 1; bank <= 127; ++bank) {
    if (CallBank(kIsLoaded, s.device, bank) != kOk) continue;
    std::string file = FileNameOf(BankName(s.loadedSeq, bank));
    const std::size_t dot = file.find_last_of('.');
    if (dot != std::string::npos) file.resize(dot);
    const CString listName(("SF: " + file).c_str());
    KVComPtr<CNameList> list;
    FindNameList(CNameList::GetPatchLists(), listName.GetString(), list);
    if (list) {
      list->Clear();
    } else {
      list = new CRealNameList(128, listName, nullptr);
      if (!InsertNameList(CNameList::GetPatchLists(), list)) continue;
    }
    instrument->SetPatchNames(static_cast<WORD>(bank), list);
    list->SetTransient(TRUE);
    for (int preset = 0; preset < 128; ++preset) {
      char text[256] = {};
      Buffer data{sizeof text, text, 0};
      if (CallBuffer(kPresetName, s.device, bank, preset, &data) != kOk || data.used <= 1) continue;
      text[sizeof text - 1] = '\0';
      list->SetName(preset, text);
    }
  }
}

void RemoveSoundFontInstrument() {
  CInstrument* instrument = FindSoundFontInstrument();
  if (instrument == nullptr) return;
  for (int bank = 1; bank <= 127; ++bank) DropBankList(instrument, bank);
  delete instrument;
}

bool BrowseSoundFontBank(CSeq* seq, int bank) {
  RegisterStrings();
  SoundFontState& s = State();
  s.loadedSeq = seq;
  const std::string current = BankName(seq, bank);
  const std::string projectPath = PathOf(seq);
  std::string startFolder = FolderOf(current);
  if (startFolder.empty()) startFolder = FolderOf(projectPath);
  if (startFolder.empty()) startFolder = std::string(CKorvantaDoc::GetWorkingFolder().GetString()) + "/";
  const CString title = kv::ui::LoadResString(kIdsBrowseTitle);
  CFileDialog dialog(TRUE, "SF2", FileNameOf(current).c_str(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                     "SoundFont (*.SF2)|*.SF2||", AfxGetMainWnd());
  dialog.m_ofn.lpstrTitle = title.GetString();
  dialog.m_ofn.lpstrInitialDir = startFolder.c_str();
  if (dialog.DoModal() != IDOK || seq == nullptr) return false;
  const std::string chosen = dialog.GetPathName().GetString();
  std::string stored = chosen;
  const std::string projectFolder = FolderOf(projectPath);
  if (!projectFolder.empty() && chosen.size() > projectFolder.size() &&
      ::strncasecmp(chosen.c_str(), projectFolder.c_str(), projectFolder.size()) == 0) {
    stored = chosen.substr(projectFolder.size());
  }
  const std::string before = BankName(seq, bank);
  seq->m_soundFonts.SetBank(bank, stored.c_str());
  ClearSoundFontBank(bank);
  bool loaded = false;
  {
    kv::CWaitCursorScope wait;
    loaded = LoadSoundFontBank(chosen.c_str(), bank);
  }
  if (!loaded) seq->m_soundFonts.RemoveBank(bank);
  RefreshSoundFontNames();
  MarkModified(seq);
  RecordBankChange(seq, bank, before);
  return loaded;
}

void RemoveSoundFontBank(int bank) {
  SoundFontState& s = State();
  if (!Selected() || s.loadedSeq == nullptr) return;
  const std::string before = BankName(s.loadedSeq, bank);
  ClearSoundFontBank(bank);
  s.loadedSeq->m_soundFonts.RemoveBank(bank);
  MarkModified(s.loadedSeq);
  RecordBankChange(s.loadedSeq, bank, before);
}

void EditSoundFontSearchFolders() {
  RegisterStrings();
  CAppRegKey key("SoundFonts", TRUE);
  CString folders;
  if (key.IsOpen()) key.GetString("SearchFolders", "", folders);
  CPropText text(folders.GetString(), 0x7FFFFFFF);
  CSinglePropDlg dialog(&text, kIdsFoldersCaption, kIdsFoldersPrompt, kFoldersHelpId, AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return;
  if (key.IsOpen()) key.SetString("SearchFolders", text.m_text.GetString());
  MarkModified(State().loadedSeq);
}
