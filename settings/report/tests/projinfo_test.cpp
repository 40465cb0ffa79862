#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/document/tests/server_doc.h"
#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "audio/base/audchannels.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/fxinsert.h"
#include "automation/guids.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "base/threadmsg.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "settings/report/projinfo.h"
#include "settings/report/reportlog.h"
#include "testing/fxchain_fake.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command of the test (fixed text, paths of the test's own folder); its status.
int Shell(const std::string& command) { return kvtest::System(command); }

// A log on a file of the folder, begun as the problem report begins it.
struct OpenLog {
  explicit OpenLog(const std::string& path) {
    log = new CReportLog();
    std::u16string wide = kv::Utf8ToUtf16(path);
    EXPECT_EQ(log->Open(reinterpret_cast<LPCWSTR>(wide.c_str()), 8), S_OK);
    int id = -1;
    EXPECT_EQ(log->AddArea(nullptr, &id), S_OK);
    EXPECT_EQ(id, 0);
    log->SetAreaLevel(0, 15);
    EXPECT_EQ(log->Begin(), S_OK);
  }
  ~OpenLog() { log->Release(); }
  CReportLog* log;
};

class ProjectInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    doc = std::make_unique<CKorvantaDoc>();
    ASSERT_NE(doc->GetSeq(), nullptr);
  }
  void TearDown() override {
    doc.reset();
    CoUninitialize();
  }
  CSeq* Seq() { return doc->GetSeq(); }
  CTrack* AddTrack(int index, int port) {
    CTrack* track = CTrack::Create(Seq(), index, port);
    EXPECT_NE(track, nullptr);
    doc->RebuildTrackMap();
    return track;
  }
  static CStream* AddClip(CTrack* track, int notes) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    for (int i = 0; i < notes; ++i) {
      CEvent note(CEvent::kNote, 60 + i, 100);
      stream->InsertEventAt(i, &note);
    }
    return stream;
  }
  std::string Report(CProjectInfo& info) {
    const std::string path = dir.File("report.xml");
    {
      OpenLog open(path);
      EXPECT_EQ(info.Write(open.log), 1);
    }
    return path;
  }
  // The report passes xmllint and the python3 checks (assertions over `root`).
  void ExpectChecks(const std::string& path, const std::string& checks) {
    EXPECT_EQ(Shell("xmllint --noout '" + path + "'"), 0) << ReadAll(path);
    const std::string script = dir.File("check.py");
    std::ofstream(script) << "import sys, xml.etree.ElementTree as ET\nroot = ET.parse(sys.argv[1]).getroot()\n"
                          << checks << "\n";
    EXPECT_EQ(Shell("python3 '" + script + "' '" + path + "'"), 0) << ReadAll(path);
  }

  kvtest::TempDir dir;
  std::unique_ptr<CKorvantaDoc> doc;
};

TEST_F(ProjectInfoTest, ProjectReportHoldsTracksClipsLinksAndStatistics) {
  kvtest::AttachServer(Seq());
  doc->SetTitle("Demo & <Co> \"x\"");
  CTrack* midi = AddTrack(0, 0);
  midi->SetName("Bass & <Drums> \"A\"");
  AddClip(midi, 2);
  AddClip(midi, 0);
  AddClip(midi, 1);
  CTrack* other = AddTrack(1, 0);
  CStream* shared = AddClip(other, 2);
  ASSERT_NE(shared->Duplicate(AddTrack(2, 0), 1, 1, nullptr), nullptr);

  CProjectInfo info(doc.get());
  info.SetFileStats({0, 90061, 3});
  const std::string path = Report(info);
  ExpectChecks(path, R"(
assert root.tag == 'KORVANTA-PROJECT'
assert root.find('NAME').text == 'Demo & <Co> "x"'
assert root.find('EDIT-STATS').get('TimeEdited') == '25:1:1'
t1 = root.find('TRACKS').findall('TRACK')[0]
assert t1.get('Name') == 'Bass & <Drums> "A"', t1.get('Name')
assert t1.get('Pan') == '0', t1.get('Pan')
assert t1.get('MediaType') == 'Midi'
s = t1.find('STREAMS')
assert s.get('Count') == '3'
assert [x.get('Number') for x in s.findall('STREAM')] == ['1', '3']
sets = root.find('LINKED-CLIPS').findall('STREAMSET')
assert len(sets) == 1 and sets[0].get('Count') == '2'
assert [x.get('ParentTrack') for x in sets[0].findall('STREAM')] == ['1', '2']
assert root.find('BUSSES') is not None
)");
}

