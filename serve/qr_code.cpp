#include "serve/qr_code.h"

namespace tarvo::serve {

std::string TerminalQrCode(std::string_view) {
    return {};
}

}  // namespace tarvo::serve
