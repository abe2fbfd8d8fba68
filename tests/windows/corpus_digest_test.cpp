// Compares the Windows build's corpus digest with the one the Linux build wrote
// (VORN_CORPUS_DIGEST names the file; scripts/windows-test.sh sets it when build/default holds
// one).
#include "corpus_digest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/harness.h"

namespace {

TEST(CorpusDigest, MatchesTheLinuxBuild) {
    const char* reference = std::getenv("VORN_CORPUS_DIGEST");
    if (reference == nullptr || *reference == '\0') {
        GTEST_SKIP() << "VORN_CORPUS_DIGEST is not set (run the default preset first)";
    }
    std::ifstream in(reference);
    if (!in) GTEST_SKIP() << "no digest at " << reference;
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) expected.push_back(line);

    ASSERT_TRUE(vorn_test::attach_extension());
    // Without the shared corpus both digests hold the colour lines only.
    const std::vector<std::string> lines = vorn_digest::digest_lines(vorn_test::corpus_dir());
    for (const std::string& d : vorn_digest::digest_differences(expected, lines))
        ADD_FAILURE() << d;
}

}  // namespace
