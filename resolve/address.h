// What a video address of the service tells by itself and by where it was found: whether
// it carries the service's watermark, and until when it may be fetched.
//
// Texts are UTF-8 addresses as the service wrote them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo::resolve {

// Where in an answer an address was found, as far as that tells its marking.
enum class VideoMember {
    kUnknown,         // a member whose copy is sometimes marked, sometimes not
    kDownload,        // `video_download`: the copy with the moving mark and the closing card
    kCommentApiHigh,  // `video_high` of a comment API's item: the clean copy
    kAuthorsOwnCopy,  // `video_high` of the author's own copy among a work's comments
};

// Whether the address at `url`, found in `member`, carries the watermark: true when it
// does, false when it is known to be without, none when nothing tells. The member decides
// first, then the address's own markers ("lr=superb" or "dr=3" marked, "dr=6" clean). A
// clean verdict never stands against markers that say the copy is marked, and the author's
// own copy among the comments is clean only as far as its markers allow.
[[nodiscard]] std::optional<bool> WatermarkOf(std::string_view url, VideoMember member);

// The Unix time after which a video address no longer answers, read from its second path
// segment ("https://HOST/HASH/69a1fcd4/video/…": hexadecimal seconds); none when the address
// has no such segment.
[[nodiscard]] std::optional<std::int64_t> ExpiryOf(std::string_view url);

}  // namespace tarvo::resolve
