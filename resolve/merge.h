// One work out of what several routes answered about one link.
//
// Each route sees a part of the work: the page has the marked copy and the page's title, the
// comment APIs the clean copy, an answer may lack the title or name another work. The merge
// takes what each answer tells of the link's work, in the plan's order, and ranks the
// addresses. Pure: no request is made.
#pragma once

#include <string_view>
#include <vector>

#include "resolve/route.h"
#include "resolve/work.h"

namespace tarvo::resolve {

// One route's answer, named.
struct RouteFinding {
    std::string_view route;
    RouteAnswer answer;
};

// The work that `findings` (in the plan's order) tell about the work that `target` names:
//  - an answer whose item id is not the target's, or not an id (1 to 20 decimal digits),
//    tells nothing; an answer without an id is taken as being about the target;
//  - videos: the clean copies first, then those known to be marked, then those whose state
//    no answer tells; within each, in the plan's order, so that the mirrors of one list stay
//    next to each other; an address given twice is kept once, at its first place;
//  - title: the first answer's own text of the work; else the first fallback title; else empty;
//  - author, shared comment's author, cover, pictures: the first answer that has them;
//  - type: that of the first answer with a video or pictures;
//  - route: the route of the best address (of an image post's pictures); routes: every
//    route that told something.
// Ids are the target's. The result's media are empty when no answer had any.
[[nodiscard]] Work MergeFindings(const std::vector<RouteFinding>& findings,
                                 const RouteTarget& target);

// Whether `text` is an id of the service: 1 to 20 decimal digits.
[[nodiscard]] bool IsServiceId(std::string_view text);

}  // namespace tarvo::resolve
