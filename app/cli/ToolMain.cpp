#include "app/cli/ToolMain.h"

#include <memory>
#include <string>
#include <vector>

#include "app/cli/BuiltInSimulation.h"
#include "app/cli/CommandLine.h"
#include "app/cli/TerminalFrontEnd.h"

namespace {
constexpr const char* kProgram = "zemk-r4b-update";
constexpr const char* kVersion = "1.0.1";
}  // namespace

int ToolMain(int argc, char** argv, const ToolStreams& streams, const DialogRunner& runDialog) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.error.empty()) {
        streams.err << kProgram << ": " << parsed.error << "\nTry '" << kProgram << " --help' for more information.\n";
        return kExitUsage;
    }
    const CommandLineOptions& options = parsed.options;
    if (options.help) {
        streams.out << UsageText(kProgram);
        return kExitSucceeded;
    }
    if (options.version) {
        streams.out << kProgram << " " << kVersion << "\n";
        return kExitSucceeded;
    }
    if (!options.cli && !runDialog) {
        streams.err << kProgram << ": this build has no dialog; use --cli\n";
        return kExitUsage;
    }

    // Only --simulate replaces the HID bus: without it, no box means
    // "Device not detected.".
    std::unique_ptr<BuiltInSimulation> simulation;
    if (options.simulate) simulation = std::make_unique<BuiltInSimulation>();

    if (options.cli) return TerminalFrontEnd(streams.out, streams.err, streams.outIsTerminal).Run();
    return runDialog(argc, argv);
}
