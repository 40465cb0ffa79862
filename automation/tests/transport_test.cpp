#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "automation/automation_transport.h"
#include "doc_fixture.h"

namespace doctest {
namespace {

constexpr LONGLONG kSecond = 10000000;

// A document that answers the settings the transport reads and logs what its renderer is asked.
class TransportDoc final : public kvtest::AutomationDocStub, public kvtest::AutomationRendererStub {
 public:
  AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_DISABLED;
  LONGLONG punchIn = 0, punchOut = 0;
  LONG loop = 0;
  LONGLONG loopStart = 0, loopEnd = 0;
  HRESULT sendResult = S_OK;
  grouptest::FakeTimeServer time;
  ITimeConvert* server = &time;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IAutomationDoc) *ppv = static_cast<IAutomationDoc*>(this);
    else if (iid == IID_IAutomationRenderer) *ppv = static_cast<IAutomationRenderer*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }

  HRESULT GetRecordMode(AUTOMATION_RECORDMODE* p) override {
    *p = recordMode;
    return S_OK;
  }
  HRESULT GetPunchIn(LONGLONG* p) override {
    *p = punchIn;
    return S_OK;
  }
  HRESULT GetPunchOut(LONGLONG* p) override {
    *p = punchOut;
    return S_OK;
  }
  HRESULT GetLoopProperties(LONG* b, LONGLONG* s, LONGLONG* e) override {
    *b = loop;
    *s = loopStart;
    *e = loopEnd;
    return S_OK;
  }
  HRESULT GetTimeServer(ITimeConvert** pp) override {
    *pp = server;
    if (server) server->AddRef();
    return S_OK;
  }
  HRESULT Begin(LONGLONG t) override {
    Add("Begin(" + std::to_string(t) + ")");
    return S_OK;
  }
  HRESULT End() override {
    Add("End");
    return S_OK;
  }
  HRESULT Send(LONGLONG a, LONGLONG b, SEND_TYPE t) override {
    Add("Send(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(t) + ")");
    return sendResult;
  }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(m_);
    return log_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    log_.clear();
  }
  // Waits (in real time, bounded) until the log has n entries; false when it did not get there.
  bool WaitFor(size_t n, int ms = 5000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return log_.size() >= n; });
  }
  std::atomic<LONG> refs{0};

 private:
  void Add(std::string s) {
    std::lock_guard<std::mutex> lock(m_);
    log_.push_back(std::move(s));
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
};

std::string Window(LONGLONG a, LONGLONG b, SEND_TYPE t) {
  return "Send(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(t) + ")";
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline = AutomationModule().GetLockCount();
    ASSERT_EQ(kv::CreateComInstance<CAutomationTransport>(nullptr, IID_IAutomationTransport,
                                                          reinterpret_cast<void**>(&transport)),
              S_OK);
  }
  void TearDown() override {
    transport.Reset();
    EXPECT_EQ(doc.refs.load(), 0) << "the transport kept the document";
    EXPECT_EQ(AutomationModule().GetLockCount(), baseline);
  }
  LONG baseline = 0;
  TransportDoc doc;
  kv::ComPtr<IAutomationTransport> transport;
};

TEST_F(TransportTest, CallsOutOfTurnAreRefused) {
  EXPECT_EQ(transport->Start(), E_UNEXPECTED);
  EXPECT_EQ(transport->Stop(), E_UNEXPECTED);
  EXPECT_EQ(transport->PumpData(), E_UNEXPECTED);
  EXPECT_EQ(transport->Preroll(0, kSecond, kSecond / 2), E_UNEXPECTED);  // no document
  kv::ComPtr<IAutomationDoc> none;
  EXPECT_EQ(transport->GetDocument(&none), E_UNEXPECTED);
  EXPECT_EQ(transport->GetDocument(nullptr), E_POINTER);
  EXPECT_EQ(transport->GetRecordedCount(nullptr), E_POINTER);

  // A document without time server is attached, but cannot preroll.
  doc.server = nullptr;
  ASSERT_EQ(transport->SetDocument(&doc), S_OK);
  EXPECT_EQ(transport->Preroll(0, kSecond, kSecond / 2), E_UNEXPECTED);
  EXPECT_TRUE(doc.Log().empty());
  ASSERT_EQ(transport->SetDocument(nullptr), S_OK);
}

