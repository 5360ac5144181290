// Times the list search against ripgrep, GNU grep and reading the list once, on large
// generated file lists, warm and cold.
//
//   search_bench [--block BYTES] [--sparse-gib N] [--runs N] [--big] [LIST]
//
// Without LIST a list of about 200 MB (3 million lines) is written to a temporary directory
// ($TMPDIR or /tmp) and removed at the end; with LIST that file is used, and written there
// first when it does not exist yet. With --big a 1 GB list (five copies of it) is made beside
// it, searched the same way, and always removed at the end.
//
// Every searcher runs as a program of its own, started and timed the same way, its output
// drained from a pipe: our search (this program again, with --once), `rg -j1 -F` for a file
// name and `rg -j1 -Fi` for a key word, `grep -F` / `grep -Fi` (a pipe, not /dev/null: grep
// stops at the first match when its output is /dev/null), and `dd bs=256k` to /dev/null,
// which only reads the list once: the limit a search that reads the list cannot beat. The
// runs go round the searchers in turn (--runs rounds, default 5), so a change in the machine's
// load hits them alike, and the medians are printed with our time over each of theirs. Warm
// runs find the list in the page cache; before each cold run its pages are dropped
// (posix_fadvise POSIX_FADV_DONTNEED), so it is read from the disk.
//
// The peak memory of our search is measured in a forked child: its private memory (anonymous
// pages and page tables, looked at after each window of a mapped list is mapped and at the end
// of each search), which is what the search costs the machine, and its peak resident size,
// which also counts the page cache's pages of a mapped list. Then a sparse list of N GiB
// (default 3, 0 skips it) of zero bytes, one single line, is searched by file name, by key
// word, and with the empty file-name query that matches the line and hands all of it over:
// each three times, each run in a forked child whose peak memory is printed. The list takes
// no disk space; reading it costs no disk time.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "search/list_search.h"

namespace tarnwick {
namespace {

constexpr int kRuns = 5;
constexpr uint64_t kTargetBytes = 200'000'000;

// The queries: a file name at column 1 and a key word, each on about a hundred lines.
constexpr char kNameQuery[] = "PKZ204";
constexpr char kPlantedName[] = "PKZ204G.EXE";
constexpr char kKeyWord[] = "MODEM";
const char* const kKeyWordForms[] = {"modem", "Modem", "MODEM", "modems", "Modemtest"};

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "search_bench: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t state_;
};

// Writes a list in the style of a FILES.BBS: area headings, entries with the name at column 1,
// size, date and description, and indented continuation lines; CR LF line ends.
class ListWriter {
 public:
  explicit ListWriter(int fd) : fd_(fd) { out_.reserve(kChunk + 4096); }