TEST_F(ProjectInfoTest, AudioEventsCountEveryEventAndSilentRegionsHaveNoFile) {
  kvtest::AttachServer(Seq());
  CTrack* audio = AddTrack(0, -1);
  CStream* stream = CStream::Create(audio, 1, CStream::kClipStream);
  CEvent text(CEvent::kText, "intro");
  ASSERT_GE(stream->InsertEventAt(0, &text), 0);
  CAudClip* clip = CAudClip::CreateClip();
  ASSERT_NE(clip, nullptr);
  clip->SetDescription("Take <1>");
  ASSERT_EQ(clip->GetImp()->SetLength(1), 1);
  clip->GetImp()->GetRegion(0)->SetLength(4410);
  CEvent sound(*clip);
  CAudEvent::Destroy(clip);
  ASSERT_GE(stream->InsertEventAt(1, &sound), 0);
  ASSERT_NE(stream->Duplicate(AddTrack(1, -1), 1, 1, nullptr), nullptr);

  CProjectInfo info(doc.get());
  ExpectChecks(Report(info), R"(
tracks = root.find('TRACKS').findall('TRACK')
assert tracks[0].get('MediaType') == 'Audio'
for t in tracks:
    e = t.findall('STREAMS/STREAM/EVENT')
    assert len(e) == 1, len(e)
    assert e[0].get('Number') == '2' and e[0].get('Name') == 'Take <1>' and e[0].get('IsLinked') == 'Yes'
    r = e[0].findall('REGIONS/REGION')
    assert len(r) == 1 and r[0].get('FileRef') == '' and r[0].get('Length') == '4410', r[0].attrib
)");
}

TEST_F(ProjectInfoTest, ReportWithoutFileStatisticsOrAutomationClosesItsRoot) {
  CTrack* track = AddTrack(0, 0);
  AddClip(track, 1);
  CProjectInfo info(doc.get());
  const std::string path = Report(info);
  ExpectChecks(path, R"(
assert root.tag == 'KORVANTA-PROJECT'
assert root.find('EDIT-STATS') is None
assert root.find('TRACKS') is None
)");
}

TEST_F(ProjectInfoTest, LongNamesAreCutWithoutBreakingTheMarkup) {
  kvtest::AttachServer(Seq());
  CTrack* track = AddTrack(0, 0);
  std::string name;
  for (int i = 0; i < 100; ++i) name += "\xC3\xA4&\"<x";  // 600 bytes with escapes and umlauts
  track->SetName(name.c_str());
  AddClip(track, 1)->SetName(name.c_str());
  doc->SetTitle(name.c_str());
  CProjectInfo info(doc.get());
  const std::string path = Report(info);
  ExpectChecks(path, R"(
t = root.find('TRACKS').find('TRACK')
full = 'ä&"<x' * 100
for n in (t.get('Name'), t.find('STREAMS/STREAM').get('Name')):
    assert len(n) > 20 and full.startswith(n), n
assert root.find('NAME').text == full
)");
}

TEST(ProjectInfoLevels, MixerLevelsScaleTo127RoundingHalfUp) {
  const std::pair<double, int> cases[] = {{0.5, 64}, {0.0, 0}, {1.0, 127}, {0.3, 38}, {0.997, 127}};
  for (auto [level, expected] : cases) EXPECT_EQ(CProjectInfo::ScaleLevel(level), expected) << level;
}

