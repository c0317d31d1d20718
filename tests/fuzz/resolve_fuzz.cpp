// The resolver's readers of untrusted text on arbitrary inputs: the link in a pasted text,
// a link's form, a redirect's ids, a page's RENDER_DATA element, and an item's JSON.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "resolve/answers.h"
#include "resolve/item_json.h"
#include "resolve/link.h"
#include "tests/fuzz/fuzz_input.h"

using tarvo::fuzz::Require;

namespace {

// True for an empty text, so CheckIds tests the item id for emptiness on its own.
bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckIds(const tarvo::resolve::LinkIds& ids) {
    Require(!ids.itemId.empty() && AllDigits(ids.itemId));
    // The cell id may be empty, but any digits it has must all be digits.
    Require(AllDigits(ids.cellId));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvo::resolve;
    // Each reader below gets the text of its own Text call.
    tarvo::fuzz::FuzzInput input(data, size);

    const std::string_view pasted = input.Text();
    // The second host has a port, so the link reader must take hosts that include one.
    const std::vector<std::string> hosts = {"h5.pipix.com", "127.0.0.1:8443"};
    if (const std::optional<std::string> link = ExtractLink(pasted, hosts)) {
        // The link must be a piece of the pasted text.
        Require(pasted.find(*link) != std::string_view::npos);
        if (const std::optional<ServiceLink> service = ParseServiceLink(*link, hosts)) {
            if (service->IsShareLink()) {
                // A share code has from 6 to 11 characters; other links must carry numeric ids.
                Require(service->shareCode.size() >= 6 && service->shareCode.size() <= 11);
            } else {
                CheckIds(service->ids);
            }
        }
    }

    if (const std::optional<LinkIds> ids = IdsFromLocation(input.Text())) CheckIds(*ids);

    const std::string_view html = input.Text();
    std::size_t decoded = 0;
    for (const std::string& content : RenderData(html)) decoded += content.size();
    // Decoding must not make the element contents longer than the page they came from.
    Require(decoded <= html.size());

    // With exceptions off, unparsable text gives a value that is not an object, and the item reads
    // are skipped.
    const Json json = Json::parse(input.Text(), nullptr, /*allow_exceptions=*/false);
    if (json.is_object()) {
        for (const bool shareTitleFirst : {false, true}) {
            const Work work = ReadItem(json, {.shareTitleFirst = shareTitleFirst});
            for (const VideoAddress& video : work.videos) Require(!video.url.empty());
            for (const std::string& image : work.images) Require(!image.empty());
            // An image work must carry no videos under either title order.
            if (work.type == WorkType::kImages) Require(work.videos.empty());
        }
    }
    return 0;
}