  void Write() {
    static const char* const kSyllables[] = {
        "AR", "BE", "CO", "DI", "EX", "FO", "GA", "HY", "IN", "JO", "LA", "ME", "NO", "OP",
        "QU", "RE", "SU", "TE", "UL", "VI", "WA", "XE", "YO", "ST", "GR", "TR", "CH", "PR",
        "BA", "DE", "MO", "NI", "SA", "TO", "FI", "LI", "RA", "VE", "MA", "PO"};
    static const char* const kExtensions[] = {"ZIP", "ARC", "EXE", "COM", "LZH",
                                              "TXT", "DOC", "ARJ", "LBR", "PAK"};
    // clang-format off
    static const char* const kWords[] = {
        "utility", "program", "for", "the", "with", "version", "shareware", "game",
        "graphics", "disk", "file", "files", "text", "editor", "compression", "archive",
        "printer", "screen", "menu", "driver", "support", "source", "code", "library",
        "terminal", "communications", "BBS", "door", "mail", "upload", "database",
        "calendar", "clock", "memory", "manager", "virus", "scanner", "tool", "collection",
        "documentation", "new", "fast", "small", "simple", "IBM", "PC", "XT", "AT", "CGA",
        "EGA", "VGA", "DOS", "Windows", "CP/M", "menu-driven", "and", "of", "a", "to", "in",
        "v1.0", "v2.1", "v3.02", "(c)", "1993", "1994", "requires", "color", "mono", "sound",
        "music", "educational", "math", "spreadsheet", "word", "processor", "spell",
        "checker", "fonts", "icons", "keyboard", "macro", "mouse", "network", "Novell",
        "LAN", "batch", "enhancer", "shell", "directory", "sorting", "backup", "hard",
        "floppy", "format", "copy", "patch", "update", "registered", "demo", "adventure",
        "arcade", "puzzle", "chess", "cards", "poker", "trivia", "ANSI", "viewer", "TSR",
        "popup", "Turbo", "Pascal", "C", "assembler", "BASIC", "units", "routines",
        "from", "by", "an", "is", "all", "your", "lets", "you", "easy", "use", "works",
        "on", "any", "or", "-", "Full", "featured", "replacement", "Lots", "options."};
    // clang-format on
    Random rng(1994);
    int area = 0;
    int since_heading = 1000;
    bool after_entry = false;
    while (bytes_ + out_.size() < kTargetBytes) {
      if (since_heading > 300 + rng.Below(400)) {
        since_heading = 0;
        ++area;
        Line("");
        Line(std::string(78, '-'));
        Line("Area " + std::to_string(area) + ": " + Words(rng, kWords, 3 + rng.Below(4)));
        Line(std::string(78, '-'));
        Line("");
        after_entry = false;
      }
      ++since_heading;
      std::string planted;
      if (rng.Below(22000) == 0) planted = kKeyWordForms[rng.Below(5)];
      if (after_entry && rng.Below(4) == 0) {
        std::string line = rng.Below(2) == 0 ? std::string(31, ' ') + "| " : "  ";
        line += Words(rng, kWords, 2 + rng.Below(9));
        if (!planted.empty()) line += " " + planted + " support";
        Line(line);
        continue;
      }
      std::string name;
      if (rng.Below(25000) == 0) {
        name = kPlantedName;
      } else {
        for (int n = 1 + rng.Below(4); n > 0; --n) name += kSyllables[rng.Below(40)];
        if (rng.Below(3) == 0) name += std::to_string(rng.Below(100));
        name.resize(std::min<size_t>(name.size(), 8));
        name += ".";
        name += kExtensions[rng.Below(10)];
      }
      std::string line = name;
      line.resize(13, ' ');
      char fields[64];
      std::snprintf(fields, sizeof fields, "%7d  %02d-%02d-%02d  ", 1000 + rng.Below(900000),
                    1 + rng.Below(12), 1 + rng.Below(28), 85 + rng.Below(10));
      line += fields;
      line += Words(rng, kWords, 2 + rng.Below(7));
      if (!planted.empty()) line += " for your " + planted;
      Line(line);
      after_entry = true;
    }
    Flush();
  }

  uint64_t bytes() const { return bytes_; }
  uint64_t lines() const { return lines_; }

 private:
  static constexpr size_t kChunk = 1 << 20;

  template <size_t N>
  static std::string Words(Random& rng, const char* const (&words)[N], int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ' ';
      text += words[rng.Below(static_cast<int>(N))];
    }
    return text;
  }

  void Line(const std::string& text) {
    out_ += text;
    out_ += "\r\n";
    ++lines_;
    if (out_.size() >= kChunk) Flush();
  }

  void Flush() {
    size_t done = 0;
    while (done < out_.size()) {
      const ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Die("write");
      done += static_cast<size_t>(n);
    }
    bytes_ += out_.size();
    out_.clear();
  }

  int fd_;
  std::string out_;
  uint64_t bytes_ = 0;
  uint64_t lines_ = 0;
};

// Where the matched lines go, so that handing them over is not optimised away.
volatile uint64_t g_sink;

