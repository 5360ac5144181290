// A search that finds nothing for a long while (a list of one line of gigabytes) can be stopped
// between two blocks: the hook run before each block is read, or each window mapped, throws.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "search/list_search.h"

namespace tarnwick {
namespace {

struct Stop {};

TEST(ListSearchStop, AHookThatThrowsBeforeABlockEndsTheStep) {
  // One line of 1 MiB that the query is not in: a single NextMatch reads all of it.
  const std::string content(size_t{1} << 20, 'x');
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "read");
    const int fd = memfd_create("list", MFD_CLOEXEC);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    ListSearch::Reading reading;
    reading.block_size = 4096;
    if (mapped) {
      reading.map_from = 0;
      reading.map_window = size_t{64} << 10;
    }
    int blocks = 0;
    reading.before_block = [&blocks] {
      if (++blocks == 3) throw Stop{};
    };
    ListSearch search(fd, "PKZ", false, 1, std::move(reading));
    EXPECT_EQ(search.MappedForTesting(), mapped);
    EXPECT_THROW(search.NextMatch(), Stop);
    EXPECT_EQ(blocks, 3);
  }
}

}  // namespace
}  // namespace tarnwick
