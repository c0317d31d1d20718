// The inputs of tarvo-cli's batch: words of the command line, standard input and batch
// files, read as they arrive. resolve/batch.h runs the work on them.
#pragma once

#include <string>
#include <vector>

#include "resolve/batch.h"

namespace tarvo::cli {

using resolve::InputSource;

// The words given, in order, where each "-" stands for the lines of standard input, and
// then the lines of each batch file ("-": standard input), all read as they arrive. Blank
// lines are skipped, and so are a batch file's lines that start with "#" or ";" (after
// blanks); a final CR is dropped. A batch file is opened when its turn comes; one that
// cannot be opened gives nothing (the caller checks them first, to say why).
[[nodiscard]] InputSource InputsOf(std::vector<std::string> words,
                                   std::vector<std::string> batchFiles = {});

}  // namespace tarvo::cli
