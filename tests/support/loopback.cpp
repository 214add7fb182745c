/*
 * Builds IPv4 loopback addresses and binds sockets to a port the kernel chooses there.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <sys/socket.h>

namespace kntest {

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<in_port_t>(port));
    return a;
}

int bind_loopback(int fd, int backlog)
{
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    // Binding to port 0 lets the kernel choose, and getsockname then reads back the port it chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (backlog >= 0 && ::listen(fd, backlog) != 0)
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

} // namespace kntest
