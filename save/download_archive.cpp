#include "save/download_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.h"

namespace tarvo::save {
namespace {

constexpr std::string_view kService = "pipix";

std::string LineOf(std::string_view itemId) {
    return std::string(kService) + " " + std::string(itemId) + "\n";
}

// flock that waits through signals.
bool Lock(int descriptor, int operation) {
    while (::flock(descriptor, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Whether the open file holds the line; read from its start.
bool Holds(int descriptor, const std::string& line) {
    std::string text;
    char chunk[8192];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(descriptor, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
        at += n;
    }
    // A line whose end a crash cut off is no entry; lines may end in CR when edited elsewhere.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        std::string_view entry(text.data() + start, end - start);
        if (entry.ends_with('\r')) entry.remove_suffix(1);
        if (entry == std::string_view(line).substr(0, line.size() - 1)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool DownloadArchive::Has(std::string_view itemId) const {
    const base::FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file || !Lock(file.Get(), LOCK_SH)) return false;
    return Holds(file.Get(), LineOf(itemId));
}

int DownloadArchive::Add(std::string_view itemId) const {
    base::FileDescriptor file(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!file || !Lock(file.Get(), LOCK_EX)) return errno;
    const std::string line = LineOf(itemId);
    if (Holds(file.Get(), line)) return 0;
    // A last line that a crash left without its end gets one, so that this line stays whole.
    const off_t size = ::lseek(file.Get(), 0, SEEK_END);
    char last = '\n';
    const std::string text =
        size > 0 && ::pread(file.Get(), &last, 1, size - 1) == 1 && last != '\n' ? "\n" + line
                                                                                 : line;
    if (!base::WriteAll(file.Get(), text) || ::fsync(file.Get()) != 0 || !file.Close()) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace tarvo::save