TEST_F(TransportTest, PrerollSendsTheFirstWindow) {
  struct Case {
    const char* what;
    LONG loop;
    LONGLONG loopStart, loopEnd, position;
    std::vector<std::string> sent;
    LONGLONG pumpAt;  // a time at which the next window is due, unless nothing is left to pump
    bool nothingToPump;
  };
  const Case cases[] = {
      {"no loop", 0, 0, 0, 0, {Window(0, 15000000, SEND)}, 6 * kSecond / 10, false},
      {"the whole loop at once", 1, 2 * kSecond, 4 * kSecond, 3 * kSecond, {Window(20000000, 40000000, LOOP)}, 10 * kSecond, true},
      {"split at the loop end", 1, 0, 10 * kSecond, 9 * kSecond,
       {Window(90000000, 100000000, PREROLL), Window(0, 15000000, LOOP)}, 6 * kSecond / 10, false},
      {"inside a long loop", 1, 0, 10 * kSecond, 2 * kSecond, {Window(20000000, 35000000, LOOP)}, 26 * kSecond / 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    doc.Clear();
    doc.loop = c.loop;
    doc.loopStart = c.loopStart;
    doc.loopEnd = c.loopEnd;
    doc.time.SetNow(c.position);
    ASSERT_EQ(transport->SetDocument(&doc), S_OK);
    ASSERT_EQ(transport->Preroll(c.position, kSecond, kSecond / 2), S_OK);
    auto expected = c.sent;
    expected.insert(expected.begin(), "Begin(" + std::to_string(c.position) + ")");
    EXPECT_EQ(doc.Log(), expected);
    EXPECT_EQ(transport->Preroll(c.position, kSecond, kSecond / 2), E_UNEXPECTED);
    ASSERT_EQ(transport->Start(), S_OK);
    doc.time.SetNow(c.pumpAt);
    EXPECT_EQ(transport->PumpData(), S_OK);
    if (c.nothingToPump) {
      EXPECT_FALSE(doc.WaitFor(expected.size() + 1, 200)) << "the thread was woken";
    } else {
      EXPECT_TRUE(doc.WaitFor(expected.size() + 1));
    }
    EXPECT_EQ(transport->Stop(), S_OK);
    EXPECT_EQ(doc.Log().back(), "End");
    EXPECT_EQ(doc.refs.load(), 0);  // Stop lets the document go
  }
}

TEST_F(TransportTest, ThePumpThreadSendsTheNextWindowWhenItIsDue) {
  ASSERT_EQ(transport->SetDocument(&doc), S_OK);
  kv::ComPtr<IAutomationDoc> attached;
  ASSERT_EQ(transport->GetDocument(&attached), S_OK);
  EXPECT_EQ(attached.Get(), static_cast<IAutomationDoc*>(&doc));
  attached.Reset();
  ASSERT_EQ(transport->Preroll(0, kSecond, kSecond / 2), S_OK);
  EXPECT_EQ(transport->PumpData(), E_UNEXPECTED);  // not started yet
  ASSERT_EQ(transport->Start(), S_OK);
  EXPECT_EQ(transport->Start(), E_UNEXPECTED);

  // Before the mark plus the buffer nothing is due.
  doc.time.SetNow(4 * kSecond / 10);
  EXPECT_EQ(transport->PumpData(), S_OK);
  EXPECT_FALSE(doc.WaitFor(3, 100));
  // Past it the thread sends from the window's end on, as far as the time moved.
  doc.time.SetNow(6 * kSecond / 10);
  EXPECT_EQ(transport->PumpData(), S_OK);
  ASSERT_TRUE(doc.WaitFor(3));
  EXPECT_EQ(doc.Log()[2], Window(15000000, 21000000, SEND));
  // The next mark is half a second on: 0.9 s is not enough, 1.1 s is.
  doc.time.SetNow(9 * kSecond / 10);
  EXPECT_EQ(transport->PumpData(), S_OK);
  EXPECT_FALSE(doc.WaitFor(4, 100));
  doc.time.SetNow(11 * kSecond / 10);
  EXPECT_EQ(transport->PumpData(), S_OK);
  ASSERT_TRUE(doc.WaitFor(4));
  EXPECT_EQ(doc.Log()[3], Window(21000000, 27000000, SEND));

  ASSERT_EQ(transport->Stop(), S_OK);
  // Right after Stop the next take can be attached.
  EXPECT_EQ(transport->SetDocument(&doc), S_OK);
  ASSERT_EQ(transport->Preroll(0, kSecond, kSecond / 2), S_OK);
  ASSERT_EQ(transport->Start(), S_OK);
  doc.time.SetNow(6 * kSecond / 10);
  doc.Clear();
  EXPECT_EQ(transport->PumpData(), S_OK);
  ASSERT_TRUE(doc.WaitFor(1));
  EXPECT_EQ(doc.Log()[0], Window(15000000, 21000000, SEND));
  ASSERT_EQ(transport->Stop(), S_OK);
}

TEST_F(TransportTest, PumpingAcrossTheLoopEndWrapsToTheLoopStart) {
  doc.loop = 1;
  doc.loopEnd = 10 * kSecond;
  ASSERT_EQ(transport->SetDocument(&doc), S_OK);
  ASSERT_EQ(transport->Preroll(0, kSecond, kSecond / 2), S_OK);
  ASSERT_EQ(transport->Start(), S_OK);
  doc.time.SetNow(96 * kSecond / 10);
  ASSERT_EQ(transport->PumpData(), S_OK);
  ASSERT_TRUE(doc.WaitFor(4));
  const auto log = doc.Log();
  EXPECT_EQ(log[2], Window(15000000, 100000000, SEND));
  EXPECT_EQ(log[3], Window(0, 15000000, LOOP));
  ASSERT_EQ(transport->Stop(), S_OK);
}

TEST_F(TransportTest, AutoPunchWithPunchInAfterPunchOutIsRefusedBeforeBegin) {
  doc.recordMode = AUTOMATION_RECORDMODE_AUTOPUNCH;
  doc.punchIn = 5 * kSecond;
  doc.punchOut = 3 * kSecond;
  ASSERT_EQ(transport->SetDocument(&doc), S_OK);
  EXPECT_EQ(transport->Preroll(0, kSecond, kSecond / 2), E_INVALIDARG);
  EXPECT_TRUE(doc.Log().empty());
  EXPECT_EQ(transport->Stop(), E_UNEXPECTED);
  ASSERT_EQ(transport->SetDocument(nullptr), S_OK);
}

TEST_F(TransportTest, AFailedPrerollEndsTheRenderCycle) {
  doc.sendResult = E_FAIL;
  ASSERT_EQ(transport->SetDocument(&doc), S_OK);
  EXPECT_EQ(transport->Preroll(0, kSecond, kSecond / 2), E_FAIL);
  EXPECT_EQ(doc.Log(), (std::vector<std::string>{"Begin(0)", Window(0, 15000000, SEND), "End"}));
  EXPECT_EQ(transport->Stop(), E_UNEXPECTED);
  doc.sendResult = S_OK;
  EXPECT_EQ(transport->Preroll(0, kSecond, kSecond / 2), S_OK);
  EXPECT_EQ(transport->Stop(), S_OK);
}

TEST_F(TransportTest, ReleasedWhileRunningTheThreadEndsFirst) {
  ASSERT_EQ(transport->SetDocument(&doc), S_OK);
  ASSERT_EQ(transport->Preroll(0, kSecond, kSecond / 2), S_OK);
  ASSERT_EQ(transport->Start(), S_OK);
  doc.time.SetNow(kSecond);
  ASSERT_EQ(transport->PumpData(), S_OK);
  transport.Reset();  // the tear-down checks that everything is gone
}

// ---- recording, with a real document ---------------------------------------------------------------

using TransportRecordTest = DocTest;

TEST_F(TransportRecordTest, CountsTheGroupsThatRecordedSomething) {
  kv::ComPtr<IAutomationTransport> transport;
  ASSERT_EQ(kv::CreateComInstance<CAutomationTransport>(nullptr, IID_IAutomationTransport,
                                                        reinterpret_cast<void**>(&transport)),
            S_OK);
  Member* m[3];
  for (int i = 0; i < 3; ++i) {
    auto g = GroupAt(static_cast<DWORD>(i + 1), 0.5, &m[i]);
    ASSERT_EQ(g->EnableRecord(TRUE), S_OK);
    m[i]->SetEnvelope(true);  // what a group's recording ends in
    m[i]->recordedSomething = i < 2;
    m[i]->Clear();
  }
  ASSERT_EQ(doc->SetRecordMode(AUTOMATION_RECORDMODE_OVERWRITE), S_OK);
  ASSERT_EQ(transport->SetDocument(doc.Get()), S_OK);
  ASSERT_EQ(transport->Preroll(2 * kSecond, kSecond, kSecond / 2), S_OK);
  for (Member* member : m) {
    auto log = member->Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "OnInitRecord"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "OnPunchIn(1000,3)"), log.end());  // now, for overwrite
  }
  ASSERT_EQ(transport->Stop(), S_OK);
  INT count = -1;
  ASSERT_EQ(transport->GetRecordedCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  for (Member* member : m) {
    auto log = member->Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "OnEndRecord"), log.end());
  }

  ASSERT_EQ(transport->SetDocument(doc.Get()), S_OK);
  ASSERT_EQ(transport->Preroll(0, kSecond, kSecond / 2), S_OK);
  ASSERT_EQ(transport->GetRecordedCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(transport->Stop(), S_OK);
  EXPECT_EQ(renderer->IsRendering(), S_FALSE);
}

