/*
 * Closes the owned descriptor; -1 marks empty, so repeating reset does nothing.
 */
#include "core/os/fd.h"

#include "core/os/os_calls.h"

namespace core::os {

void Fd::reset() {
  if (m_fd >= 0) os().close(m_fd);
  m_fd = -1;
}

}  // namespace core::os
