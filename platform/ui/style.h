#pragma once
// Visual styles (themes): a ".vsf" file of our own text format (STYLE_FORMAT.md beside this file) holding the
// colours a style gives the system colours (clWindow, clBtnFace ...), its own element colours (scPanel ...) and
// its font colours (sfGridItemFixedNormal ...). Applying a style makes it the whole application's look: Qt's
// Fusion style with a palette made from the style's colours. One style is active at a time, or none.
//
// Colours here are 0x00BBGGRR values, as the settings write them (common/qvmtools_sys.h win_color/qt_color).
#include <QColor>
#include <QPalette>
#include <QString>
#include <map>
#include <optional>

namespace ui::style {

// A style as its file gives it. Names are kept as the format spells them ("clWindow", "scPanel").
struct VisualStyle {
    QString name;                              // the file's `name`, else the file's base name
    QString base = QStringLiteral("Fusion");   // the Qt style it draws with
    std::map<QString, quint32> system;         // "clWindow" -> colour
    std::map<QString, quint32> elements;       // "scPanel" -> colour
    std::map<QString, quint32> fonts;          // "sfGridItemFixedNormal" -> colour

    // The colour of one name of any of the three groups (names compared without regard to case); `fallback`
    // when the style does not name it.
    quint32 color(const QString& name, quint32 fallback = 0) const;
    // The Qt palette that stands for the style.
    QPalette palette() const;
};

// The names every style file must give, by group, in the order STYLE_FORMAT.md lists them.
const QStringList& system_names();
const QStringList& element_names();
const QStringList& font_names();

// Reads a style file. None, with `error` saying why (file, line and reason), when the file cannot be read or is
// not a complete style of this format.
std::optional<VisualStyle> load(const QString& path, QString* error = nullptr);
std::optional<VisualStyle> parse(const QByteArray& text, const QString& file_name, QString* error = nullptr);

// Makes the style the application's look (needs a QApplication). The look before the first style is kept, so
// reset() can put it back.
void apply(const VisualStyle& style);
// No style active any more: the application's own look again.
void reset();
// The active style, or null.
const VisualStyle* active();
// The palette of the application before any style was applied (the system's look).
QPalette unthemed_palette();

// The colour the active style gives a system colour ($FF in the top byte, the low byte its number:
// clBtnFace $FF00000F, clWindow $FF000005 ...). Without an active style, or for an ordinary colour, the value
// itself.
quint32 system_color(quint32 colour);
// The active style's own colour or font colour of that name; without an active style (or a name it lacks) the
// colour the system's look has for it.
quint32 style_color(const QString& name);

// System colour values (0x00BBGGRR with $FF in the top byte).
namespace sys {
constexpr quint32 clScrollBar = 0xFF000000, clBackground = 0xFF000001, clActiveCaption = 0xFF000002,
                  clInactiveCaption = 0xFF000003, clMenu = 0xFF000004, clWindow = 0xFF000005,
                  clWindowFrame = 0xFF000006, clMenuText = 0xFF000007, clWindowText = 0xFF000008,
                  clCaptionText = 0xFF000009, clActiveBorder = 0xFF00000A, clInactiveBorder = 0xFF00000B,
                  clAppWorkSpace = 0xFF00000C, clHighlight = 0xFF00000D, clHighlightText = 0xFF00000E,
                  clBtnFace = 0xFF00000F, clBtnShadow = 0xFF000010, clGrayText = 0xFF000011,
                  clBtnText = 0xFF000012, clInactiveCaptionText = 0xFF000013, clBtnHighlight = 0xFF000014,
                  cl3DDkShadow = 0xFF000015, cl3DLight = 0xFF000016, clInfoText = 0xFF000017, clInfoBk = 0xFF000018;
constexpr quint32 clGray = 0x00808080;
}  // namespace sys

}  // namespace ui::style