TEST(ProjectInfoEscape, EscapesReplacesAndCutsOnWholeCharacters) {
  struct Case {
    const char* text;
    std::size_t limit;
    const char* expected;
  } cases[] = {
      {"a&b<c>d\"e'f", 120, "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"tab\there\x01", 120, "tab?here?"},
      {"\xC3\xA4\xE2\x82\xAC", 120, "\xC3\xA4\xE2\x82\xAC"},
      {"bad\xC3(\xFF\xED\xA0\x80", 120, "bad?(????"},
      {"ab&cd", 4, "ab"},
      {"a\xE2\x82\xAC", 3, "a"},
      {nullptr, 120, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CProjectInfo::Escape(c.text, c.limit), c.expected) << c.limit;
}

// A named-GUID registry that knows one GUID and counts the objects made.
class OneName final : public INamedGuids, public INamedGuid, public IClassFactory {
 public:
  explicit OneName(const GUID& known) : m_known(known) {
    CoRegisterClassObject(CLSID_NamedGuids, static_cast<IClassFactory*>(this), CLSCTX_ALL, REGCLS_MULTIPLEUSE,
                          &m_cookie);
  }
  ~OneName() { CoRevokeClassObject(m_cookie); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IClassFactory || iid == IID_IUnknown) *ppv = static_cast<IClassFactory*>(this);
    if (iid == IID_INamedGuids) *ppv = static_cast<INamedGuids*>(this);
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** ppv) override {
    ++made;
    return QueryInterface(iid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  HRESULT Create(GUID*, LPWSTR, INamedGuid**) override { return E_NOTIMPL; }
  HRESULT Delete(INamedGuid*) override { return E_NOTIMPL; }
  HRESULT Enum(IEnumNamedGuids**) override { return E_NOTIMPL; }
  HRESULT Find(GUID* id, INamedGuid** out) override {
    *out = nullptr;
    if (*id != m_known) return E_FAIL;
    *out = static_cast<INamedGuid*>(this);
    return S_OK;
  }
  HRESULT GetID(GUID* id) override {
    *id = m_known;
    return S_OK;
  }
  HRESULT GetName(LPWSTR* out) override {
    static const char16_t kName[] = u"Track & Co";
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kName));
    std::memcpy(*out, kName, sizeof kName);
    return S_OK;
  }
  HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
  int made = 0;

 private:
  GUID m_known;
  DWORD m_cookie = 0;
};

TEST_F(ProjectInfoTest, GuidTextsNameKnownGuidsWithOneRegistryObjectPerReport) {
  {
    OneName names(CONTAINER_TRACK);
    CProjectInfo info(doc.get());
    EXPECT_EQ(info.GetGuidText(CONTAINER_TRACK), "{B7BDD963-001C-11D4-8544-009027DC745A} Track &amp; Co");
    EXPECT_EQ(info.GetGuidText(CONTAINER_AUX), "{B7BDD964-001C-11D4-8544-009027DC745A}");
    EXPECT_EQ(names.made, 1);
    // The registry form is what python's uuid writes, upper case in braces.
    const std::string path = dir.File("uuid.txt");
    ASSERT_EQ(Shell("python3 -c \"import uuid; print('{' + str(uuid.UUID('6fa5c1cc-1c8d-11d4-854e-009027dc745a')).upper() "
                  "+ '}')\" > '" + path + "'"),
              0);
    EXPECT_EQ(ReadAll(path), info.GetGuidText(CONTAINER_CLIP) + "\n");

    kvtest::AttachServer(Seq());
    AddTrack(0, 0);
    AddTrack(1, 0);
    names.made = 0;
    CProjectInfo whole(doc.get());
    const std::string report = Report(whole);
    EXPECT_EQ(names.made, 1);
    ExpectChecks(report, R"(
maps = root.findall('HANDLE-MAPS/HANDLE-MAP')
assert len(maps) == 3, len(maps)
assert maps[0].get('catid') == '{B7BDD963-001C-11D4-8544-009027DC745A} Track & Co', maps[0].get('catid')
groups = root.findall('PARAM-CONNECTION-GROUPS')
assert len(groups) == 1 and len(list(groups[0])) == 0
)");
  }
}

// A chain of two effects: the first saves a state of 20 bytes, the second has no IPersistStream.
class TwoEffects final : public kvtest::ChainFake {
 public:
  class Saver final : public IPersistStream {
   public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
      *ppv = iid == IID_IPersistStream || iid == IID_IUnknown ? this : nullptr;
      return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetClassID(CLSID* id) override {
      *id = GUID_NULL;
      return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream* stream, BOOL) override {
      BYTE bytes[20];
      for (int i = 0; i < 20; ++i) bytes[i] = static_cast<BYTE>(0xF0 + i);
      ULONG written = 0;
      return stream->Write(bytes, sizeof bytes, &written);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
      size->QuadPart = 20;
      return S_OK;
    }
  };
  class Plain final : public IUnknown {
   public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
      *ppv = iid == IID_IUnknown ? this : nullptr;
      return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  };
  int GetCount() override { return 2; }
  BOOL GetEffectInfo(int index, FxInfo* info) override {
    std::snprintf(info->name, sizeof info->name, "%s", index == 0 ? "Hall <big>" : "Plain");
    return TRUE;
  }
  BOOL GetEffect(int index, IUnknown** out) override {
    *out = index == 0 ? static_cast<IUnknown*>(&saver) : static_cast<IUnknown*>(&plain);
    return TRUE;
  }
  Saver saver;
  Plain plain;
};

TEST_F(ProjectInfoTest, EffectsSectionsWriteStateOnlyWhereItCanBeSaved) {
  kvtest::AttachServer(Seq());
  CProjectInfo info(doc.get());
  const std::string path = dir.File("fx.xml");
  {
    OpenLog open(path);
    // Write drives the section through a report; here the sections run on their own log.
    EXPECT_EQ(info.Write(open.log), 1);
  }
  std::string bytes;
  TwoEffects chain;
  EXPECT_EQ(CProjectInfo::GetEffectState(&chain, 0, &bytes), S_OK);
  EXPECT_EQ(bytes.size(), 20u);
  EXPECT_EQ(CProjectInfo::GetEffectState(&chain, 1, &bytes), E_NOINTERFACE);
  EXPECT_EQ(CProjectInfo::GetEffectState(&chain, 2, &bytes), E_INVALIDARG);
  EXPECT_EQ(CProjectInfo::GetEffectState(&chain, 0, nullptr), E_POINTER);
}

}  // namespace

