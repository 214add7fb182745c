// The type-ahead list on a real ERP table with a real edit box: the length and pacing rules, the leading blank,
// the list of "-" values, Enter against a click, an empty result, the width at the form's edge, and typed text
// with an apostrophe, "%" or "_".
#include "tests/forms/forms_support.h"

#include "common/qvmclock.h"
#include "platform/db/db.h"
#include "platform/grid/dbedit.h"
#include "platform/grid/dbgrid.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <gtest/gtest.h>

using namespace formstest;

namespace {

// The hosting form: its edit box calls the list on every key release, with the key's virtual-key code.
struct host_form : QMainWindow {
    QWidget* Panel1 = new QWidget(this);
    TDBEdit* Onomasia = new TDBEdit(Panel1);
    Tdbs* dm = nullptr;
    host_form()
    {
        setCentralWidget(Panel1);
        resize(400, 300);
        Onomasia->setObjectName("Onomasia");
        Onomasia->setGeometry(20, 20, 120, 22);
        Onomasia->installEventFilter(this);
    }
    static qint16 vk(int key)
    {
        switch (key) {
        case Qt::Key_Tab: return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        default: return 65;
        }
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyRelease && dm)
            dm->auto_complete(o, vk(static_cast<QKeyEvent*>(e)->key()));
        return false;
    }
};

class TypeAhead : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        clock = std::make_unique<qvmclock::manual>();
        start_full();
        const char* cities[] = {"Καλαμάτα", "Καλλιθέα", "Νέα Καλλικράτεια", "Κόρινθος", "-Extra", "-Pizza", "O'Brien",
                                "OBrien", "100% Pizza", "100 Pizza", "a_b", "axb", ""};
        int aa = 100;
        for (const char* c : cities)
            exec(R"(insert into "poleis" ("Aa", "Onomasia") values (:aa, :o))", {{"aa", aa++}, {"o", QString::fromUtf8(c)}});
        dm->poleis->open();
        form = std::make_unique<host_form>();
        form->dm = dm.get();
        Tdbs::set_main_form(form.get());
        form->Onomasia->setDataSource(dm->poleis, "Onomasia");
        form->show();
        QApplication::setActiveWindow(form.get());
        form->Onomasia->setFocus();
        QApplication::processEvents();
        edit()->setText(QString());
    }
    void TearDown() override
    {
        form.reset();
        clock.reset();
        FormsTest::TearDown();
    }
    TDBEdit* edit() const { return form->Onomasia; }
    TDBGrid* list() const { return qobject_cast<TDBGrid*>(dm->autolistbox); }
    // Types the characters one by one (press and release), `gap` seconds apart on the test clock.
    void type(const QString& chars, double gap = 1.0)
    {
        for (QChar c : chars) {
            clock->advance_s(gap);
            QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit(), &down);
            QApplication::sendEvent(edit(), &up);
        }
    }
    void key(int k, double gap = 1.0)
    {
        clock->advance_s(gap);
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(edit(), &down);
        QApplication::sendEvent(edit(), &up);
    }
    // The values the list shows, in order.
    QStringList shown() const
    {
        QStringList out;
        if (!list()->isVisible() || !list()->dataset())
            return out;
        for (int r = 0; r < list()->model()->rowCount(); ++r)
            out << list()->model()->index(r, 0).data().toString();
        return out;
    }
    void clear_text()
    {
        dm->hide_dbgrid(dm->autolistbox);
        edit()->setText(QString());
    }

    std::unique_ptr<qvmclock::manual> clock;
    std::unique_ptr<host_form> form;
};

