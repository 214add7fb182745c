#pragma once
// The start-up both programs share: the file mode mask and the time zone, the application object (which stays
// when its last window closes: the programs live in the notification area), the end signals, the data
// module's forms half, the splash form, the language file and the title; then what the program makes, in its
// own order; the message loop until an exit (or SIGTERM/SIGINT, which end it the same way); and the end of
// what the program made, the last first.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class Tdbs;

namespace program_start {

// What a program makes between the splash form and the message loop, ended the last first.
class made {
public:
    made() = default;
    made(const made&) = delete;
    made& operator=(const made&) = delete;
    ~made() { end(); }

    // Keeps `object` to the end of the program: deleted then, before everything kept earlier.
    template <class T>
    T* keep(T* object)
    {
        objects_.emplace_back(object);
        return object;
    }
    // Makes and keeps the data module (a child of the application object), then puts the program's end
    // signals back in front of the Firebird client's, which its connection loads: that handler shuts every
    // database attachment down before the data module's shutdown could use them.
    Tdbs* data_module();
    // Deletes what was kept, the last first.
    void end();

private:
    std::vector<std::unique_ptr<QObject>> objects_;
};

// Runs a program titled `title`: `make` makes its windows and its data module and returns the main form, which
// is shown and the message loop run unless an end signal came meanwhile. Returns the loop's exit code (0 when
// it never ran).
int run(int& argc, char** argv, const QString& title, const std::function<QWidget*(made&)>& make);

}  // namespace program_start
