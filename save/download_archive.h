// The download archive (--download-archive FILE): one line "pipix ID" for each work saved,
// so that a later run skips what an earlier one saved. Several programs may share the file
// at once: each look and each append holds an advisory lock (flock) on it, an append first
// reads the file again under its lock and adds nothing that is there already, and a line is
// written whole in one write and flushed to the disk before the lock is let go. Texts are
// UTF-8 paths; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tarvo::save {

class DownloadArchive {
  public:
    explicit DownloadArchive(std::string path) : path_(std::move(path)) {}

    // Whether the archive holds the work `itemId`; false when the file is not there yet.
    [[nodiscard]] bool Has(std::string_view itemId) const;

    // Adds the work `itemId`, after its file is complete. 0 on success (also when it was
    // there already), else the errno of the failure.
    [[nodiscard]] int Add(std::string_view itemId) const;

    [[nodiscard]] const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace tarvo::save
