// The lines by which the host decides a guest run: the guest's console is the
// only channel out of the VM, and qemu's exit status says nothing about it.
//   VMTEST PASS <name>
//   VMTEST FAIL <name>: <why>
//   VMTEST BENCH <name> <value> <unit>
// stdout is flushed after every marker so that a panic later loses none.
#pragma once

#include <cstdio>
#include <string>

namespace vmtest {

inline void Pass(const std::string& name) {
    std::printf("VMTEST PASS %s\n", name.c_str());
    std::fflush(stdout);
}

inline void Fail(const std::string& name, const std::string& why) {
    std::printf("VMTEST FAIL %s: %s\n", name.c_str(), why.c_str());
    std::fflush(stdout);
}

// Pass or Fail by `ok`; returns ok.
inline bool Check(bool ok, const std::string& name, const std::string& why) {
    if (ok)
        Pass(name);
    else
        Fail(name, why);
    return ok;
}

inline void Bench(const std::string& name, double value, const char* unit) {
    std::printf("VMTEST BENCH %s %.1f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

inline void Note(const std::string& text) {
    std::printf("vmtest: %s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace vmtest
