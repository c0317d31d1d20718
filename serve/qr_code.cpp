#include "serve/qr_code.h"

#include <qrencode.h>

#include <limits>
#include <memory>

namespace tarvo::serve {
namespace {

struct QrCodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrCodePtr = std::unique_ptr<QRcode, QrCodeFree>;

// The standard's quiet zone; a scanner finds the finder patterns soonest with all of it.
constexpr int kQuietZone = 4;

// Phone cameras read dark modules on a light ground; codes in reverse are decoded by few.
// The terminal's own colours would give either, by its theme, so the code names its own:
// black on bright white. The colours end before each line break, so that a terminal that
// paints the rest of a line in the current background leaves it alone.
constexpr std::string_view kColours = "\x1b[30;107m";
constexpr std::string_view kReset = "\x1b[0m";

// One character for a module above and one below: dark draws in the foreground.
constexpr std::string_view kBoth = "\u2588";   // █
constexpr std::string_view kUpper = "\u2580";  // ▀
constexpr std::string_view kLower = "\u2584";  // ▄
constexpr std::string_view kNone = " ";

}  // namespace

std::string TerminalQrCode(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    // Byte mode takes UTF-8 and any other bytes as they are; the version is chosen to fit.
    const QrCodePtr code(QRcode_encodeData(static_cast<int>(text.size()),
                                           reinterpret_cast<const unsigned char*>(text.data()), 0,
                                           QR_ECLEVEL_M));
    if (!code) return {};

    const int width = code->width;
    const int side = width + 2 * kQuietZone;
    const auto dark = [&](int row, int column) {
        row -= kQuietZone;
        column -= kQuietZone;
        if (row < 0 || row >= width || column < 0 || column >= width) return false;
        // Bit 0 of each byte is the module's colour; the other bits tell its role.
        return (code->data[row * width + column] & 1) != 0;
    };

    std::string out;
    for (int row = 0; row < side; row += 2) {
        out += kColours;
        for (int column = 0; column < side; ++column) {
            const bool upper = dark(row, column);
            const bool lower = dark(row + 1, column);
            out += upper ? (lower ? kBoth : kUpper) : (lower ? kLower : kNone);
        }
        out += kReset;
        out += '\n';
    }
    return out;
}

}  // namespace tarvo::serve
