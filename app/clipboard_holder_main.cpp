// tarvo-clipboard: keeps a text on the X11 clipboard after the program that put it there has
// ended, where no clipboard manager takes it over.
//
//   tarvo-clipboard < TEXT
//
// Reads the text (UTF-8) from standard input to its end and leaves the foreground: a process
// of its own, in a session of its own, takes the CLIPBOARD selection of $DISPLAY, writes
// "ok\n" to standard output and closes every inherited descriptor. It then hands the text to
// every program that asks for it, until another owner takes the selection or the display
// goes away, and ends. The starting process ends at once with status 0; a caller that reads
// no "ok" knows the clipboard was not taken. Texts larger than one request of the display
// are refused to the programs that ask for them.
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/xcb_atom.h"
#include "app/xcb_reply.h"
#include "base/utf8.h"

namespace {

using tarvo::XcbReply;

constexpr xcb_atom_t kNoAtom = XCB_ATOM_NONE;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, Disconnect>;

std::string ReadAll(int descriptor) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;
        }
    }
}

// The text as ISO 8859-1, for clients asking for STRING; empty when a character lies
// beyond it or the UTF-8 is malformed.
std::optional<std::string> Latin1(std::string_view utf8) {
    std::string latin1;
    while (!utf8.empty()) {
        const tarvo::base::Utf8Sequence sequence = tarvo::base::ReadUtf8(utf8);
        if (!sequence.wellFormed || sequence.point > 0xFF) return std::nullopt;
        latin1 += static_cast<char>(sequence.point);
        utf8.remove_prefix(sequence.length);
    }
    return latin1;
}

class Holder {
  public:
    Holder(xcb_connection_t* connection, std::string text)
        : connection_(connection), text_(std::move(text)), latin1_(Latin1(text_)) {
        clipboard_ = Atom("CLIPBOARD");
        targets_ = Atom("TARGETS");
        timestamp_ = Atom("TIMESTAMP");
        utf8String_ = Atom("UTF8_STRING");
        textPlainUtf8_ = Atom("text/plain;charset=utf-8");
        textAtom_ = Atom("TEXT");
        // Room for the text in one ChangeProperty request, less the request's own header.
        maxBytes_ = static_cast<size_t>(xcb_get_maximum_request_length(connection_)) * 4 - 64;
    }

    // Takes the selection; false when another client kept it.
    bool Take() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        if (screen == nullptr) return false;
        window_ = xcb_generate_id(connection_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        time_ = ServerTime();
        xcb_set_selection_owner(connection_, window_, clipboard_, time_);
        const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
        return owner && owner->owner == window_;
    }

    // Answers requests until the selection is lost or the display is gone.
    void Serve() {
        while (xcb_generic_event_t* raw = xcb_wait_for_event(connection_)) {
            const XcbReply<xcb_generic_event_t> event(raw);
            switch (event->response_type & 0x7F) {
                case XCB_SELECTION_REQUEST:
                    Answer(*reinterpret_cast<xcb_selection_request_event_t*>(raw));
                    break;
                case XCB_SELECTION_CLEAR:
                    if (reinterpret_cast<xcb_selection_clear_event_t*>(raw)->selection ==
                        clipboard_) {
                        return;
                    }
                    break;
                default:
                    break;
            }
        }
    }

  private:
    xcb_atom_t Atom(std::string_view name) { return tarvo::InternAtom(connection_, name); }

    // A timestamp of the server's clock: the time of a property change of our own window.
    xcb_timestamp_t ServerTime() {
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(connection_);
        while (xcb_generic_event_t* raw = xcb_wait_for_event(connection_)) {
            const XcbReply<xcb_generic_event_t> event(raw);
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                return reinterpret_cast<xcb_property_notify_event_t*>(raw)->time;
            }
        }
        return XCB_CURRENT_TIME;
    }

    void Answer(const xcb_selection_request_event_t& request) {
        // Clients before ICCCM 2 name no property: the target's name is used.
        const xcb_atom_t property =
            request.property == XCB_ATOM_NONE ? request.target : request.property;
        const bool stored = request.selection == clipboard_ && Store(request, property);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = stored ? property : kNoAtom;
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    bool Store(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        const xcb_atom_t target = request.target;
        if (target == targets_) {
            std::vector<xcb_atom_t> offered = {targets_, timestamp_, utf8String_, textPlainUtf8_,
                                               textAtom_};
            if (latin1_) offered.push_back(XCB_ATOM_STRING);
            Put(request.requestor, property, XCB_ATOM_ATOM, 32, offered.data(), offered.size());
            return true;
        }
        if (target == timestamp_) {
            Put(request.requestor, property, XCB_ATOM_INTEGER, 32, &time_, 1);
            return true;
        }
        const std::string* bytes = nullptr;
        xcb_atom_t type = target;
        if (target == utf8String_ || target == textPlainUtf8_ || target == textAtom_) {
            bytes = &text_;
            if (target == textAtom_) type = utf8String_;
        } else if (target == XCB_ATOM_STRING && latin1_) {
            bytes = &*latin1_;
        }
        if (bytes == nullptr || bytes->size() > maxBytes_) return false;
        Put(request.requestor, property, type, 8, bytes->data(), bytes->size());
        return true;
    }

    void Put(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format,
             const void* data, size_t count) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, format,
                            static_cast<uint32_t>(count), data);
    }

    xcb_connection_t* connection_;
    std::string text_;
    std::optional<std::string> latin1_;
    size_t maxBytes_ = 0;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_timestamp_t time_ = XCB_CURRENT_TIME;
    xcb_atom_t clipboard_, targets_, timestamp_, utf8String_, textPlainUtf8_, textAtom_;
};

// Points the standard descriptors named at /dev/null, so that nothing the starting program
// holds open (a terminal, a pipe someone waits on) stays open in the holder.
void LetGo(std::initializer_list<int> standards) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    for (const int standard : standards) dup2(null, standard);
    close(null);
}

}  // namespace

int main() {
    std::string text = ReadAll(STDIN_FILENO);
    const pid_t holder = fork();
    if (holder < 0) return 1;
    if (holder > 0) return 0;

    setsid();
    if (chdir("/") != 0) _exit(1);
    LetGo({STDIN_FILENO, STDERR_FILENO});
    close_range(3, ~0U, 0);
    const ConnectionPtr connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()) != 0) _exit(1);
    Holder clipboard(connection.get(), std::move(text));
    if (!clipboard.Take()) _exit(1);
    // Whether or not the starting program still listens, the clipboard is ours now.
    const std::string_view ok = "ok\n";
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, ok.data(), ok.size());
    LetGo({STDOUT_FILENO});
    clipboard.Serve();
    return 0;
}
