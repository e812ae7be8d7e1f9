// The window's folder tree with 20,000 nodes: building the nodes as the scan adds them,
// sorting every level, expanding every folder (each firing the expanded handler) until the
// tree is laid out and painted; and the whole scan button over a generated folder tree.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "support/WindowTestSupport.h"

#include <QApplication>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int Folders = 1000;           // 50 artists with 19 albums each, and the artists
constexpr int FilesPerFolder = 19;      // 1,000 folders + 19,000 files + root = 20,001 nodes

std::unique_ptr<windowtest::TestWindow> window;

TForm1& form()
{
    if (!window) {
        window = std::make_unique<windowtest::TestWindow>();
        (*window)->show();
        QApplication::processEvents();
    }
    return *window->form;
}

QString name(const char* kind, int n)
{
    // Descending numbers in mixed case, so that sorting has work to do at every level.
    return (n % 2 ? QStringLiteral("%1 %2") : QStringLiteral("%1 %2").toLower())
        .arg(QString::fromLatin1(kind))
        .arg(100000 - n);
}

// The nodes, added as the scan adds them: a path string each, folders with their pictures.
void build(TForm1& f)
{
    TTreeView& tree = *f.TreeView1;
    tree.clear();
    const TTreeView::UpdateLock noRepaint(tree);
    TTreeNode* root = tree.AddRoot(QStringLiteral("Musik"), new std::u16string(u"/Musik"));
    root->SetImageIndex(0);
    root->SetSelectedIndex(0);
    int serial = 0;
    auto addFolder = [&](TTreeNode* parent, const QString& label) {
        const std::u16string path = *parent->Data() + u"/" + label.toStdU16String();
        TTreeNode* folder = tree.AddChild(parent, label, new std::u16string(path));
        folder->SetExpandedImageIndex(0);
        folder->SetImageIndex(1);
        folder->SetSelectedIndex(0);
        for (int i = 0; i < FilesPerFolder; ++i) {
            const QString file = name("Song", serial++) + QStringLiteral(".mp3");
            TTreeNode* song = tree.AddChild(folder, file, new std::u16string(path + u"/" + file.toStdU16String()));
            song->SetImageIndex(2);
            song->SetSelectedIndex(2);
        }
        return folder;
    };
    for (int a = 0; a < Folders / 20; ++a) {
        TTreeNode* artist = addFolder(root, name("Artist", a));
        for (int b = 0; b < 19; ++b)
            addFolder(artist, name("Album", b));
    }
}

void BM_TreeBuild(benchmark::State& state)
{
    TForm1& f = form();
    for (auto _ : state) {
        build(f);
        QApplication::processEvents();
    }
    state.counters["nodes"] = windowtest::countNodes(f.TreeView1->TopNode(0));
}
BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMillisecond);

void BM_TreeBuildSortExpand(benchmark::State& state)
{
    TForm1& f = form();
    for (auto _ : state) {
        build(f);
        f.TreeView1->SortAll();
        f.TreeView1->ExpandEveryNode();
        f.TreeView1->scrollToItem(f.TreeView1->TopNode(0), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();   // laid out and painted
    }
    state.counters["nodes"] = windowtest::countNodes(f.TreeView1->TopNode(0));
    state.counters["open"] = f.TreeView1->TopNode(0)->ChildNode(0)->ImageIndex() == 0 ? 1 : 0;
}
BENCHMARK(BM_TreeBuildSortExpand)->Unit(benchmark::kMillisecond);

// The scan button on a folder tree of the same shape with tiny MP3 files.
void BM_ScanButton(benchmark::State& state)
{
    static windowtest::TempTree music;
    static bool made = false;
    if (!made) {
        for (int a = 0; a < Folders / 20; ++a) {
            for (int b = -1; b < 19; ++b) {
                const QString folder = name("Artist", a) + (b < 0 ? QString() : QLatin1Char('/') + name("Album", b));
                for (int i = 0; i < FilesPerFolder; ++i)
                    music.file(folder + QLatin1Char('/') + name("Song", a * 1000 + (b + 1) * 20 + i) +
                                   QStringLiteral(".mp3"),
                               windowtest::id3Start());
            }
        }
        made = true;
    }
    TForm1& f = form();
    f.Root = music.root();
    for (auto _ : state) {
        f.btScan->click();
        QApplication::processEvents();
    }
    state.counters["nodes"] = windowtest::countNodes(f.TreeView1->TopNode(0));
}
BENCHMARK(BM_ScanButton)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    window.reset();
    benchmark::Shutdown();
    return 0;
}
