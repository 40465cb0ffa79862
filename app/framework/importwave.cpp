#include "app/framework/importwave.h"

namespace {
WaveFileImporter g_importer = nullptr;
}  // namespace

BOOL ImportWaveFile(CBaseDocument* document, LPCSTR path, const CXTime& time, int track) {
  return g_importer != nullptr && document != nullptr ? g_importer(document, path, time, track) : FALSE;
}

WaveFileImporter InstallWaveFileImporter(WaveFileImporter importer) {
  const WaveFileImporter before = g_importer;
  g_importer = importer;
  return before;
}
