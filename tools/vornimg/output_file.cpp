/*
 * Lets writers fill a temporary file that replaces the target only on commit, so readers of the
 * target do not see a half-written file. The constructor creates the file and registers its path
 * for the signal handler; the destructor removes it unless a rename took it. Since one path is
 * registered at a time, two objects must not overlap.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "errors.h"
#include "file_bytes.h"
#include "std_streams.h"

namespace vornimg {

namespace {

// The one temporary file alive at a time, for the interrupt handler.
char g_pending_temp[4096] = {};

extern "C" void output_file_on_signal(int sig) {
    if (g_pending_temp[0] != '\0') unlink(g_pending_temp);
    // Restoring the default action and raising again makes the process end by the signal, as its
    // parent expects.
    signal(sig, SIG_DFL);
    raise(sig);
}

void output_file_guard(const std::string& temp) {
    std::snprintf(g_pending_temp, sizeof(g_pending_temp), "%s", temp.c_str());
    // The static initialiser installs the handlers once, while the path is refreshed on each call.
    static const bool installed = [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, output_file_on_signal);
        return true;
    }();
    (void)installed;
}

}  // namespace

OutputFile::OutputFile(const std::string& target, bool keep_existing) : target_(target) {
    const bool to_stdout = target == kStdName;
    const std::size_t slash = target.rfind('/');
    // The target's own folder keeps the rename within one file system. For "out/a.gif" the
    // template is "out/.a.gif.vornimg-XXXXXX".
    const std::string dir = to_stdout                    ? temp_folder()
                            : slash == std::string::npos ? ""
                                                         : target.substr(0, slash + 1);
    const std::string base = to_stdout                    ? "stdout"
                             : slash == std::string::npos ? target
                                                          : target.substr(slash + 1);
    std::vector<char> templ;
    const std::string t = dir + "." + base + ".vornimg-XXXXXX";
    templ.assign(t.begin(), t.end());
    templ.push_back('\0');
    const int fd = mkstemp(templ.data());
    if (fd < 0)
        fail("cannot create a file beside " + quoted(target) + ": " + std::strerror(errno) + ".");
    close(fd);
    temp_ = templ.data();
    output_file_guard(temp_);
    struct stat st {};
    target_existed_ = !to_stdout && stat(target.c_str(), &st) == 0;
    if (keep_existing && target_existed_) file_write_all(temp_, file_read_all(target));
}

OutputFile::~OutputFile() {
    if (!committed_) unlink(temp_.c_str());
    g_pending_temp[0] = '\0';
}

void OutputFile::commit() {
    if (target_ == kStdName) {
        stdout_send(temp_);
        return;  // the destructor removes the temporary file
    }
    // New files get the usual permissions (mkstemp makes them private to the user).
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp_.c_str(), 0666 & ~mask);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        fail("cannot write " + quoted(target_) + ": " + std::strerror(errno) + ".");
    }
    // Set only after the rename succeeds; otherwise the destructor still removes the file.
    committed_ = true;
}

}  // namespace vornimg
