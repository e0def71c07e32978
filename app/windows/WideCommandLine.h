// The program's arguments as UTF-8, from the wide command line
// (GetCommandLineW, CommandLineToArgvW): the narrow argv of the C runtime
// holds the ANSI code page's guess at a name, not the name. An argument "/?"
// (Windows' way of asking a program for its help) reads as "--help".
#pragma once

#include <string>
#include <vector>

class WideCommandLine {
public:
    // Reads the process's command line. Empty when Windows cannot split it.
    WideCommandLine();
    // For tests: splits `commandLine` as the process's would be split.
    explicit WideCommandLine(const wchar_t* commandLine);

    // argv[0] is the program; argv[argc] is null, as main's.
    int Count() const { return static_cast<int>(m_arguments.size()); }
    char** Values() { return m_pointers.data(); }
    // argv[1..].
    std::vector<std::string> Options() const;
    // Adds one argument at the end.
    void Append(std::string argument);

private:
    void Split(const wchar_t* commandLine);
    void Point();

    std::vector<std::string> m_arguments;
    std::vector<char*> m_pointers;
};
