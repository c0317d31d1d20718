/*
 * Chooses where one file's bytes go and makes them appear under the final name only on Commit.
 * Open maps "-" to standard output and puts the default name inside a requested directory. An
 * existing device, FIFO or socket is written in place; a regular file or dangling link is resolved
 * to its final path. Bytes then go into a hidden ".NAME.part-XXXXXX" beside that path, whose name
 * PartialFileRegistry holds under its mutex. Commit flushes and renames it, refusing to replace
 * under noClobber; Discard, run by the destructor when nothing was committed, deletes it.
 */
#include "save/output_target.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarvo::save {
namespace {

// "." + base + ".part-XXXXXX" adds 13 bytes, so a longer base is replaced by "tarvo-download".
constexpr size_t kLongestTemporaryBase = 200;  // bytes; file names end at 255
constexpr std::string_view kStandardOutput = "-";

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string Directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Trailing slashes are stripped, so "out/" and "x" give "out/x", and the root gives "/x".
std::string Join(std::string directory, const std::string& name) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// The umask can be read only by setting it, so it is set to 0 and restored at once. A umask of 022
// gives 0644, which the fchmod below applies to the file mkostemp made 0600.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// `errno` is read at the call, so call this right after the failing system call.
LocalFailure Errno(const std::string& path, int error = errno) {
    return LocalFailure{.path = path, .error = error};
}

LocalFailure Exists(const std::string& path) {
    return LocalFailure{.path = path, .reason = "it already exists (--no-clobber)"};
}

// The file a dangling symbolic link points to: that is where the download goes.
std::optional<std::string> LinkTarget(const std::string& link) {
    // readlink does not end the text with NUL, so its length builds the string. A relative target
    // is resolved from the link's directory: "d/x" pointing to "../y" gives "d/../y".
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    const std::string text(target, static_cast<size_t>(length));
    return text.front() == '/' ? text : Join(Directory(link), text);
}

}  // namespace

std::string LocalFailure::Message(std::string_view shown) const {
    return "cannot write " + (path == kStandardOutput ? "standard output" : std::string(shown)) +
           ": " + Cause();
}

std::string LocalFailure::Cause() const {
    return reason.empty() ? std::string(std::strerror(error)) : reason;
}

// A name the file system refuses: the caller may go on to another work, whose name may be
// accepted.
bool LocalFailure::OfTheName() const {
    return reason.empty() && (error == ENAMETOOLONG || error == EILSEQ || error == EINVAL);
}

