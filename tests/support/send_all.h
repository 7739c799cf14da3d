// Writing a whole buffer to a socket, for the loopback servers of the tests.
#pragma once

#include <string_view>

namespace test_support {

// False once the peer has gone (no SIGPIPE: the test program lives on).
bool send_all(int fd, std::string_view bytes);

}  // namespace test_support
