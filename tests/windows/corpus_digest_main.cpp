// Writes the corpus digest of this build to the file named by the first argument; with a second
// argument, the digest written by the default host, it also compares the two and fails on any
// difference (the run under a stream behaviour).
#include <cstdio>
#include <fstream>
#include <iostream>

#include "corpus_digest.h"
#include "support/harness.h"

namespace {

std::vector<std::string> lines_of(const char* path, bool* ok) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    *ok = static_cast<bool>(in);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: corpus_digest <output file> [<reference digest>]\n");
        return 2;
    }
    if (!vorn_test::attach_extension()) {
        std::fprintf(stderr, "corpus_digest: attach failed\n");
        return 1;
    }
    const std::string dir = vorn_test::corpus_dir();
    if (dir.empty())
        std::fprintf(stderr, "corpus_digest: no shared corpus, writing an empty digest\n");
    const std::vector<std::string> lines = vorn_digest::digest_lines(dir);
    std::ofstream out(argv[1], std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    out.close();
    if (!out) {
        std::fprintf(stderr, "corpus_digest: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 2) return 0;
    bool ok = false;
    const std::vector<std::string> reference = lines_of(argv[2], &ok);
    if (!ok) {
        std::fprintf(stderr, "corpus_digest: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::vector<std::string> differences = vorn_digest::digest_differences(reference, lines);
    for (const std::string& d : differences) std::cout << d << '\n';
    std::cout << differences.size() << " of " << reference.size() << " lines differ\n";
    return differences.empty() ? 0 : 1;
}
