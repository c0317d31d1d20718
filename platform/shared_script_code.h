// The compiled forms of the texts given to ScriptControl::AddSharedCode, kept for every
// engine of the process: the first engine that runs a text compiles it, later ones load the
// compiled form. Internal to the script control. The cache may be used from any thread; a
// step runs on the thread of its engine.
#pragma once

#include <duktape.h>

#include <memory>
#include <string>

#include "base/text.h"

namespace tarvo::platform {

// The compiled form of `code` that an engine kept, or null when none has.
[[nodiscard]] std::shared_ptr<const std::string> FindSharedCode(const Text& code);

// Keeps `compiled` as the compiled form of `code`; an entry once made never changes.
void KeepSharedCode(const Text& code, std::string compiled);

struct SharedCall {
    const std::string* source;    // the text in the engine's form, when compiling
    const std::string* compiled;  // the compiled form, when loading
    std::string* dumped;          // receives the compiled form of `source`
    bool ran = false;             // set by the step: the code ran without error
};

// A step for Guarded, `arg` being a SharedCall: loads the compiled form, or compiles the
// source and dumps its compiled form, then runs it as global code.
void RunSharedStep(duk_context* ctx, void* arg);

}  // namespace tarvo::platform
