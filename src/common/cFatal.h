// End of the process on a broken invariant of the tree algorithms: the message goes to standard output
// as given and nothing is written back to the tree file first.
#pragma once

[[noreturn]] void Fatal(const char* message, int exitCode);