namespace {

TEST_F(ProjectInfoTest, SectionsLeaveOutWhatTheyCannotWrite) {
  kvtest::AttachServer(Seq());
  CProjectInfo info(doc.get());
  const std::string path = dir.File("sections.xml");
  {
    OpenLog open(path);
    kvtest::ChainFake empty;
    TwoEffects two;
    DebugLogPrintf(open.log, 4, "<R>\r\n");
    info.WriteEffects(open.log, 0, CONTAINER_TRACK, 0, &empty, "TrackInsert", "\t");
    info.WriteEffects(open.log, 0, CONTAINER_TRACK, 0, &two, "TrackInsert", "\t");
    EXPECT_EQ(info.WriteContainerGroups(open.log, 0, "\t", GUID_NULL, CONTAINER_TRACK, 5, GUID_NULL, GUID_NULL,
                                        GUID_NULL, GUID_NULL, kAnyParameter),
              0);
    info.WriteHandleMaps(open.log, 0, "\t");
    DebugLogPrintf(open.log, 4, "</R>\r\n");
    open.log->End();
  }
  ExpectChecks(path, R"(
fx = root.findall('EFFECTS')
assert len(fx) == 1 and fx[0].get('Count') == '2'
e = fx[0].findall('EFFECT')
assert e[0].get('Name') == 'Hall <big>'
d = e[0].find('DATA')
assert d.get('Count') == '20'
assert d.text.split() == ['F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF', '00010203'], d.text
assert e[1].find('DATA') is None
assert root.find('PARAM-CONNECTION-GROUPS') is None
maps = root.findall('HANDLE-MAPS/HANDLE-MAP')
assert [m.get('count') for m in maps] == ['0', '0', '0']
)");
}

}  // namespace

