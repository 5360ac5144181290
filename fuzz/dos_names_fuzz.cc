// DOS wildcard matching, path splitting, short names and name resolution fed arbitrary names.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dosfs/dos_path.h"
#include "dosfs/dos_short_names.h"
#include "dosfs/dos_wildcard.h"
#include "dosfs/posix_dos_files.h"

namespace {

// A small fixed tree for the resolver, made once: a drive root with a few names of each kind.
const std::string& Tree() {
  // The lambda runs on the first call only, so every later input in this process reuses the same
  // directory.
  static const std::string root = [] {
    char templ[] = "/tmp/tarnwick-fuzz-XXXXXX";
    std::string dir = mkdtemp(templ);
    mkdir((dir + "/Lists").c_str(), 0755);
    mkdir((dir + "/Lists/sub").c_str(), 0755);
    // Two names differ only in case, one is too long for 8.3 and one starts with a dot, so lookups
    // meet clashes and names that need shortening.
    for (const char* name : {"/Lists/FILES.BBS", "/Lists/files.bbs", "/Lists/a.very.long.name",
                             "/Lists/.hidden", "/Lists/sub/README"}) {
      int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    // atexit takes a plain function pointer, so its lambda cannot capture; a static is reachable
    // without one. It is built before the handler is registered and so is destroyed after the
    // handler has run.
    static std::string to_remove = dir;
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(to_remove, ignored);
    });
    return dir;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string pattern = input.substr(0, cut);
  const std::string name = cut == std::string::npos ? input : input.substr(cut + 1);

  tarnwick::DosWildcardMatch(pattern, name);
  if (!tarnwick::HasDosWildcards(name) && !tarnwick::DosWildcardMatch(name, name)) abort();

  const tarnwick::DosPath path = tarnwick::SplitDosPath(pattern);
  for (const std::string& component : path.components) {
    if (component.empty() || component.find_first_of("\\/") != std::string::npos) abort();
  }

  std::vector<std::string> host_names;
  for (size_t at = 0; at < name.size() && host_names.size() < 16;) {
    size_t next = name.find('/', at);
    if (next == std::string::npos) next = name.size();
    if (next > at) host_names.push_back(name.substr(at, next - at));
    at = next + 1;
  }
  const std::vector<std::string> shown = tarnwick::DosNamesFor(host_names);
  if (shown.size() != host_names.size()) abort();
  for (const std::string& s : shown) {
    if (s.empty() || s.size() > 12) abort();
  }

  // The resolver stays inside the small tree: every drive stands for it, and a name without
  // a drive is taken on drive C:, whose root ".." cannot leave. A name without a drive would
  // otherwise start at the host's "/" or the current directory, and the fuzzer would walk the
  // host's own directories (/proc, /usr/lib), slowly and reading what is not its own.
  const std::string root = Tree();
  // (The only variables the file services read are the drives'.)
  tarnwick::PosixDosFiles files([&root](const char*) -> const char* { return root.c_str(); });
  //
  // It sees at most kResolvedBytes of the pattern. DOS's own names are at most 128 bytes;
  // past that the resolver only repeats the same step, one host directory lookup per
  // component, and a pattern of thousands of "sub\.." components made each input a thousand
  // system calls (the target fell from 20,000 inputs a second to 7,000 within minutes).
  constexpr size_t kResolvedBytes = 256;
  const std::string resolved = pattern.substr(0, kResolvedBytes);
  const std::string on_drive = path.drive != 0 ? resolved : "C:" + resolved;
  for (const tarnwick::DosFindEntry& entry : files.Find(on_drive, tarnwick::kSearchAll)) {
    if (entry.name.empty() || entry.name.size() > 12) abort();
  }
  int fd = -1;
  if (files.OpenForReading(on_drive, fd) == 0) close(fd);
  return 0;
}
