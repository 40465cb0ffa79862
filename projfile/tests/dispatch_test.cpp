// The open and save dispatchers: which reader a file's first bytes choose and the load format it
// leaves, warnings recorded and cleared, the loading mark, the bundle's failures, the formats that
// cannot be saved, and saving to a path that keeps the old file on failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/seqrecords.h"
#include "platform/mfc/exceptions.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "projfile/formats.h"
#include "projfile/install.h"
#include "projfile/tests/projfile_fakes.h"
#include "testing/filesizelimit.h"
#include "testing/tempdir.h"

namespace {

// Readers that log what they were asked to do and run a body the test gives.
class FakeReaders final : public kv::projfile::IFileFormatReaders {
 public:
  FakeReaders() { kv::projfile::SetFileFormatReaders(this); }
  ~FakeReaders() override { kv::projfile::SetFileFormatReaders(nullptr); }

  void PreScanWorkFile(CFile*, CSeq*, int*) override { log.push_back("prescan"); }
  void ReadWorkFile(CFile* file, CSeq* seq, int* status) override { Run("work", file, seq, status); }
  int LoadBundle(CSeq* seq, const char* path, int* status) override {
    log.push_back(std::string("bundle ") + path);
    loadingDuringRead = CSeq::GetLoadingSeq() == seq;
    *status = bundleStatus;
    return bundleStatus == 21 ? 1 : 0;
  }
  void ReadStandardMidiFile(CFile* file, CSeq* seq, int* status) override { Run("midi", file, seq, status); }
  void ReadRiffMidiFile(CFile* file, CSeq* seq, int* status) override { Run("riff", file, seq, status); }
  void WriteStandardMidiFile(CFile* file, CSeq*, int format, int* status) override {
    log.push_back("write midi " + std::to_string(format));
    file->Write("MThd", 4);
    *status = 21;
  }
  void WriteRiffMidiFile(CFile*, CSeq*, int format, int* status) override {
    log.push_back("write riff " + std::to_string(format));
    *status = 21;
  }

  void Run(const char* what, CFile* file, CSeq* seq, int* status) {
    log.push_back(what);
    loadingDuringRead = CSeq::GetLoadingSeq() == seq;
    positionAtRead = file->GetPosition();
    if (body) body(seq, status);
  }

  std::vector<std::string> log;
  std::function<void(CSeq*, int*)> body;
  int bundleStatus = 2;
  bool loadingDuringRead = false;
  ULONGLONG positionAtRead = 99;
};

std::vector<BYTE> Of(std::initializer_list<int> values) {
  std::vector<BYTE> bytes;
  for (int v : values) bytes.push_back(static_cast<BYTE>(v));
  return bytes;
}

std::vector<BYTE> Text(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

class DispatchTest : public ::testing::Test {
 protected:
  kvtest::FakeProjectEngine engine;
  FakeReaders readers;
};

TEST_F(DispatchTest, TheFirstBytesChooseTheReaderAndTheLoadFormat) {
  const std::string riff = std::string("RIFF") + std::string("\x10\0\0\0", 4);
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    const char* path;
    int status;
    int format;
    std::vector<std::string> log;
  } const cases[] = {
      {"midi format 0", Of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1}), nullptr, 21, 2, {"midi"}},
      {"midi format 1", Of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2}), nullptr, 21, 3, {"midi"}},
      {"midi format 2", Of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 2, 0, 2}), nullptr, 21, 3, {"midi"}},
      {"midi header of 5", Of({'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 1, 0, 2}), nullptr, 2, 0, {}},
      {"midi format 3", Of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 3, 0, 2}), nullptr, 2, 0, {}},
      {"riff midi", Text(riff + "RMIDdata"), nullptr, 21, 4, {"riff"}},
      {"style", Text(riff + "DMSTdata"), nullptr, 1, 6, {}},
      {"segment", Text(riff + "DMSGdata"), nullptr, 1, 7, {}},
      {"lower-case form", Text(riff + "rmiddata"), nullptr, 2, 0, {}},
      // A work file is load format 1 while it loads and a project afterwards.
      {"work file", Text(std::string("KORVANTA\x1A\x00\x03", 11) + "records"), nullptr, 21, 0, {"prescan", "work"}},
      {"work file 2", Text(std::string("KORVANTA\x1A\x00\x02", 11) + "records"), nullptr, 21, 0, {"prescan", "work"}},
      {"other work version", Text(std::string("KORVANTA\x1A\x00\x04", 11) + "records"), nullptr, 2, 0, {}},
      {"too short to tell", Text("KORV"), nullptr, 4, 0, {}},
      {"nothing known, no path", Text("just some text here"), nullptr, 2, 0, {}},
      {"nothing known, a path", Text("just some text here"), "/songs/a.kvn", 2, 0, {"bundle /songs/a.kvn"}},
  };
  int formatDuringRead = -1;
  readers.body = [&](CSeq* s, int*) { formatDuringRead = s->GetLoadFormat(); };
  for (const Case& c : cases) {
    readers.log.clear();
    formatDuringRead = -1;
    CSeq* seq = engine.NewSeq();
    EXPECT_EQ(kvtest::LoadBytes(seq, c.bytes, c.path), c.status) << c.what;
    if (!c.log.empty() && c.log.back() == "work") {
      EXPECT_EQ(formatDuringRead, 1);
    }
    EXPECT_EQ(seq->GetLoadFormat(), c.format) << c.what;
    EXPECT_EQ(readers.log, c.log) << c.what;
    if (!c.log.empty() && c.log[0] != "prescan" && c.path == nullptr) {
      EXPECT_EQ(readers.positionAtRead, 0u);
    }
    EXPECT_EQ(CSeq::GetLoadingSeq(), nullptr) << c.what;
  }
}

