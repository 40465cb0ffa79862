// Where ports live: the USB ids of a sound card read from the kernel's sound folder, and the ALSA
// back end's ports carrying their card and ids, where the machine has cards.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/seqcore/seqcore.h"
#include "platform/seqcore/usbid.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "testing/tempdir.h"

namespace {

namespace seq = kv::seqcore;

TEST(CardUsbId, TheCardsFileGivesVendorAndProductOrNothing) {
  struct Case {
    const char* text;  // null: no file
    bool read;
    WORD vendor;
    WORD product;
  };
  const Case cases[] = {
      {"0582:0010\n", true, 0x0582, 0x0010},
      {"0582:00aB", true, 0x0582, 0x00AB},
      {"FFFF:0000\n", true, 0xFFFF, 0x0000},
      {"582:0010\n", false, 0, 0},
      {"0582-0010\n", false, 0, 0},
      {"0582:001g\n", false, 0, 0},
      {"0582:00100\n", false, 0, 0},
      {"", false, 0, 0},
      {nullptr, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(no file)");
    kvtest::TempDir dir;
    std::filesystem::create_directory(dir.File("card1"));
    if (c.text != nullptr) std::ofstream(dir.File("card1/usbid")) << c.text;
    WORD vendor = 7;
    WORD product = 7;
    EXPECT_EQ(seq::ReadCardUsbId(dir.Path(), 1, &vendor, &product), c.read);
    EXPECT_EQ(vendor, c.read ? c.vendor : 7);
    EXPECT_EQ(product, c.read ? c.product : 7);
  }
}

TEST(CardUsbId, SoftwareClientsAndMissingCardsHaveNone) {
  kvtest::TempDir dir;
  std::filesystem::create_directory(dir.File("card0"));
  std::ofstream(dir.File("card0/usbid")) << "0582:0010\n";
  WORD vendor = 7;
  WORD product = 7;
  EXPECT_FALSE(seq::ReadCardUsbId(dir.Path(), -1, &vendor, &product));
  EXPECT_FALSE(seq::ReadCardUsbId(dir.Path(), 3, &vendor, &product));
  EXPECT_FALSE(seq::ReadCardUsbId(dir.File("nothing"), 0, &vendor, &product));
  EXPECT_EQ(vendor, 7);
  EXPECT_EQ(product, 7);
}

TEST(AlsaPortOrigin, EveryPortNamesItsClientsCardAndTheCardsUsbIds) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq)";
  kvtest::TempDir dir;
  kv::SetConfigRootForTesting(dir.Path());
  WritePrivateProfileStringA("Options", "SeqCoreDriver", "alsa", "QVSSEQ.INI");
  void* library = dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<SeqCoreGetObjectProc>(dlsym(library, "SeqCoreGetObject"));
  ASSERT_NE(entry, nullptr);
  HANDLE inputEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ISeqCore* core = entry();
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(core->Initialize(nullptr, nullptr, inputEvent));
  int onCards = 0;
  auto check = [&](const char* name, const seq::PortOrigin& origin) {
    SCOPED_TRACE(name);
    EXPECT_GE(origin.card, -1);
    WORD vendor = 0;
    WORD product = 0;
    if (!seq::ReadCardUsbId(seq::kAsoundFolder, origin.card, &vendor, &product)) vendor = product = 0;
    EXPECT_EQ(origin.usbVendor, vendor);
    EXPECT_EQ(origin.usbProduct, product);
    if (origin.card >= 0) {
      ++onCards;
      EXPECT_TRUE(std::filesystem::exists(std::string(seq::kAsoundFolder) + "/card" + std::to_string(origin.card)));
    }
  };
  for (int device = 0; device < core->GetOutputDeviceCount(); ++device) {
    seq::OutputCaps caps{};
    if (core->GetOutputCaps(device, &caps)) check(caps.name, caps.origin);
  }
  for (int device = 0; device < core->GetInputDeviceCount(); ++device) {
    seq::InputCaps caps{};
    if (core->GetInputCaps(device, &caps)) check(caps.name, caps.origin);
  }
  core->Terminate();
  CloseHandle(inputEvent);
  kv::SetConfigRootForTesting("");
  if (onCards == 0) GTEST_SKIP() << "no port of a sound card here";
}

}  // namespace
