// The table files the client writes, read and written by a small python struct script: the format
// is fixed and documented, not whatever our code happens to do.
#include <gtest/gtest.h>

#include <cstdio>

#include "mail/collector/filtering.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;

namespace {

std::string RunCommand(const std::string& command) {
  FILE* p = kvtest::Popen(command + " 2>&1");
  if (!p) return {};
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

const char kScript[] = R"PY(import struct, sys

def s16(b, p):
    (n,) = struct.unpack_from('<H', b, p); return b[p+2:p+2+n].decode('utf-8'), p+2+n

def read(path):
    b = open(path, 'rb').read()
    assert b[:4] == b'KVDT' and struct.unpack_from('<H', b, 4)[0] == 1
    (nf,) = struct.unpack_from('<H', b, 6); p = 8; fields = []
    for _ in range(nf):
        name, p = s16(b, p)
        kind, size, flags = struct.unpack_from('<BIB', b, p); p += 6
        default, p = s16(b, p)
        fields.append((name, kind))
    (ni,) = struct.unpack_from('<H', b, p); p += 2
    for _ in range(ni):
        _, p = s16(b, p); _, p = s16(b, p); p += 1
    counter, nr = struct.unpack_from('<iI', b, p); p += 8
    rows = []
    for _ in range(nr):
        row = []
        for name, kind in fields:
            present = b[p]; p += 1
            if not present: row.append(None); continue
            if kind in (1, 2): row.append(struct.unpack_from('<i', b, p)[0]); p += 4
            elif kind == 3: row.append(struct.unpack_from('<H', b, p)[0]); p += 2
            elif kind == 5: row.append(bool(b[p])); p += 1
            elif kind in (6, 8): row.append(struct.unpack_from('<d', b, p)[0]); p += 8
            else:
                (n,) = struct.unpack_from('<I', b, p); row.append(b[p+4:p+4+n].decode('utf-8')); p += 4 + n
        rows.append(row)
    assert p == len(b)
    return [f[0] for f in fields], counter, rows

def write(path, names):
    def s(t): e = t.encode('utf-8'); return struct.pack('<H', len(e)) + e
    out = b'KVDT' + struct.pack('<HH', 1, 2)
    out += s('id') + struct.pack('<BIB', 1, 0, 0) + s('')
    out += s('name') + struct.pack('<BIB', 4, 50, 0) + s('')
    out += struct.pack('<H', 0) + struct.pack('<iI', len(names) + 1, len(names))
    for i, n in enumerate(names):
        e = n.encode('utf-8')
        out += b'\x01' + struct.pack('<i', i + 1) + b'\x01' + struct.pack('<I', len(e)) + e
    open(path, 'wb').write(out)

names, counter, rows = read(sys.argv[1])
print(','.join(names), counter, rows)
write(sys.argv[2], ['pal@friends.test', 'Jörg@x.test'])
)PY";

}  // namespace

TEST(RealTools, PythonStructReadsAndWritesFriendsFiles) {
  if (std::system("python3 -c 'import struct' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  TempDir client, collectorDir;
  // The client's friends.dat.
  vcl::TClientDataSet friends(nullptr);
  DefineNameListTable(friends);
  friends.CreateDataSet();
  for (const char* n : {"a@x.test", "Zoë@y.test"}) {
    friends.Append();
    friends.FieldByName("name")->SetAsString(n);
    friends.Post();
  }
  friends.SaveToFile(client.File("friends.dat"));
  std::string script = client.File("dat.py");
  ASSERT_TRUE(vcl::WriteFileAtomic(script, kScript));
  EXPECT_EQ(RunCommand("python3 '" + script + "' '" + client.File("friends.dat") + "' '" + collectorDir.File("friends.dat") + "'"),
            "id,name 3 [[1, 'a@x.test'], [2, 'Zoë@y.test']]\n");
  // The collector reads the one python wrote.
  collector::TFilter f(collectorDir.Path() + "/");
  EXPECT_EQ(f.DM().cdsFriends.RecordCount(), 2);
  EXPECT_TRUE(f.AcceptMessage("From: Pal <PAL@friends.test>\r\n", 1, 0));
  EXPECT_TRUE(f.Friend);
  EXPECT_FALSE(f.IsFriend("From: other@friends.test\r\n"));
}
