// The Sysex view over a project of 8192 banks: refilling all rows and painting one page should
// cost at most 1.5 times formatting the same rows' texts into a vector. Prints the ratios after
// the table, also of the refill alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/framework/baseapp.h"
#include "bench/best_reporter.h"
#include "core/seq.h"
#include "core/sysxbank.h"
#include "platform/ui/docview.h"
#include "platform/ui/testing.h"
#include "views/auxviews/sysx/sysxsend.h"
#include "views/auxviews/sysx/sysxview.h"

namespace {

// Every number holds a bank of a few bytes, half of them sent automatically.
struct Banks {
  Banks() {
    seq = CSeq::Create(nullptr);
    const BYTE data[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7};
    for (int n = 0; n < kv::sysx::kBankCount; ++n) {
      CSysxBank* bank = CSysxBank::Create(seq, n);
      bank->AppendData(data, sizeof data);
      bank->SetName(("Bank " + std::to_string(n)).c_str());
      bank->SetAutoSend(n % 2);
      bank->SetPort(n % 4);
    }
  }
  ~Banks() { CSeq::Destroy(seq); }
  CSeq* seq = nullptr;
};

// The view over the banks in a frame of its own, shown.
struct ShownView {
  ShownView() {
    frame->Create(nullptr, "Sysex", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 800, 600});
    view->SetSeq(banks.seq);
    view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 780, 560}, frame, AFX_IDW_PANE_FIRST, nullptr);
    kv::ui::testing::PumpMessages();
  }
  ~ShownView() {
    frame->DestroyWindow();
    kv::ui::testing::PumpMessages();
  }
  Banks banks;
  CFrameWnd* frame = new CFrameWnd;
  CSysxView* view = new CSysxView;
};

void BM_RefillAndPaint(benchmark::State& state) {
  ShownView shown;
  for (auto _ : state) {
    shown.view->FillList();
    shown.view->GetList().UpdateWindow();
  }
}
BENCHMARK(BM_RefillAndPaint)->Unit(benchmark::kMillisecond);
// The refill alone: the rows come in one message, the page is not painted.
void BM_FillOnly(benchmark::State& state) {
  ShownView shown;
  for (auto _ : state) shown.view->FillList();
}
BENCHMARK(BM_FillOnly)->Unit(benchmark::kMillisecond);

void BM_FormatRows(benchmark::State& state) {
  Banks banks;
  for (auto _ : state) {
    std::vector<std::string> rows(static_cast<std::size_t>(kv::sysx::kBankCount));
    for (int n = 0; n < kv::sysx::kBankCount; ++n) kv::sysx::RowText(banks.seq, n, rows[static_cast<std::size_t>(n)]);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_FormatRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  // The program measures its font at start; rows are as high as a line of it.
  g_nLineHeight = 16;
  g_nAvgCharWidth = 7;
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("refill and paint / format texts over 8192 rows: %.2f (bound 1.5)\n",
              reporter.Ratio("BM_RefillAndPaint", "BM_FormatRows"));
  std::printf("refill alone / format texts: %.2f\n", reporter.Ratio("BM_FillOnly", "BM_FormatRows"));
  benchmark::Shutdown();
  return 0;
}
