// What the resolver finds about one work of the service, in one model for every route.
//
// Texts are UTF-8 exactly as the service sent them (emoji included). Ids are decimal texts
// as the service wrote them; they never pass through a number type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::resolve {

enum class WorkType { kVideo, kImages };

// One address of the work's video.
struct VideoAddress {
    std::string url;
    // True when the answer marks it as carrying the service's watermark, false when it is
    // known to be without, none when the answer does not tell.
    std::optional<bool> watermarked{};
    // The Unix time after which the address no longer answers, when it tells.
    std::optional<std::int64_t> expires{};

    bool operator==(const VideoAddress&) const = default;
};

struct Work {
    std::string title{};
    std::string author{};         // the work's author
    std::string commentAuthor{};  // the shared comment's author; empty unless a comment was shared
    std::string itemId{};
    std::string cellId{};  // the shared comment's id; empty unless a comment was shared
    WorkType type = WorkType::kVideo;
    // Best first: addresses known to be without watermark come before the others, and those
    // known to carry one come last. Entries of one list of mirrors stay next to each other.
    std::vector<VideoAddress> videos{};
    std::vector<std::string> images{};  // an image post's pictures, in order
    std::string cover{};
    std::string route{};                // the name of the route that gave the best address
    std::vector<std::string> routes{};  // every route that told something of the work, in order

    // Whether there is anything to show or save.
    [[nodiscard]] bool HasMedia() const { return !videos.empty() || !images.empty(); }
    // The user a window shows: the shared comment's author, else the work's.
    [[nodiscard]] const std::string& SharingUser() const {
        return commentAuthor.empty() ? author : commentAuthor;
    }
    // The n-th best address (0-based): a video's, or an image post's n-th picture; empty
    // when there is none.
    [[nodiscard]] std::string Address(std::size_t n) const {
        if (type == WorkType::kImages) return n < images.size() ? images[n] : std::string();
        return n < videos.size() ? videos[n].url : std::string();
    }
};

[[nodiscard]] inline const char* WorkTypeName(WorkType type) {
    return type == WorkType::kImages ? "images" : "video";
}

}  // namespace tarvo::resolve
