// An output written in full or not at all: the writers fill a temporary file in the same folder,
// and commit() renames it over the target. A failure, an exception or an interrupt removes it.
// The target '-' is standard output: the temporary file is then made in the temporary folder and
// commit() sends its bytes to standard output.
#pragma once

#include <string>

namespace vornimg {

class OutputFile {
public:
    // Creates an empty temporary file beside target; with keep_existing, a copy of the target's
    // bytes when the target exists (for appending).
    OutputFile(const std::string& target, bool keep_existing);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& temp() const { return temp_; }
    bool target_existed() const { return target_existed_; }
    // Renames the temporary file to the target; throws naming the target on failure.
    void commit();

private:
    std::string target_;
    std::string temp_;
    bool target_existed_ = false;
    bool committed_ = false;
};

}  // namespace vornimg
