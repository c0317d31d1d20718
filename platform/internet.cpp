/*
 * Carries out the handle-based entry points over InternetHandle records: each open builds a record
 * of its kind, links it to its parent and registers it with AddHandle, and each later call looks
 * the handle up with FindHandle for the kind it expects. HttpSendRequestA runs the whole exchange
 * at once and stores the response under the request's mutex; InternetReadFile and HttpQueryInfoA
 * then read from that stored response. Time-outs come from a per-thread value that a test hook
 * replaces.
 */
#include "platform/internet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/cookie_store.h"
#include "platform/internet_exchange.h"
#include "platform/internet_handles.h"
#include "platform/proxy_list.h"

namespace tarvo::platform {
namespace {

// Each thread starts with the default time-outs; the hook changes only the calling thread's copy.
thread_local InternetTimeouts threadTimeouts;

// Only bytes below 0x20 and DEL count, so bytes of 0x80 and up, as in code page 936 text, pass.
bool HasControlChar(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace

HINTERNET InternetOpenA(std::string_view agent, std::uint32_t accessType, std::string_view proxy,
                        std::string_view proxyBypass, std::uint32_t flags) {
    if (flags != 0) return nullptr;
    auto root = std::make_shared<InternetHandle>();
    root->kind = InternetHandleKind::kRoot;
    // When neither CR nor LF occurs, find_first_of gives npos and the minimum keeps the whole
    // string; "abc\r\nX" becomes "abc".
    root->agent = std::string(agent.substr(0, std::min(agent.find_first_of("\r\n"), agent.size())));
    if (accessType == INTERNET_OPEN_TYPE_PROXY) {
        root->useProxy = true;
        root->proxies = ParseProxyList(proxy);
        // A proxy list yielding neither an http nor an https entry fails the open; the direct and
        // preconfigured types leave useProxy false.
        if (!root->proxies.http && !root->proxies.https) return nullptr;
        root->bypass = ParseProxyBypass(proxyBypass);
    } else if (accessType != INTERNET_OPEN_TYPE_DIRECT &&
               accessType != INTERNET_OPEN_TYPE_PRECONFIG) {
        return nullptr;
    }
    return AddHandle(std::move(root));
}

HINTERNET InternetConnectA(HINTERNET internet, std::string_view serverName, int port,
                           std::string_view userName, std::string_view password,
                           std::uint32_t service, std::uint32_t /*flags*/,
                           std::uintptr_t /*context*/) {
    // FindHandle also checks the kind, so passing a connection or request here yields null. Port 0
    // passes, being INTERNET_DEFAULT_PORT.
    auto root = FindHandle(internet, InternetHandleKind::kRoot);
    if (!root || serverName.empty() || port < 0 || port > 65535 ||
        service != INTERNET_SERVICE_HTTP || !userName.empty() || !password.empty()) {
        return nullptr;
    }
    auto connection = std::make_shared<InternetHandle>();
    connection->kind = InternetHandleKind::kConnection;
    // The connection keeps its root record, which is how HttpSendRequestA later reaches the root's
    // agent and proxies.
    connection->parent = std::move(root);
    connection->server = std::string(serverName);
    connection->port = port;
    return AddHandle(std::move(connection));
}

HINTERNET HttpOpenRequestA(HINTERNET connect, std::string_view verb, std::string_view objectName,
                           std::string_view version, std::string_view referrer,
                           const char* const* acceptTypes, std::uint32_t flags,
                           std::uintptr_t /*context*/) {
    auto connection = FindHandle(connect, InternetHandleKind::kConnection);
    // Replaced before the checks so that front() below always has a character to read.
    if (objectName.empty()) objectName = "/";
    // A space in the verb would break the request line; a null accept list or one whose first
    // entry is null both pass.
    if (!connection || verb.empty() || HasControlChar(verb) || verb.find(' ') != verb.npos ||
        objectName.front() != '/' || HasControlChar(objectName) ||
        !(version.empty() || version == "HTTP/1.1") || !referrer.empty() ||
        (acceptTypes && *acceptTypes)) {
        return nullptr;
    }
    auto request = std::make_shared<InternetHandle>();
    request->kind = InternetHandleKind::kRequest;
    request->parent = std::move(connection);
    request->verb = std::string(verb);
    request->object = std::string(objectName);
    request->flags = flags;
    return AddHandle(std::move(request));
}

bool InternetSetOptionA(HINTERNET internet, std::uint32_t option, const void* buffer,
                        std::uint32_t bufferLength) {
    // The only option taken without a handle; any other option with a null handle fails at the
    // lookup below.
    if (!internet && option == INTERNET_OPTION_END_BROWSER_SESSION) {
        return ClearSharedCookies();
    }
    auto request = FindHandle(internet, InternetHandleKind::kRequest);
    if (!request || option != INTERNET_OPTION_SECURITY_FLAGS || !buffer ||
        bufferLength != sizeof(std::uint32_t)) {
        return false;
    }
    std::uint32_t value;
    // Copied bytewise because the caller's buffer need not be aligned for a 32-bit read.
    std::memcpy(&value, buffer, sizeof value);
    const std::lock_guard lock(request->mutex);
    request->securityFlags = value;
    return true;
}

bool HttpSendRequestA(HINTERNET request, const char* headers, std::uint32_t headersLength,
                      const void* optional, std::uint32_t optionalLength) {
    auto handle = FindHandle(request, InternetHandleKind::kRequest);
    if (!handle) return false;
    // The request's parent is a connection whose parent is a root, as HttpOpenRequestA and
    // InternetConnectA build them.
    const InternetHandle& connection = *handle->parent;
    const InternetHandle& root = *connection.parent;

    std::string_view headerText;
    if (headers) {
        // Otherwise exactly headersLength bytes are taken, zero bytes included.
        headerText = headersLength == kHeadersZeroTerminated
                         ? std::string_view(headers)
                         : std::string_view(headers, headersLength);
    }
    const std::string_view body =
        optional ? std::string_view(static_cast<const char*>(optional), optionalLength)
                 : std::string_view();
    // Recorded before the host check, so a recorder sees the text even when nothing is sent.
    RecordSentHeaderText(headerText);

    InternetResponse response;
    // sent is set even when the host check fails, so a later read returns false with 0 bytes
    // rather than failing for lack of a send.
    response.sent = true;
    // A name that could not be a host fails as its lookup would, before anything is sent.
    if (IsHostName(connection.server)) {
        response.complete = SendInternetRequest(*handle, connection, root, headerText, body,
                                                threadTimeouts, response);
    }
    const bool complete = response.complete;
    // The exchange ran without the lock; storing takes it, and a new send replaces an earlier
    // response together with its read position.
    const std::lock_guard lock(handle->mutex);
    handle->response = std::move(response);
    return complete;
}

bool InternetReadFile(HINTERNET file, void* buffer, std::uint32_t numberOfBytesToRead,
                      std::uint32_t* numberOfBytesRead) {
    // Cleared first, so every false return leaves 0 behind.
    if (numberOfBytesRead) *numberOfBytesRead = 0;
    auto handle = FindHandle(file, InternetHandleKind::kRequest);
    if (!handle || !numberOfBytesRead || (!buffer && numberOfBytesToRead > 0)) return false;
    const std::lock_guard lock(handle->mutex);
    InternetResponse& response = handle->response;
    if (!response.sent) return false;
    const size_t n =
        std::min<size_t>(numberOfBytesToRead, response.body.size() - response.readOffset);
    if (n > 0) std::memcpy(buffer, response.body.data() + response.readOffset, n);
    response.readOffset += n;
    *numberOfBytesRead = static_cast<std::uint32_t>(n);
    // At the end n is 0, so the result is whether the transfer finished: true after a whole
    // response, false after one that broke off.
    return n > 0 || response.complete;
}

bool HttpQueryInfoA(HINTERNET request, std::uint32_t infoLevel, void* buffer,
                    std::uint32_t* bufferLength, std::uint32_t* index) {
    auto handle = FindHandle(request, InternetHandleKind::kRequest);
    if (!handle || infoLevel != HTTP_QUERY_RAW_HEADERS_CRLF || !bufferLength || index) return false;
    const std::lock_guard lock(handle->mutex);
    const InternetResponse& response = handle->response;
    if (!response.hasStatus) return false;
    std::string block;
    for (const std::string& line : response.headerLines) block += line + "\r\n";
    block += "\r\n";
    // For a 40-byte block, a *bufferLength of 40 becomes 41 with false; with 41 the block and its
    // zero are written and *bufferLength becomes 40.
    if (!buffer || block.size() + 1 > *bufferLength) {
        *bufferLength = static_cast<std::uint32_t>(block.size() + 1);
        return false;
    }
    std::memcpy(buffer, block.c_str(), block.size() + 1);
    *bufferLength = static_cast<std::uint32_t>(block.size());
    return true;
}

bool InternetCloseHandle(HINTERNET internet) {
    return CloseHandle(internet);
}

// Sends already under way are unaffected; later sends on this thread read the new values.
void SetInternetTimeoutsForThisThread(const InternetTimeouts& timeouts) {
    threadTimeouts = timeouts;
}

}  // namespace tarvo::platform
