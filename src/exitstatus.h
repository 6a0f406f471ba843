#ifndef EXITSTATUS_H
#define EXITSTATUS_H

// Exit statuses of both tools; a shell that keeps the low 8 bits sees 0, 255, 254 and 253.
enum ExitStatus : int {
    Success = 0,         // done; the last line on stdout is "Done ..."
    BadCommandLine = -1, // answered with the usage text
    CantOpen = -2,       // a file cannot be opened, or may not be written over
    Failed = -3          // an input was refused, or an output could not be written
};

#endif
