// The global scope a new script engine starts with: the language's standard built-ins and
// nothing else, and the array built-ins that walk every index below a length guarded
// against lengths one call could not walk within its time budget. Internal to the script
// control; runs on the thread of its engine.
#pragma once

#include <duktape.h>

namespace tarvo::platform {

// A step for Guarded, `ok` being a bool set to whether the globals were prepared.
void PrepareGlobalsStep(duk_context* ctx, void* ok);

}  // namespace tarvo::platform
