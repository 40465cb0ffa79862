// The SoundFont banks against the manager module over the real synthesizer: device choice by port
// name, loading a project's banks, the generated instrument's patch names, the dialog's actions
// and the errors of damaged bank files.
#include "settings/soundfonts/soundfonts.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/undo/undohistory.h"
#include "base/helpfile.h"
#include "core/seq.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/midiports.h"
#include "midi/tests/engine_fixture.h"
#include "platform/ui/recorder.h"
#include "platform/ui/testing.h"
#include "platform/win/profile.h"
#include "app/framework/appregkey.h"
#include "settings/soundfonts/soundfontsdlg.h"
#include "options_fixture.h"
#include "testing/outsideprogram.h"

namespace {

namespace fs = std::filesystem;
using kvtest::ModalScript;

const char* const kGmBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

class SoundFontsTest : public kvtest::OptionsSheetTest {
 protected:
  void SetUp() override {
    OptionsSheetTest::SetUp();
    ::setenv("SFMAN_DEVICES", "Other Synth;synth", 1);
    ::unsetenv("SFMAN_AUDIO");
    if (!fs::exists(kGmBank)) {
      if (std::getenv("CI") != nullptr) FAIL() << "fluid-soundfont-gm is missing";
      GTEST_SKIP() << "fluid-soundfont-gm is missing";
    }
  }
  void TearDown() override {
    ShutdownSoundFonts();
    docs_.clear();
    engine_.reset();
    OptionsSheetTest::TearDown();
  }
  // Output ports as named; the loopback offers "A", "B" and "Synth".
  void Open(const std::vector<std::string>& outPorts) {
    for (std::size_t i = 0; i < outPorts.size(); ++i) {
      WritePrivateProfileStringA("MIDI Output Devices", std::to_string(i).c_str(), outPorts[i].c_str(), kSeqIniName);
    }
    WritePrivateProfileStringA("MIDI Output Devices", "MaxOutPort", std::to_string(static_cast<int>(outPorts.size()) - 1).c_str(),
                               kSeqIniName);
    std::vector<kv::seqcore::LoopbackDevice> devices = {{"A"}, {"B"}, {"Synth"}};
    engine_ = std::make_unique<kvtest::LoopbackEngine>(devices, devices);
    ASSERT_TRUE(engine_->Ready());
    InitSoundFonts(KV_SFMAN_PATH);
  }
  CKorvantaDoc* NewDoc(const fs::path& path) {
    docs_.push_back(std::make_unique<CKorvantaDoc>());
    CKorvantaDoc* doc = docs_.back().get();
    if (!path.empty()) doc->SetPathName(path.c_str(), FALSE);
    doc->SetModifiedFlag(FALSE);
    return doc;
  }
  static std::string Bank(CSeq* seq, int bank) {
    char* name = nullptr;
    return seq->m_soundFonts.GetBank(bank, &name) && name != nullptr ? std::string(name) : std::string("<none>");
  }
  static CInstrument* Instrument() {
    CInstrument* found = nullptr;
    return CInstrument::GetAll() != nullptr && FindInstrument(*CInstrument::GetAll(), kSoundFontInstrumentName, found) ? found
                                                                                                                          : nullptr;
  }
  static bool HasList(const char* name) {
    KVComPtr<CNameList> list;
    return FindNameList(CNameList::GetPatchLists(), name, list);
  }
  // The names of the list, by preset.
  static std::vector<std::string> Names(const char* listName) {
    KVComPtr<CNameList> list;
    std::vector<std::string> names(128);
    if (!FindNameList(CNameList::GetPatchLists(), listName, list)) return {};
    for (int i = 0; i < 128; ++i) {
      LPCSTR raw = list->GetRawName(i);
      names[i] = raw != nullptr ? raw : "";
    }
    return names;
  }
  // The synthesizer shell's listing of the font's first bank.
  static std::vector<std::string> ShellListing(const char* font) {
    const std::string command = std::string("printf 'inst 1\\nquit\\n' | fluidsynth -n -a file -o audio.file.name=/dev/null '") +
                                font + "' 2>/dev/null";
    std::vector<std::string> names(128);
    FILE* pipe = kvtest::Popen(command);
    if (pipe == nullptr) return {};
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      int bank = -1, preset = -1;
      if (std::sscanf(line, "%3d-%3d ", &bank, &preset) != 2 || bank != 0 || preset < 0 || preset > 127) continue;
      std::string name = line + 8;
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      names[preset] = name;
    }
    ::pclose(pipe);
    return names;
  }
  static void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }

  std::unique_ptr<kvtest::LoopbackEngine> engine_;
  std::vector<std::unique_ptr<CKorvantaDoc>> docs_;
  kvtest::TempDir dir_;
  fs::path Dir() const { return fs::path(dir_.Path()); }
};

