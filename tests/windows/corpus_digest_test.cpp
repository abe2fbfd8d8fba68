// Compares the Windows build's corpus digest with the one the Linux build wrote
// (VORN_CORPUS_DIGEST names the file; scripts/windows-test.sh sets it when build/default holds
// one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "corpus_digest.h"
#include "support/harness.h"

namespace {

// The key of a line: its words up to the first that holds a value ("giflib/fire.gif page 3",
// "colour cielab").
std::string line_key(const std::string& line) {
    const std::size_t value = line.find('=');
    if (value == std::string::npos) return line;
    const std::size_t word = line.rfind(' ', value);
    return word == std::string::npos ? line : line.substr(0, word);
}

TEST(CorpusDigest, MatchesTheLinuxBuild) {
    const char* reference = std::getenv("VORN_CORPUS_DIGEST");
    if (reference == nullptr || *reference == '\0') {
        GTEST_SKIP() << "VORN_CORPUS_DIGEST is not set (run the default preset first)";
    }
    std::ifstream in(reference);
    if (!in) GTEST_SKIP() << "no digest at " << reference;
    std::map<std::string, std::string> expected;
    for (std::string line; std::getline(in, line);) expected[line_key(line)] = line;

    ASSERT_TRUE(vorn_test::attach_extension());
    std::vector<std::string> lines = vorn_digest::colour_digest();
    // Without the shared corpus both digests hold the colour lines only.
    const std::vector<std::string> gif = vorn_digest::corpus_gif_digest(vorn_test::corpus_dir());
    lines.insert(lines.end(), gif.begin(), gif.end());
    const std::vector<std::string> tiff = vorn_digest::corpus_tiff_digest(vorn_test::corpus_dir());
    lines.insert(lines.end(), tiff.begin(), tiff.end());
    std::map<std::string, std::string> actual;
    for (const std::string& line : lines) actual[line_key(line)] = line;

    for (const auto& [key, line] : expected) {
        auto it = actual.find(key);
        if (it == actual.end()) {
            ADD_FAILURE() << "missing here: " << line;
        } else {
            EXPECT_EQ(it->second, line);
        }
    }
    for (const auto& [key, line] : actual) {
        if (expected.count(key) == 0) ADD_FAILURE() << "not in the Linux digest: " << line;
    }
}

}  // namespace
