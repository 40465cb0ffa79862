/* A library for the script's DLL word: sums its numeric arguments. */
#include <stdint.h>

struct KalDllArg {
  int32_t type;
  uint32_t value;
  const char* text;
};

uint32_t Add(int count, const struct KalDllArg* args) {
  uint32_t sum = 0;
  for (int i = 0; i < count; ++i) sum += args[i].value;
  return sum;
}
