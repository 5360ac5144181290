// --alias and --stdio as the drop-file reader takes them: the alias as the caller's name where
// the format has one, and a remote call whatever the drop file says of the port.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "caller/read_drop_file.h"
#include "dosfs/text_input.h"
#include "fakes/memory_file.h"

namespace tarnwick {
namespace {

constexpr const char* kDoorSys = "DOOR.SYS";
constexpr const char* kCallinfo = "CALLINFO.BBS";

// Lines 1..count of a drop file, each the given text or empty.
std::string DropFile(const std::map<int, std::string>& given, int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = given.find(n);
    text += (it == given.end() ? std::string() : it->second) + "\r\n";
  }
  return text;
}

DoorState ReadDropAs(const std::string& name, const std::string& bytes, const CallerReading& how) {
  DoorState st;
  st.DropFileName = name;
  TextInput in(MemoryFile(bytes));
  LocalTime now;
  now.hour = 10;
  ReadDropFile(in, now, how, st);
  return st;
}

TEST(ReadDropFile, AliasIsTheNameEverywhereWhereTheFormatHasOne) {
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    bool use_alias;
    const char* want_name;
    const char* want_first;
  };
  const Case cases[] = {
      {"DOOR32.SYS line 7", "DOOR32.SYS", DropFile({{6, "Ann Smith"}, {7, "Sea Wolf"}}, 11), true,
       "Sea Wolf", "Sea"},
      {"DOOR32.SYS without --alias", "DOOR32.SYS",
       DropFile({{6, "Ann Smith"}, {7, "Sea Wolf"}}, 11), false, "Ann Smith", "Ann"},
      {"DOOR.SYS line 36", kDoorSys, DropFile({{10, "Dexter Cellfish"}, {36, "dexter"}}, 52), true,
       "dexter", "dexter"},
      // No alias given: the real name stays, rather than a caller with no name.
      {"DOOR32.SYS empty alias", "door32.sys", DropFile({{6, "Ann Smith"}}, 11), true, "Ann Smith",
       "Ann"},
      // An alias of blanks is no alias either.
      {"DOOR32.SYS alias of blanks", "DOOR32.SYS", DropFile({{6, "Ann Smith"}, {7, "   "}}, 11),
       true, "Ann Smith", "Ann"},
      {"DOOR.SYS short of line 36", kDoorSys, DropFile({{10, "Bob Jones"}}, 21), true, "Bob Jones",
       "Bob"},
      // CALLINFO.BBS has no alias line.
      {"CALLINFO.BBS", kCallinfo, DropFile({{1, "Cal Info"}, {7, "handle"}, {36, "h2"}}, 36), true,
       "Cal Info", "Cal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerReading how;
    how.use_alias = c.use_alias;
    const DoorState st = ReadDropAs(c.file, c.bytes, how);
    EXPECT_EQ(st.caller().CallerName, c.want_name);
    EXPECT_EQ(st.caller().FirstName, c.want_first);
  }
}

TEST(ReadDropFile, ARemoteReadingMakesEveryPortRemote) {
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
  };
  const Case cases[] = {
      {"DOOR.SYS COM0:", kDoorSys, DropFile({{1, "COM0:"}, {10, "Ann Smith"}}, 21)},
      {"DOOR32.SYS comm type 0", "DOOR32.SYS", DropFile({{1, "0"}, {2, "-1"}}, 11)},
      {"DOOR32.SYS comm type 2", "DOOR32.SYS", DropFile({{1, "2"}, {2, "-1"}}, 11)},
      {"CALLINFO.BBS COM0:", kCallinfo, DropFile({{28, "COM0:"}}, 34)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerReading remote;
    remote.remote = true;
    EXPECT_EQ(ReadDropAs(c.file, c.bytes, remote).caller().PortText, "REMOTE");
  }
  // Without it, COM0: and comm type 0 stay local.
  EXPECT_EQ(ReadDropAs(kDoorSys, cases[0].bytes, {}).caller().PortText, "LOCAL");
  EXPECT_EQ(ReadDropAs("DOOR32.SYS", cases[1].bytes, {}).caller().PortText, "LOCAL");
}

}  // namespace
}  // namespace tarnwick
