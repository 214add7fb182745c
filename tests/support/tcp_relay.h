#pragma once
// A TCP relay on 127.0.0.1 in front of a server's port, on a thread of its own (a client waiting for its
// server's answer blocks the thread that asked). On command the connections open at that moment stop passing
// the server's answers on, and once an answer was held back and both sides have been quiet for a while, they
// are cut: the server did what it was asked and the client never hears of it, as when a network fails between
// a request and its answer. Connections made afterwards pass as usual.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

namespace kntest {

class TcpRelay {
public:
    explicit TcpRelay(int server_port);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // Listens on a free port of 127.0.0.1; empty when it does, otherwise why not.
    QString start();
    int port() const { return port_; }

    // The connections open now lose every answer from here on (after `delay_ms`, counted on the relay's own
    // thread); each is cut once an answer was lost and nothing has passed for `quiet_ms`.
    void lose_answers(int delay_ms = 0, int quiet_ms = 300);
    // The next connection that sends `marker` (plain bytes of its requests, a statement's text say) loses
    // every answer from its next commit on (the commit reaches the server, its answer does not), and is then
    // cut as above. The server must speak without wire encryption (FirebirdServer::Options::plain_wire).
    void lose_answers_from_commit_after(const QByteArray& marker, int quiet_ms = 300);
    // The same from the `requests`-th request after the marker's on (0: the marker's own answer is lost), be it
    // a request before the commit, the commit or one after it.
    void lose_answers_after(const QByteArray& marker, int requests, int quiet_ms = 300);
    // Commits whose answers were lost so, and how many requests the last one came after its marker's.
    int commits_lost() const { return commits_lost_; }
    int requests_to_commit() const { return requests_to_commit_; }
    // Connections cut so far, and answers (reads from the server) held back.
    int cuts() const { return cuts_; }
    int answers_lost() const { return lost_; }

private:
    struct State;
    void run();
    std::unique_ptr<State> s_;
    int server_port_ = 0;
    int port_ = 0;
    std::atomic<int> cuts_{0};
    std::atomic<int> lost_{0};
    std::atomic<int> commits_lost_{0};
    std::atomic<int> requests_to_commit_{0};
};

} // namespace kntest
