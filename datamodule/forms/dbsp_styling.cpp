// The look of the forms: the visual style of the start-up, the theme's colours, and the styling of every form
// (fonts, colours, cursors, labels, drop-downs, file dialogs, debug names in hints and menus).
#include "datamodule/dbsp.h"

#include "common/qvmtools.h"
#include "platform/grid/dbgrid.h"
#include "platform/report/preview.h"
#include "platform/ui/controls.h"
#include "platform/ui/style.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTableView>

namespace {

namespace sys = ui::style::sys;

bool gui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool internal_name(const QObject* o) { return o->objectName().startsWith(QLatin1String("qt_")); }

// A system colour as the active style (or, without one, the system's look) has it; ordinary colours unchanged.
quint32 plain_colour(quint32 c)
{
    if ((c >> 24) != 0xFF)
        return c;
    const quint32 styled = ui::style::system_color(c);
    return (styled >> 24) == 0xFF ? win_color(qt_color(styled)) : styled;
}

QColor colour_of(quint32 c) { return qt_color(plain_colour(c)); }

QFont font_of(const Tdbs::Tfont& f)
{
    QFont q(f.Name);
    if (f.Size > 0)
        q.setPointSize(f.Size);
    return q;
}

void set_role(QWidget* w, QPalette::ColorRole role, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
}

// The top-level windows of the application that are forms (not menus, hints, lone grids or dialogs of forms).
bool is_form(const QWidget* w)
{
    if (!w->isWindow() || qobject_cast<const QMenu*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
        qobject_cast<const QFileDialog*>(w) || internal_name(w))
        return false;
    const Qt::WindowType t = w->windowType();
    return t == Qt::Window || t == Qt::Dialog || t == Qt::Sheet || t == Qt::Tool || t == Qt::SplashScreen;
}

// The inner parts of Qt's composite controls are not components of the form.
bool composite(const QWidget* w)
{
    return qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QTabBar*>(w) || qobject_cast<const QFileDialog*>(w) || qobject_cast<const QAbstractButton*>(w);
}

// The components of a form, in creation order: its controls (child windows other than file dialogs excluded,
// with what they hold) and its menu items.
void collect(QObject* parent, QList<QObject*>& out)
{
    for (QObject* c : parent->children()) {
        if (auto* w = qobject_cast<QWidget*>(c)) {
            if (w->isWindow() && !qobject_cast<QFileDialog*>(w))
                continue;
            if (!internal_name(w))
                out.append(w);
            if (!composite(w))
                collect(w, out);
        }
    }
}

QList<QObject*> components(QWidget* form)
{
    QList<QObject*> out;
    collect(form, out);
    for (QAction* a : form->findChildren<QAction*>())
        if (!a->objectName().isEmpty() && !internal_name(a))
            out.append(a);
    return out;
}

// A label whose text does not fit is drawn cut with an ellipsis at its end (its text stays whole).
class ellipsis_painter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* l = qobject_cast<QLabel*>(o);
        if (e->type() != QEvent::Paint || !l || !l->property("kn_ellipsis").toBool() ||
            l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
            return false;
        QPainter p(l);
        const int m = l->margin() + (l->frameWidth());
        const QRect cr = l->contentsRect().adjusted(m, 0, -m, 0);
        const QString shown = QFontMetrics(l->font()).elidedText(l->text(), Qt::ElideRight, cr.width());
        l->style()->drawItemText(&p, cr, int(l->alignment()), l->palette(), l->isEnabled(), shown, l->foregroundRole());
        return true;
    }
};

// Keeps a label's right edge at its distance from its parent's right edge (anchored left, top and right).
class right_anchor : public QObject {
public:
    right_anchor(QWidget* label, QWidget* parent) : QObject(label), label_(label)
    {
        setObjectName(QStringLiteral("kn_right_anchor"));
        gap_ = parent->width() - (label->x() + label->width());
        parent->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize && label_->parentWidget())
            label_->resize(std::max(0, label_->parentWidget()->width() - gap_ - label_->x()), label_->height());
        return false;
    }

private:
    QWidget* label_;
    int gap_ = 0;
};

