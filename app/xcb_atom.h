// The names of X11 atoms, asked of the display.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string_view>

#include "app/xcb_reply.h"

namespace tarvo {

// The atom called `name` on `connection`, made there if the display has none yet;
// XCB_ATOM_NONE when the display does not answer. Waits for the display's reply.
[[nodiscard]] inline xcb_atom_t InternAtom(xcb_connection_t* connection, std::string_view name) {
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace tarvo
