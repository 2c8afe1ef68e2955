/*
 * Formats through a 256-byte stack buffer, so a text longer than 255 characters is cut there
 * without notice.
 */
#include "common/cFormat.h"

#include <cstdio>

std::string FormatTextList(const char* format, va_list arguments) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}

std::string FormatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatTextList(format, arguments);
  va_end(arguments);
  return text;
}
