// The parts of a request that the server reads itself, on arbitrary bytes: the listen
// address, the token of an Authorization or Cookie header, the batch body, the file's id and
// number, and the Range header; and what each gives back holds its promises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serve/request.h"
#include "tests/fuzz/fuzz_input.h"

using tarvo::fuzz::Require;
namespace serve = tarvo::serve;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvo::fuzz::FuzzInput input(data, size);
    const std::string_view listenText = input.Text();
    const std::string_view header = input.Text();
    const std::string_view body = input.Text();
    const std::string_view range = input.Text();

    if (const auto listen = serve::ParseListenAddress(listenText)) {
        Require(!listen->host.empty());
        Require(!(listen->Loopback() && listen->Any()));
    }
    if (const auto token = serve::BearerToken(header)) {
        Require(!token->empty());
        Require(serve::SameToken(*token, *token));
        Require(!serve::SameToken(*token + "x", *token));
    }
    (void)serve::CookieValue(header, "tarvo_token");

    std::string why;
    if (const auto urls = serve::BatchUrls(body, why)) {
        Require(why.empty());
        Require(!urls->empty() && urls->size() <= serve::kMostBatchUrls);
    } else {
        Require(!why.empty());
    }

    if (const auto n = serve::FileNumber(header)) Require(*n >= 1 && *n <= 9999);
    (void)serve::IsWorkId(header);

    if (const auto passed = serve::SingleByteRange(range)) {
        // What is passed on is in its own form, and reads back to itself.
        Require(passed->starts_with("bytes="));
        Require(serve::SingleByteRange(*passed) == passed);
    }

    const std::string disposition = serve::AttachmentDisposition(body);
    Require(disposition.find_first_of("\r\n", 0) == std::string::npos);
    const std::string query = serve::EncodeQuery({{std::string(header), std::string(body)}});
    Require(query.find_first_of("&# \r\n") == std::string::npos);
    return 0;
}
