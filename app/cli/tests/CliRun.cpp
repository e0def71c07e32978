/*
 * Runs ToolMain in-process as the executable would run it, with string streams standing in for
 * standard output and error, and returns the exit status and both captured texts.
 */
#include "app/cli/tests/CliRun.h"

#include <sstream>

namespace {

CliRun Run(std::vector<std::string> arguments, const ToolHooks& hooks, platform::InputHandle input, bool terminal) {
    // ToolMain reads argv[0] as the program name, so the caller's words shift up by one.
    arguments.insert(arguments.begin(), "zemk-r4b-update");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // The null entry ends argv but is not counted in the argument count.
    argv.push_back(nullptr);
    std::ostringstream out, err;
    CliRun run;
    const ToolStreams streams{out, err, terminal, input};
    run.status = ToolMain(static_cast<int>(arguments.size()), argv.data(), streams, {}, hooks);
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace

CliRun RunCli(std::vector<std::string> arguments, const ToolHooks& hooks, platform::InputHandle input) {
    return Run(std::move(arguments), hooks, input, false);
}

CliRun RunCliOnTerminal(std::vector<std::string> arguments, const ToolHooks& hooks) {
    return Run(std::move(arguments), hooks, platform::InputHandle{}, true);
}
