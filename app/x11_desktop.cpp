/*
 * Reaches the display through Qt's X11 native interface, and each public function stops early
 * without it. Tree queries give a window's root and parent, and Outermost climbs them to the child
 * of the root. ClearX11Caption writes empty title properties. X11CompositorRunning matches the
 * window's root against the setup's screens and asks who owns that screen's compositor selection.
 * StackBelowOnX11 restacks against a sibling. Requests without replies are flushed, since xcb
 * buffers them.
 */
#include "app/x11_desktop.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>
#include <memory>
#include <string>

#include "app/xcb_atom.h"
#include "app/xcb_reply.h"

namespace tarvo {
namespace {

xcb_connection_t* Connection() {
    // qGuiApp is null before the application exists.
    const auto* x11 = qGuiApp == nullptr
                          ? nullptr
                          : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 == nullptr ? nullptr : x11->connection();
}

struct TreePlace {
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t parent = XCB_WINDOW_NONE;
};

TreePlace PlaceOf(xcb_connection_t* connection, xcb_window_t window) {
    const XcbReply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    // A failed query gives no parent, so Outermost stops at the window it has.
    if (!reply) return {};
    return {.root = reply->root, .parent = reply->parent};
}

// The ancestor of `window` that is a child of the root: the window manager's frame, or the
// window itself.
xcb_window_t Outermost(xcb_connection_t* connection, xcb_window_t window) {
    for (;;) {
        const TreePlace place = PlaceOf(connection, window);
        // A window whose parent is the root is the one wanted.
        if (place.parent == XCB_WINDOW_NONE || place.parent == place.root) return window;
        window = place.parent;
    }
}

}  // namespace

bool OnX11() {
    return Connection() != nullptr;
}

void ClearX11Caption(QWidget& window) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                        InternAtom(connection, "_NET_WM_NAME"),
                        InternAtom(connection, "UTF8_STRING"), 8, 0, nullptr);
    xcb_flush(connection);
}

bool X11CompositorRunning(QWidget& window) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr) return false;
    // winId creates the native window if needed.
    const xcb_window_t root = PlaceOf(connection, static_cast<xcb_window_t>(window.winId())).root;
    int screen = 0;
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem != 0;
         xcb_screen_next(&roots), ++screen) {
        if (roots.data->root == root) break;
    }
    const xcb_atom_t selection = InternAtom(connection, "_NET_WM_CM_S" + std::to_string(screen));
    if (selection == XCB_ATOM_NONE) return false;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void StackBelowOnX11(QWidget& lower, QWidget& upper) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr) return;
    const uint32_t values[] = {
        Outermost(connection, static_cast<xcb_window_t>(upper.winId())),
        XCB_STACK_MODE_BELOW,
    };
    xcb_configure_window(connection, static_cast<xcb_window_t>(lower.winId()),
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(connection);
}

}  // namespace tarvo
