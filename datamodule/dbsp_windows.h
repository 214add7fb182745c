#pragma once
// What the data module asks of its windows. The data module's forms half (datamodule/forms) fills these at the
// program's start (dbsp_forms::install()), before the data module is made; without it the data module runs
// without windows: a box is a log line, and there is no splash, look, type-ahead list or report component.
// The data library itself links no widget library.
#include <QString>
#include <Qt>
#include <functional>

class Tdbs;

namespace dbsp_windows {

enum class box_kind { error, warning, information };

struct hooks {
    // A message box with one OK button.
    std::function<void(box_kind, const QString& text)> box;
    // The system's beep (a lost connection under noerror_db).
    std::function<void()> beep;
    // The progress window: shown now; closed as its caller would (the windows it disabled given back).
    std::function<bool()> progress_shown;
    std::function<void()> progress_close;
    // The splash form, while it is there: a picture file into it; the database being opened.
    std::function<void(const QString& file)> splash_picture;
    std::function<void(const QString& connection)> splash_connection;
    // The module's window parts: made with the datasets (the report component, its designer and exports), and
    // deleted first in the module's destructor, while the module is whole (the type-ahead list).
    std::function<void(Tdbs&)> create_components;
    std::function<void(Tdbs&)> destroy_components;
    // Steps of the settings half of the start-up (create_settings): the visual style of the personal [General]
    // theme; the type-ahead list; the colours of the style or the system (IsColorDark_, and bgcolor, hlcolor and
    // the font colour as the style or the palette give them); the theme's colours.
    std::function<void(Tdbs&, const QString& theme)> load_visual_style;
    std::function<void(Tdbs&)> create_autolistbox;
    std::function<void(Tdbs&)> style_colours;
    std::function<void(Tdbs&, const QString& theme)> set_theme_colors;
    // The remote session's fix: the application's window of this title out of the always-on-top band.
    std::function<void(const QString& title)> window_not_topmost;
};

// The hooks of this process (empty until the forms half fills them).
hooks& current();

// A box through the hook, or without one a warning line on the error output.
void box(box_kind kind, const QString& text);

}  // namespace dbsp_windows

// The screen cursor, one for the whole program: Qt's override cursor, the arrow when there is none (or no
// screen). Setting the arrow drops every override.
Qt::CursorShape screen_cursor();
void set_screen_cursor(Qt::CursorShape shape);
