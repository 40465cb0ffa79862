// The instrument-definition state for one test: built in SetUp, torn down afterwards, with a
// configuration folder of its own and helpers to write and read files there.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "midi/InstrMgr/insfile.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/win/config.h"
#include "testing/tempdir.h"

namespace kvtest {

// While it lives, no file of this process may grow past `bytes` (writes beyond fail, also for
// root), so a write can be made to fail half-way.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
};

class InstrDefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir.Path());
    InitInstrumentDefinitions(TRUE);
  }
  void TearDown() override {
    TermInstrumentDefinitions();
    kv::midi::ResetNameListsForTesting();
    kv::SetConfigRootForTesting("");
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static CNameList* List(CNameListSet& set, const char* name) {
    KVComPtr<CNameList> list;
    FindNameList(set, name, list);
    return list.Get();  // the set keeps it alive
  }
  static CInstrument* Instrument(const char* name) {
    CInstrument* instrument = nullptr;
    FindInstrument(*CInstrument::GetAll(), name, instrument);
    return instrument;
  }
  static std::string Name(CNameList* list, int number) {
    CString text;
    return list != nullptr ? list->GetName(text, number).str() : "<no list>";
  }
  static std::string PatchName(IInstrument* instrument, int bank, int patch) {
    KVComPtr<CNameList> list;
    instrument->GetPatchNames(list, static_cast<WORD>(bank));
    return Name(list, patch);
  }

  TempDir dir;
};

}  // namespace kvtest
