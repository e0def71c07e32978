// --version: the tool's version and the firmware images built into it, so
// that support can tell which firmware a build carries.
#pragma once

#include <string>

// The text --version prints after the program's name and version: one line
// per embedded image (uCOM main program, uCOM loader, FPGA, SPIROM) with its
// size and standard CRC-32 (zlib / ISO-HDLC), the "%d.%d.%d" version of the
// two microcontroller images and the loader's load address. An image the
// build lacks is said to be missing; a microcontroller image too short for
// its header has no version.
std::string EmbeddedImagesReport();
