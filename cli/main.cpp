// tarvo-cli: resolves share links of the video service from the command line, and
// downloads their videos and pictures. Everything but the start lives in tarvo_cli.
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/run.h"
#include "cli/stop_signals.h"

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves the stop signals to one.
    tarvo::cli::StartStopSignals();
    return tarvo::cli::Run(
        tarvo::cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc)));
}