TEST_F(TransportRecordTest, EachRecordModeArmsTheGroupsItsOwnWay) {
  struct Case {
    AUTOMATION_RECORDMODE mode;
    bool armed;     // InitRecord at preroll, EndRecord at stop
    bool punched;   // a punch in at preroll
  };
  const Case cases[] = {
      {AUTOMATION_RECORDMODE_TOUCH, true, false},
      {AUTOMATION_RECORDMODE_OVERWRITE, true, true},
      {AUTOMATION_RECORDMODE_AUTOPUNCH, true, true},
      {AUTOMATION_RECORDMODE_DISABLED, false, false},
  };
  Member* m = nullptr;
  auto g = GroupAt(1, 0.5, &m);
  ASSERT_EQ(g->EnableRecord(TRUE), S_OK);
  ASSERT_EQ(doc->SetPunchIn(kSecond), S_OK);
  ASSERT_EQ(doc->SetPunchOut(3 * kSecond), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    kv::ComPtr<IAutomationTransport> transport;
    ASSERT_EQ(kv::CreateComInstance<CAutomationTransport>(nullptr, IID_IAutomationTransport,
                                                          reinterpret_cast<void**>(&transport)),
              S_OK);
    ASSERT_EQ(doc->SetRecordMode(c.mode), S_OK);
    ASSERT_EQ(transport->SetDocument(doc.Get()), S_OK);
    m->Clear();
    ASSERT_EQ(transport->Preroll(0, kSecond, kSecond / 2), S_OK);
    auto log = m->Log();
    auto has = [&](const std::string& prefix) {
      return std::any_of(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(has("OnInitRecord"), c.armed);
    EXPECT_EQ(has("OnPunchIn"), c.punched);
    m->Clear();
    ASSERT_EQ(transport->Stop(), S_OK);
    log = m->Log();
    EXPECT_EQ(has("OnEndRecord"), c.armed);
  }
}

}  // namespace
}  // namespace doctest
