// Long runs of the window on real-world trees: a scan and a playlist run go past entries they
// cannot read (a zero-byte file, a mode-000 file and folder, a folder named playlist.m3u, a
// folder nested past the system's path limit), list or write everything else, and sum up
// what they left out; both can be cancelled in the middle and keep the window usable.
#include "support/DeepFolders.h"
#include "support/DropRoot.h"
#include "support/WindowTestSupport.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using windowtest::ShownBox;
using windowtest::TempTree;
using windowtest::TestWindow;

namespace {

// Something the worker waits at: the test holds it at the n-th file until it lets go.
class Gate {
public:
    explicit Gate(int holdAt) : m_holdAt(holdAt) {}
    // On the worker, before each file.
    void pass()
    {
        const int n = ++m_files;
        if (n != m_holdAt)
            return;
        std::unique_lock lock(m_lock);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool reached()
    {
        const std::lock_guard lock(m_lock);
        return m_reached;
    }
    void open()
    {
        const std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    int files() const { return m_files.load(); }

private:
    const int m_holdAt;
    std::atomic<int> m_files{0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

QProgressDialog* progressDialog(TForm1* form)
{
    return form->findChild<QProgressDialog*>(QStringLiteral("ProgressDialog"));
}

int countPlaylists(const QString& root)
{
    int n = 0;
    QDirIterator it(root, {QStringLiteral("playlist.m3u")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Three folders of three MP3 files each.
void makeAbc(const TempTree& tree)
{
    for (const char* folder : {"A", "B", "C"})
        for (int i = 1; i <= 3; ++i)
            tree.file(QStringLiteral("%1/%2.mp3").arg(QLatin1String(folder)).arg(i), windowtest::id3Start());
}

} // namespace

class LongWorkTest : public QObject {
    Q_OBJECT

private:
    // The bad tree: Gut (ok.mp3, leer.mp3 of zero bytes, zu.mp3 of mode 000), Zu (mode 000),
    // X/playlist.m3u (a folder where X's playlist would go), Tief (folders past the limit).
    struct BadTree {
        TempTree tree;
        int chainLevels = 0;
        BadTree()
        {
            tree.file(QStringLiteral("Gut/ok.mp3"), windowtest::id3Start());
            tree.file(QStringLiteral("Gut/leer.mp3"), QByteArray());
            tree.file(QStringLiteral("Gut/zu.mp3"), windowtest::id3Start());
            QFile::setPermissions(tree.at(QStringLiteral("Gut/zu.mp3")), QFileDevice::Permissions());
            tree.folder(QStringLiteral("Zu"));
            tree.file(QStringLiteral("Zu/drin.mp3"), windowtest::id3Start());
            ::chmod(QFile::encodeName(tree.at(QStringLiteral("Zu"))).constData(), 0);
            tree.folder(QStringLiteral("X/playlist.m3u"));
            tree.file(QStringLiteral("X/x.mp3"), windowtest::id3Start());
            tree.folder(QStringLiteral("Tief"));
            chainLevels = deepfolders::makeDeepChain(QFile::encodeName(tree.at(QStringLiteral("Tief"))).toStdString(),
                                                     PATH_MAX / 100 + 2);
        }
        ~BadTree()
        {
            ::chmod(QFile::encodeName(tree.at(QStringLiteral("Zu"))).constData(), 0755);
            // Past the path limit only a remover that walks by relative paths gets through.
            const QByteArray command = "rm -rf '" + QFile::encodeName(tree.at(QStringLiteral("Tief"))) + "'";
            [[maybe_unused]] const int ignored = std::system(command.constData());
        }
        // Levels of the chain whose folder can be listed, and whose playlist can be written.
        int chainListable() const
        {
            const int base = static_cast<int>(QFile::encodeName(tree.at(QStringLiteral("Tief"))).size());
            int n = 0;
            while (n < chainLevels && base + 100 * (n + 1) + 1 < PATH_MAX)
                ++n;
            return n;
        }
        int chainWritable() const
        {
            const int base = static_cast<int>(QFile::encodeName(tree.at(QStringLiteral("Tief"))).size());
            int n = 0;
            while (n < chainLevels && base + 100 * (n + 1) + int(sizeof "/playlist.m3u") - 1 < PATH_MAX)
                ++n;
            return n;
        }
    };

private slots:
    void initTestCase()
    {
        // Mode 000 must stop the test's user.
        QVERIFY(::geteuid() != 0);
    }

    void theScanListsEverythingElseAndMarksWhatItCannotRead()
    {
        BadTree bad;
        QVERIFY(bad.chainLevels > PATH_MAX / 100);
        TestWindow w({bad.tree.root()});
        QTest::mouseClick(w->btScan, Qt::LeftButton);

        const TTreeNode* ok = windowtest::nodeAt(w->TreeView1, {"Gut", "ok.mp3"});
        QVERIFY(ok);
        QCOMPARE(ok->ImageIndex(), int(TreeScan::ImgMp3));
        const struct {
            QStringList path;
            QString reason;
        } marked[] = {
            {{"Gut", "leer.mp3"}, QStringLiteral("zu kurz")},
            {{"Gut", "zu.mp3"}, QStringLiteral("Zugriff verweigert")},
            {{"Zu"}, QStringLiteral("Zugriff verweigert")},
        };
        for (const auto& m : marked) {
            const TTreeNode* node = windowtest::nodeAt(w->TreeView1, m.path);
            QVERIFY2(node, qPrintable(m.path.join('/')));
            QCOMPARE(node->ImageIndex(), int(TreeScan::ImgWarning));
            QVERIFY2(node->toolTip(0).contains(m.reason), qPrintable(node->toolTip(0)));
        }
        QVERIFY(windowtest::nodeAt(w->TreeView1, {"X", "x.mp3"}));
        QVERIFY(windowtest::nodeAt(w->TreeView1, {"X", "playlist.m3u"}));
        // The chain is listed down to the first folder past the limit, which is marked.
        const TTreeNode* node = windowtest::nodeAt(w->TreeView1, {"Tief"});
        for (int level = 1; level <= bad.chainListable() + 1; ++level) {
            QVERIFY2(node && node->childCount() == 1, qPrintable(QString::number(level)));
            node = node->ChildNode(0);
        }
        QCOMPARE(node->ImageIndex(), int(TreeScan::ImgWarning));
        QVERIFY2(node->toolTip(0).contains(QStringLiteral("zu lang")), qPrintable(node->toolTip(0)));
        QVERIFY(w->rgHPL->isVisibleTo(w.form.get()));

        // One German message names how many and the first of them.
        QCOMPARE(w.script->shown.size(), std::size_t(1));
        const QString text = w.script->shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("4 Eintr\u00e4ge konnten nicht gelesen werden")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("leer.mp3")) && text.contains(QStringLiteral("Zu (")), qPrintable(text));
    }

    void thePlaylistRunWritesEverythingElseAndCountsWhatItSkipped()
    {
        BadTree bad;
        TestWindow w({bad.tree.root()});
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        w.script->shown.clear();
        QTest::mouseClick(w->btHPL, Qt::LeftButton);

        // Root, Gut, X/playlist.m3u, Tief and the chain's writable folders.
        const int written = 4 + std::min(bad.chainListable(), bad.chainWritable());
        // leer.mp3, zu.mp3, Zu, X's playlist, and the chain where it meets the limit (the
        // first folder that cannot be listed, and one above it whose playlist cannot be named
        // if there is one).
        const int skipped = 4 + 1 + (bad.chainWritable() < bad.chainListable() ? 1 : 0);
        QCOMPARE(w->Playlists().Last().written, written);
        QCOMPARE(int(w->Playlists().Last().skipped.size()), skipped);
        ::chmod(QFile::encodeName(bad.tree.at(QStringLiteral("Zu"))).constData(), 0755);
        QCOMPARE(countPlaylists(bad.tree.path()), written);
        QVERIFY(!QFile::exists(bad.tree.at(QStringLiteral("Zu/playlist.m3u"))));
        QVERIFY(QFileInfo(bad.tree.at(QStringLiteral("X/playlist.m3u"))).isDir());

        QFile top(bad.tree.at(QStringLiteral("playlist.m3u")));
        QVERIFY(top.open(QIODevice::ReadOnly));
        const QByteArray lines = top.readAll();
        // Written folders are named, skipped ones are not.
        QVERIFY(lines.contains("Gut/playlist.m3u") && lines.contains("Tief/playlist.m3u"));
        QVERIFY(!lines.contains("Zu/") && !lines.contains("X/"));
        QFile gut(bad.tree.at(QStringLiteral("Gut/playlist.m3u")));
        QVERIFY(gut.open(QIODevice::ReadOnly));
        const QByteArray gutLines = gut.readAll();
        QVERIFY(gutLines.contains("ok.mp3") && !gutLines.contains("leer.mp3") && !gutLines.contains("zu.mp3"));

        QCOMPARE(w.script->shown.size(), std::size_t(1));
        const QString text = w.script->shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("%1 Playlisten erstellt, %2 Eintr\u00e4ge \u00fcbersprungen")
                                     .arg(written)
                                     .arg(skipped)),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Zugriff verweigert")), qPrintable(text));
        QVERIFY(w->rgHPL->isHidden());
    }

    void aScanCancelledInTheMiddleKeepsTheOldTree()
    {
        TempTree tree;
        makeAbc(tree);
        TestWindow w({tree.root()});
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        const QString before = windowtest::labels(w->Eintrag);
        tree.file(QStringLiteral("D/neu.mp3"), windowtest::id3Start());

        Gate gate(5);
        w->LongWork().ItemHook = [&gate] { gate.pass(); };
        w->LongWork().ProgressDialogDelay = std::chrono::milliseconds(0);
        bool checked = false;
        QTimer::singleShot(0, w.form.get(), [&] {
            QTRY_VERIFY(gate.reached());
            QTRY_VERIFY(progressDialog(w.form.get()) && progressDialog(w.form.get())->isVisible());
            // The window answers, and neither run can start a second time.
            QVERIFY(!w->btScan->isEnabled());
            QVERIFY(!w->btHPL->isEnabled());
            QVERIFY2(progressDialog(w.form.get())->labelText().contains(QStringLiteral("Dateien")),
                     qPrintable(progressDialog(w.form.get())->labelText()));
            auto* cancel = progressDialog(w.form.get())->findChild<QPushButton*>();
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            gate.open();
            checked = true;
        });
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        QVERIFY(checked);
        QCOMPARE(gate.files(), 5);   // stopped at the next file
        QCOMPARE(windowtest::labels(w->Eintrag), before);
        QVERIFY(w->btScan->isEnabled());
        QVERIFY(!progressDialog(w.form.get()));   // gone with the run
        QCOMPARE(w.script->shown.size(), std::size_t(0));
    }

    void aPlaylistRunCancelledInTheMiddleKeepsWhatItWroteAndSaysHowMany()
    {
        TempTree tree;
        makeAbc(tree);
        TestWindow w({tree.root()});
        QTest::mouseClick(w->btScan, Qt::LeftButton);

        Gate gate(5);   // the second file of B
        w->LongWork().ItemHook = [&gate] { gate.pass(); };
        w->LongWork().ProgressDialogDelay = std::chrono::milliseconds(0);
        QTimer::singleShot(0, w.form.get(), [&] {
            QTRY_VERIFY(gate.reached());
            QTRY_VERIFY(progressDialog(w.form.get()) && progressDialog(w.form.get())->isVisible());
            QTest::mouseClick(progressDialog(w.form.get())->findChild<QPushButton*>(), Qt::LeftButton);
            gate.open();
        });
        QTest::mouseClick(w->btHPL, Qt::LeftButton);
        QCOMPARE(gate.files(), 5);
        QVERIFY(QFile::exists(tree.at(QStringLiteral("A/playlist.m3u"))));
        QCOMPARE(countPlaylists(tree.path()), 1);
        QCOMPARE(w.script->shown.size(), std::size_t(1));
        QCOMPARE(w.script->shown[0].text, QStringLiteral("PlayList-Erstellung abgebrochen: 1 Playlist erstellt."));
        QVERIFY(w->btHPL->isVisibleTo(w.form.get()) && w->btHPL->isEnabled());
    }

    void closingTheWindowDuringARunCancelsItCleanly()
    {
        TempTree tree;
        makeAbc(tree);
        TestWindow w({tree.root()});
        w->show();
        QTest::mouseClick(w->btScan, Qt::LeftButton);
        Gate gate(2);
        w->LongWork().ItemHook = [&gate] { gate.pass(); };
        QTimer::singleShot(0, w.form.get(), [&] {
            QTRY_VERIFY(gate.reached());
            w->close();
            gate.open();
        });
        QTest::mouseClick(w->btHPL, Qt::LeftButton);
        QCOMPARE(gate.files(), 2);
        QVERIFY(w->Playlists().Last().cancelled);
        QCOMPARE(countPlaylists(tree.path()), 0);
        // Nothing half-written is left behind either.
        QCOMPARE(QDir(tree.at(QStringLiteral("A"))).entryList(QDir::Files).size(), 3);
        QCOMPARE(w.script->shown.size(), std::size_t(0));
    }
};

int main(int argc, char** argv)
{
    droproot::becomeNobodyIfRoot();
    // A closed window remembers its folder; here, not in the user's settings.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    LongWorkTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "LongWork_test.moc"