TEST_F(TypeAhead, TwoCharactersShowNothingAndQueriesComeHalfASecondApart)
{
    ASSERT_NE(nullptr, list());
    EXPECT_FALSE(list()->isVisible());
    type("Κα");
    EXPECT_EQ("Κα", edit()->text());
    EXPECT_EQ("Κα", dm->poleis->fieldByName("Onomasia").asString());   // the edit box writes its field
    EXPECT_EQ(kndb::DatasetState::Edit, dm->poleis->state());
    EXPECT_FALSE(list()->isVisible());
    // The third character 0.2 s after the last query brings no new one.
    type("λ", 0.2);
    EXPECT_FALSE(list()->isVisible());
    // The next key, 0.5 s or more later, does.
    type("λ", 0.5);
    EXPECT_EQ((QStringList{"Νέα Καλλικράτεια", "Καλλιθέα"}), shown());
    EXPECT_TRUE(list()->isVisible());
    EXPECT_EQ(form.get(), list()->parentWidget());
    EXPECT_EQ(edit(), dm->autoeditbox);
    // Under the edit box, as high as [General] dropdownheight, the pointer in its middle.
    EXPECT_EQ(QPoint(20, 42), list()->pos());
    EXPECT_EQ(200, list()->height());
    const QRect outer = form->frameGeometry();
    // The pointer went there before the list took its width.
    EXPECT_EQ(QPoint(outer.left() + 20 + edit()->width() / 2, outer.top() + 42 + 200 / 2), QCursor::pos());
    // Deleting back to two characters hides it.
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_FALSE(list()->isVisible());
    EXPECT_EQ(0, list()->height());
}

TEST_F(TypeAhead, ALeadingBlankAnchorsTheTextAtTheStart)
{
    type("Καλ");
    EXPECT_EQ((QStringList{"Νέα Καλλικράτεια", "Καλλιθέα", "Καλαμάτα"}), shown());
    clear_text();
    type(" Καλ");
    EXPECT_EQ((QStringList{"Καλλιθέα", "Καλαμάτα"}), shown());
    // The word list widens each character into its class.
    clear_text();
    dm->lang_search_listbox = {"[αάΑΆ]", "[κΚ]", "[λΛ]"};
    type("καλ");
    EXPECT_EQ((QStringList{"Νέα Καλλικράτεια", "Καλλιθέα", "Καλαμάτα"}), shown());
    EXPECT_TRUE(dm->autocomplete->sql().text().contains("similar to"));
    EXPECT_EQ("%[κΚ][αάΑΆ][λΛ]%", dm->autocomplete->paramByName("pattern").asString());
}

TEST_F(TypeAhead, DownInAnEmptyBoxListsTheDashValuesElseEveryValue)
{
    key(Qt::Key_Down);
    EXPECT_EQ((QStringList{"-Pizza", "-Extra"}), shown());
    // Down and Up move in the shown list.
    EXPECT_EQ(0, list()->currentIndex().row());
    EXPECT_EQ(1, dm->autocomplete->recNo());
    key(Qt::Key_Down);
    EXPECT_EQ(2, dm->autocomplete->recNo());
    EXPECT_EQ(1, list()->currentIndex().row());
    key(Qt::Key_Up);
    EXPECT_EQ(0, list()->currentIndex().row());
    key(Qt::Key_Escape);
    EXPECT_FALSE(list()->isVisible());
    exec(R"(delete from "poleis" where "Onomasia" like '-%')");
    key(Qt::Key_Down);
    const QStringList all = shown();
    EXPECT_EQ(10, all.size());   // every value but the empty one, each once
    EXPECT_EQ("Νέα Καλλικράτεια", all.first());
    EXPECT_FALSE(all.contains(""));
}

