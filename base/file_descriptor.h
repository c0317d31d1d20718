// Ownership of one open file descriptor, and writing to one.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace tarvo::base {

// Owns a descriptor and closes it when it goes. Moving hands the descriptor over and leaves
// the source empty; there is no copy. -1 means none. One thread uses a FileDescriptor.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    // Takes `descriptor` (-1 for none); errno is left as the call that opened it set it.
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}

    FileDescriptor(FileDescriptor&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }

    [[nodiscard]] int Get() const { return descriptor_; }
    [[nodiscard]] explicit operator bool() const { return descriptor_ >= 0; }

    // Closes the descriptor now; false (errno set) when close reports an error, such as a
    // write the file system could not complete. Closing none succeeds.
    bool Close() {
        if (descriptor_ < 0) return true;
        return ::close(std::exchange(descriptor_, -1)) == 0;
    }

  private:
    int descriptor_ = -1;
};

// Writes all of `bytes` to `descriptor`, writing again after an interruption; false, with
// errno set (EIO when the descriptor took nothing), when a write fails.
inline bool WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace tarvo::base
