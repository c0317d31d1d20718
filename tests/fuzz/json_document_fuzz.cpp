// JsonDocument's Parse of an arbitrary answer, in the default mode that runs it as script,
// followed by the four reads the share-link job makes. The engine's own bounds (two
// seconds per call, 64 MiB of heap) must end every input; scripts/fuzz gives this target
// a time-out above their sum. Then the same bytes, taken as a code page 936 text, go
// through a plain SetValue on a document of their own: the write must run and read back
// as the code-page converter reads the text, whatever quotes, backslashes and edge bytes
// it holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json_document.h"
#include "platform/code_page.h"
#include "tests/fuzz/fuzz_input.h"
#include "text/conversion.h"

using tarvo::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The job parses the answer after turning its UTF-8 into code page 936.
    const tarvo::Text answer =
        tarvo::Utf8ToGbk(std::string_view(reinterpret_cast<const char*>(data), size));
    tarvo::JsonDocument document;
    (void)document.Parse(answer);
    (void)document.GetText("data.comment.user.name");
    (void)document.GetText("data.item.video['video_fallback']['url_list'][0].url");
    (void)document.GetText("data.item.video['video_fallback']['url_list'][1].url");
    (void)document.GetText("data.item.share.title");

    const tarvo::Text text =
        tarvo::TextUpToZero(std::string_view(reinterpret_cast<const char*>(data), size));
    const tarvo::Text expected = tarvo::FromUtf16(
        tarvo::ToUtf16(text, tarvo::platform::kCodePage936), tarvo::platform::kCodePage936);
    // An engine of its own, which the answer's script never ran in; each write replaces
    // the last, so one engine serves every input.
    static tarvo::JsonDocument plain;
    Require(plain.SetValue("w", text));
    Require(plain.GetText("w") == expected);
    return 0;
}