TEST_F(DispatchTest, WarningsAreRecordedReturnedAsSuccessAndClearedByTheNextLoad) {
  const std::vector<BYTE> midi = Of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1});
  CSeq* seq = engine.NewSeq();
  readers.body = [](CSeq* s, int* status) {
    CTrack::Create(s, 0, 0);
    *status = 12;
  };
  EXPECT_EQ(kvtest::LoadBytes(seq, midi), 21);
  ASSERT_EQ(seq->GetLoadWarnings().GetCount(), 1);
  EXPECT_EQ(seq->GetLoadWarnings().GetAt(0), 12);
  EXPECT_TRUE(readers.loadingDuringRead);
  EXPECT_EQ(CSeq::GetLoadingSeq(), nullptr);

  readers.body = [](CSeq* s, int* status) {
    CTrack::Create(s, 1, 0);
    *status = 21;
  };
  EXPECT_EQ(kvtest::LoadBytes(seq, midi), 21);
  EXPECT_EQ(seq->GetLoadWarnings().GetCount(), 0);
}

TEST_F(DispatchTest, LoadMidiFileTakesOnlyMidiFilesAndReturnsWarnings) {
  CSeq* project = engine.OneMidiTrack();
  const std::vector<BYTE> projectBytes = kvtest::SaveBytes(project);
  std::vector<BYTE> copy(projectBytes);
  CMemFile projectFile(copy.data(), static_cast<UINT>(copy.size()));
  EXPECT_EQ(engine.NewSeq()->LoadMidiFile(&projectFile), 2);
  EXPECT_TRUE(readers.log.empty());

  readers.body = [](CSeq*, int* status) { *status = 12; };
  std::vector<BYTE> midi = Of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1});
  CMemFile midiFile(midi.data(), static_cast<UINT>(midi.size()));
  CSeq* seq = engine.NewSeq();
  EXPECT_EQ(seq->LoadMidiFile(&midiFile), 12);
  EXPECT_EQ(seq->GetLoadWarnings().GetCount(), 0);
  EXPECT_EQ(seq->GetLoadFormat(), 3);
}

