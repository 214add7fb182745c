/*
 * Helpers for the connector tests. An INI reader keeps keys in file order, and a byte-level ELF
 * builder lays out a header, section bodies, a name table and section headers. A program folder
 * copies the real executable into a temporary directory and starts it with an environment of its
 * own. The window fixture sets up a demo database, a module folder and a data module, then tears
 * them down in reverse order.
 */
#include "tests/connector/connector_support.h"

#include "connector/kanitrop.h"
#include "platform/grid/dbgrid.h"
#include "tests/support/test_support.h"

#include "datamodule/dbsp.h"
#include "platform/os/os.h"
#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

namespace kntest_conn {

ini_contents read_ini(const QString& path)
{
    ini_contents out;
    QString text = QString::fromUtf8(kntest::readFile(path));
    // A leading UTF-8 byte-order mark decodes to U+FEFF; without dropping it the first section
    // header would not start with '['.
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    QString section;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        // Keys before any section header become "/key". A repeated key is listed twice in `keys`,
        // while `values` keeps its last value.
        const QString key = section + "/" + line.left(eq).trimmed();
        out.keys << key;
        out.values[key] = line.mid(eq + 1).trimmed();
    }
    return out;
}

namespace {
struct writer {
    QByteArray bytes;
    bool big = false;
    // Writes the low `n` bytes of `v`. For 0x0102 with n=2, little-endian gives bytes 02 01 and
    // big-endian gives 01 02. A non-negative `at` overwrites bytes already written, which is how a
    // header field gets patched afterwards.
    void put(quint64 v, int n, qsizetype at = -1)
    {
        QByteArray b(n, '\0');
        for (int i = 0; i < n; ++i)
            b[big ? n - 1 - i : i] = char((v >> (8 * i)) & 0xff);
        if (at < 0)
            bytes += b;
        else
            bytes.replace(at, n, b);
    }
    // Pads with zero bytes up to the next multiple of `a`, so it adds nothing when the size is
    // already aligned.
    void align(int a)
    {
        while (bytes.size() % a)
            bytes += '\0';
    }
};
}

QByteArray make_elf(const QList<QPair<QByteArray, QByteArray>>& sections, bool wide, bool big_endian)
{
    writer w;
    w.big = big_endian;
    const int ehsize = wide ? 64 : 52;
    const int shentsize = wide ? 64 : 40;
    const int word = wide ? 8 : 4;
    // The 16-byte identification: magic, class (1 = 32-bit, 2 = 64-bit), data order (1 = little, 2
    // = big), version 1 and nine padding bytes.
    w.bytes = QByteArray("\x7f" "ELF", 4);
    w.bytes += char(wide ? 2 : 1);
    w.bytes += char(big_endian ? 2 : 1);
    w.bytes += char(1);
    w.bytes += QByteArray(9, '\0');
    w.put(2, 2);                       // e_type: executable
    w.put(wide ? 62 : 20, 2);          // e_machine
    w.put(1, 4);                       // e_version
    w.put(0, word);                    // e_entry
    w.put(0, word);                    // e_phoff
    const qsizetype shoff_at = w.bytes.size();
    w.put(0, word);                    // e_shoff, patched below
    w.put(0, 4);                       // e_flags
    w.put(ehsize, 2);
    w.put(0, 2);                       // e_phentsize
    w.put(0, 2);                       // e_phnum
    w.put(shentsize, 2);
    // Two more than given: the leading null section and the trailing ".shstrtab". With two
    // sections the count is 4 and the name table index is 3.
    const int count = int(sections.size()) + 2;
    w.put(count, 2);
    w.put(count - 1, 2);               // e_shstrndx: the last section

    // The name table starts with a zero byte, so the first section name sits at offset 1 and
    // offset 0 means "no name".
    QByteArray names("\0", 1);
    struct placed { quint32 name; quint64 offset, size; quint32 type; };
    QList<placed> placed_sections;
    for (const auto& s : sections) {
        const quint32 name = quint32(names.size());
        names += s.first + '\0';
        w.align(8);
        // Type 1 marks a plain data section; the name table below gets type 3, a string table.
        placed_sections.push_back({name, quint64(w.bytes.size()), quint64(s.second.size()), 1});
        w.bytes += s.second;
    }
    const quint32 strname = quint32(names.size());
    names += QByteArray(".shstrtab") + '\0';
    w.align(8);
    placed_sections.push_back({strname, quint64(w.bytes.size()), quint64(names.size()), 3});
    w.bytes += names;

    w.align(8);
    // The section header table starts here, so e_shoff is filled in only now that its offset is
    // known.
    w.put(quint64(w.bytes.size()), word, shoff_at);
    w.bytes += QByteArray(shentsize, '\0');   // the null section
    for (const placed& p : placed_sections) {
        w.put(p.name, 4);
        w.put(p.type, 4);
        w.put(0, word);         // flags
        w.put(0, word);         // addr
        w.put(p.offset, word);
        w.put(p.size, word);
        w.put(0, 4);            // link
        w.put(0, 4);            // info
        w.put(1, word);         // addralign
        w.put(0, word);         // entsize
    }
    return w.bytes;
}

