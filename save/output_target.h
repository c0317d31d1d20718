// Where a download is written, decided and opened before any byte is fetched, so that a
// target that cannot be written fails before the transfer.
//
// A regular file (new, or existing and then replaced unless noClobber) is written to a
// hidden temporary file beside it and renamed over it only when complete: a failure or a
// stop leaves no partial file and the earlier file whole. A symbolic link's target is the
// file replaced; the link stays. A directory receives the file under its default name. A
// device, FIFO or socket is written into as it is, and "-" is standard output: neither is
// ever replaced or removed. Texts are UTF-8 file names; one thread uses an OutputFile.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/file_descriptor.h"

namespace tarvo::save {

struct OutputRequest {
    std::optional<std::string> path{};  // -o; none: defaultName in the working directory
    std::string defaultName{};          // used too when `path` names a directory
    bool noClobber = false;
    // The n-th file of a work with several (from 1): a file name, given or default, gets
    // "-n" before its extension; a device or standard output takes them one after the other.
    int number = 0;
};

// A local write that failed: the path (as the user knows it) and errno.
struct LocalFailure {
    std::string path{};
    int error = 0;
    std::string reason{};  // when not an errno: "already exists", …

    // "cannot write PATH: No space left on device", PATH as `shown` (the path as the program
    // shows file names; "standard output" for "-").
    [[nodiscard]] std::string Message(std::string_view shown) const;
    // What went wrong, without the path: strerror's text, or the reason.
    [[nodiscard]] std::string Cause() const;
    // Whether the file system refused the name itself (too long, not in its encoding, a
    // character it does not allow) rather than the place or the writing.
    [[nodiscard]] bool OfTheName() const;
};

class OutputFile {
  public:
    // Opens the target of `request`: the temporary file or the device is open afterwards.
    [[nodiscard]] static std::variant<OutputFile, LocalFailure> Open(const OutputRequest& request);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless committed.
    ~OutputFile();

    // Writes all of `bytes`; a failure is kept for Failure().
    [[nodiscard]] bool Write(std::string_view bytes);
    // Makes the file appear under its name (or flushes a stream). False on failure.
    [[nodiscard]] bool Commit();
    // Drops what was written: the temporary file is removed at once.
    void Discard();
    // Starts the file again from nothing, for another try; false when what was written
    // cannot be taken back (a device or standard output).
    [[nodiscard]] bool Rewind();

    // The name shown to the user: the path given, or the default name within it.
    [[nodiscard]] const std::string& Name() const { return name_; }
    [[nodiscard]] bool IsStandardOutput() const { return standardOutput_; }
    [[nodiscard]] const LocalFailure& Failure() const { return failure_; }

  private:
    OutputFile() = default;

    // Where Write writes: standard output, or file_ (-1 once a regular file is committed).
    [[nodiscard]] int Descriptor() const;

    std::string name_;             // shown to the user
    std::string final_;            // the regular file renamed over at the end; empty for a stream
    std::string temporary_;        // beside final_
    base::FileDescriptor file_;    // the temporary file or the device; none for standard output
    bool standardOutput_ = false;  // written to the process's standard output, never closed
    bool noClobber_ = false;
    bool committed_ = false;
    bool written_ = false;  // a byte was written
    LocalFailure failure_;
};

// The one partial file that a stopping process removes: set while a partial download
// exists. Taking the lock around creating, registering and renaming the file leaves no
// moment in which a stop could miss it or remove a finished one.
class PartialFileRegistry {
  public:
    [[nodiscard]] static std::mutex& Lock();
    // All three are called with Lock() held.
    static void Set(const std::string& path);
    static void Clear();
    [[nodiscard]] static const std::string& Path();
};

// "clip.mp4", 2 → "clip-2.mp4": the name of the n-th file of a work with several.
[[nodiscard]] std::string NumberedName(std::string_view path, int n);

}  // namespace tarvo::save