// The MIDI engine, which does not link the project files, reads a MIDI file through the reader
// they install; before that it gets "not readable" and no reader runs.
TEST_F(DispatchTest, TheEnginesMidiFileLoadReachesTheReaderOnlyOnceTheProjectFilesAreInstalled) {
  readers.body = [](CSeq*, int* status) { *status = 21; };
  const std::vector<BYTE> midi = Of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1});
  CSeq* seq = engine.NewSeq();

  kv::projfile::SetSeqRecordServices(nullptr);
  std::vector<BYTE> before(midi);
  CMemFile beforeFile(before.data(), static_cast<UINT>(before.size()));
  EXPECT_EQ(LoadSeqMidiFile(&beforeFile, seq), 2);
  EXPECT_TRUE(readers.log.empty());

  kv::projfile::InstallProjectFiles();
  std::vector<BYTE> after(midi);
  CMemFile afterFile(after.data(), static_cast<UINT>(after.size()));
  EXPECT_EQ(LoadSeqMidiFile(&afterFile, seq), 21);
  EXPECT_EQ(readers.log, std::vector<std::string>{"midi"});
  EXPECT_EQ(seq->GetLoadFormat(), 3);
}

TEST_F(DispatchTest, ABundleThatFailsMayAbandonTheOpenAndAlwaysClearsTheLoadingMark) {
  const std::vector<BYTE> bytes = Text("not a known format at all");
  CSeq* seq = engine.NewSeq();
  readers.bundleStatus = 21;
  EXPECT_EQ(kvtest::LoadBytes(seq, bytes, "/b.kvb"), 21);
  EXPECT_TRUE(readers.loadingDuringRead);

  readers.bundleStatus = 2;
  engine.clips.lastError = kAudAborted;
  // The engine's error is taken at the start of the load; it must come from the bundle attempt.
  struct Aborting final : public kv::projfile::IFileFormatReaders {
    explicit Aborting(kvtest::FakeClips* clips, AudStatus status, unsigned code) : c(clips), s(status), k(code) {}
    int LoadBundle(CSeq*, const char*, int* status) override {
      c->lastError = s;
      c->lastCode = k;
      *status = 4;
      return 0;
    }
    kvtest::FakeClips* c;
    AudStatus s;
    unsigned k;
  };
  {
    Aborting aborting(&engine.clips, kAudAborted, 0);
    kv::projfile::SetFileFormatReaders(&aborting);
    EXPECT_THROW(kvtest::LoadBytes(seq, bytes, "/b.kvb"), CUserException);
    EXPECT_EQ(CSeq::GetLoadingSeq(), nullptr);
  }
  {
    Aborting full(&engine.clips, kAudEngineFailure, 262);
    kv::projfile::SetFileFormatReaders(&full);
    try {
      kvtest::LoadBytes(seq, bytes, "/b.kvb");
      ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
      EXPECT_EQ(e.m_cause, CFileException::diskFull);
    }
    EXPECT_EQ(CSeq::GetLoadingSeq(), nullptr);
  }
  {
    Aborting other(&engine.clips, kAudEngineFailure, 5);
    kv::projfile::SetFileFormatReaders(&other);
    EXPECT_EQ(kvtest::LoadBytes(seq, bytes, "/b.kvb"), 4);
  }
  kv::projfile::SetFileFormatReaders(&readers);
}

TEST_F(DispatchTest, SavingWritesByTheLoadFormatAndRefusesTheReadOnlyOnes) {
  struct Case {
    int format;
    int status;
    std::vector<std::string> log;
    bool writes;
  } const cases[] = {
      {0, 21, {}, true},
      {1, 2, {}, false},
      {2, 21, {"write midi 0"}, true},
      {3, 21, {"write midi 1"}, true},
      {4, 21, {"write riff 0"}, false},
      {5, 21, {"write riff 1"}, false},
      {6, 1, {}, false},
      {7, 1, {}, false},
      {8, 2, {}, false},
      {9, 2, {}, false},
      {-1, 2, {}, false},
  };
  for (const Case& c : cases) {
    readers.log.clear();
    CSeq* seq = engine.OneMidiTrack();
    seq->SetLoadFormat(c.format);
    const int closes = engine.clips.closes;
    int status = 0;
    const std::vector<BYTE> bytes = kvtest::SaveBytes(seq, &status);
    EXPECT_EQ(status, c.status) << c.format;
    EXPECT_EQ(readers.log, c.log) << c.format;
    EXPECT_EQ(!bytes.empty(), c.writes) << c.format;
    EXPECT_EQ(engine.clips.closes, closes + 1) << c.format;
  }
}

