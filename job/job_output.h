// Where the share-link job puts its results.
//
// The job calls these in its own order, each as soon as its value is known, from the
// job's thread: a window must carry the calls over to its own thread, and a command line
// may simply keep the values. The designed job (ShareLinkJob) writes code page 936; the
// window's job (WindowJob) writes UTF-8, converting the designed job's texts as they pass,
// so that nothing the service sent is lost on the way to the window.
#pragma once

#include "base/text.h"
#include "resolve/work.h"

namespace tarvo {

// The pages of the result area that the job and the window switch between.
enum class Page { kHome = 0, kLoad = 1, kEnd = 2 };

class JobOutput {
  public:
    virtual ~JobOutput() = default;

    virtual void SetUser(const Text& user) = 0;
    virtual void SetDownUrl1(const Text& url) = 0;
    virtual void SetDownUrl2(const Text& url) = 0;
    virtual void SetTitle(const Text& title) = 0;
    virtual void SetPage(Page page) = 0;
    // The whole work behind the texts (UTF-8), before the page becomes End: what a window
    // saves. Only the window's job tells it.
    virtual void SetWork(const resolve::Work& /*work*/) {}
};

}  // namespace tarvo
