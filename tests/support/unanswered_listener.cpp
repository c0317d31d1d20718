#include "tests/support/unanswered_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/loopback.h"

namespace tarvo::test {
namespace {
// More than a queue of length 0 holds, so that later connects find it full.
constexpr int kFillers = 4;
// Room for the connects of a test when they are to complete.
constexpr int kOpenQueue = 64;
}  // namespace

UnansweredListener::UnansweredListener(Answer answer) {
    const bool full = answer == Answer::kNothing;
    listener_ = BindLoopback(full ? 0 : kOpenQueue, port_);
    if (listener_ < 0) throw std::runtime_error("unanswered listener: cannot listen on 127.0.0.1");
    const sockaddr_in address = LoopbackAddress(port_);
    for (int k = 0; full && k < kFillers; ++k) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        static_cast<void>(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        fillers_.push_back(fd);
    }
}

UnansweredListener::~UnansweredListener() {
    for (const int fd : fillers_) close(fd);
    close(listener_);
}

std::string UnansweredListener::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

}  // namespace tarvo::test
