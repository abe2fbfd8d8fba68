// Writes the corpus digest of this build to the file named by the first argument.
#include <cstdio>
#include <fstream>

#include "corpus_digest.h"
#include "support/harness.h"

// Attaching comes before the first digest call because the GIF digest needs the extension. A
// missing corpus is no failure: the colour lines take no directory and are still written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corpus_digest <output file>\n");
        return 2;
    }
    if (!vorn_test::attach_extension()) {
        std::fprintf(stderr, "corpus_digest: attach failed\n");
        return 1;
    }
    const std::string dir = vorn_test::corpus_dir();
    if (dir.empty()) std::fprintf(stderr, "corpus_digest: no shared corpus, writing an empty digest\n");
    std::ofstream out(argv[1], std::ios::trunc);
    for (const std::string& line : vorn_digest::colour_digest()) out << line << '\n';
    for (const std::string& line : vorn_digest::corpus_gif_digest(dir)) out << line << '\n';
    for (const std::string& line : vorn_digest::corpus_tiff_digest(dir)) out << line << '\n';
    // Closing flushes the buffer, so the one test below catches a failed open, a failed write and
    // a failed final flush.
    out.close();
    if (!out) {
        std::fprintf(stderr, "corpus_digest: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