// Gives every report preview the toolbar look of the data module when it opens.
class preview_looks : public QObject {
public:
    explicit preview_looks(Tdbs* dm) : QObject(dm), dm_(dm) { setObjectName(QStringLiteral("preview_looks")); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<report::PreviewWindow*>(o))
                apply(w);
        return false;
    }
    void apply(report::PreviewWindow* w)
    {
        if (!w->printButton())
            return;
        if (QWidget* bar = w->printButton()->parentWidget()) {
            bar->setAutoFillBackground(true);
            set_role(bar, QPalette::Window, qt_color(dm_->preview_toolbar_color));
            bar->setProperty("kn_toolbar_color", QVariant::fromValue(dm_->preview_toolbar_color));
        }
        for (const auto& [index, name] : Tdbs::preview_toolbar_buttons()) {
            const auto it = dm_->preview_toolbar_images.find(index);
            if (it == dm_->preview_toolbar_images.end() || it->second.isNull())
                continue;
            if (auto* b = w->findChild<QToolButton*>(name))
                b->setIcon(it->second);
        }
    }

private:
    Tdbs* dm_;
};

// A printer, drawn: no standard icon of the platform shows one.
QIcon printer_icon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 7, 5);
    p.setBrush(QColor(0x90, 0x90, 0x90));
    p.drawRect(1, 6, 13, 6);
    p.setBrush(Qt::white);
    p.drawRect(4, 10, 7, 5);
    p.end();
    return QIcon(pm);
}

}  // namespace

const std::map<int, QString>& Tdbs::preview_toolbar_buttons()
{
    static const std::map<int, QString> b{
        {1, QStringLiteral("print")}, {2, QStringLiteral("export")}, {8, QStringLiteral("quick_export")},
        {9, QStringLiteral("first")}, {10, QStringLiteral("prior")}, {11, QStringLiteral("next")},
        {15, QStringLiteral("last")}, {16, QStringLiteral("close")},
    };
    return b;
}

void Tdbs::load_visual_style(const QString& theme_)
{
    theme_name = theme_;
    theme_enabled = false;
    if (is_blank(theme_))
        return;
    const QString file = cur + QStringLiteral("images/") + theme_ + QStringLiteral(".vsf");
    QString why;
    std::optional<ui::style::VisualStyle> style;
    if (!QFileInfo(file).isFile())
        why = file + QStringLiteral(": no such file");
    else if (!gui())
        why = file + QStringLiteral(": no windows to style");
    else
        style = ui::style::load(file, &why);
    if (!style) {
        if (LogDisk)
            LogDisk->Log(user_ + QStringLiteral("|Visual style not loaded|") + why);
        return;
    }
    ui::style::apply(*style);
    theme_enabled = true;
}

quint32 Tdbs::Bright_if_dark(quint32 color_, quint8 scale_) const
{
    if (!IsColorDark_)
        return color_;
    return with_luminance(plain_colour(color_), scale_ == 1 ? 100 : 200);
}

QString Tdbs::url_link_color(const QString& url_, const QString& text_) const
{
    QString inner = text_;
    if (theme_enabled) {
        const QString hex = QStringLiteral("%1").arg(Bright_if_dark(AdvTaskDialog.CommandLinkTextColor, 2), 8, 16, QLatin1Char('0')).toUpper();
        inner = QStringLiteral("<FONT color=\"#") + hex + QStringLiteral("\">") + text_ + QStringLiteral("</FONT>");
    }
    return QStringLiteral("<A href=\"") + url_ + QStringLiteral("\">") + inner + QStringLiteral("</A>");
}

