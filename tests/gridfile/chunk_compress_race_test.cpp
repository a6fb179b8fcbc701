// A chunk's bytes are the same in every process, on every thread. Some ways of
// deflating make differing (valid) bytes now and then, depending on the
// process: each trial here is a freshly started process (a forked copy would
// share its parent's address layout) whose four threads compress the same
// levels as one thread then does alone.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace karnet {
namespace {

TEST(ChunkCompressionRace, EveryProcessAndThreadMakesTheSameBytes) {
  constexpr int kTrials = 600;
  int differed = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    char program[] = KARNET_CHUNK_RACE_CHILD;
    char* const argv[] = {program, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "trial " << trial;
    ASSERT_NE(WEXITSTATUS(status), 2) << "a chunk could not be made";
    if (WEXITSTATUS(status) != 0) ++differed;
  }
  EXPECT_EQ(differed, 0) << "in " << differed << " of " << kTrials
                         << " processes a thread made other bytes than one thread alone";
}

}  // namespace
}  // namespace karnet
