// The handles of the Internet API stand-in and the process-wide registry that owns them.
// Internal to internet.cpp and internet_exchange.cpp. The registry may be used from any
// thread; a handle's response and security flags are guarded by its mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/internet.h"
#include "platform/proxy_list.h"

namespace tarvo::platform {

// What a request handle holds of its last send.
struct InternetResponse {
    bool sent = false;      // a send was attempted
    bool complete = false;  // the final response arrived whole
    bool hasStatus = false;
    std::vector<std::string> headerLines;  // of the final response, without CRLF
    std::vector<unsigned char> body;
    size_t readOffset = 0;
};

struct InternetHandle {
    InternetHandleKind kind;
    std::shared_ptr<InternetHandle> parent;

    // root
    std::string agent;
    bool useProxy = false;
    ProxyList proxies;
    std::vector<std::string> bypass;
    // connection
    std::string server;
    int port = 0;
    // request
    std::string verb;
    std::string object;
    std::uint32_t flags = 0;
    std::uint32_t securityFlags = 0;

    std::mutex mutex;  // guards the request's state below and securityFlags
    InternetResponse response;
};

// Registers `handle` (whose parent, if any, is registered) and returns the handle value
// that stands for it.
HINTERNET AddHandle(std::shared_ptr<InternetHandle> handle);

// The open handle `h` when it is of `kind`; null otherwise.
[[nodiscard]] std::shared_ptr<InternetHandle> FindHandle(HINTERNET h, InternetHandleKind kind);

// Closes `h` and, first, every handle still open under it. False for a handle not open.
bool CloseHandle(HINTERNET h);

}  // namespace tarvo::platform
