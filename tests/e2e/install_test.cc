// `cmake --install` of the build puts the program and the manual page under a prefix, and
// the page renders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "caller/drop_file_name.h"
#include "e2e/child_process.h"
#include "e2e/door_process.h"
#include "e2e/install_build.h"

namespace tarnwick {
namespace {

// An empty PATH counts as unset: both give the standard directories, so the lookups and commands
// below have somewhere to search.
std::string SearchPath() {
  const char* path = getenv("PATH");
  return path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
}

TEST(Install, PutsTheProgramAndAManualPageThatRendersUnderThePrefix) {
  TempDir prefix;
  std::string output;
  int status = InstallBuild(prefix.path(), output);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(access(prefix.Host("bin/tarnwick").c_str(), X_OK), 0) << output;
  std::string page = prefix.Host("share/man/man1/tarnwick.1");
  std::string source = ReadFile(std::string(TARNWICK_SOURCE_DIR) + "/docs/tarnwick.1");
  // Two empty strings compare equal, so without this check the comparison below could pass with no
  // page at all.
  ASSERT_FALSE(source.empty());
  EXPECT_TRUE(ReadFile(page) == source) << "installed page differs from docs/tarnwick.1";

  // The skip comes after the install checks, so they still count on a machine without man; only
  // the rendering is left out.
  if (FindInPath("man", SearchPath()).empty()) GTEST_SKIP() << "man is not installed";
  std::string rendered;
  // A fixed width and `cat` as pager keep the output independent of the terminal, `-l` takes the
  // page as a file instead of looking up its name, and `--warnings` turns on the complaints
  // searched for below.
  status =
      RunCommand({"man", "--warnings", "-E", "UTF-8", "-l", page},
                 {"PATH=" + SearchPath(), "HOME=/tmp", "MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"},
                 prefix.path(), rendered, 60);
  ASSERT_EQ(status, 0) << rendered;
  // Standard error is in `rendered` too: troff's complaints would show there.
  EXPECT_EQ(rendered.find("warning"), std::string::npos) << rendered;
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "CONFIGURATION", "DROP FILES",
                              "ENVIRONMENT", "EXIT STATUS", "FILES", "DIAGNOSTICS", "SEE ALSO"}) {
    // The newlines on both sides demand a whole line starting at the margin: "DROP FILES" cannot
    // stand in for the separate heading "FILES".
    EXPECT_NE(rendered.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
  }
  EXPECT_NE(rendered.find("tarnwick - bulletin-board door"), std::string::npos) << rendered;
  // The names come from the program's own table, so a kind added there fails here until the manual
  // page mentions it.
  for (const DropFileKind& kind : kDropFiles) {
    EXPECT_NE(rendered.find(kind.name), std::string::npos) << kind.name;
  }
}

// The guide and the example scripts go under share/doc/tarnwick, and an installed script,
// copied into a door directory as the guide says, starts the installed program even where
// no `tarnwick` is on the PATH.
TEST(Install, PutsTheGuideAndExamplesThatStartTheInstalledProgram) {
  TempDir prefix;
  std::string output;
  ASSERT_EQ(InstallBuild(prefix.path(), output), 0) << output;
  const std::string source = TARNWICK_SOURCE_DIR;
  EXPECT_TRUE(ReadFile(prefix.Host("share/doc/tarnwick/sysop-guide.md")) ==
              ReadFile(source + "/docs/sysop-guide.md"));
  const std::string installed_bin = prefix.Host("bin/tarnwick");
  for (const char* script : {"door.sh", "door-stdio.sh", "door-telnet.sh", "door-node.sh"}) {
    SCOPED_TRACE(script);
    const std::string path = prefix.Host(std::string("share/doc/tarnwick/examples/") + script);
    EXPECT_EQ(access(path.c_str(), X_OK), 0);
    const std::string text = ReadFile(path);
    // Each script must name the program by its full path in single quotes: under a prefix /p that
    // is tarnwick='/p/bin/tarnwick'.
    EXPECT_NE(text.find("tarnwick='" + installed_bin + "'"), std::string::npos) << text;
  }

  TempDir door;
  door.MakeFile("TARNWICK.CFG", ReadFile(source + "/demo/TARNWICK.CFG"));
  door.MakeFile("door-node.sh", ReadFile(prefix.Host("share/doc/tarnwick/examples/door-node.sh")));
  // Only the script's text was copied, not its mode, so the execute bit has to be set before the
  // script is run directly.
  ASSERT_EQ(chmod(door.Host("door-node.sh").c_str(), 0755), 0);
  // Neither the working directory nor this PATH leads to the prefix, so the script has to find the
  // program by itself. No node7/DOOR.SYS was made: the door is expected to report that and still
  // exit with 0.
  EXPECT_EQ(RunCommand({door.Host("door-node.sh"), "7", door.Host("node7/DOOR.SYS")},
                       {"PATH=/usr/bin:/bin", "HOME=/tmp"}, "/", output, 30),
            0)
      << output;
  // The 7 given as first argument has to reach the log, and the log has to land beside the script
  // although the command ran in "/".
  EXPECT_NE(ReadFile(door.Host("tarnwick.log")).find(" node=7 pid="), std::string::npos) << output;
  EXPECT_NE(output.find(" Unable to locate DOOR.SYS file."), std::string::npos) << output;
}

// The sample door directory, copied anywhere, passes the set-up check and serves a call
// whatever drive C: stands for: the guide's first install.
TEST(Install, TheSampleDoorDirectoryWorksWhereverItIsCopied) {
  TempDir prefix;
  std::string output;
  ASSERT_EQ(InstallBuild(prefix.path(), output), 0) << output;
  const std::string sample = prefix.Host("share/doc/tarnwick/examples/door-dir");
  for (const char* file :
       {"TARNWICK.CFG", "DOOR.SYS", "DOOR32.SYS", "LISTS/FILES.BBS", "install-xtrn.ini"}) {
    EXPECT_EQ(access((sample + "/" + file).c_str(), R_OK), 0) << file;
  }
  TempDir home;
  // The space in the name also tries paths that have to survive as one argument.
  const std::string door = home.Host("my door");
  // `door` must not exist yet: `cp -R` then makes it the copy itself, where an existing directory
  // would receive door-dir inside it.
  ASSERT_EQ(RunCommand({"cp", "-R", sample, door}, {"PATH=" + SearchPath()}, "/", output), 0)
      << output;
  const std::string bin = prefix.Host("bin/tarnwick");
  ASSERT_EQ(RunCommand({bin, "--check", "--dir", door}, {"PATH=" + SearchPath()}, "/", output), 0)
      << output;
  EXPECT_NE(output.find(door + "/LISTS/FILES.BBS: "), std::string::npos) << output;

  // With C: pointing at a missing directory, the search below can find its entry only if the list
  // is reached through the copied directory.
  DoorProcess::Options options{door, {"TARNWICK_DRIVE_C=/nonexistent"}, /*console=*/true};
  options.program = bin;
  DoorProcess call(options);
  ASSERT_TRUE(call.WaitForScreen(" Your choice: "));
  // Each answer is typed only once its prompt is on the screen, because the board menu throws away
  // earlier input. Line prompts need the closing "\r"; K, M and the space are single keys.
  ASSERT_TRUE(call.TypeAtConsole("1\r"));
  ASSERT_TRUE(call.WaitForScreen(" Select search mode:"));
  ASSERT_TRUE(call.TypeAtConsole("K"));
  ASSERT_TRUE(call.WaitForScreen(" Enter Key Word to search for: "));
  ASSERT_TRUE(call.TypeAtConsole("zip\r"));
  ASSERT_TRUE(call.WaitForScreen("End of search - [SPACE BAR] for menu")) << call.ScreenText();
  EXPECT_NE(call.ScreenText().find("PKZ204G.EXE   PKZIP 2.04g, the zip archiver"),
            std::string::npos)
      << call.ScreenText();
  ASSERT_TRUE(call.TypeAtConsole(" "));
  ASSERT_TRUE(call.WaitForScreen(" Select search mode:"));
  ASSERT_TRUE(call.TypeAtConsole("M"));
  ASSERT_TRUE(call.WaitForScreen(" Which board's file list would you like to search:"));
  // Answering 0 at the board menu ends the call, so the exit status is that of a normal departure.
  ASSERT_TRUE(call.TypeAtConsole("0\r"));
  EXPECT_EQ(call.WaitExit(), 0);
}

}  // namespace
}  // namespace tarnwick
