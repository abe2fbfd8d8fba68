// A digest of what the extension makes of every GIF of the shared corpus: page count, and for
// each page the decoded bitmap, palette, parameters, error codes and the stream GIF_write makes
// of it, one line per item. The Linux build writes it (its oracle suites check the same results
// against giflib); the Windows build compares its own digest with it, so that a 32-bit or
// calling-convention fault that only the Windows build has shows as a differing line.
#pragma once

#include <string>
#include <vector>

namespace vorn_digest {

// The digest lines of every .gif below corpus_dir()/gif, in path order; empty when the corpus
// is absent. The extension must be attached.
std::vector<std::string> corpus_gif_digest(const std::string& corpus_dir);

}  // namespace vorn_digest
