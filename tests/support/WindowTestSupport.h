#pragma once
// Helpers for the window tests: dialogs that the test answers in place of a person, a folder
// tree made in the test, a window with both and with settings of its own, and a compact text
// picture of the folder tree.
//
//   auto script = std::make_shared<windowtest::DialogScript>();
//   TForm1 form({root}); form.SetDialogs(std::make_unique<windowtest::ScriptedDialogs>(script));
//   script->nextFolder("/tmp/x");      // the next folder dialog chooses /tmp/x
//   ... drive the window ...
//   QCOMPARE(script->shown.size(), 1u);
#include "app/HelpViewer.h"
#include "app/MediaPlayer.h"
#include "app/PlaylistControls.h"
#include "app/TrackPanel.h"
#include "app/TreeScan.h"
#include "app/Unit1.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace windowtest {

struct ShownBox {
    enum Kind { Message, Error, Question, Folder, File };
    Kind kind;
    QString caption;
    QString text;
};

// What the dialogs showed, and the answers queued for the next ones.
struct DialogScript {
    std::vector<ShownBox> shown;
    std::deque<bool> yesNoAnswers;
    std::deque<std::optional<QString>> folderAnswers;   // nullopt: the user cancels
    std::deque<std::optional<QString>> fileAnswers;     // the file dialogs; nullopt: cancel
    std::deque<TWindowDialogs::SaveAnswer> saveAnswers;  // the unsaved-edits question
    int unanswered = 0;                                  // questions asked with no answer queued
    std::function<void(const ShownBox&)> whenShown;      // runs as each box is shown

    void nextYes() { yesNoAnswers.push_back(true); }
    void nextNo() { yesNoAnswers.push_back(false); }
    void nextFolder(const QString& folder) { folderAnswers.emplace_back(folder); }
    void nextCancel() { folderAnswers.emplace_back(std::nullopt); }
    void nextFile(const QString& file) { fileAnswers.emplace_back(file); }
    void nextFileCancel() { fileAnswers.emplace_back(std::nullopt); }
    void nextSaveAnswer(TWindowDialogs::SaveAnswer answer) { saveAnswers.push_back(answer); }

    std::size_t count(ShownBox::Kind kind) const
    {
        std::size_t n = 0;
        for (const auto& box : shown)
            n += box.kind == kind ? 1 : 0;
        return n;
    }
};

// Dialogs that never wait for a person: boxes are logged, questions take the queued answers
// (no and cancel when none is queued, counted in `unanswered`).
class ScriptedDialogs : public TWindowDialogs {
public:
    explicit ScriptedDialogs(std::shared_ptr<DialogScript> script) : m_script(std::move(script)) {}

    void ShowMessage(QWidget*, const QString& text) override
    {
        show({ShownBox::Message, QString(), text});
    }
    void ShowError(QWidget*, const QString& caption, const QString& text) override
    {
        show({ShownBox::Error, caption, text});
    }
    bool AskYesNo(QWidget*, const QString& caption, const QString& text) override
    {
        m_script->shown.push_back({ShownBox::Question, caption, text});
        if (m_script->yesNoAnswers.empty()) {
            ++m_script->unanswered;
            return false;
        }
        const bool answer = m_script->yesNoAnswers.front();
        m_script->yesNoAnswers.pop_front();
        return answer;
    }
    SaveAnswer AskSaveChanges(QWidget*, const QString& caption, const QString& text) override
    {
        m_script->shown.push_back({ShownBox::Question, caption, text});
        if (m_script->saveAnswers.empty()) {
            ++m_script->unanswered;
            return SaveAnswer::Cancel;
        }
        const SaveAnswer answer = m_script->saveAnswers.front();
        m_script->saveAnswers.pop_front();
        return answer;
    }
    bool SelectDirectory(QWidget*, const QString& caption, QString& folder) override
    {
        m_script->shown.push_back({ShownBox::Folder, caption, folder});
        if (m_script->folderAnswers.empty()) {
            ++m_script->unanswered;
            return false;
        }
        const std::optional<QString> answer = m_script->folderAnswers.front();
        m_script->folderAnswers.pop_front();
        if (!answer)
            return false;
        folder = *answer;
        return true;
    }
    bool OpenFile(QWidget*, const QString& caption, const QString&, QString& path) override
    {
        return answerFile(caption, path);
    }
    bool SaveFile(QWidget*, const QString& caption, const QString&, QString& path) override
    {
        return answerFile(caption, path);
    }

private:
    bool answerFile(const QString& caption, QString& path)
    {
        m_script->shown.push_back({ShownBox::File, caption, path});
        if (m_script->fileAnswers.empty()) {
            ++m_script->unanswered;
            return false;
        }
        const std::optional<QString> answer = m_script->fileAnswers.front();
        m_script->fileAnswers.pop_front();
        if (!answer)
            return false;
        path = *answer;
        return true;
    }

