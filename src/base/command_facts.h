#pragma once
// What one command frame tells the controller, as the link built it: the
// code, and the channel and width it carries. Whoever follows what was sent
// reads these, never the frame's text.
namespace snake {

struct CommandFacts {
    enum class Code { SO, SF, SE, SD, SC, SG, SW, YT, YF, FE, FF };
    Code code = Code::SO;
    int channel = -1;  // SE, SD, SW
    int width = -1;    // SG, SW: the width the frame carries
};

}  // namespace snake
