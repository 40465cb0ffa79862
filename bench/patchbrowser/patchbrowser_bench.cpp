// The patch browser's refill of 128 banks of 128 names with a filter against a plain upper-case
// substring scan of the same names, in the same run. The last benchmark reports the ratio of the
// two as its counter "ratio" (wanted: at most 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "edit/dialogs/patchbrowser.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/ui/dlgapi.h"
#include "platform/win/config.h"

namespace {

constexpr const char* kFilter = "ORGAN 1";

struct Setup {
  CInstrument* instrument = nullptr;
  std::vector<KVComPtr<CNameList>> lists;
  std::string folder;
  Setup() {
    folder = (std::filesystem::temp_directory_path() / ("kvbench-patchbrowser-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    kv::SetConfigRootForTesting(folder);
    InitInstrumentDefinitions(TRUE);
    instrument = new CInstrument("Bench");
    AddInstrument(*CInstrument::GetAll(), instrument);
    for (int b = 0; b < 128; ++b) {
      KVComPtr<CNameList> list(new CRealNameList(128, ("Bank " + std::to_string(b)).c_str(), nullptr));
      for (int n = 0; n < 128; ++n) list->SetName(n, ((n % 3 == 0 ? "Organ " : "Piano ") + std::to_string(n)).c_str());
      instrument->SetPatchNames(static_cast<WORD>(b), list);
      lists.push_back(list);
    }
  }
  ~Setup() {
    lists.clear();
    TermInstrumentDefinitions();
    kv::SetConfigRootForTesting("");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Setup& Bench() {
  static Setup setup;
  return setup;
}

double g_refill = 0;
double g_scan = 0;

void BM_BrowserRefill(benchmark::State& state) {
  Setup& setup = Bench();
  for (auto _ : state) {
    CPatchBrowserDlg browser(setup.instrument, nullptr, nullptr);
    bool done = false;
    kv::ui::testing::SetModalDriver([&](HWND modal) {
      if (done) return false;
      done = true;
      browser.Filter().SetWindowText(kFilter);
      const auto start = std::chrono::steady_clock::now();
      browser.RefreshList();
      g_refill = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      benchmark::DoNotOptimize(browser.List().GetItemCount());
      ::PostMessageA(modal, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return true;
    });
    browser.DoModal();
    kv::ui::testing::SetModalDriver(nullptr);
  }
}

void BM_PlainScan(benchmark::State& state) {
  Setup& setup = Bench();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int found = 0;
    for (const KVComPtr<CNameList>& list : setup.lists) {
      for (int n = 0; n < 128; ++n) {
        CString name;
        list->GetName(name, n);
        name.MakeUpper();
        found += name.Find(kFilter) >= 0 ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(found);
    g_scan = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_refill);
  state.counters["ratio"] = g_scan > 0 ? g_refill / g_scan : 0;
}

BENCHMARK(BM_BrowserRefill)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
