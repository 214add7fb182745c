#pragma once
// Window placement and its text form, and the application's top-level windows: the tools of qvmtools_sys.h
// that need widgets, in the widget layer above the common tools.
#include <QString>

class QObject;
class QWidget;

// True when a top-level widget of the application (shown or not) is of form's class or derives from it.
bool window_class_open(const QObject* form);

// 22 characters: visible flag, Left, Top, outer Width, outer Height (each right-aligned in 5), window state
// ("0" normal, "1" minimised, "2" maximised). A number wider than 5 shifts the later columns.
QString window_pos_str(const QWidget* form);
// Places the form from a placement text (outer geometry), or, for a blank text, centres it on the primary screen
// with client width `client_width` and outer height `height`. In a remote session a top-left corner that lies on
// no screen moves to the first screen's top-left corner. Throws EConvertError for a text whose columns are not
// integers. The visible flag and the window state are not applied.
void window_pos_restore(QWidget* form, const QString& text, int client_width, int height);
// Takes this application's top-level window with exactly this title out of the always-on-top band, keeping its
// place and size. When there is none, sleeps 500 ms and returns.
void window_not_topmost(const QString& title);
