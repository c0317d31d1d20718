// Saving a resolved work: its best video, or every picture of an image post, each into its
// own file (see output_target.h for where bytes go). A target that cannot be written fails
// before any transfer; an answer that is not a video or picture (an error status, a web
// page, nothing at all) is a failed download, never a saved file. Texts are UTF-8. A
// download runs on the calling thread; its watcher is called from there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "resolve/work.h"
#include "save/output_target.h"

namespace tarvo::save {

// Told of each transfer from one address, as it goes.
class TransferWatcher {
  public:
    virtual ~TransferWatcher() = default;
    virtual void Begin() {}
    // `total` is 0 while the size is not known.
    virtual void Update(std::uint64_t /*received*/, std::uint64_t /*total*/) {}
    // The transfer ended, whole (`complete`) or not.
    virtual void End(std::uint64_t /*received*/, std::uint64_t /*total*/, bool /*complete*/) {}
};

struct DownloadSettings {
    std::optional<std::string> output{};  // -o
    // The file's name from the user's template, in place of `output` and the default name:
    // name(0) for a video, or for every picture alike (numbered -1, -2, ... then);
    // name(n) for picture n when `namesPictures`.
    std::function<std::string(int picture)> name{};
    bool namesPictures = false;
    bool noClobber = false;
    TransferWatcher* watcher = nullptr;  // none: nobody is told
    // Set from any thread, stops the download: what was written is removed.
    const std::atomic<bool>* cancel = nullptr;
    // How a failure's sentence shows a file name; as it is when not set.
    std::function<std::string(std::string_view path)> showPath{};
    // Asks the service again for the work when its video addresses have expired or one
    // answers 403 or 410 (`why` says which); none when it gives nothing. Asked once at most.
    std::function<std::optional<resolve::Work>(std::string_view why)> refresh{};
};

struct DownloadOutcome {
    std::vector<std::string> saved{};  // the files written, in order, as the user names them
    std::string failure{};             // one sentence when not everything was saved
    // The failure was local (the target could not be written): nothing else is tried, as a
    // full disk or a closed output would fail again. A name that the file system refuses
    // (too long, not in its encoding) is no local failure: another work's name may do.
    bool local = false;
    std::optional<LocalFailure> localFailure{};  // when the file, not the transfer, failed
    bool cancelled = false;                      // stopped through `cancel`

    [[nodiscard]] bool Ok() const { return failure.empty(); }
};

// Downloads `work` through `client` (which should follow no foreign Referer and send a
// browser's User-Agent: net's defaults), into save::DefaultFileName's name unless the
// settings name the file. A video tries its addresses best first, the next only after a
// failure of the download itself; when an address has expired, or answers 403 or 410 as an
// expired one does, the addresses are asked for again once (`refresh`) and tried afresh.
// Pictures are saved one after the other.
[[nodiscard]] DownloadOutcome DownloadWork(const net::HttpClient& client, const resolve::Work& work,
                                           const DownloadSettings& settings);

}  // namespace tarvo::save