TEST_F(DispatchTest, SavingToAPathReplacesTheFileOnlyWhenTheNewOneIsComplete) {
  kvtest::TempDir dir;
  const std::string path = dir.File("song.kvp");
  std::ofstream(path, std::ios::binary) << "old contents";

  CSeq* good = engine.OneMidiTrack();
  ASSERT_EQ(good->SaveFile(path.c_str()), 21);
  const auto saved = std::filesystem::file_size(path);
  EXPECT_EQ(saved, kvtest::SaveBytes(good).size());

  CSeq* other = engine.OneMidiTrack();
  kv::audio::SetAudConfig(nullptr);  // the metrics cannot be measured: the save fails
  EXPECT_EQ(other->SaveFile(path.c_str()), 5);
  kv::audio::SetAudConfig(&engine.config);
  EXPECT_EQ(std::filesystem::file_size(path), saved);
  CSeq* reloaded = engine.NewSeq();
  CFile file(path.c_str(), CFile::modeRead);
  EXPECT_EQ(reloaded->LoadFile(&file, path.c_str()), 21);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);  // no temporary file is left behind
}

// A save that cannot be written or moved into place reports it and keeps the old file.
TEST_F(DispatchTest, SavingToAPathThatFailsKeepsTheOldFileAndSaysSo) {
  kvtest::TempDir dir;
  const std::string path = dir.File("song.kvp");
  std::ofstream(path, std::ios::binary) << "old contents";
  auto onlyFiles = [&](std::vector<std::string> expected) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
  };

  CSeq* seq = engine.OneMidiTrack();
  ASSERT_GT(kvtest::SaveBytes(seq).size(), 64u);
  {
    const kvtest::FileSizeLimit limit(64);  // cuts the write short
    EXPECT_EQ(seq->SaveFile(path.c_str()), 5);
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents");
  onlyFiles({"song.kvp"});

  // A folder where the file should go: the rename fails.
  const std::string folder = dir.File("folder.kvp");
  std::filesystem::create_directory(folder);
  std::ofstream(folder + "/inside", std::ios::binary) << "kept";
  EXPECT_EQ(seq->SaveFile(folder.c_str()), 5);
  EXPECT_TRUE(std::filesystem::exists(folder + "/inside"));
  onlyFiles({"folder.kvp", "song.kvp"});

  // A folder that does not exist: no temporary file can be made.
  EXPECT_EQ(seq->SaveFile(dir.File("missing/song.kvp").c_str()), 5);
}

class OffsetModeLog final : public kvtest::ConnectionGroupsStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SetDefaultOffsetMode(LONG mode) override {
    modes.push_back(mode);
    return S_OK;
  }
  std::vector<LONG> modes;
};

TEST_F(DispatchTest, FilesOtherThanProjectsTakeTheProfilesOffsetMode) {
  kvtest::TempDir root;
  kv::SetConfigRootForTesting(root.Path());
  kv::registry::ReloadForTesting();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0", &key),
            ERROR_SUCCESS);
  const DWORD mode = 1;
  RegSetValueExA(key, "NonZarvoOffsetMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode);
  RegCloseKey(key);

  OffsetModeLog groups;
  const std::vector<BYTE> project = kvtest::SaveBytes(engine.OneMidiTrack());
  CSeq* seq = engine.NewSeq();
  kvtest::FakeProjectEngine::Doc(seq)->automation.groups = &groups;
  EXPECT_EQ(kvtest::LoadBytes(seq, project), 21);
  EXPECT_TRUE(groups.modes.empty());
  EXPECT_EQ(kvtest::LoadBytes(seq, Of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1})), 21);
  EXPECT_EQ(groups.modes, std::vector<LONG>{1});

  kv::registry::ReloadForTesting();
  kv::SetConfigRootForTesting("");
}

}  // namespace
