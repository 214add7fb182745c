#pragma once
// Addresses on 127.0.0.1 for the tests' own servers, relays and listeners.
#include <netinet/in.h>

namespace kntest {
// 127.0.0.1:port (0: any free port, for bind).
sockaddr_in loopback(int port);
// Binds the socket to a free port of 127.0.0.1 and, when `backlog` is not negative, listens there; the port,
// or 0 when it cannot.
int bind_loopback(int fd, int backlog = -1);
} // namespace kntest
