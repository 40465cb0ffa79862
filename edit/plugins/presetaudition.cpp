#include "edit/plugins/presetaudition.h"

namespace {
CPresetAuditionPropertySheet::Runner g_runner = nullptr;
}  // namespace

void CPresetAuditionPropertySheet::InstallRunner(Runner runner) { g_runner = runner; }

INT_PTR CPresetAuditionPropertySheet::DoModal() { return g_runner != nullptr ? g_runner(this) : 2; }
