// tarvo-cli: resolves share links of the video service from the command line, and
// downloads their videos and pictures. Everything but the start lives in tarvo_cli.
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/config_file.h"
#include "cli/run.h"
#include "cli/stop_signals.h"

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves the stop signals to one.
    tarvo::cli::StartStopSignals();
    using namespace tarvo::cli;
    const std::vector<std::string> words(argv + 1, argv + argc);
    ParsedArguments parsed = ParseArguments(words, {}, InputCheck::kLater);
    // The command line alone tells which config files to read; then it is read again after
    // them, so that it wins.
    if (const auto* args = std::get_if<Arguments>(&parsed)) {
        auto config = ReadConfigFiles(*args, UsualConfigFile(&std::getenv));
        if (const auto* error = std::get_if<UsageError>(&config)) return Run(*error);
        parsed = ParseArguments(words, std::get<std::vector<ConfigLine>>(config));
    }
    return Run(parsed);
}
