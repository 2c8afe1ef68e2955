/*
 * Joins the failed action, the path and the system's text into one message.
 */
#include "bulk/cBulkStatus.h"

#include "platform/cSystemError.h"

bool cBulkStatus::FailFile(const std::string& what, const std::string& path, int error) {
  return Fail(IO_ERROR, what + " " + path + ": " + cSystemError::Text(error), error);
}