struct Outcome {
  double seconds = 0;
  uint64_t matches = 0;
};

// The process's own memory now, in KiB: its anonymous pages and its page tables. Pages of a
// mapped file that the page cache holds are not its own (they count in the resident size).
long PrivateKib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  long total = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    long kib = 0;
    if (std::sscanf(line, "RssAnon: %ld", &kib) == 1 ||
        std::sscanf(line, "VmPTE: %ld", &kib) == 1) {
      total += kib;
    }
  }
  std::fclose(status);
  return total;
}

// The most PrivateKib was seen at: after each window of a mapped list is mapped, and at the
// end of each search (a read list's buffers are all there by then).
long g_private_peak_kib = 0;
void NotePrivate() { g_private_peak_kib = std::max(g_private_peak_kib, PrivateKib()); }

ListSearch::Reading MeasuredReading(size_t block_size) {
  ListSearch::Reading reading;
  reading.block_size = block_size;
  reading.window_mapped = [](uint64_t, size_t) { NotePrivate(); };
  return reading;
}

Outcome RunOurs(const std::string& path, const char* query, bool file_name_mode,
                size_t block_size) {
  const double start = Now();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("open");
  Outcome outcome;
  uint64_t sink = 0;
  try {
    // As the door shows a match: from the column (1 here) on, in the pieces the search gives.
    ListSearch search(fd, query, file_name_mode, 1, MeasuredReading(block_size));
    while (search.NextMatch()) {
      ++outcome.matches;
      search.ReadMatch(0, [&sink](std::string_view piece) { sink += piece.size(); });
    }
    NotePrivate();
  } catch (const DoorFault& fault) {
    std::fprintf(stderr, "search_bench: fault %d\n", fault.code);
    std::exit(1);
  }
  outcome.seconds = Now() - start;
  g_sink = sink;
  return outcome;
}

// Runs `argv` with its standard output a pipe that this program drains (counting lines) and
// returns the time from the start to its end. Exits on a failure of the program.
Outcome RunProgram(const std::vector<std::string>& argv) {
  const double start = Now();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Die("pipe2");
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  Outcome outcome;
  static char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Die("read from a searcher");
    if (n == 0) break;
    outcome.matches += static_cast<uint64_t>(std::count(buffer, buffer + n, '\n'));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) Die("waitpid");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "search_bench: %s failed (status %d)\n", argv[0].c_str(), status);
    std::exit(1);
  }
  outcome.seconds = Now() - start;
  return outcome;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A child forked before the bench itself grows (a child starts with its parent's memory), so
// its peak resident size is that of a small program plus whatever `work` uses. It blocks
// until Finish tells it whether to run `work`, then reports g_private_peak_kib.
class MeasuredChild {
 public:
  template <typename Work>
  explicit MeasuredChild(Work work) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) Die("pipe2");
    int back[2];
    if (pipe2(back, O_CLOEXEC) != 0) Die("pipe2");
    pid_ = fork();
    if (pid_ < 0) Die("fork");
    if (pid_ == 0) {
      close(fds[1]);
      char go = 0;
      ssize_t n;
      do {
        n = read(fds[0], &go, 1);
      } while (n < 0 && errno == EINTR);
      g_private_peak_kib = 0;
      NotePrivate();
      if (n == 1 && go == 1) work();
      const long peak = g_private_peak_kib;
      if (write(back[1], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) _exit(1);
      _exit(0);
    }
    close(fds[0]);
    close(back[1]);
    go_fd_ = fds[1];
    back_fd_ = back[0];
  }

  // After Finish: the child's peak private memory (PrivateKib) in KiB.
  long private_kib() const { return private_kib_; }

  // Lets the child run (or not) and returns its peak resident memory in KiB.
  long Finish(bool run) {
    const char go = run ? 1 : 0;
    if (write(go_fd_, &go, 1) != 1) Die("write to the child");
    close(go_fd_);
    int status = 0;
    rusage usage{};
    while (wait4(pid_, &status, 0, &usage) < 0) {
      if (errno != EINTR) Die("wait4");
    }
    if (read(back_fd_, &private_kib_, sizeof private_kib_) !=
        static_cast<ssize_t>(sizeof private_kib_)) {
      private_kib_ = -1;
    }
    close(back_fd_);
    return usage.ru_maxrss;
  }

 private:
  pid_t pid_ = -1;
  int go_fd_ = -1;
  int back_fd_ = -1;
  long private_kib_ = 0;
};

