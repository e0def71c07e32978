#include "app/cli/tests/CliRun.h"

#include <sstream>

CliRun RunCli(std::vector<std::string> arguments, const ToolHooks& hooks, platform::InputHandle input) {
    arguments.insert(arguments.begin(), "zemk-r4b-update");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    CliRun run;
    const ToolStreams streams{out, err, false, input};
    run.status = ToolMain(static_cast<int>(arguments.size()), argv.data(), streams, {}, hooks);
    run.out = out.str();
    run.err = err.str();
    return run;
}