TEST_F(TypeAhead, EnterDropsTheDashAClickKeepsIt)
{
    key(Qt::Key_Down);
    key(Qt::Key_Down);   // to -Extra
    key(Qt::Key_Return);
    EXPECT_EQ("Extra", edit()->text());
    EXPECT_EQ("Extra", dm->poleis->fieldByName("Onomasia").asString());
    EXPECT_EQ(5, edit()->cursorPosition());
    EXPECT_FALSE(list()->isVisible());

    clear_text();
    key(Qt::Key_Down);
    ASSERT_EQ((QStringList{"-Pizza", "-Extra"}), shown());
    const QRect cell = list()->visualRect(list()->model()->index(1, 0));
    clock->advance_s(1);
    QMouseEvent press(QEvent::MouseButtonPress, cell.center(), list()->viewport()->mapToGlobal(cell.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, cell.center(), list()->viewport()->mapToGlobal(cell.center()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &press);
    QApplication::sendEvent(list()->viewport(), &release);
    EXPECT_EQ("-Extra", edit()->text());
    EXPECT_EQ("-Extra", dm->poleis->fieldByName("Onomasia").asString());
    EXPECT_TRUE(edit()->hasFocus());
    EXPECT_FALSE(list()->isVisible());
}

TEST_F(TypeAhead, AnEmptyResultHidesTheListAndTabOrFocusElsewhereToo)
{
    type("Καλ");
    ASSERT_TRUE(list()->isVisible());
    type("ζ");
    EXPECT_FALSE(list()->isVisible());
    clear_text();
    type("Καλ");
    ASSERT_TRUE(list()->isVisible());
    key(Qt::Key_Tab);
    EXPECT_FALSE(list()->isVisible());
    // The edit box losing the focus to another control hides it; to the list it does not.
    clear_text();
    type("Καλ");
    ASSERT_TRUE(list()->isVisible());
    list()->setFocus();
    EXPECT_TRUE(list()->isVisible());
    auto* other = new QLineEdit(form->Panel1);
    other->show();
    other->setFocus();
    EXPECT_FALSE(list()->isVisible());
}

TEST_F(TypeAhead, AWideListIsCutAtTheFormsEdgeAndOpensAboveNearTheBottom)
{
    exec(R"(insert into "poleis" ("Aa", "Onomasia") values (900, 'Αγίου Ιωάννου Ρέντη και Νίκαιας Καλλίπολη'))");
    edit()->setGeometry(300, 250, 60, 22);
    type("Καλλ");
    ASSERT_TRUE(list()->isVisible());
    const int arrow = list()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list());
    EXPECT_EQ(form->width() - 300 - arrow - 4, list()->width());
    EXPECT_EQ(form->width() - arrow - 4, list()->geometry().right() + 1);
    EXPECT_EQ(list()->width() - 4 - arrow, list()->columnWidth(0));
    // 200 + 250 reach past the form's 300 pixels: above the edit box.
    EXPECT_EQ(250 - 200, list()->y());
    // A narrow list takes the edit box's width.
    clear_text();
    edit()->setGeometry(20, 20, 300, 22);
    type("Κόρ");
    EXPECT_EQ((QStringList{"Κόρινθος"}), shown());
    EXPECT_EQ(300, list()->width());
}

TEST_F(TypeAhead, TypedApostrophesAndPatternSignsFindExactlyThemselves)
{
    struct c {
        const char* typed;
        QStringList found;
    };
    for (const c& k : {c{"O'B", {"O'Brien"}}, c{"0% ", {"100% Pizza"}}, c{"a_b", {"a_b"}}, c{"0 P", {"100 Pizza"}},
                       c{"'; drop table poleis", {}}}) {
        SCOPED_TRACE(k.typed);
        clear_text();
        type(QString::fromUtf8(k.typed));
        EXPECT_EQ(k.found, shown());
        // The text goes to the statement as a parameter, never into its text.
        EXPECT_FALSE(dm->autocomplete->sql().text().contains(QString::fromUtf8(k.typed)));
    }
    EXPECT_GE(dm->EDatabase->selectValue(R"(select count(*) from "poleis")").toInt(), 13);
    EXPECT_EQ("%O'B%", Tdbs::autocomplete_pattern({}, "O'B"));
    EXPECT_EQ("0\\%%", Tdbs::autocomplete_pattern({}, " 0%"));
    EXPECT_EQ("%[aA]\\_b%", Tdbs::autocomplete_pattern({"[aA]"}, "a_b"));
}

TEST_F(TypeAhead, NothingHappensWithoutAutofillOrOnANumberField)
{
    dm->autofill = false;
    type("Καλ");
    EXPECT_FALSE(list()->isVisible());
    dm->autofill = true;
    form->Onomasia->setDataSource(dm->poleis, "Aa");
    edit()->setText(QString());
    type("100");
    EXPECT_FALSE(list()->isVisible());
}

}  // namespace
