// Progress of the update stages in the terminal. On a terminal one bar line
// is redrawn in place (stage, bytes, percent); on a pipe or file one line is
// written when a stage starts, at each tenth of it, and when it ends.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

class ProgressPrinter {
public:
    ProgressPrinter(std::ostream& out, bool terminal) : m_out(out), m_terminal(terminal) {}

    // The stage that the next progress reports belong to ("uCOM", "FPGA", "SPIROM").
    void SetStage(std::string stage) { m_stage = std::move(stage); }
    // Ends a bar line in progress, so that other text starts on a line of its own.
    void FinishLine();

    void Started(int32_t total);
    void Running(int32_t position);
    // 0 success (the stage ends at its whole size, 100 %), otherwise failure
    // (where it stopped).
    void Ended(int32_t result);

private:
    int Percent() const;
    std::string Figures() const;
    void DrawBar();

    std::ostream& m_out;
    bool m_terminal;
    std::string m_stage = "update";
    int64_t m_total = 0;
    int64_t m_position = 0;
    int m_lastTenth = 0;
    int m_lastDrawn = -1;  // percent of the last bar drawn; -1: none on screen
};
