/*
 * Combines the route answers in plan order. Answers that name another or an invalid item, or that
 * tell nothing, are skipped. From the rest, each text field and the picture list come from the
 * first answer that has them, and every video address becomes a candidate tagged with its route.
 * An image post returns with its pictures' route. Otherwise the candidates are stably ranked
 * clean, marked, unknown, and deduplicated by address, and the first one kept gives the work its
 * route.
 */
#include "resolve/merge.h"

#include <algorithm>
#include <unordered_set>

#include "base/ascii.h"

namespace tarvo::resolve {
namespace {

// IsServiceId checks only the length and the digits, never the numeric value.
constexpr std::size_t kLongestId = 20;

// Clean copies first, unknown ones last: a marked copy is still the video the user asked for,
// while an address of unknown state may be anything.
int Rank(const std::optional<bool>& watermarked) {
    // Example: false ranks 0, true ranks 1, none ranks 2.
    if (!watermarked.has_value()) return 2;
    return *watermarked ? 1 : 0;
}

struct Candidate {
    VideoAddress address;
    // A view of the finding's route name, valid only while `findings` lives.
    std::string_view route;
};

bool TellsSomething(const Work& work, const std::string& fallbackTitle) {
    return work.HasMedia() || !work.title.empty() || !fallbackTitle.empty() ||
           !work.author.empty() || !work.commentAuthor.empty() || !work.cover.empty();
}

void TakeFirst(std::string& into, const std::string& from) {
    if (into.empty()) into = from;
}

}  // namespace

bool IsServiceId(std::string_view text) {
    return !text.empty() && text.size() <= kLongestId &&
           std::all_of(text.begin(), text.end(), base::IsAsciiDigit);
}

Work MergeFindings(const std::vector<RouteFinding>& findings, const RouteTarget& target) {
    Work merged;
    merged.itemId = target.itemId;
    merged.cellId = target.cellId;
    std::string fallbackTitle;
    std::vector<Candidate> candidates;
    // The route of the answer whose pictures were taken.
    std::string_view imagesRoute;
    bool typed = false;
    for (const RouteFinding& finding : findings) {
        if (!finding.answer.work) continue;
        const Work& work = *finding.answer.work;
        // An answer without an id passes. One with an id must equal the target's and be a valid
        // service id.
        if (!work.itemId.empty() && (work.itemId != target.itemId || !IsServiceId(work.itemId)))
            continue;
        if (!TellsSomething(work, finding.answer.fallbackTitle)) continue;
        merged.routes.emplace_back(finding.route);
        TakeFirst(merged.title, work.title);
        TakeFirst(fallbackTitle, finding.answer.fallbackTitle);
        TakeFirst(merged.author, work.author);
        TakeFirst(merged.commentAuthor, work.commentAuthor);
        TakeFirst(merged.cover, work.cover);
        if (merged.images.empty() && !work.images.empty()) {
            merged.images = work.images;
            imagesRoute = finding.route;
        }
        // The type comes from the first answer with media, so an answer with text only cannot set
        // it; with no such answer, merged keeps the default type of Work.
        if (!typed && work.HasMedia()) {
            merged.type = work.type;
            typed = true;
        }
        for (const VideoAddress& address : work.videos) {
            candidates.push_back({.address = address, .route = finding.route});
        }
    }
    // The fallback title is used only when no answer had a title of its own.
    if (merged.title.empty()) merged.title = std::move(fallbackTitle);

    if (merged.type == WorkType::kImages) {
        merged.route = std::string(imagesRoute);
        return merged;
    }
    // stable_sort keeps the plan order within each rank, so the mirrors of one list stay together.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         return Rank(a.address.watermarked) < Rank(b.address.watermarked);
                     });
    // seen holds views into the candidates' own strings, which stay in place while the loop runs.
    std::unordered_set<std::string_view> seen;
    for (const Candidate& candidate : candidates) {
        if (!seen.insert(candidate.address.url).second) continue;
        // The route is that of the first address kept, which is the best ranked.
        if (merged.videos.empty()) merged.route = std::string(candidate.route);
        merged.videos.push_back(candidate.address);
    }
    return merged;
}

}  // namespace tarvo::resolve