    void show(const ShownBox& box)
    {
        m_script->shown.push_back(box);
        if (m_script->whenShown)
            m_script->whenShown(box);
    }

    std::shared_ptr<DialogScript> m_script;
};

// Where the windows of a test keep what they remember between runs: a folder of its own, so
// that no test starts with what another one left (or with the user's own settings). Windows
// that share one remember for each other.
class SettingsHome {
public:
    SettingsHome() { use(); }
    void use() const { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

// A window made for one test, with scripted dialogs and settings of its own unless it is given
// a home for them.
struct TestWindow {
    std::shared_ptr<SettingsHome> settings;
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    std::unique_ptr<TForm1> form;

    explicit TestWindow(std::vector<std::u16string> arguments = {},
                        std::shared_ptr<SettingsHome> home = std::make_shared<SettingsHome>())
        : settings(std::move(home)), form(makeForm(*settings, std::move(arguments)))
    {
        form->SetDialogs(std::make_unique<ScriptedDialogs>(script));
    }
    TForm1* operator->() const { return form.get(); }

private:
    static std::unique_ptr<TForm1> makeForm(const SettingsHome& home, std::vector<std::u16string> arguments)
    {
        home.use();
        return std::make_unique<TForm1>(std::move(arguments));
    }
};

// Bytes that open an MP3 file: an ID3v2 tag header, or an MPEG 1 Layer III frame header.
inline QByteArray id3Start()
{
    return QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
}
inline QByteArray frameStart()
{
    return QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(413, '\0');
}

// A folder tree in a temporary folder.
class TempTree {
public:
    TempTree() { m_dir.setAutoRemove(true); }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }    // without a trailing delimiter
    std::u16string root() const { return path().toStdU16String(); }
    QString at(const QString& relative) const { return m_dir.filePath(relative); }

    void folder(const QString& relative) const { QDir(m_dir.path()).mkpath(relative); }
    void file(const QString& relative, const QByteArray& bytes) const
    {
        QDir(m_dir.path()).mkpath(QFileInfo(relative).path());
        QFile f(m_dir.filePath(relative));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

// The tree below node as "label(child,child(grandchild))".
inline QString labels(const QTreeWidgetItem* node)
{
    QString out = node->text(0);
    if (node->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < node->childCount(); ++i)
            children << labels(node->child(i));
        out += QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return out;
}

// The tree below node with each node's picture indexes: "label:image/selected/expanded(...)".
inline QString pictures(const TTreeNode* node)
{
    QString out = QStringLiteral("%1:%2/%3/%4")
                      .arg(node->text(0))
                      .arg(node->ImageIndex())
                      .arg(node->SelectedIndex())
                      .arg(node->ExpandedImageIndex());
    if (node->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < node->childCount(); ++i)
            children << pictures(node->ChildNode(i));
        out += QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return out;
}

// The node reached from the tree's first top-level node by the labels in path.
inline TTreeNode* nodeAt(TTreeView* tree, const QStringList& path)
{
    TTreeNode* node = tree->TopNode(0);
    for (const QString& label : path) {
        if (!node)
            return nullptr;
        TTreeNode* next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i)
            if (node->child(i)->text(0) == label)
                next = node->ChildNode(i);
        node = next;
    }
    return node;
}

inline int countNodes(const QTreeWidgetItem* node)
{
    int n = 1;
    for (int i = 0; i < node->childCount(); ++i)
        n += countNodes(node->child(i));
    return n;
}

} // namespace windowtest
