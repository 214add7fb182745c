// The main window's hint window: the controls' hints in the desk's own font and colours, with square corners.
#include "tests/desk/desk_support.h"

#include "desk/desk_hints.h"
#include "platform/grid/dbgrid.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace desktest;

namespace {

class DeskHints : public DeskTest {
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        personal("dirarovuzur", "parastatika", "5");
    }
    // The hint the window shows when the pointer rests on `w`, or empty when none shows.
    QString hint_over(QWidget* w)
    {
        const QPoint at = w->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &help);
        QLabel* window = form->hints_->window();
        return window->isVisible() ? window->text() : QString();
    }
};

TEST_F(DeskHints, ControlsShowTheirHintsInTheDesksHintWindow)
{
    start_desk();
    open();
    form->show();
    QApplication::processEvents();
    ASSERT_NE(form->hints_, nullptr);
    EXPECT_EQ(form->hints_->objectName(), "hints_");

    struct row {
        const char* why;
        QWidget* control;
        QString hint;
    };
    const row rows[] = {
        {"the refresh button", form->refr, QStringLiteral("Ανανέωση λίστας παραγγελιών")},
        {"a cell of the grid shows the grid's hint", form->DBGrid2->viewport(),
         QStringLiteral("Διπλό κλικ για επανεκτύπωση παραστατικών από το επιλεγμένο σημείο μέχρι τρέχον")},
        {"a control without a hint shows none", form->Label68, QString()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(hint_over(r.control), r.hint);
        form->hints_->hide_hint();
    }

    ASSERT_EQ(hint_over(form->refr), QStringLiteral("Ανανέωση λίστας παραγγελιών"));
    QLabel* window = form->hints_->window();
    EXPECT_EQ(window->font().family(), "Segoe UI");
    EXPECT_EQ(window->font().pixelSize(), 11);
    // Blue to its very corners: no rounding, no frame.
    const QImage picture = window->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    const QColor blue(49, 105, 198);
    for (const QPoint corner : {QPoint(0, 0), QPoint(picture.width() - 1, 0), QPoint(0, picture.height() - 1),
                                QPoint(picture.width() - 1, picture.height() - 1)})
        EXPECT_EQ(picture.pixelColor(corner).rgb(), blue.rgb()) << corner.x() << "," << corner.y();
    // Its text is drawn in white (the core of a stroke, whatever the smoothing of its edges).
    bool white = false;
    for (int y = 0; y < picture.height() && !white; ++y)
        for (int x = 0; x < picture.width() && !white; ++x) {
            const QColor c = picture.pixelColor(x, y);
            white = c.red() > 230 && c.green() > 230 && c.blue() > 230;
        }
    EXPECT_TRUE(white);

    // The pointer leaving the control takes the hint away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form->refr, &leave);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