// A bank file of one preset ("Tiny", preset 0) on one short sample.
std::string TinyBank() {
  auto le16 = [](std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto le32 = [&](std::string& s, unsigned v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
  };
  auto name = [](std::string& s, const char* text) {
    std::string field(text);
    field.resize(20, '\0');
    s += field;
  };
  auto chunk = [&](const char* id, const std::string& body) {
    std::string c(id, 4);
    le32(c, static_cast<unsigned>(body.size()));
    return c + body;
  };
  auto list = [&](const char* type, const std::string& body) { return chunk("LIST", std::string(type, 4) + body); };
  std::string ifil, phdr, pbag, pmod(10, '\0'), pgen, inst, ibag, imod(10, '\0'), igen, shdr;
  le16(ifil, 2);
  le16(ifil, 1);
  std::string samples;
  for (int i = 0; i < 100; ++i) le16(samples, static_cast<unsigned>(static_cast<std::int16_t>((i % 20 - 10) * 1000)));
  samples.append(92, '\0');  // the silence every sample is followed by
  for (auto [text, preset, bag] : {std::tuple{"Tiny", 0u, 0u}, std::tuple{"EOP", 0u, 1u}}) {
    name(phdr, text);
    le16(phdr, preset);
    le16(phdr, 0);
    le16(phdr, bag);
    le32(phdr, 0);
    le32(phdr, 0);
    le32(phdr, 0);
  }
  for (unsigned gen : {0u, 1u}) {
    le16(pbag, gen);
    le16(pbag, 0);
    le16(ibag, gen);
    le16(ibag, 0);
  }
  le16(pgen, 41);  // instrument 0
  le16(pgen, 0);
  le32(pgen, 0);
  le16(igen, 53);  // sample 0
  le16(igen, 0);
  le32(igen, 0);
  for (auto [text, bag] : {std::pair{"TinyInst", 0u}, std::pair{"EOI", 1u}}) {
    name(inst, text);
    le16(inst, bag);
  }
  for (auto [text, start, end] : {std::tuple{"TinySample", 0u, 100u}, std::tuple{"EOS", 0u, 0u}}) {
    name(shdr, text);
    le32(shdr, start);
    le32(shdr, end);
    le32(shdr, start + 10);
    le32(shdr, end > 10 ? end - 10 : 0);
    le32(shdr, 22050);
    shdr += static_cast<char>(60);
    shdr += '\0';
    le16(shdr, 0);
    le16(shdr, end > 0 ? 1 : 0);
  }
  const std::string body = "sfbk" + list("INFO", chunk("ifil", ifil) + chunk("isng", std::string("EMU8000\0", 8)) +
                                                     chunk("INAM", std::string("Tiny\0\0", 6))) +
                           list("sdta", chunk("smpl", samples)) +
                           list("pdta", chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", pmod) + chunk("pgen", pgen) +
                                            chunk("inst", inst) + chunk("ibag", ibag) + chunk("imod", imod) + chunk("igen", igen) +
                                            chunk("shdr", shdr));
  return chunk("RIFF", body);
}

TEST(SoundFontErrorText, CodesAndTheRest) {
  const std::vector<std::pair<int, const char*>> table = {
      {106, "Ungültige Banknummer."},
      {107, "Ungültiger Pfadname."},
      {113, "Ungültiges Gerät."},
      {202, "Das SoundFont-Gerät wird von einer anderen Anwendung benutzt."},
      {203, "Nicht genug Speicher."},
      {204, "Nicht genug Systemspeicher."},
      {205, "Nicht genug SoundFont-Speicher, um die SoundFonts zu laden."},
      {0, "Undefinierter SoundFont-Fehler."},
      {1, "Undefinierter SoundFont-Fehler."},
      {999, "Undefinierter SoundFont-Fehler."}};
  for (const auto& [code, text] : table) EXPECT_STREQ(GetSoundFontErrorText(code), text) << code;
}

// The first open port named like a device (case ignored) selects it; without one nothing is.
TEST_F(SoundFontsTest, TheDeviceIsTheOneNamedLikeAnOpenPort) {
  Open({"A", "Synth"});
  const SoundFontState& s = GetSoundFontState();
  EXPECT_EQ(s.deviceCount, 2);
  EXPECT_EQ(s.device, 1);
  EXPECT_EQ(s.port, 1);
  EXPECT_TRUE(IsSoundFontDeviceSelected());
}

TEST_F(SoundFontsTest, NoPortNamedLikeADeviceSelectsNothing) {
  Open({"A", "B"});
  EXPECT_FALSE(IsSoundFontDeviceSelected());
  EXPECT_EQ(GetSoundFontState().device, kNoSoundFontDevice);
  EXPECT_EQ(GetSoundFontState().port, -1);
  // A project's banks stay as they are; it is only remembered.
  CKorvantaDoc* doc = NewDoc(Dir() / "song.kvp");
  doc->GetSeq()->m_soundFonts.SetBank(3, "x.sf2");
  EXPECT_FALSE(LoadSequenceSoundFonts(doc->GetPathName(), doc->GetSeq()));
  EXPECT_EQ(GetSoundFontState().loadedSeq, doc->GetSeq());
  EXPECT_EQ(Bank(doc->GetSeq(), 3), "x.sf2");
  EXPECT_EQ(Instrument(), nullptr);
}

TEST_F(SoundFontsTest, AMissingModuleLeavesTheFeatureOff) {
  Open({"Synth"});
  ShutdownSoundFonts();
  InitSoundFonts((Dir() / "none.so").c_str());
  EXPECT_EQ(GetSoundFontState().library, nullptr);
  EXPECT_FALSE(IsSoundFontDeviceSelected());
  EXPECT_FALSE(LoadSoundFontBank(kGmBank, 1));
  EXPECT_TRUE(service_.texts.empty());
}

// The loaded bank's presets become the instrument's patch names, exactly as the synthesizer's own
// shell lists them; the instrument is marked, selects banks by controller 0 and plays on every
// channel of the device's port.
TEST_F(SoundFontsTest, PresetNamesOfTheLoadedBankAreTheShellsListing) {
  Open({"A", "Synth"});
  CKorvantaDoc* doc = NewDoc(Dir() / "song.kvp");
  doc->GetSeq()->m_soundFonts.SetBank(1, kGmBank);
  ASSERT_TRUE(LoadSequenceSoundFonts(doc->GetPathName(), doc->GetSeq()));
  CInstrument* instrument = Instrument();
  ASSERT_NE(instrument, nullptr);
  EXPECT_TRUE(instrument->IsTransient());
  EXPECT_EQ(instrument->GetBankSelMethod(), IInstrument::Controller0);
  for (int channel = 0; channel < 16; ++channel) EXPECT_EQ(GetAssignedInstrument(1, channel), instrument) << channel;
  EXPECT_NE(GetAssignedInstrument(0, 0), instrument);
  const std::vector<std::string> expected = ShellListing(kGmBank);
  ASSERT_EQ(expected.size(), 128u);
  EXPECT_EQ(expected[0], "Yamaha Grand Piano");
  EXPECT_EQ(Names("SF: FluidR3_GM"), expected);
  KVComPtr<CNameList> list;
  instrument->GetPatchNames(list, 1);
  ASSERT_TRUE(list);
  EXPECT_STREQ(list->GetTitle().GetString(), "SF: FluidR3_GM");
  EXPECT_TRUE(list->IsTransient());
  EXPECT_TRUE(service_.texts.empty());
}

// Without entries the file of the project's name beside it becomes bank 1.
TEST_F(SoundFontsTest, TheBankBesideTheProjectBecomesBankOne) {
  Open({"Synth"});
  fs::create_symlink(kGmBank, Dir() / "song.SF2");
  CKorvantaDoc* doc = NewDoc(Dir() / "song.kvp");
  EXPECT_TRUE(LoadSequenceSoundFonts(doc->GetPathName(), doc->GetSeq()));
  EXPECT_EQ(Bank(doc->GetSeq(), 1), (Dir() / "song.SF2").string());
  EXPECT_TRUE(HasList("SF: song"));
  // None beside it: nothing is set.
  CKorvantaDoc* other = NewDoc(Dir() / "other.kvp");
  EXPECT_FALSE(LoadSequenceSoundFonts(other->GetPathName(), other->GetSeq()));
  EXPECT_EQ(other->GetSeq()->m_soundFonts.GetCount(), 0);
  EXPECT_FALSE(HasList("SF: song"));
}

// Stored names are looked up in the project folder, the working folder and "SearchFolders";
// a name found nowhere is skipped silently.
TEST_F(SoundFontsTest, StoredNamesAreFoundOnTheSearchPath) {
  Open({"Synth"});
  fs::create_directories(Dir() / "proj" / "banks");
  fs::create_symlink(kGmBank, Dir() / "proj" / "banks" / "Sub.sf2");
  {
    CAppRegKey key("SoundFonts", TRUE);
    key.SetString("SearchFolders", "/nowhere;/usr/share/sounds/sf2");
  }
  const std::string search = BuildSoundFontSearchPath((Dir() / "proj" / "song.kvp").c_str());
  EXPECT_EQ(search, (Dir() / "proj").string() + ";" + CKorvantaDoc::GetWorkingFolder().GetString() +
                        ";/nowhere;/usr/share/sounds/sf2;");
  CKorvantaDoc* doc = NewDoc(Dir() / "proj" / "song.kvp");
  doc->GetSeq()->m_soundFonts.SetBank(1, "C:\\Fonts\\FluidR3_GM.sf2");
  doc->GetSeq()->m_soundFonts.SetBank(2, "banks/Sub.sf2");
  doc->GetSeq()->m_soundFonts.SetBank(3, "Missing.sf2");
  EXPECT_TRUE(LoadSequenceSoundFonts(doc->GetPathName(), doc->GetSeq()));
  EXPECT_TRUE(HasList("SF: FluidR3_GM"));
  EXPECT_TRUE(HasList("SF: Sub"));
  EXPECT_FALSE(HasList("SF: Missing"));
  // A name found becomes the path it was found at; one not found stays as it was.
  EXPECT_EQ(Bank(doc->GetSeq(), 1), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
  EXPECT_EQ(Bank(doc->GetSeq(), 2), (Dir() / "proj" / "banks" / "Sub.sf2").string());
  EXPECT_EQ(Bank(doc->GetSeq(), 3), "Missing.sf2");
  EXPECT_TRUE(service_.texts.empty());
}

// Another project taking the hardware clears the first one's banks; unloading is for the loaded
// project only.
TEST_F(SoundFontsTest, AnotherProjectTakesTheDevice) {
  Open({"Synth"});
  CKorvantaDoc* first = NewDoc(Dir() / "first.kvp");
  first->GetSeq()->m_soundFonts.SetBank(5, kGmBank);
  ASSERT_TRUE(LoadSequenceSoundFonts(first->GetPathName(), first->GetSeq()));
  ASSERT_TRUE(HasList("SF: FluidR3_GM"));
  CKorvantaDoc* second = NewDoc(Dir() / "second.kvp");
  LoadSequenceSoundFonts(second->GetPathName(), second->GetSeq());
  EXPECT_FALSE(HasList("SF: FluidR3_GM"));
  EXPECT_EQ(Bank(first->GetSeq(), 5), kGmBank);
  EXPECT_FALSE(UnloadSequenceSoundFonts(first->GetSeq()));
  EXPECT_TRUE(UnloadSequenceSoundFonts(second->GetSeq()));
  EXPECT_EQ(Instrument(), nullptr);
  EXPECT_EQ(GetSoundFontState().loadedSeq, nullptr);
}

// New output ports without a device's name close the device and remove the instrument; back with
// the port, the remembered project's banks load again.
TEST_F(SoundFontsTest, ChangedPortsReselectTheDevice) {
  Open({"Synth"});
  CKorvantaDoc* doc = NewDoc(Dir() / "song.kvp");
  doc->GetSeq()->m_soundFonts.SetBank(1, kGmBank);
  ASSERT_TRUE(LoadSequenceSoundFonts(doc->GetPathName(), doc->GetSeq()));
  ASSERT_NE(Instrument(), nullptr);
  DeleteMidiOutPorts();
  AddMidiOutPort("A");
  ReselectSoundFontDevice();
  EXPECT_FALSE(IsSoundFontDeviceSelected());
  EXPECT_EQ(Instrument(), nullptr);
  EXPECT_FALSE(HasList("SF: FluidR3_GM"));
  DeleteMidiOutPorts();
  AddMidiOutPort("B");
  AddMidiOutPort("Synth");
  ReselectSoundFontDevice();
  EXPECT_EQ(GetSoundFontState().port, 1);
  ASSERT_NE(Instrument(), nullptr);
  EXPECT_EQ(GetAssignedInstrument(1, 9), Instrument());
  EXPECT_TRUE(HasList("SF: FluidR3_GM"));
}

// A file chosen in the project's folder is stored relative to it, one elsewhere with its full
// path; a damaged file shows its error and loses the entry. Each marks the project modified.
TEST_F(SoundFontsTest, BrowsingStoresRelativeOrFullNames) {
  Open({"Synth"});
  fs::create_directories(Dir() / "proj");
  fs::create_symlink(kGmBank, Dir() / "proj" / "Piano.SF2");
  fs::create_symlink(kGmBank, Dir() / "Outside.SF2");
  WriteFile(Dir() / "proj" / "Broken.SF2", "RIFF\x10\0\0\0sfbkLIST\x04\0\0\0INFO");
  CKorvantaDoc* doc = NewDoc(Dir() / "proj" / "song.kvp");
  CSeq* seq = doc->GetSeq();
  struct Case {
    fs::path chosen;
    int bank;
    bool loads;
    std::string stored;
  };
  const std::vector<Case> cases = {{Dir() / "proj" / "Piano.SF2", 1, true, "Piano.SF2"},
                                   {Dir() / "Outside.SF2", 2, true, (Dir() / "Outside.SF2").string()},
                                   {Dir() / "proj" / "Broken.SF2", 3, false, "<none>"}};
  for (const Case& c : cases) {
    service_.texts.clear();
    doc->SetModifiedFlag(FALSE);
    service_.files.push_back(c.chosen.string());
    EXPECT_EQ(BrowseSoundFontBank(seq, c.bank), c.loads) << c.chosen;
    EXPECT_EQ(Bank(seq, c.bank), c.stored) << c.chosen;
    EXPECT_TRUE(doc->IsModified()) << c.chosen;
    if (c.loads) {
      EXPECT_TRUE(service_.texts.empty()) << c.chosen;
    } else {
      EXPECT_EQ(service_.texts, std::vector<std::string>{"Undefinierter SoundFont-Fehler."});
    }
  }
  EXPECT_TRUE(HasList("SF: Piano"));
  EXPECT_TRUE(HasList("SF: Outside"));
  // Cancel changes nothing.
  service_.files.push_back("");
  EXPECT_FALSE(BrowseSoundFontBank(seq, 4));
  EXPECT_EQ(seq->m_soundFonts.GetCount(), 2);
  RemoveSoundFontBank(2);
  EXPECT_EQ(Bank(seq, 2), "<none>");
  EXPECT_FALSE(HasList("SF: Outside"));
  EXPECT_TRUE(HasList("SF: Piano"));
}

// Assigning and removing a bank are one undo step each; undo puts the table and the loaded bank
// back, redo takes them again.
TEST_F(SoundFontsTest, AssignAndRemoveAreUndoSteps) {
  Open({"Synth"});
  fs::create_directories(Dir() / "proj");
  fs::create_symlink(kGmBank, Dir() / "proj" / "Piano.SF2");
  CKorvantaDoc* doc = NewDoc(Dir() / "proj" / "song.kvp");
  CSeq* seq = doc->GetSeq();
  LoadSequenceSoundFonts(doc->GetPathName(), seq);
  CUndoHistory& history = doc->GetUndoHistory();
  const int before = history.GetCount();
  service_.files.push_back((Dir() / "proj" / "Piano.SF2").string());
  ASSERT_TRUE(BrowseSoundFontBank(seq, 4));
  RemoveSoundFontBank(4);
  EXPECT_EQ(history.GetCount(), before + 2);
  struct Step {
    bool undo;
    std::string entry;
    bool loaded;
  };
  for (const Step& step : {Step{true, "Piano.SF2", true}, Step{true, "<none>", false}, Step{false, "Piano.SF2", true},
                           Step{false, "<none>", false}}) {
    doc->SetModifiedFlag(FALSE);
    ASSERT_TRUE(step.undo ? history.Undo() : history.Redo());
    EXPECT_EQ(Bank(seq, 4), step.entry);
    EXPECT_EQ(HasList("SF: Piano"), step.loaded);
    EXPECT_TRUE(doc->IsModified());
  }
  // A file that fails to load leaves no step.
  WriteFile(Dir() / "proj" / "Bad.SF2", "RIFF");
  service_.files.push_back((Dir() / "proj" / "Bad.SF2").string());
  EXPECT_FALSE(BrowseSoundFontBank(seq, 5));
  EXPECT_EQ(history.GetCount(), before + 2);
}

// A row shows its number, then "General MIDI" for row 0, the bank's file name, or "<blank>".
TEST_F(SoundFontsTest, RowsShowTheirBanks) {
  Open({"Synth"});
  CKorvantaDoc* doc = NewDoc(Dir() / "song.kvp");
  doc->GetSeq()->m_soundFonts.SetBank(2, "Piano.SF2");
  CSoundFontList list(doc);
  for (const auto& [row, label] : std::vector<std::pair<int, std::string>>{{0, "General MIDI"}, {1, "<blank>"}, {2, "Piano.SF2"}}) {
    kv::ui::CRecordingDC dc(300, 20);
    DRAWITEMSTRUCT item{};
    item.itemID = static_cast<UINT>(row);
    item.itemData = static_cast<ULONG_PTR>(row);
    item.hDC = dc.GetSafeHdc();
    item.rcItem = RECT{0, 0, 300, 16};
    list.DrawItem(&item);
    std::string texts;
    for (const std::string& line : dc.Lines()) {
      if (line.find("Text") != std::string::npos) texts += line + "\n";
    }
    char number[8];
    std::snprintf(number, sizeof number, "%3d", row);
    EXPECT_NE(texts.find(number), std::string::npos) << texts;
    EXPECT_NE(texts.find(label), std::string::npos) << texts;
    if (row != 0) {
      EXPECT_EQ(texts.find("General MIDI"), std::string::npos) << texts;
    }
  }
}

// The dialog: 128 rows with item 1 selected, item 0 cannot be assigned, "&Anfügen..." loads the
// chosen file for the selected bank, and the project hears hint 23 afterwards.
TEST_F(SoundFontsTest, TheDialogAssignsTheSelectedBank) {
  Open({"Synth"});
  CKorvantaDoc* doc = NewDoc(Dir() / "song.kvp");
  LoadSequenceSoundFonts(doc->GetPathName(), doc->GetSeq());
  service_.files.push_back(kGmBank);
  int rows = -1, selected = -1;
  bool addOnZero = true, addOnOne = false;
  std::string caption;
  ModalScript script({[&](HWND dialog) {
    char text[128] = {};
    ::GetWindowTextA(dialog, text, sizeof text);
    caption = text;
    HWND list = ::GetDlgItem(dialog, CSoundFontsDlg::kListId);
    rows = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    selected = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
    addOnOne = ::IsWindowEnabled(::GetDlgItem(dialog, CSoundFontsDlg::kAddId)) != FALSE;
    ::SendMessageA(list, LB_SETCURSEL, 0, 0);
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(CSoundFontsDlg::kListId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    addOnZero = ::IsWindowEnabled(::GetDlgItem(dialog, CSoundFontsDlg::kAddId)) != FALSE;
    ::SendMessageA(list, LB_SETCURSEL, 7, 0);
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(CSoundFontsDlg::kListId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    ::SendDlgItemMessageA(dialog, CSoundFontsDlg::kAddId, BM_CLICK, 0, 0);
    ::SendDlgItemMessageA(dialog, CSoundFontsDlg::kHelpId, BM_CLICK, 0, 0);
    ::SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  }});
  std::vector<DWORD_PTR> help;
  kv::SetHelpService([&](const kv::HelpRequest& r) -> DWORD_PTR {
    if (r.command == HH_HELP_CONTEXT) help.push_back(r.data);
    return 1;
  });
  RunSoundFontsDlg(doc);
  kv::SetHelpService(nullptr);
  // "Hilfe" shows the dialog's own help context.
  EXPECT_EQ(help, std::vector<DWORD_PTR>{0x20000 + CSoundFontsDlg::kTemplateId});
  EXPECT_EQ(caption, "SoundFont-Bänke");
  EXPECT_EQ(rows, 128);
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(addOnOne);
  EXPECT_FALSE(addOnZero);
  EXPECT_EQ(Bank(doc->GetSeq(), 7), kGmBank);
  EXPECT_TRUE(HasList("SF: FluidR3_GM"));
  EXPECT_TRUE(doc->IsModified());
}

// Seeded mutations of a small bank load or are refused with a text of the table, never crashing;
// the bank that loads names its presets as far as they have names.
TEST_F(SoundFontsTest, MutatedBanksAreRefusedCleanly) {
  Open({"Synth"});
  const std::string good = TinyBank();
  const fs::path file = Dir() / "Tiny.sf2";
  WriteFile(file, good);
  ASSERT_TRUE(LoadSoundFontBank(file.c_str(), 2));
  CKorvantaDoc* doc = NewDoc(Dir() / "song.kvp");
  doc->GetSeq()->m_soundFonts.SetBank(2, file.c_str());
  LoadSequenceSoundFonts(doc->GetPathName(), doc->GetSeq());
  std::vector<std::string> names = Names("SF: Tiny");
  ASSERT_EQ(names.size(), 128u);
  EXPECT_EQ(names[0], "Tiny");
  EXPECT_EQ(names[1], "");
  std::mt19937 random(123);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
    if (round % 7 == 0) bytes.resize(random() % bytes.size());
    WriteFile(file, bytes);
    service_.texts.clear();
    if (LoadSoundFontBank(file.c_str(), 3)) {
      EXPECT_TRUE(service_.texts.empty()) << round;
      RefreshSoundFontNames();
      continue;
    }
    ++refused;
    ASSERT_EQ(service_.texts.size(), 1u) << round;
    EXPECT_EQ(service_.texts[0], "Undefinierter SoundFont-Fehler.") << round;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