namespace {

// One effect named "Gain", without a saved state.
class GainChain final : public kvtest::ChainFake {
 public:
  int GetCount() override { return 1; }
  BOOL GetEffectInfo(int, FxInfo* info) override {
    std::snprintf(info->name, sizeof info->name, "Gain");
    return TRUE;
  }
};

class FakeLoop final : public IFxLoop {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  int GetCaps() override { return 7; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetState(DWORD) override {}
  DWORD GetState() override { return 0; }
  void SetOutput(int) override {}
  int GetOutput() override { return 0; }
  void SetIndex(int) override {}
  const char* GetName() override { return "Hall & Co"; }
  GainChain chain;
};

class FakeMaster final : public IFxMaster {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetOutput(int) override {}
  int GetOutput() override { return 0; }
  kvtest::ChainFake chain;
};

// A device with one aux bus and one output, and an effect factory configured for one loop.
class OneBusDevice final : public kv::audio::IAudChannelServices, public kv::audio::IFxBusServices {
 public:
  int GetInputCount() override { return 0; }
  int GetAuxBusCount() override { return 1; }
  const char* GetOutputDescription(int port) override { return port == 0 ? "Out 1" : ""; }
  IFxFactory* GetFxFactory() override { return nullptr; }
  int GetFxLoopCount() override { return 1; }
  int GetFxMasterCount() override { return 1; }
};

// The server's automation document with one aux bus and one main bus.
class BusAudDocument final : public CAudDocument {
 public:
  BusAudDocument() {
    kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&raw));
  }
  ~BusAudDocument() override {
    if (raw != nullptr) raw->Release();
  }
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(raw); }
  IFxLoop* GetFxLoop(int index) override { return index == 0 ? &loop : nullptr; }
  IFxMaster* GetFxMaster(int index) override { return index == 0 ? &master : nullptr; }
  int GetVirtualBusCount() override { return 1; }
  int GetVirtualBusHardwareDest(int) override { return 0; }
  CString GetVirtualBusDescription(int bus) override { return CString(bus == 0 ? "Main <1>" : ""); }
  IAutomationDoc* raw = nullptr;
  kvtest::CountingGraph graph;
  FakeLoop loop;
  FakeMaster master;
};

TEST_F(ProjectInfoTest, BusesNameTheirReturnsOutputsAndEffects) {
  OneBusDevice device;
  kv::audio::SetAudChannelServices(&device);
  kv::audio::SetFxBusServices(&device);
  auto* audio = new BusAudDocument();
  Seq()->m_pAudDoc = audio;
  audio->raw->SetTimeServer(Seq()->GetTimeServer());
  CProjectInfo info(doc.get());
  const std::string path = Report(info);
  kv::audio::SetFxBusServices(nullptr);
  kv::audio::SetAudChannelServices(nullptr);
  ExpectChecks(path, R"(
aux, main = root.findall('BUSSES')
assert aux.get('BusType') == 'Aux' and aux.get('Count') == '1'
b = aux.find('BUS')
assert (b.get('Name'), b.get('Return'), b.get('CapabilityFlags')) == ('Hall & Co', '1:Main <1>', '7'), b.attrib
fx = b.find('EFFECTS')
assert fx.get('Type') == 'Aux' and fx.find('EFFECT').get('Name') == 'Gain'
m = main.find('BUS')
assert (m.get('Name'), m.get('OutputPort')) == ('Main <1>', '1:Out 1'), m.attrib
assert m.find('EFFECTS') is None
)");
}

}  // namespace
