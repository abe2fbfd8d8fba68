/*
 * Lets code that works on named files use the standard streams. Standard input is copied once to a
 * temporary file whose path is kept for the whole run, and later calls get that same path; the
 * file is removed when static objects are destroyed. For output, a finished file is copied to
 * standard output.
 */
#include "std_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "errors.h"

namespace vornimg {

namespace {

constexpr std::size_t kCopyBuffer = std::size_t{1} << 16;

// Removes the copy of standard input when the program ends.
struct SpooledInput {
    std::string path;
    ~SpooledInput() {
        // An empty path means no file was created.
        if (!path.empty()) std::remove(path.c_str());
    }
};

SpooledInput& spooled() {
    static SpooledInput s;
    return s;
}

}  // namespace

std::string temp_folder() {
    const char* t = std::getenv("TMPDIR");
    // Never empty, so back() below is valid.
    std::string dir = t != nullptr && *t != '\0' ? t : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

const std::string& stdin_spooled() {
    SpooledInput& s = spooled();
    if (!s.path.empty()) return s.path;
    std::string templ = temp_folder() + "vornimg-stdin-XXXXXX";
    // mkstemp replaces the X's in templ itself, so the real path is known only after this call.
    const int fd = mkstemp(templ.data());
    if (fd < 0)
        fail("cannot create a temporary file for standard input in " + temp_folder() + ": " +
             std::strerror(errno) + ".");
    // Recorded before copying starts, so that a copy that fails midway still leaves its path for
    // the destructor.
    s.path = templ;
    display_name_set(s.path, "standard input");
    std::vector<char> buf(kCopyBuffer);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take only part: if 40000 of 65536 bytes go out, the next turn sends the other
        // 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // Saved first because close may change errno.
    const int err = errno;
    if (close(fd) != 0) ok = false;
    if (!ok) fail("cannot read standard input: " + std::string(std::strerror(err)) + ".");
    return s.path;
}

std::string shown_path(const std::string& path) {
    // Without the empty test, an empty path would pass for standard input before anything is
    // spooled.
    return !spooled().path.empty() && path == spooled().path ? kStdName : path;
}

void stdout_send(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        fail("cannot read back the output for standard output: " +
             std::string(std::strerror(errno)) + ".");
    std::vector<char> buf(kCopyBuffer);
    bool ok = true;
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
        if (std::fwrite(buf.data(), 1, n, stdout) != n) {
            ok = false;
            break;
        }
    }
    std::fclose(f);
    // stdout is buffered, so a failed write may show up only at this flush.
    if (std::fflush(stdout) != 0 || !ok)
        fail("cannot write standard output: " + std::string(std::strerror(errno)) + ".");
}

void stdout_check_not_terminal() {
    if (isatty(STDOUT_FILENO) == 1) {
        fail(
            "standard output is a terminal, where a picture would show as noise; redirect it to a "
            "file or a pipe.");
    }
}

}  // namespace vornimg
