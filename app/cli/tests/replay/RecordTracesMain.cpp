// zemk_record_traces FOLDER: records the stored traces of the replay tests
// anew, with the images and release number of this build, into FOLDER (the
// source tree's app/cli/tests/replay/traces). Run it after a change that changes
// what the tool sends; the replay tests name the first difference of a trace
// that is out of date.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/cli/tests/replay/ReplayRun.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER   (the source tree's app/cli/tests/replay/traces)\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    for (const replay_test::StoredCase& stored : replay_test::StoredCases()) {
        std::vector<std::string> arguments = {"--simulate"};
        for (const std::string& fault : stored.faults) arguments.insert(arguments.end(), {"--sim-fault", fault});
        const replay_test::RecordedPass pass = replay_test::RunTracedPass(arguments);
        const std::filesystem::path trace = folder / (std::string(stored.name) + ".trace");
        const std::filesystem::path outcome = folder / (std::string(stored.name) + ".outcome");
        if (!replay_test::WriteFile(trace, pass.trace) ||
            !replay_test::WriteFile(outcome, replay_test::OutcomeText(stored, pass))) {
            std::fprintf(stderr, "cannot write %s\n", trace.string().c_str());
            return 1;
        }
        std::printf("%s: exit status %d after %llu ms, %zu bytes of trace\n", stored.name, pass.status,
                    static_cast<unsigned long long>(pass.elapsedMs), pass.trace.size());
    }
    return 0;
}
