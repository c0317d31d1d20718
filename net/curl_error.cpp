/*
 * Turns a finished libcurl transfer into the client's error: KindOf picks the kind from libcurl's
 * code, using the client's transfer facts only for write errors. ErrorSentence builds the sentence
 * for that kind, and ErrorOf joins the two, letting a refused downgrade replace the sentence.
 * ErrorKindName gives each kind a short fixed name.
 */
#include "net/curl_error.h"

#include <string_view>

#include "base/ascii.h"

namespace tarvo::net {
namespace {

ErrorKind KindOf(CURLcode code, const TransferFacts& facts) {
    switch (code) {
        case CURLE_OK:
            return ErrorKind::kNone;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ErrorKind::kNameLookup;
        case CURLE_COULDNT_CONNECT:
            return ErrorKind::kConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorKind::kTimedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_INITFAILED:
            return ErrorKind::kTls;
        case CURLE_ABORTED_BY_CALLBACK:
            return ErrorKind::kCancelled;
        // Over the cap is checked before a refusing sink, so a transfer with both facts set counts
        // as kTooLarge.
        case CURLE_WRITE_ERROR:
            if (facts.overCap) return ErrorKind::kTooLarge;
            if (facts.sinkRefused) return ErrorKind::kLocal;
            return ErrorKind::kOther;
        // Codes not listed here, such as an HTTP/2 or proxy failure, all become kOther.
        default:
            return ErrorKind::kOther;
    }
}

// The client's own kinds return a fixed sentence without libcurl's text. The rest add a reason in
// parentheses: with an empty detail, a kTimedOut reads "the request timed out (" plus libcurl's
// text for the code and ")".
std::string ErrorSentence(ErrorKind kind, CURLcode code, const char* detail) {
    std::string text;
    switch (kind) {
        case ErrorKind::kNone:
            return {};
        case ErrorKind::kNameLookup:
            text = "the host name could not be resolved";
            break;
        case ErrorKind::kConnect:
            text = "no connection could be made";
            break;
        case ErrorKind::kTls:
            text = "the secure connection failed";
            break;
        case ErrorKind::kTimedOut:
            text = "the request timed out";
            break;
        case ErrorKind::kCancelled:
            return "the request was cancelled";
        case ErrorKind::kTooLarge:
            return "the answer was too large";
        case ErrorKind::kLocal:
            return "the received data could not be kept";
        case ErrorKind::kOther:
            text = "the request failed";
            break;
    }
    // Both a null and an empty error buffer fall back to curl_easy_strerror.
    const std::string_view reason =
        (detail != nullptr && *detail != 0) ? detail : curl_easy_strerror(code);
    return text + " (" + std::string(base::TrimAsciiSpace(reason)) + ")";
}

}  // namespace

std::string_view ErrorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::kNone:
            return "none";
        case ErrorKind::kNameLookup:
            return "name lookup";
        case ErrorKind::kConnect:
            return "connect";
        case ErrorKind::kTls:
            return "tls";
        case ErrorKind::kTimedOut:
            return "timed out";
        case ErrorKind::kCancelled:
            return "cancelled";
        case ErrorKind::kTooLarge:
            return "too large";
        case ErrorKind::kLocal:
            return "local";
        case ErrorKind::kOther:
            return "other";
    }
    // Reached only for a value outside the enum's listed kinds.
    return "other";
}

Error ErrorOf(CURLcode code, const TransferFacts& facts, const char* detail) {
    const ErrorKind kind = KindOf(code, facts);
    // The downgrade message applies only when the kind is kOther, so a timeout with
    // downgradeRefused set keeps its timeout sentence.
    if (kind == ErrorKind::kOther && facts.downgradeRefused) {
        return {kind, "a redirect from https to plain http was refused"};
    }
    return {kind, ErrorSentence(kind, code, detail)};
}

}  // namespace tarvo::net