// Drops the list's pages from the page cache, so the next reader reads it from the disk.
void DropFromCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("open the list to drop it from the cache");
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// One searcher of the table: the program and its arguments for the list, for a file name
// (`name` true) or a key word.
struct Searcher {
  const char* title;
  std::vector<std::string> (*argv)(const std::string& self, const std::string& list, bool name);
};

const Searcher kSearchers[] = {
    {"door",
     [](const std::string& self, const std::string& list, bool name) {
       return std::vector<std::string>{self, "--once", name ? "name" : "word", list};
     }},
    {"rg -j1",
     [](const std::string&, const std::string& list, bool name) {
       return std::vector<std::string>{
           "rg", "-j1", name ? "-F" : "-Fi", "--", name ? kNameQuery : kKeyWord, list};
     }},
    {"grep",
     [](const std::string&, const std::string& list, bool name) {
       return std::vector<std::string>{"grep", name ? "-F" : "-Fi", "--",
                                       name ? kNameQuery : kKeyWord, list};
     }},
    {"dd",
     [](const std::string&, const std::string& list, bool) {
       return std::vector<std::string>{"dd", "if=" + list, "of=/dev/null", "bs=256k",
                                       "status=none"};
     }},
};
constexpr size_t kSearcherCount = sizeof kSearchers / sizeof kSearchers[0];

// The table's rows for one list, warm or cold: each query, every searcher in turn each round.
void CompareAll(const std::string& self, const std::string& list, const char* list_title, bool cold,
                int runs) {
  for (bool name : {true, false}) {
    std::vector<double> times[kSearcherCount];
    uint64_t matches[kSearcherCount] = {};
    for (int run = 0; run < runs; ++run) {
      for (size_t i = 0; i < kSearcherCount; ++i) {
        if (cold) DropFromCache(list);
        const Outcome outcome = RunProgram(kSearchers[i].argv(self, list, name));
        times[i].push_back(outcome.seconds);
        matches[i] = outcome.matches;
      }
    }
    double median[kSearcherCount];
    for (size_t i = 0; i < kSearcherCount; ++i) median[i] = Median(times[i]);
    std::printf(
        "%-6s %-4s %-9s %-7s | %8.4f %8.4f %8.4f %8.4f | %7.2f %7.2f %7.2f | %llu/%llu/%llu\n",
        list_title, cold ? "cold" : "warm", name ? "file name" : "key word",
        name ? kNameQuery : kKeyWord, median[0], median[1], median[2], median[3],
        median[0] / median[1], median[0] / median[2], median[0] / median[3],
        static_cast<unsigned long long>(matches[0]), static_cast<unsigned long long>(matches[1]),
        static_cast<unsigned long long>(matches[2]));
    std::fflush(stdout);
  }
}

