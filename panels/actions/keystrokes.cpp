// Keystroke actions: key names in braces sent as key presses to the program's focused window;
// navigation and step names choose their keys by what the program is doing at that moment.
#include <cstdint>

#include "panels/actions/action.h"
#include "panels/library/host.h"

namespace {

enum : int { kDown = 1, kUp = 2, kDownUp = 3 };

struct NamedKey {
  const char* name;
  BYTE key;
  int sends;
};

constexpr NamedKey kNamedKeys[] = {
    {"{Alt}", 0x12, kDownUp},     {"{+Alt}", 0x12, kDown},     {"{-Alt}", 0x12, kUp},
    {"{Shift}", 0x10, kDownUp},   {"{+Shift}", 0x10, kDown},   {"{-Shift}", 0x10, kUp},
    {"{Ctrl}", 0x11, kDownUp},    {"{+Ctrl}", 0x11, kDown},    {"{-Ctrl}", 0x11, kUp},
    {"{Up}", 0x26, kDownUp},      {"{Down}", 0x28, kDownUp},   {"{Left}", 0x25, kDownUp},
    {"{Right}", 0x27, kDownUp},   {"{Enter}", 0x0D, kDownUp},  {"{Tab}", 0x09, kDownUp},
    {"{Add}", 0x6B, kDownUp},     {"{Subtract}", 0x6D, kDownUp}, {"{Esc}", 0x1B, kDownUp},
};

// Step names: the stored value for contexts 0..3; four reserved values run surface commands.
constexpr std::uint32_t kPrevMeas = 0x80000000u;
constexpr std::uint32_t kNextMeas = 0x7FFFFFFFu;
constexpr std::uint32_t kPrevTick = 0x80000001u;
constexpr std::uint32_t kNextTick = 0x7FFFFFFEu;

struct StepName {
  const char* name;
  std::uint32_t byContext[4];
};

constexpr StepName kStepNames[] = {
    {"{FastDown}", {kPrevMeas, 0x26, 0x26, 0xDB}},
    {"{FastUp}", {kNextMeas, 0x28, 0x28, 0xDD}},
    {"{SlowDown}", {kPrevTick, 0x26, 0x26, 0x6D}},
    {"{SlowUp}", {kNextTick, 0x28, 0x28, 0x6B}},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text at p begins with the first `count` characters of the name, ignoring case.
bool BeginsWith(const char* p, const char* name, int count) {
  for (int i = 0; i < count; ++i) {
    if (name[i] == 0) return true;
    if (p[i] == 0 || Lower(p[i]) != Lower(name[i])) return false;
  }
  return true;
}

int Length(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

int Context(IConsoluxHostApp* host) {
  const int context = host->GetInputState();
  return context >= 0 && context <= 3 ? context : 0;
}

const char* SurfaceCommandOf(std::uint32_t value) {
  switch (value) {
    case kPrevMeas: return "PrevMeas";
    case kNextMeas: return "NextMeas";
    case kPrevTick: return "PrevTick";
    case kNextTick: return "NextTick";
    default: return nullptr;
  }
}

}  // namespace

void CAction::SendKeystrokes(IConsoluxHostApp* host, const char* text) {
  if (host == nullptr || text == nullptr) return;
  kv::panels::IActionOutput& output = kv::panels::ActionOutput();
  const char* p = text;
  while (*p) {
    int key = -1, sends = 0;
    if (*p == '{') {
      for (const NamedKey& named : kNamedKeys) {
        const int length = Length(named.name);
        if (BeginsWith(p, named.name, length)) {
          key = named.key;
          sends = named.sends;
          p += length;
          break;
        }
      }
    }
    if (key < 0 && *p == '{') {
      if (BeginsWith(p, "{Next}", 6)) {
        p += 6;
        key = Context(host) == 1 ? 0x28 : 0x09;
        sends = kDownUp;
      } else if (BeginsWith(p, "{Prev}", 6)) {
        p += 6;
        if (Context(host) == 1) {
          key = 0x26;
          sends = kDownUp;
        } else {
          output.SendKey(0x10, false);
          output.SendKey(0x09, false);
          output.SendKey(0x09, true);
          output.SendKey(0x10, true);
          continue;
        }
      } else if (BeginsWith(p, "{Cancel}", 8)) {
        p += 8;
        key = Context(host) == 1 ? 0x12 : 0x1B;
        sends = kDownUp;
      }
    }
    if (key < 0 && *p == '{') {
      const int context = Context(host);
      bool matched = false;
      for (const StepName& step : kStepNames) {
        // Compared without the closing brace: "{FastDownX}" is "{FastDown}" and the scan moves
        // past the whole name.
        const int length = Length(step.name);
        if (!BeginsWith(p, step.name, length - 1)) continue;
        matched = true;
        // A text may end right after the name's last letter.
        p += p[length - 1] != 0 ? length : length - 1;
        const std::uint32_t value = step.byContext[context];
        if (const char* command = SurfaceCommandOf(value)) {
          host->SendSurfaceCommand(command, 0);
        } else {
          key = static_cast<int>(value & 0xFF);
          sends = kDownUp;
        }
        break;
      }
      if (matched && key < 0) continue;
    }
    if (key < 0) {
      // A character that begins no name sends nothing; the scan goes on after it.
      ++p;
      continue;
    }
    if (sends & kDown) output.SendKey(static_cast<BYTE>(key), false);
    if (sends & kUp) output.SendKey(static_cast<BYTE>(key), true);
  }
}