void Tdbs::set_theme_colors(const QString& theme_)
{
    if (is_blank(theme_)) {
        virtual_keyboard_colors = {0x00AEFFFD, 0x00CCEDC9, 0x00E8CAF4, 0x00DFF2D0};
        wcolors[0] = 0x00DFF2D0;
        wcolors[1] = sys::clBtnFace;
        wcolors[4] = sys::clWindowText;
        wcolors[6] = sys::clHighlight;
        wcolors[7] = sys::clWindowText;
    } else {
        // Whatever style is active; without one the system colours stay what they are.
        virtual_keyboard_colors = {ui::style::system_color(sys::clInactiveCaption),
                                   ui::style::system_color(sys::clBtnShadow),
                                   ui::style::system_color(sys::clWindowFrame),
                                   ui::style::system_color(sys::cl3DLight)};
        wcolors[0] = ui::style::system_color(sys::cl3DLight);
        wcolors[1] = ui::style::style_color(QStringLiteral("scGenericGradientBase"));
        wcolors[4] = ui::style::style_color(QStringLiteral("sfGridItemFixedNormal"));
        wcolors[6] = ui::style::system_color(sys::clHighlight);
        wcolors[7] = ui::style::style_color(QStringLiteral("scButtonPressed"));
    }
    // Stored in decimal as a signed 32-bit number, as the settings hold colours.
    // A key that holds the value already is not written again.
    const QString pers = tempcur + QStringLiteral("settings.ini"), C = QStringLiteral("general_colors");
    auto store = [&](const QString& key, quint32 colour) {
        const QString v = QString::number(qint32(colour));
        if (newINI(pers, C, key, v, restore) != v)
            newINI(pers, C, key, v, save);
    };
    for (int i = 0; i < 4; ++i)
        store(QStringLiteral("kbd_color_%1").arg(i), virtual_keyboard_colors[size_t(i)]);
    store(QStringLiteral("color_0"), wcolors[0]);

    // The report preview's toolbar.
    preview_toolbar_color = theme_ == QLatin1String("dark") ? sys::clGray : bgcolor;
    if (!gui())
        return;
    if (ImageList.empty()) {
        QStyle* s = QApplication::style();
        ImageList.resize(56);
        const std::pair<int, QStyle::StandardPixmap> icons[] = {
            {1, QStyle::SP_MediaSkipBackward}, {18, QStyle::SP_MediaSeekBackward}, {28, QStyle::SP_DialogSaveButton},
            {50, QStyle::SP_DriveFDIcon},       {51, QStyle::SP_MediaSeekForward}, {52, QStyle::SP_ArrowDown},
            {53, QStyle::SP_DialogCloseButton}, {54, QStyle::SP_MediaSkipForward}, {55, QStyle::SP_ArrowUp},
        };
        for (const auto& [i, sp] : icons)
            ImageList[size_t(i)] = QIcon(s->standardIcon(sp).pixmap(16, 16));
        ImageList[30] = printer_icon();
    }
    const std::pair<int, int> replaced[] = {{1, 30}, {2, 28},  {8, 50},  {9, 1},   {10, 18},
                                            {11, 51}, {15, 54}, {16, 53}, {24, 55}, {25, 52}};
    for (const auto& [bar, list] : replaced)
        preview_toolbar_images[bar] = ImageList[size_t(list)];
    // (Helpers are found by name: they have no meta-object of their own.)
    if (!findChild<QObject*>(QStringLiteral("preview_looks"), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new preview_looks(this));
}

void Tdbs::style_file_dialog(TOpenDialog* d, const QString& rdp_folder)
{
    if (app_running_id == QLatin1String("desktop")) {
        d->Options = TOpenDialog::ofHideReadOnly | TOpenDialog::ofEnableSizing;
        d->PlacesBar = true;
        d->InitialDir = QDir::homePath() + QLatin1Char('/');
    } else {
        d->Options = TOpenDialog::ofHideReadOnly | TOpenDialog::ofNoChangeDir | TOpenDialog::ofNoNetworkButton |
                     TOpenDialog::ofDontAddToRecent;
        d->PlacesBar = false;
        d->InitialDir = app_running_id == QLatin1String("webclient") ? QDir::tempPath() + QLatin1Char('/') : rdp_folder;
    }
    d->applySettings();
}

void Tdbs::boldlabels_hintlabels_menusinit(QWidget* eis)
{
    if (!eis)
        return;
    const bool debug = str_to_bool(ini_value(cur + QStringLiteral("settings.ini"), QStringLiteral("General"),
                                             QStringLiteral("debug"), QStringLiteral("0"), restore));
    QString rdp;
    if (app_running_id != QLatin1String("desktop") && app_running_id != QLatin1String("webclient")) {
        QString root = qEnvironmentVariable("KN_TSCLIENT_DIR", QStringLiteral("/tsclient"));
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        rdp = ini_value(tempcur + QStringLiteral("settings.ini"), QStringLiteral("General"), QStringLiteral("rdp_client"),
                        root, restore);
    }
    // Qt's styles draw an edit box and a combo box in their own palette colours: nothing to register.
    // Under a theme the general and keyboard colours are brightened when the style is dark.
    if (theme_enabled) {
        for (quint32& c : wcolors)
            c = Bright_if_dark(c, 1);
        for (quint32& c : virtual_keyboard_colors)
            c = Bright_if_dark(c, 1);
    }
    const QColor link = qt_color(theme_enabled ? Bright_if_dark(AdvTaskDialog.CommandLinkTextColor, 2)
                                               : AdvTaskDialog.CommandLinkTextColor);
    const QFont font = font_of(font_);
    const bool dark = theme_enabled && IsColorDark_;
    QObject* ellipsis = findChild<QObject*>(QStringLiteral("ellipsis_painter"), Qt::FindDirectChildrenOnly);
    if (!ellipsis) {
        ellipsis = new ellipsis_painter(this);
        ellipsis->setObjectName(QStringLiteral("ellipsis_painter"));
    }

    QList<QWidget*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (is_form(w))
            forms.prepend(w);
    for (QWidget* form : forms) {
        // Each window's hint pause (set per control: Qt has no program-wide one), font and colours.
        form->setToolTipDuration(5000);
        form->setFont(font);
        set_role(form, QPalette::Window, colour_of(bgcolor));
        if (!theme_enabled) {
            // Under a theme the style colours the text.
            set_role(form, QPalette::WindowText, colour_of(font_.Color));
            set_role(form, QPalette::Text, colour_of(font_.Color));
        }
        QList<QObject*> parts = components(form);
        for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
            QObject* o = *it;
            auto* w = qobject_cast<QWidget*>(o);
            if (w)
                w->setToolTipDuration(5000);
            auto* edit = qobject_cast<QLineEdit*>(o);
            auto* grid = qobject_cast<TDBGrid*>(o);
            // Under a theme edit boxes, panels and grids take the style's colours.
            if (theme_enabled) {
                if (edit && edit->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Base)) {
                    set_role(edit, QPalette::Base, colour_of(ui::style::system_color(sys::clWindow)));
                    set_role(edit, QPalette::Text, colour_of(ui::style::system_color(sys::clWindowText)));
                }
                if (w && (w->metaObject() == &QWidget::staticMetaObject || w->metaObject() == &QFrame::staticMetaObject) &&
                    !w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty())
                    w->setAutoFillBackground(true);   // a panel draws its own background
                if (grid) {
                    grid->setFont(font);
                    set_role(grid, QPalette::Text, colour_of(ui::style::system_color(sys::clWindowText)));
                    set_role(grid, QPalette::Highlight, colour_of(hlcolor));
                }
            }
            // Hand cursor on choices and tabs.
            if (qobject_cast<QRadioButton*>(o) || qobject_cast<QTabWidget*>(o) || qobject_cast<QCheckBox*>(o) ||
                qobject_cast<QDateTimeEdit*>(o))
                w->setCursor(Qt::PointingHandCursor);
            // Qt's grids show the selection and draw in the style of the application already.
            // Splitters: a wider handle, and no pane collapses.
            if (auto* sp = qobject_cast<QSplitter*>(o)) {
                sp->setHandleWidth(5);
                sp->setChildrenCollapsible(false);
                for (int i = 0; i < sp->count(); ++i) {
                    QWidget* pane = sp->widget(i);
                    if (sp->orientation() == Qt::Horizontal)
                        pane->setMinimumWidth(std::max(pane->minimumWidth(), 5));
                    else
                        pane->setMinimumHeight(std::max(pane->minimumHeight(), 5));
                }
            }
            if (qobject_cast<QPushButton*>(o) || qobject_cast<QToolButton*>(o))
                w->setCursor(Qt::PointingHandCursor);
            // Labels: tag 1 is a bold title bar across the window; a text too long for its label ends in an
            // ellipsis and goes into the hint; a clickable label looks like a link.
            if (auto* l = qobject_cast<QLabel*>(o)) {
                const qint64 tag = label_tag(l);
                if (tag == -1 && theme_enabled)
                    set_role(l, QPalette::WindowText, colour_of(font_.Color));   // the style does not colour its font
                if (tag == 1) {
                    QWidget* parent = l->parentWidget();
                    l->setGeometry(0, l->y() - 4, eis->width(), l->height());
                    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                    l->setAutoFillBackground(true);
                    l->setText(QLatin1Char(' ') + l->text());
                    if (parent && !l->findChild<QObject*>(QStringLiteral("kn_right_anchor"), Qt::FindDirectChildrenOnly))
                        new right_anchor(l, parent);
                    QFont b = l->font();
                    b.setBold(true);
                    l->setFont(b);
                    set_role(l, QPalette::Window,
                             theme_enabled ? colour_of(ui::style::system_color(sys::cl3DDkShadow)) : colour_of(sys::clBtnFace));
                }
                if (QFontMetrics(eis->font()).horizontalAdvance(l->text()) > l->width()) {
                    l->setProperty("kn_ellipsis", true);
                    l->installEventFilter(ellipsis);
                    l->setToolTip(l->text());
                    l->update();
                }
                const auto* tl = qobject_cast<TLabel*>(l);
                if ((tl && tl->hasClickHandler()) || l->openExternalLinks()) {
                    l->setCursor(Qt::PointingHandCursor);
                    set_role(l, QPalette::WindowText, link);
                }
            }
            // Combo boxes show the configured number of lines.
            if (auto* cb = qobject_cast<QComboBox*>(o)) {
                cb->setMaxVisibleItems(std::max(1, dropdownlines));
                cb->setCursor(Qt::PointingHandCursor);
            }
            // With [General] debug the component names go into hints and menus.
            if (debug) {
                if (w && !qobject_cast<QFileDialog*>(w) && !w->objectName().isEmpty()) {
                    const QString name = w->objectName();
                    w->setToolTip(is_blank(w->toolTip()) ? QLatin1Char('(') + name + QLatin1Char(')')
                                                         : w->toolTip() + QStringLiteral(" (") + name + QLatin1Char(')'));
                }
                if (auto* a = qobject_cast<QAction*>(o); a && a->text().size() > 2)
                    a->setText(a->text() + QStringLiteral(" (") + a->objectName() + QLatin1Char(')'));
            }
            if (auto* d = qobject_cast<TOpenDialog*>(o))
                style_file_dialog(d, rdp);
            // A dark style brightens the own colours of grid columns, edit boxes and shapes.
            if (dark) {
                if (grid) {
                    const QColor own = grid->palette().color(QPalette::Base);
                    for (int c = 0; c < grid->model()->columnCount(); ++c) {
                        const QColor cc = grid->columnColor(c);
                        if (cc.isValid() && cc != own)
                            grid->setColumnColor(c, qt_color(Bright_if_dark(win_color(cc), 1)));
                    }
                }
                if (edit)
                    set_role(edit, QPalette::Base, qt_color(Bright_if_dark(win_color(edit->palette().color(QPalette::Base)), 1)));
                if (auto* sh = qobject_cast<TShape*>(o)) {
                    sh->setBrushColor(qt_color(Bright_if_dark(win_color(sh->brushColor()), 1)));
                    sh->setPenColor(qt_color(Bright_if_dark(win_color(sh->penColor()), 1)));
                } else if (w && w->metaObject() == &QFrame::staticMetaObject && w->autoFillBackground() &&
                           w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) {
                    // A frame drawn as a filled indicator is a shape too: its fill is its brush.
                    set_role(w, QPalette::Window, qt_color(Bright_if_dark(win_color(w->palette().color(QPalette::Window)), 1)));
                }
            }
        }
    }
}
