/*
 * Splits a wide command line as Windows does and keeps each argument as UTF-8. It also keeps a
 * null-terminated array of pointers into those strings that serves as a main-style argc/argv.
 */
#include "app/windows/WideCommandLine.h"

#include <string>
#include <utility>

#include "platform/Text.h"
#include "platform/windows/WindowsApi.h"

#include <shellapi.h>

WideCommandLine::WideCommandLine() { Split(GetCommandLineW()); }

WideCommandLine::WideCommandLine(const wchar_t* commandLine) { Split(commandLine); }

void WideCommandLine::Split(const wchar_t* commandLine) {
    int count = 0;
    // CommandLineToArgvW allocates the array, which is freed with LocalFree once the arguments are
    // copied. On failure nothing is added, so Count() is 0 and Values() holds just the null.
    wchar_t** values = CommandLineToArgvW(commandLine, &count);
    if (values != nullptr) {
        for (int i = 0; i < count; ++i) {
            // "/?" is how a Windows program is asked for its help.
            const bool windowsHelp = i > 0 && std::wstring(values[i]) == L"/?";
            m_arguments.push_back(windowsHelp ? std::string("--help") : platform::ToUtf8(values[i]));
        }
        LocalFree(values);
    }
    Point();
}

// The pointers point into the strings, and they become stale when m_arguments reallocates, so the
// array is rebuilt after every change. Append depends on this.
void WideCommandLine::Point() {
    m_pointers.clear();
    for (std::string& argument : m_arguments) m_pointers.push_back(argument.data());
    m_pointers.push_back(nullptr);
}

std::vector<std::string> WideCommandLine::Options() const {
    // With no arguments there is no program name to skip.
    if (m_arguments.empty()) return {};
    return {m_arguments.begin() + 1, m_arguments.end()};
}

void WideCommandLine::Append(std::string argument) {
    m_arguments.push_back(std::move(argument));
    Point();
}
