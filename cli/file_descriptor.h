// Ownership of one open file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

namespace tarvo::cli {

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

}  // namespace tarvo::cli