// --once name|word LIST: one search of LIST as the door runs it, each match written out as a
// line (so the output is counted as the other searchers' is).
int RunOnce(const char* mode, const char* list) {
  const bool name = std::strcmp(mode, "name") == 0;
  const int fd = open(list, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("open");
  std::string out;
  try {
    ListSearch search(fd, name ? kNameQuery : kKeyWord, name, 1);
    while (search.NextMatch()) {
      search.ReadMatch(0, [&out](std::string_view piece) { out.append(piece); });
      out += '\n';
    }
  } catch (const DoorFault& fault) {
    std::fprintf(stderr, "search_bench: fault %d\n", fault.code);
    return 1;
  }
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Die("write");
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The sparse list's searches: what is looked for and how it reads in the output.
struct SparseSearch {
  const char* title;
  const char* query;
  bool file_name_mode;
};
constexpr SparseSearch kSparseSearches[] = {
    {"file name", kNameQuery, true},
    {"key word", kKeyWord, false},
    {"whole line shown", "", true},
};
constexpr int kSparseRuns = 3;

// One run of a sparse search, in a child forked at the start: prints nothing, reports its
// time and matched bytes through `report_fd`.
void RunSparseChild(const std::string& path, const SparseSearch& search, size_t block_size,
                    int report_fd) {
  const double start = Now();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("open the sparse list");
  uint64_t shown = 0;
  uint64_t matches = 0;
  try {
    ListSearch list(fd, search.query, search.file_name_mode, 1, MeasuredReading(block_size));
    while (list.NextMatch()) {
      ++matches;
      list.ReadMatch(0, [&shown](std::string_view piece) { shown += piece.size(); });
    }
    NotePrivate();
  } catch (const DoorFault& fault) {
    std::fprintf(stderr, "search_bench: fault %d\n", fault.code);
    _exit(1);
  }
  const double figures[3] = {Now() - start, static_cast<double>(matches),
                             static_cast<double>(shown)};
  if (write(report_fd, figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) {
    _exit(1);
  }
}

int Main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0) return RunOnce(argv[2], argv[3]);
  size_t block_size = ListSearch::kDefaultBlockSize;
  uint64_t sparse_gib = 3;
  int runs = kRuns;
  bool big = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--big") {
      big = true;
    } else if (arg == "--block" && i + 1 < argc) {
      block_size = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--sparse-gib" && i + 1 < argc) {
      sparse_gib = std::strtoull(argv[++i], nullptr, 10);
    } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
      path = arg;
    } else {
      std::fprintf(stderr,
                   "usage: search_bench [--block BYTES] [--sparse-gib N] [--runs N] [--big] "
                   "[LIST]\n");
      return 2;
    }
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/search_bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Die("mkdtemp");
  const std::string temp_dir = pattern;
  const bool own_list = path.empty();
  if (own_list) path = temp_dir + "/FILES.BBS";
  const std::string sparse_path = temp_dir + "/SPARSE.BBS";
  std::fflush(stdout);
  MeasuredChild idle_child([] {});
  MeasuredChild search_child([&] {
    RunOurs(path, kNameQuery, true, block_size);
    RunOurs(path, kKeyWord, false, block_size);
  });
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) Die("pipe2");
  std::vector<std::unique_ptr<MeasuredChild>> sparse_children;
  for (const SparseSearch& search : kSparseSearches) {
    for (int run = 0; run < kSparseRuns; ++run) {
      sparse_children.push_back(std::make_unique<MeasuredChild>(
          [&, search] { RunSparseChild(sparse_path, search, block_size, report[1]); }));
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Die("create the list");
    ListWriter writer(fd);
    const double start = Now();
    writer.Write();
    if (close(fd) != 0) Die("close the list");
    std::printf("wrote %s: %llu bytes, %llu lines in %.1f s\n", path.c_str(),
                static_cast<unsigned long long>(writer.bytes()),
                static_cast<unsigned long long>(writer.lines()), Now() - start);
  } else {
    std::printf("using %s: %lld bytes\n", path.c_str(), static_cast<long long>(st.st_size));
  }
  std::string big_path;
  if (big) {
    big_path = temp_dir + "/FIVE.BBS";
    const int out = open(big_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) Die("create the 1 GB list");
    for (int copy = 0; copy < 5; ++copy) {
      const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) Die("open the list");
      static char chunk[1 << 20];
      for (;;) {
        const ssize_t n = read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Die("read the list");
        if (n == 0) break;
        if (write(out, chunk, static_cast<size_t>(n)) != n) Die("write the 1 GB list");
      }
      close(in);
    }
    if (close(out) != 0) Die("close the 1 GB list");
    std::printf("wrote %s: five copies\n", big_path.c_str());
  }
  std::printf(
      "every searcher a program of its own; %d rounds, the searchers in turn; medians in "
      "seconds\n",
      runs);
  std::printf("%-6s %-4s %-9s %-7s | %8s %8s %8s %8s | %7s %7s %7s | matches\n", "list", "",
              "search", "query", "door", "rg -j1", "grep", "dd", "/rg", "/grep", "/dd");
  std::fflush(stdout);
  const std::string self = "/proc/self/exe";
  char self_path[4096];
  const ssize_t self_size = readlink(self.c_str(), self_path, sizeof self_path - 1);
  if (self_size <= 0) Die("readlink /proc/self/exe");
  self_path[self_size] = '\0';
  for (bool cold : {false, true}) {
    // One untimed pass so that a warm list is in the page cache for everybody.
    if (!cold) RunProgram({self_path, "--once", "name", path});
    CompareAll(self_path, path, "200 MB", cold, runs);
    if (big) {
      if (!cold) RunProgram({self_path, "--once", "name", big_path});
      CompareAll(self_path, big_path, "1 GB", cold, runs);
    }
  }
  if (big) unlink(big_path.c_str());

  const long idle_kib = idle_child.Finish(false);
  const long search_kib = search_child.Finish(true);
  std::printf(
      "peak private memory of our search (anonymous pages and page tables, a forked child): "
      "%.1f MB (the same child idle: %.1f MB); target < 16 MB\n"
      "  peak resident, the page cache's pages of a mapped list included: %.1f MB (idle %.1f MB)\n",
      static_cast<double>(search_child.private_kib()) / 1024.0,
      static_cast<double>(idle_child.private_kib()) / 1024.0,
      static_cast<double>(search_kib) / 1024.0, static_cast<double>(idle_kib) / 1024.0);

  if (sparse_gib > 0) {
    const int fd = open(sparse_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Die("create the sparse list");
    if (ftruncate(fd, static_cast<off_t>(sparse_gib << 30)) != 0) Die("ftruncate");
    if (close(fd) != 0) Die("close the sparse list");
    std::printf("sparse list of %llu GiB of zero bytes, one line; %d runs each, medians\n",
                static_cast<unsigned long long>(sparse_gib), kSparseRuns);
  }
  size_t next_child = 0;
  for (const SparseSearch& search : kSparseSearches) {
    std::vector<double> seconds;
    std::vector<double> peak_mb;
    std::vector<double> private_mb;
    double matches = 0;
    double shown = 0;
    for (int run = 0; run < kSparseRuns; ++run) {
      const long kib = sparse_children[next_child++]->Finish(sparse_gib > 0);
      if (sparse_gib == 0) continue;
      double figures[3];
      if (read(report[0], figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) {
        Die("read a sparse run's figures");
      }
      seconds.push_back(figures[0]);
      matches = figures[1];
      shown = figures[2];
      peak_mb.push_back(static_cast<double>(kib) / 1024.0);
      private_mb.push_back(static_cast<double>(sparse_children[next_child - 1]->private_kib()) /
                           1024.0);
    }
    if (sparse_gib == 0) continue;
    std::printf(
        "sparse    %-16s \"%s\": %.3f s (%.0f matches, %.0f bytes shown), "
        "peak private memory %.1f MB (max %.1f MB; resident %.1f MB); target < 16 MB\n",
        search.title, search.query, Median(seconds), matches, shown, Median(private_mb),
        *std::max_element(private_mb.begin(), private_mb.end()), Median(peak_mb));
  }
  close(report[0]);
  close(report[1]);

  unlink(sparse_path.c_str());
  if (own_list) unlink(path.c_str());
  rmdir(temp_dir.c_str());
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) { return tarnwick::Main(argc, argv); }
