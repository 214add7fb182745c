#pragma once
// Timer handlers can be entered again from a nested event loop (a message box, a wait for an outside
// program, the progress window's message pumping). A handler holds one of these for its whole run and
// returns at once when it was already running.
//
//     reentry_guard guard(busy_);
//     if (!guard)
//         return;   // the outer run goes on
class reentry_guard {
public:
    explicit reentry_guard(bool& running) : running_(running), entered_(!running) { if (entered_) running_ = true; }
    ~reentry_guard() { if (entered_) running_ = false; }
    reentry_guard(const reentry_guard&) = delete;
    reentry_guard& operator=(const reentry_guard&) = delete;
    explicit operator bool() const { return entered_; }

private:
    bool& running_;
    bool entered_;
};
