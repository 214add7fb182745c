#include "tests/support/tcp_relay.h"

#include "tests/support/loopback.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kntest {

namespace {

using clock_type = std::chrono::steady_clock;

// All of `n` bytes, or false when the peer is gone.
bool write_all(int fd, const char* p, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, p, size_t(n), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

struct link {
    int client = -1;
    int server = -1;
    bool losing = false;
    bool lost_one = false;
    clock_type::time_point last;
    // Waiting for the marker, then for the commit or for `countdown` more requests.
    bool at_commit = false;
    int countdown = -1;
    int requests = 0;
    QByteArray seen;   // the end of what the client sent, for a marker split between reads
};

// The wire protocol's commit request: its operation code and the transaction's handle, each a big-endian
// 32-bit word. A read that ends with it is the client waiting for the commit's answer (requests deferred
// until then travel in front of it in the same write).
bool ends_with_commit(const char* p, ssize_t n)
{
    constexpr unsigned char op_commit = 30;
    if (n < 8 || n % 4 != 0)
        return false;
    const auto* u = reinterpret_cast<const unsigned char*>(p + n - 8);
    return u[0] == 0 && u[1] == 0 && u[2] == 0 && u[3] == op_commit && u[4] == 0 && u[5] == 0;
}

void close_link(link& l)
{
    for (int fd : {l.client, l.server})
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    l.client = l.server = -1;
}

} // namespace

struct TcpRelay::State {
    int listener = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::mutex m;
    bool stop = false;
    // A command waiting for its moment.
    bool armed = false;
    clock_type::time_point arm_at;
    int quiet_ms = 300;
    std::condition_variable applied;
    // A marker waited for, taken by the first link that sends it.
    QByteArray marker;
    bool marker_armed = false;
    int marker_requests = -1;   // -1: at the commit
};

TcpRelay::TcpRelay(int server_port) : s_(std::make_unique<State>()), server_port_(server_port) {}

TcpRelay::~TcpRelay()
{
    if (s_->thread.joinable()) {
        {
            std::lock_guard<std::mutex> g(s_->m);
            s_->stop = true;
        }
        const char c = 0;
        (void)!::write(s_->wake[1], &c, 1);
        s_->thread.join();
    }
    for (int fd : {s_->listener, s_->wake[0], s_->wake[1]})
        if (fd >= 0)
            ::close(fd);
}

QString TcpRelay::start()
{
    if (::pipe2(s_->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return QStringLiteral("no pipe");
    s_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s_->listener < 0)
        return QStringLiteral("no socket");
    const int on = 1;
    ::setsockopt(s_->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    port_ = bind_loopback(s_->listener, 16);
    if (port_ == 0)
        return QStringLiteral("cannot listen on 127.0.0.1");
    s_->thread = std::thread([this] { run(); });
    return QString();
}

void TcpRelay::lose_answers(int delay_ms, int quiet_ms)
{
    {
        std::lock_guard<std::mutex> g(s_->m);
        s_->armed = true;
        s_->arm_at = clock_type::now() + std::chrono::milliseconds(delay_ms);
        s_->quiet_ms = quiet_ms;
    }
    const char c = 0;
    (void)!::write(s_->wake[1], &c, 1);
    // At once means before the caller's next request passes.
    if (delay_ms == 0) {
        std::unique_lock<std::mutex> g(s_->m);
        s_->applied.wait(g, [&] { return !s_->armed || s_->stop; });
    }
}

void TcpRelay::lose_answers_from_commit_after(const QByteArray& marker, int quiet_ms)
{
    lose_answers_after(marker, -1, quiet_ms);
}

void TcpRelay::lose_answers_after(const QByteArray& marker, int requests, int quiet_ms)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->marker = marker;
    s_->marker_armed = true;
    s_->marker_requests = requests;
    s_->quiet_ms = quiet_ms;
}

void TcpRelay::run()
{
    std::vector<link> links;
    char buf[65536];
    int quiet_ms = 300;
    // What the client sent: the marker looked for, the commit after it.
    auto watch = [&](link& l, const char* p, ssize_t n) {
        auto lose = [&] {
            l.at_commit = false;
            l.losing = true;
        };
        // The commit, or the request counted down to, loses its answer.
        auto at = [&] {
            const bool commit = ends_with_commit(p, n);
            if (l.countdown < 0 ? commit : l.requests >= l.countdown) {
                if (commit) {
                    requests_to_commit_ = l.requests;
                    ++commits_lost_;
                }
                lose();
            }
            ++l.requests;
        };
        if (l.at_commit) {
            at();
            return;
        }
        std::lock_guard<std::mutex> g(s_->m);
        if (!s_->marker_armed)
            return;
        l.seen.append(p, qsizetype(n));
        if (l.seen.contains(s_->marker)) {
            s_->marker_armed = false;
            l.at_commit = true;
            l.countdown = s_->marker_requests;
            l.requests = 0;
            l.seen.clear();
            // The marker's own request may close with the commit.
            at();
            return;
        }
        if (l.seen.size() > s_->marker.size())
            l.seen = l.seen.right(s_->marker.size());
    };
    // The command, when its moment has come: true when the relay is to end.
    auto command = [&] {
        const auto now = clock_type::now();
        std::lock_guard<std::mutex> g(s_->m);
        quiet_ms = s_->quiet_ms;
        if (s_->armed && now >= s_->arm_at) {
            s_->armed = false;
            for (link& l : links)
                if (l.client >= 0) {
                    l.losing = true;
                    l.last = now;
                }
            s_->applied.notify_all();
        }
        return s_->stop;
    };
    for (;;) {
        if (command())
            break;
        const auto now = clock_type::now();
        // Cut what has lost an answer and gone quiet.
        for (link& l : links)
            if (l.client >= 0 && l.losing && l.lost_one && now - l.last >= std::chrono::milliseconds(quiet_ms)) {
                close_link(l);
                ++cuts_;
            }
        std::erase_if(links, [](const link& l) { return l.client < 0; });

        std::vector<pollfd> fds;
        fds.push_back({s_->wake[0], POLLIN, 0});
        fds.push_back({s_->listener, POLLIN, 0});
        for (const link& l : links) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), 20) < 0 && errno != EINTR)
            break;
        // A link accepted below has no entry in fds until the next round.
        const size_t polled = links.size();
        if (fds[0].revents & POLLIN) {
            while (::read(s_->wake[0], buf, sizeof buf) > 0) {
            }
            if (command())
                break;
        }
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(s_->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in to = loopback(server_port_);
                if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
                    const int on = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    link l;
                    l.client = c;
                    l.server = s;
                    l.last = clock_type::now();
                    links.push_back(l);
                } else {
                    if (s >= 0)
                        ::close(s);
                    ::close(c);
                }
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            link& l = links[i];
            const pollfd& from_client = fds[2 + 2 * i];
            const pollfd& from_server = fds[3 + 2 * i];
            if (l.client >= 0 && (from_client.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(l.client, buf, sizeof buf, 0);
                if (n > 0 && !l.losing)
                    watch(l, buf, n);
                if (n <= 0 || !write_all(l.server, buf, n))
                    close_link(l);
                else
                    l.last = clock_type::now();
            }
            if (l.client >= 0 && (from_server.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(l.server, buf, sizeof buf, 0);
                if (n <= 0) {
                    close_link(l);
                } else if (l.losing) {
                    // Read and dropped: a socket closed with unread data would reset the server's side.
                    l.lost_one = true;
                    l.last = clock_type::now();
                    ++lost_;
                } else if (!write_all(l.client, buf, n)) {
                    close_link(l);
                } else {
                    l.last = clock_type::now();
                }
            }
        }
    }
    for (link& l : links)
        close_link(l);
    std::lock_guard<std::mutex> g(s_->m);
    s_->stop = true;
    s_->applied.notify_all();
}

} // namespace kntest
