// printf-style formatting into a std::string, for the texts of reports and problems.
#pragma once

#include <cstdarg>
#include <string>

std::string FormatText(const char* format, ...);
std::string FormatTextList(const char* format, va_list arguments);
