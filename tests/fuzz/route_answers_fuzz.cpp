// Each route's reading of its answers, and the merge of what they read, on arbitrary
// answers: the properties a user relies on hold whatever the service sends.
//
// The input's texts: the link's item id, the share page, the app API's answer, the h5 API's,
// the item detail's and the cell detail's; a flag says whether a comment was shared.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "resolve/answers.h"
#include "resolve/merge.h"
#include "tests/fuzz/fuzz_input.h"

using tarvo::fuzz::Require;

namespace {

tarvo::net::Result Answer(std::string_view body) {
    tarvo::net::Result result;
    result.response.status = 200;
    result.response.body = std::string(body);
    return result;
}

bool WellFormed(std::string_view text) {
    while (!text.empty()) {
        const tarvo::base::Utf8Sequence sequence = tarvo::base::ReadUtf8(text);
        if (!sequence.wellFormed) return false;
        text.remove_prefix(sequence.length);
    }
    return true;
}

int Rank(const std::optional<bool>& watermarked) {
    return !watermarked ? 2 : (*watermarked ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvo::resolve;
    tarvo::fuzz::FuzzInput input(data, size);
    const bool shared = input.Flag();
    RouteTarget target{.itemId = std::string(input.Text())};
    if (shared) target.cellId = "7500000000000000002";

    const std::size_t appEntries[] = {0};
    const std::size_t h5Entries[] = {1, 0};
    std::vector<RouteFinding> findings = {
        {"page", ReadSharePage(Answer(input.Text()), target)},
        {"app-api", ReadCommentApi(Answer(input.Text()), target, appEntries)},
        {"h5-api", ReadCommentApi(Answer(input.Text()), target, h5Entries)},
    };
    const std::string_view item = input.Text();
    findings.push_back({"detail", ReadDetail(Answer(item), Answer(input.Text()))});
    for (const RouteFinding& finding : findings) {
        Require(!finding.answer.error);
        if (!finding.answer.work) continue;
        // Lenient reading hands on only well-formed UTF-8.
        Require(WellFormed(finding.answer.work->title));
        Require(WellFormed(finding.answer.work->author));
        Require(WellFormed(finding.answer.fallbackTitle));
    }

    const Work work = MergeFindings(findings, target);
    Require(work.itemId == target.itemId);
    Require(work.route.empty() == !work.HasMedia());
    if (!work.route.empty()) {
        Require(std::find(work.routes.begin(), work.routes.end(), work.route) !=
                work.routes.end());
    }
    if (work.type == WorkType::kImages) Require(work.videos.empty());
    std::set<std::string_view> urls;
    for (std::size_t i = 0; i < work.videos.size(); ++i) {
        Require(!work.videos[i].url.empty());
        Require(urls.insert(work.videos[i].url).second);
        if (i > 0) Require(Rank(work.videos[i - 1].watermarked) <= Rank(work.videos[i].watermarked));
    }
    Require(WellFormed(work.title));
    return 0;
}
