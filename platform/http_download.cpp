/*
 * Streams a URL's body into an already open file descriptor through one libcurl easy handle,
 * following redirects. WriteBody and OnProgress are libcurl callbacks sharing one Transfer that
 * lives on DownloadToFile's stack: the first writes each chunk out and counts it, the second
 * passes progress to the caller and records a cancel. Once the transfer ends, the result is put
 * together from libcurl's code, the HTTP status and the byte counts.
 */
#include "platform/http_download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/curl_support.h"

namespace tarvo::platform {
namespace {

// fd and options belong to the caller of DownloadToFile and only need to live through
// curl_easy_perform.
struct Transfer {
    int fd;
    const DownloadOptions* options;
    std::uint64_t written = 0;
    bool cancelled = false;
};

// Loops because write may take fewer bytes than offered, retrying after EINTR; written grows only
// once the whole chunk is out.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(transfer->fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;  // a short count makes libcurl fail the transfer
        done += static_cast<size_t>(n);
    }
    transfer->written += bytes;
    return bytes;
}

// A nonzero return aborts the transfer; cancelled tells that case apart from other failures. total
// is 0 while the size is unknown.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (!transfer->options->onProgress) return 0;
    const DownloadProgress progress{static_cast<std::uint64_t>(now),
                                    static_cast<std::uint64_t>(total)};
    if (transfer->options->onProgress(progress)) return 0;
    transfer->cancelled = true;
    return 1;
}

}  // namespace

DownloadResult DownloadToFile(const std::string& url, int fd, const DownloadOptions& options) {
    DownloadResult result;
    CurlEasy easy = MakeEasyHandle();
    if (!easy) return result;
    CURL* h = easy.get();
    Transfer transfer{fd, &options};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeoutSeconds));
    // With a limit of 1 byte per second, the transfer aborts once stallSeconds pass with no data
    // arriving.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallSeconds));
    // Off, so the body of an error status is still written and the status shows in the result
    // rather than as a libcurl failure.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Progress callbacks are off by default; without this OnProgress would never run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    // Left at 0 when no response arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    result.received = transfer.written;
    // Length is -1 when unknown, so total falls back to the bytes written: a chunked 5000-byte
    // body gives total 5000.
    result.total = length > 0 ? static_cast<std::uint64_t>(length) : transfer.written;
    result.cancelled = transfer.cancelled;
    // Needs both a clean transfer and a 2xx final status: a 404 page received in full is not
    // complete.
    result.complete = code == CURLE_OK && result.status >= 200 && result.status < 300;
    return result;
}

}  // namespace tarvo::platform