ProgramFolder::ProgramFolder(const QString& erp_path, bool with_converter)
{
    root_ = dir_.path() + "/";
    prog_ = root_ + "prog/";
    QDir().mkpath(prog_ + "logs");
    QDir().mkpath(root_ + "run");
    // Owner-only access on the runtime folder, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(root_ + "run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Copies, not links: the program takes its folder from its own file.
    auto place = [&](const QString& from, const QString& name) {
        const QString to = prog_ + name;
        // QFile::copy fails when the target already exists or the source is missing; either one
        // stops the fixture with an exception.
        if (!QFile::copy(from, to))
            throw std::runtime_error(("cannot copy " + from).toStdString());
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    place(QStringLiteral(KN_KANITRO), "kanitro");
    if (with_converter)
        place(QFileInfo(QStringLiteral(KN_KANITRO)).absolutePath() + "/ptcmd", "ptcmd");
    QFile::link(kntest::sourceDir() + "/images", prog_ + "images");
    // CRLF line ends; the path is written as given, with no quoting.
    kntest::writeFile(prog_ + "settings.ini", ("[DB]\r\npath=" + erp_path + "\r\n").toUtf8());
}

ProgramFolder::~ProgramFolder() = default;

std::unique_ptr<QProcess> ProgramFolder::start(const QStringList& args) const
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("KN_MSGBOX_LOG", boxes());
    e.insert("XDG_RUNTIME_DIR", root_ + "run");
    e.insert("XDG_DATA_HOME", root_ + "data");
    // The extra `env` entries go in last, so they override the fixed values above.
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    p->setProcessEnvironment(e);
    p->setWorkingDirectory(root_);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kntest::end_with_test(*p);
    // Starting is asynchronous, so callers wait with waitForStarted before relying on the process.
    p->start(prog_ + "kanitro", args);
    return p;
}

bool wait_for(QProcess& p, const std::function<bool()>& ready, int ms)
{
    return kntest::wait_until(p, ready, ms, 100);
}

int count_rows(kndb::Connection& c, const QString& table)
{
    // The name is double-quoted, so it is matched exactly as written, case included.
    return c.selectValue("select count(*) from \"" + table + "\"").toInt();
}

void WindowTest::SetUp()
{
    kntest::ErpDemoTest::SetUp();
    prog_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(prog_->isValid());
    // The program folder with "logs/"; the program's real command line, data folder and formats.
    folder_.emplace(dmtest::make_folder(prog_->path(), true), dmtest::module_folder::options{});
    os::set_application_title("OVTA connector");
    boxes = std::make_unique<msgbox::Recording>();
    // The module without its start-up, its ERP connection open on the demo database itself.
    dm = dmtest::make_module(folder()).release();
    dmtest::connect_erp(*dm, erp->path());
}

void WindowTest::TearDown()
{
    // The window goes first, then the module, then its folders, the reverse of SetUp, so nothing
    // outlives what it uses.
    drop_window();
    delete dm;
    dm = nullptr;
    boxes.reset();
    folder_.reset();
    prog_.reset();
    kntest::ErpDemoTest::TearDown();
}

Tkanitro& WindowTest::window(bool activate)
{
    // Only one window exists at a time; a second call deletes the first.
    drop_window();
    w = new Tkanitro;
    if (activate)
        w->FormActivate();
    return *w;
}

void WindowTest::drop_window()
{
    delete w;
    w = nullptr;
}

void click_cell(TDBGrid* g, int row, int col)
{
    // visualRect is in viewport coordinates, which is why the events go to the viewport.
    const QRect r = g->visualRect(g->model()->index(row, col));
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // On the press the buttons held include the left one; on the release none are held, since
        // the button state is the one after the event.
        QMouseEvent e(t, r.center(), g->viewport()->mapToGlobal(r.center()), Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(g->viewport(), &e);
    }
}

} // namespace kntest_conn