std::variant<OutputFile, LocalFailure> OutputFile::Open(const OutputRequest& request) {
    OutputFile file;
    file.noClobber_ = request.noClobber;
    // `final_` stays empty, so Commit and Discard touch no file.
    if (request.path == kStandardOutput) {
        file.name_ = std::string(kStandardOutput);
        file.standardOutput_ = true;
        return file;
    }
    const auto numbered = [&](const std::string& name) {
        return request.number > 0 ? NumberedName(name, request.number) : name;
    };
    std::string path = numbered(request.path.value_or(request.defaultName));
    struct stat status {};
    // A path ending in "/" that is not a directory fails with ENOTDIR when something is there.
    // Otherwise it fails with the errno from stat, such as ENOENT.
    if (request.path) {
        const bool exists = ::stat(request.path->c_str(), &status) == 0;
        if (exists && S_ISDIR(status.st_mode)) {
            path = Join(*request.path, numbered(request.defaultName));
        } else if (exists && !S_ISREG(status.st_mode)) {
            path = *request.path;  // a device takes every file as it comes
        } else if (request.path->back() == '/') {
            return Errno(*request.path, exists ? ENOTDIR : errno);
        }
    }
    file.name_ = path;

    std::string final = path;
    mode_t mode = NewFileMode();
    // An existing regular file is resolved with realpath, so the rename replaces the file a link
    // points to, not the link, and keeps its permission bits.
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return Errno(path, EISDIR);
        if (!S_ISREG(status.st_mode)) {
            // A device, FIFO or socket: written into, never replaced.
            file.file_ =
                base::FileDescriptor(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
            if (!file.file_) return Errno(path);
            return file;
        }
        if (request.noClobber) return Exists(path);
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
        if (!real) return Errno(path);
        final = real.get();
        mode = status.st_mode & 0777;
    } else if (errno != ENOENT) {
        return Errno(path);
    } else if (::lstat(path.c_str(), &status) == 0) {
        if (request.noClobber) return Exists(path);
        const std::optional<std::string> target = LinkTarget(path);
        if (!target) return Errno(path);
        final = *target;
    }
    file.final_ = final;

    const std::string base = BaseName(final);
    // The temporary sits in the final file's directory so the rename stays on one file system; the
    // leading dot hides it.
    file.temporary_ =
        Join(Directory(final),
             "." + (base.size() > kLongestTemporaryBase ? std::string("tarvo-download") : base) +
                 ".part-XXXXXX");
    {
        // Creating and recording happen under one lock, as do unlinking and clearing in Commit and
        // Discard. A reader of Path() holding the lock therefore sees the partial file as it
        // stands.
        const std::lock_guard lock(PartialFileRegistry::Lock());
        file.file_ = base::FileDescriptor(::mkostemp(file.temporary_.data(), O_CLOEXEC));
        if (!file.file_) return Errno(path);
        PartialFileRegistry::Set(file.temporary_);
    }
    ::fchmod(file.file_.Get(), mode);
    return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : name_(std::move(other.name_)),
      final_(std::move(other.final_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      standardOutput_(other.standardOutput_),
      noClobber_(other.noClobber_),
      committed_(other.committed_),
      written_(other.written_),
      failure_(std::move(other.failure_)) {
    // Emptied so the moved-from object's destructor cannot unlink the file now owned by this one.
    other.temporary_.clear();
}

OutputFile::~OutputFile() {
    // A file not committed (failure, cancel, early return) loses its temporary here.
    if (!committed_) Discard();
}

int OutputFile::Descriptor() const {
    return standardOutput_ ? STDOUT_FILENO : file_.Get();
}

// Repeats on partial writes and EINTR; a write of zero bytes counts as EIO. `written_` feeds
// Rewind.
bool OutputFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(Descriptor(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure_ = Errno(name_, n < 0 ? errno : EIO);
            return false;
        }
        written_ = true;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool OutputFile::Commit() {
    // Standard output or a device written in place: nothing to move.
    if (final_.empty()) {
        committed_ = true;
        return true;
    }
    // A full disk may show only here: the file system may write late.
    if (::fsync(file_.Get()) != 0 || !file_.Close()) {
        failure_ = Errno(name_);
        Discard();
        return false;
    }
    const std::lock_guard lock(PartialFileRegistry::Lock());
    int moved = 0;
    // RENAME_NOREPLACE fails with EEXIST if the name appeared after Open. EINVAL or ENOSYS means
    // the flag is unsupported; link also fails with EEXIST, and the temporary is unlinked after
    // it.
    if (noClobber_) {
        moved =
            ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a hard link refuses to replace too.
            moved = ::link(temporary_.c_str(), final_.c_str());
            if (moved == 0) ::unlink(temporary_.c_str());
        }
    } else {
        moved = ::rename(temporary_.c_str(), final_.c_str());
    }
    if (moved != 0) {
        failure_ = errno == EEXIST ? Exists(name_) : Errno(name_);
        ::unlink(temporary_.c_str());
    }
    // Cleared on both outcomes, so the destructor's Discard has nothing left to unlink.
    PartialFileRegistry::Clear();
    temporary_.clear();
    committed_ = moved == 0;
    return committed_;
}

void OutputFile::Discard() {
    if (!final_.empty()) file_.Close();
    if (temporary_.empty()) return;
    const std::lock_guard lock(PartialFileRegistry::Lock());
    ::unlink(temporary_.c_str());
    PartialFileRegistry::Clear();
    temporary_.clear();
}

bool OutputFile::Rewind() {
    // Standard output or a device cannot be wound back, so this succeeds only before any byte; a
    // temporary is truncated for a fresh try.
    if (final_.empty()) return !written_;
    return ::ftruncate(file_.Get(), 0) == 0 && ::lseek(file_.Get(), 0, SEEK_SET) == 0;
}

std::mutex& PartialFileRegistry::Lock() {
    static std::mutex lock;
    return lock;
}

namespace {
// Holds one path at most; each Set replaces the one before.
std::string partialFile;  // guarded by PartialFileRegistry::Lock()
}  // namespace

void PartialFileRegistry::Set(const std::string& path) {
    partialFile = path;
}

void PartialFileRegistry::Clear() {
    partialFile.clear();
}

const std::string& PartialFileRegistry::Path() {
    return partialFile;
}

// "-N" goes before the last extension of the last part: "a/b.mp4" with 2 gives "a/b-2.mp4", but
// ".x" gives ".x-2" and "a.b/c" gives "a.b/c-2".
std::string NumberedName(std::string_view path, int n) {
    const std::string text(path);
    const size_t slash = text.rfind('/');
    const size_t dot = text.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    const std::string number = "-" + std::to_string(n);
    if (!hasExtension) return text + number;
    return text.substr(0, dot) + number + text.substr(dot);
}

}  // namespace tarvo::save
