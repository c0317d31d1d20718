// Ownership of xcb's replies and events, which xcb hands out malloc'd.
#pragma once

#include <cstdlib>
#include <memory>

namespace tarvo {

struct FreeXcbReply {
    void operator()(void* reply) const { std::free(reply); }
};

// One reply (or event) of xcb, freed when it goes.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, FreeXcbReply>;

}  // namespace tarvo
