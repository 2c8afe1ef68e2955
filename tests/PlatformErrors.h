// The platform's codes for the failures the tests provoke: errno values, or those of the Windows file API.
#pragma once

#if defined(_WIN32)
const int MISSING_FILE_ERROR = 2;       // ERROR_FILE_NOT_FOUND
const int INVALID_ARGUMENT_ERROR = 87;  // ERROR_INVALID_PARAMETER
const int NEGATIVE_SEEK_ERROR = 131;    // ERROR_NEGATIVE_SEEK
const int HELD_FILE_ERROR = 32;         // ERROR_SHARING_VIOLATION
const int READ_ONLY_WRITE_ERROR = 5;    // ERROR_ACCESS_DENIED
const int WRITE_FAULT_ERROR = 29;       // ERROR_WRITE_FAULT
const int READ_FAULT_ERROR = 30;        // ERROR_READ_FAULT
const int FULL_DISK_ERROR = 112;        // ERROR_DISK_FULL
const int EXISTING_FILE_ERROR = 80;     // ERROR_FILE_EXISTS
#else
#include <cerrno>
const int MISSING_FILE_ERROR = ENOENT;
const int INVALID_ARGUMENT_ERROR = EINVAL;
const int NEGATIVE_SEEK_ERROR = EINVAL;
const int HELD_FILE_ERROR = EWOULDBLOCK;
const int READ_ONLY_WRITE_ERROR = EBADF;
const int WRITE_FAULT_ERROR = EIO;
const int READ_FAULT_ERROR = EIO;
const int FULL_DISK_ERROR = ENOSPC;
const int EXISTING_FILE_ERROR = EEXIST;
#endif
