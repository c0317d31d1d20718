// tarvo-cli doctor LINK: resolves one link step by step, each route on its own, and says
// what each step asked, what came back, how long it took and what it gave; then one block
// for a bug report that names the program, its build, the routes and their outcomes and
// the link's code and id, and nothing of the user's (no cookie, proxy, path or address of
// the user's own). Texts are UTF-8, escaped for a terminal.
#pragma once

#include <string>

#include "resolve/resolver.h"

namespace tarvo::cli {

struct DoctorReport {
    std::string text;    // the steps, then the block for a bug report
    bool clean = false;  // the link resolves to a copy without watermark (or an image post)
};

// Runs the steps for `input` with `options` (whose net.onFinished it replaces, to time each
// request). `version` is the program's.
[[nodiscard]] DoctorReport Doctor(const std::string& input, resolve::ResolverOptions options,
                                  std::string_view version);

}  // namespace tarvo::cli
