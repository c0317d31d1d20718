// The window's job: the share-link job exactly as designed, then, when it leaves both
// download boxes empty, the resolver's current routes.
//
// The designed job runs first and unchanged: the same three requests, headers and order on
// the wire, certificates unchecked, fresh connections. Only when it has written an empty
// text into both download boxes, and before the page becomes End, are the current routes
// asked, at once, from the same thread: share page, app API and h5 API (the designed job
// has asked the detail endpoints already), and their answers merged as tarvo-cli merges them,
// so that the clean copy comes first. They find the link in the box's text as tarvo-cli does, so a
// whole pasted share message works too, and they check certificates. What they find goes
// into the same boxes, in code page 936: the title, the user (the shared comment's author,
// else the work's), and the two best addresses (an image post's first two pictures). When
// they find nothing, the boxes stay as the designed job left them.
//
// Its output is UTF-8: the designed job's code page 936 texts are converted as they pass
// (936 to Unicode loses nothing), the fallback's texts go as the service sent them, emoji
// included. Before End it tells the work found (SetWork), the fallback's merged work, or
// one made of the designed job's texts.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "base/text.h"
#include "job/job_output.h"
#include "job/share_link_job.h"
#include "resolve/resolver.h"

namespace tarvo {

// Whether the project was configured with the current routes (TARVO_CURRENT_ROUTES).
extern const bool kCurrentRoutesBuiltIn;

struct WindowJobOptions {
    ShareLinkJobOptions job{};
    // Where the fallback's requests go and how; its routes are set by the job. Each request
    // is bounded as the designed job's first one is, and the fallback as a whole by 30 s.
    resolve::ResolverOptions resolver{.net = {.maxTime = std::chrono::seconds(15)},
                                      .linkTimeout = std::chrono::seconds(30)};
    bool currentRoutes = kCurrentRoutesBuiltIn;
};

// The options the window runs with: the built-in ones, changed by the environment.
// TARVO_SERVICE_HOST, when set, sends every request of both the designed job and the
// fallback to that host; TARVO_CA_FILE names a PEM file of certificates the fallback trusts.
[[nodiscard]] WindowJobOptions WindowJobOptionsFromEnvironment();

// The work of `link` (code page 936) asked for afresh through every route, as tarvo-cli
// asks it: for a save whose addresses have expired. Ends early once `cancel` is raised.
[[nodiscard]] std::optional<resolve::Work> ResolveAgain(const Text& link,
                                                        const WindowJobOptions& options,
                                                        const std::atomic<bool>& cancel);

// Runs the window's job for `link` (code page 936, as the designed job sends it), writing
// UTF-8 into `output` from the calling thread. Blocks for the requests; each is bounded in time.
void WindowJob(const Text& link, JobOutput& output, const WindowJobOptions& options);

}  // namespace tarvo
