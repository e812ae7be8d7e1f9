/*
 * Builds the "Weitere Felder" box: a four-column table of one file's ID3v2 frames, a note that
 * replaces the table while several files are selected, and buttons to add, remove and reset
 * frames. Load copies each FrameRow into an Entry, which keeps the row as loaded beside the user's
 * current text, description and language. Added frames are Entries without a loaded row. Load,
 * Add, RemoveSelected, Reset and the clears end in Fill, which rebuilds every row and maps rows
 * back to Entries through m_rowEntries, and then in ShowState. A cell edit only updates its Entry
 * and the row's bold mark, and Edits compares each Entry with its loaded row.
 */
#include "app/FrameTable.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace {

// The German names of the frames a user meets, ID3v2.3/2.4 and ID3v2.2 spellings.
constexpr std::pair<std::string_view, std::string_view> FrameNames[] = {
    {"TIT1", "Inhaltsgruppe"},  {"TIT2", "Titel"},           {"TIT3", "Untertitel"},
    {"TPE1", "Interpret"},      {"TPE2", "Albuminterpret"},  {"TPE3", "Dirigent"},
    {"TPE4", "Bearbeitet von"}, {"TALB", "Album"},           {"TYER", "Jahr"},
    {"TDRC", "Aufnahmezeit"},   {"TDRL", "Ver\u00f6ffentlichung"}, {"TORY", "Originaljahr"},
    {"TDOR", "Originalver\u00f6ffentlichung"}, {"TRCK", "Track"}, {"TPOS", "CD-Nummer"},
    {"TCON", "Genre"},          {"TCOM", "Komponist"},       {"TEXT", "Texter"},
    {"TBPM", "BPM"},            {"TKEY", "Tonart"},          {"TLAN", "Sprache"},
    {"TLEN", "L\u00e4nge"},     {"TMED", "Medium"},          {"TCOP", "Copyright"},
    {"TPUB", "Verlag"},         {"TENC", "Kodiert von"},     {"TSSE", "Kodierprogramm"},
    {"TSRC", "ISRC"},           {"TSOP", "Sortiername Interpret"}, {"TSOA", "Sortiername Album"},
    {"TSOT", "Sortiername Titel"}, {"COMM", "Kommentar"},    {"USLT", "Liedtext"},
    {"TXXX", "Benutzertext"},   {"WXXX", "URL"},             {"WOAR", "Interpreten-URL"},
    {"WOAF", "Datei-URL"},      {"WOAS", "Quellen-URL"},     {"WCOM", "Kauf-URL"},
    {"WPUB", "Verlags-URL"},    {"APIC", "Bild"},            {"POPM", "Bewertung"},
    {"PCNT", "Abspielz\u00e4hler"}, {"PRIV", "Privat"},      {"UFID", "Dateikennung"},
    {"GEOB", "Eingebettetes Objekt"}, {"MCDI", "CD-Kennung"},
    // ID3v2.2
    {"TT1", "Inhaltsgruppe"},   {"TT2", "Titel"},            {"TT3", "Untertitel"},
    {"TP1", "Interpret"},       {"TP2", "Albuminterpret"},   {"TAL", "Album"},
    {"TYE", "Jahr"},            {"TRK", "Track"},            {"TPA", "CD-Nummer"},
    {"TCO", "Genre"},           {"TCM", "Komponist"},        {"TBP", "BPM"},
    {"COM", "Kommentar"},       {"ULT", "Liedtext"},         {"TXX", "Benutzertext"},
    {"WXX", "URL"},             {"WAR", "Interpreten-URL"},  {"PIC", "Bild"},
    {"POP", "Bewertung"},       {"CNT", "Abspielz\u00e4hler"},
};

// The kind of a frame added by its identifier, as the tag library reads it back.
FrameKind kindOfNew(const std::string& id)
{
    if (id == "TXXX")
        return FrameKind::UserText;
    if (id == "WXXX")
        return FrameKind::UserURL;
    if (id == "USLT")
        return FrameKind::Lyrics;
    if (id == "COMM")
        return FrameKind::Comment;
    // Any other identifier starting with W counts as a URL frame and the rest as text: WOAR gives
    // URL, TCOM gives Text, and an empty id gives Text.
    return !id.empty() && id.front() == 'W' ? FrameKind::URL : FrameKind::Text;
}

// Fill makes the description cell editable only for an added frame of one of these four kinds; a
// loaded frame keeps its description.
bool hasDescription(FrameKind kind)
{
    return kind == FrameKind::UserText || kind == FrameKind::UserURL || kind == FrameKind::Comment ||
           kind == FrameKind::Lyrics;
}

// Add gives a new comment or lyrics frame the language "eng", and Fill shows a non-empty language
// after the kind name, as in "Kommentar (eng)".
bool hasLanguage(FrameKind kind)
{
    return kind == FrameKind::Comment || kind == FrameKind::Lyrics;
}

QString qt(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

// Groups digits the German way, so 12345 becomes "12.345".
QString germanCount(std::uint64_t count)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(static_cast<qulonglong>(count));
}

// The content of a frame that is not text, in German; the core's summary for the others.
QString contentText(const FrameRow& row)
{
    // Pictures, popularimeters, private and unknown frames get a German line built from the row's
    // fields. Every other kind falls back to the row's summary text.
    switch (row.kind) {
    case FrameKind::Picture: {
        QString format = QString::fromStdString(row.mime);
        if (row.mime == "image/jpeg" || row.mime == "image/jpg")
            format = QStringLiteral("JPEG");
        else if (row.mime == "image/png")
            format = QStringLiteral("PNG");
        // A PNG picture of type 3 with 12345 bytes reads "PNG-Bild, Bildtyp 3, 12.345 Bytes"; a
        // MIME type other than the three listed is shown as it stands.
        return QStringLiteral("%1-Bild, Bildtyp %2, %3 Bytes")
            .arg(format, QString::number(row.pictureType), germanCount(row.byteCount));
    }
    case FrameKind::Popularimeter:
        return QStringLiteral("Bewertung %1 von 255, %2-mal gespielt (%3)")
            .arg(QString::number(row.rating), germanCount(row.counter), QString::fromStdString(row.owner));
    case FrameKind::Private:
        return QStringLiteral("%1, %2 Bytes").arg(QString::fromStdString(row.owner), germanCount(row.byteCount));
    case FrameKind::Unknown:
        return QStringLiteral("%1 Bytes").arg(germanCount(row.byteCount));
    default:
        return qt(row.summary);
    }
}

// Marks the cells whose text holds several lines (lyrics, comments), for the editor.
constexpr int MultiLineRole = Qt::UserRole + 1;

// Shows a text of several lines on one line and edits it in a box of several lines, so that
// lyrics keep their line breaks.
class FrameTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Values that are not strings keep Qt's formatting. In strings, every kind of line ending is
    // replaced by a visible arrow mark.
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // Qt's own would break the line, and the row shows only its first line.
        if (value.typeId() != QMetaType::QString)
            return QStyledItemDelegate::displayText(value, locale);
        const QString lineBreak = QStringLiteral(" \u21b5 ");
        QString text = value.toString();
        // CRLF pairs are replaced first, so "a\r\nb" becomes "a ↵ b" with one mark instead of two.
        text.replace(QStringLiteral("\r\n"), lineBreak);
        for (QChar end : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
            text.replace(end, lineBreak);
        return text;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only cells that Fill flagged with MultiLineRole get a box of several lines; all other
        // cells keep Qt's default editor.
        if (!index.data(MultiLineRole).toBool())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* editor = new QPlainTextEdit(parent);
        editor->setObjectName(QStringLiteral("ftTextEditor"));
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QPlainTextEdit*>(editor))
            box->setPlainText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // The plain text is stored with its line breaks, and CellEdited then copies it into the
        // entry.
        if (auto* box = qobject_cast<QPlainTextEdit*>(editor))
            model->setData(index, box->toPlainText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
    // Enter makes a new line in a box of several lines; Tab (or Ctrl+Enter) takes the text, as
    // Enter does in a line.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* box = qobject_cast<QPlainTextEdit*>(object);
        if (box && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Tab without modifiers, or Enter with Ctrl held, commits the text and closes the box.
            // Returning true keeps the key from reaching the box.
            if ((key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) ||
                (enter && key->modifiers().testFlag(Qt::ControlModifier))) {
                emit commitData(box);
                emit closeEditor(box, QAbstractItemDelegate::NoHint);
                return true;
            }
        }
        // Every other key, plain Enter included, goes to Qt's own handling.
        return QStyledItemDelegate::eventFilter(object, event);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QRect place = option.rect;
        if (qobject_cast<QPlainTextEdit*>(editor) && editor->parentWidget()) {
            // The box is at least six text lines tall. If that takes it past the lower edge of the
            // editor's parent, it is moved up so its bottom sits on that edge, but never above the
            // top. Example: with a parent 200 pixels tall and 15-pixel lines, a 90-pixel box
            // starting at 180 moves to span 110 to 199.
            place.setHeight(std::max(place.height(), 6 * option.fontMetrics.height()));
            // A box for the last rows opens upwards, inside the table.
            const int bottom = editor->parentWidget()->height() - 1;
            if (place.bottom() > bottom)
                place.moveBottom(std::max(bottom, place.height() - 1));
        }
        editor->setGeometry(place);
        Q_UNUSED(index);
    }
};

// The object name set here is the name the header lists for each control.
QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* control = new QPushButton(text, parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

} // namespace

// Searches FrameNames in order; an unknown id yields an empty string, on which the constructor and
// Fill fall back to GermanKindName. The size is passed because a string_view need not end in a
// null.
QString FrameTable::GermanFrameName(const std::string& id)
{
    for (const auto& [frame, name] : FrameNames)
        if (frame == id)
            return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return QString();
}

QString FrameTable::GermanKindName(FrameKind kind)
{
    switch (kind) {
    case FrameKind::Text: return QStringLiteral("Text");
    case FrameKind::UserText: return QStringLiteral("Benutzertext");
    case FrameKind::Comment: return QStringLiteral("Kommentar");
    case FrameKind::URL: return QStringLiteral("URL");
    case FrameKind::UserURL: return QStringLiteral("Benutzer-URL");
    case FrameKind::Lyrics: return QStringLiteral("Liedtext");
    case FrameKind::Picture: return QStringLiteral("Bild");
    case FrameKind::Popularimeter: return QStringLiteral("Bewertung");
    case FrameKind::Private: return QStringLiteral("Privat");
    // Unknown, and any value outside the listed kinds, ends in "Unbekannt".
    case FrameKind::Unknown: break;
    }
    return QStringLiteral("Unbekannt");
}

// Lays out the table, the note and the button row in one column. The table selects whole rows,
// several at a time, and starts editing only on a double click, the edit key or a click on a
// selected cell.
FrameTable::FrameTable(QWidget* parent) : QGroupBox(QStringLiteral("Weitere Felder"), parent)
{
    setObjectName(QStringLiteral("FrameTable"));
    ftFrames = new QTableWidget(0, ColumnCount, this);
    ftFrames->setObjectName(QStringLiteral("ftFrames"));
    ftFrames->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), QStringLiteral("Feld"), QStringLiteral("Beschreibung"), QStringLiteral("Inhalt")});
    ftFrames->verticalHeader()->hide();
    // Each row is six pixels taller than a line of the table's font.
    ftFrames->verticalHeader()->setDefaultSectionSize(ftFrames->fontMetrics().height() + 6);
    ftFrames->horizontalHeader()->setStretchLastSection(true);
    ftFrames->horizontalHeader()->setHighlightSections(false);
    ftFrames->setColumnWidth(IdColumn, 42);
    ftFrames->setColumnWidth(KindColumn, 92);
    ftFrames->setColumnWidth(DescriptionColumn, 80);
    ftFrames->setSelectionBehavior(QAbstractItemView::SelectRows);
    ftFrames->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ftFrames->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
    ftFrames->setWordWrap(false);
    // The delegate, owned by the table, supplies the editor of several lines and the one-line
    // display of texts that have line breaks.
    ftFrames->setItemDelegate(new FrameTextDelegate(ftFrames));

    ftNote = new QLabel(this);
    ftNote->setObjectName(QStringLiteral("ftNote"));
    ftNote->setWordWrap(true);
    ftNote->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    ftAddId = new QComboBox(this);
    ftAddId->setObjectName(QStringLiteral("ftAddId"));
    for (const std::string& id : addableFrameIds()) {
        const QString name = GermanFrameName(id);
        // Each combo entry reads like "Komponist (TCOM)", using the kind name where the id has no
        // German name, and carries the bare id as data for the Add button.
        ftAddId->addItem(QStringLiteral("%1 (%2)").arg(name.isEmpty() ? GermanKindName(kindOfNew(id)) : name,
                                                     QString::fromStdString(id)),
                         QString::fromStdString(id));
    }
    ftAddId->setToolTip(QStringLiteral("Das Feld, das \u201eHinzuf\u00fcgen\u201c anlegt"));
    ftAdd = button(this, "ftAdd", QStringLiteral("Hinzuf\u00fcgen"));
    ftRemove = button(this, "ftRemove", QStringLiteral("Entfernen"));
    ftReset = button(this, "ftReset", QStringLiteral("Zur\u00fccksetzen"));
    ftRemove->setToolTip(QStringLiteral("Die ausgew\u00e4hlten Felder beim Speichern entfernen"));
    ftReset->setToolTip(QStringLiteral("Die Felder zeigen, wie die Datei sie hat"));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(ftAddId, 1);
    buttons->addWidget(ftAdd);
    buttons->addSpacing(8);
    buttons->addWidget(ftRemove);
    buttons->addWidget(ftReset);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    column->addWidget(ftFrames, 1);
    column->addWidget(ftNote, 1);
    column->addLayout(buttons);

    // Cell edits arrive in CellEdited; a selection change only refreshes the buttons; the Add
    // button passes the id stored with the chosen combo entry.
    connect(ftFrames, &QTableWidget::itemChanged, this, &FrameTable::CellEdited);
    connect(ftFrames, &QTableWidget::itemSelectionChanged, this, &FrameTable::ShowState);
    connect(ftAdd, &QPushButton::clicked, this,
            [this] { Add(ftAddId->currentData().toString().toStdString()); });
    connect(ftRemove, &QPushButton::clicked, this, &FrameTable::RemoveSelected);
    connect(ftReset, &QPushButton::clicked, this, &FrameTable::Reset);
    // Starts with no file: an empty, disabled table and disabled buttons.
    Clear();
}

FrameTable::~FrameTable() = default;

void FrameTable::Load(const std::vector<FrameRow>& rows)
{
    m_entries.clear();
    // Each entry starts equal to its loaded row, so nothing counts as changed, and no changed
    // signal is sent.
    for (const FrameRow& row : rows)
        m_entries.push_back({row, false, row.id, row.kind, row.editable, row.text, row.description, row.language});
    m_active = true;
    ftNote->clear();
    Fill();
}

// Drops the entries and puts the file count into the note. ShowState then hides the table, because
// the note has text and no single file is active.
void FrameTable::LoadSelection(std::size_t files)
{
    m_entries.clear();
    m_active = false;
    ftNote->setText(QStringLiteral("Die weiteren Felder zeigt und bearbeitet diese Liste f\u00fcr eine einzelne Datei. "
                                   "Ausgew\u00e4hlt sind %1 Dateien; ein Klick auf eine davon zeigt ihre Felder.")
                        .arg(files));
    Fill();
}

// Unlike LoadSelection, this empties the note, so the table stays visible but disabled.
void FrameTable::Clear()
{
    m_entries.clear();
    m_active = false;
    ftNote->clear();
    Fill();
}

// Only loaded entries can yield SetText or Remove, so an added entry that was later removed yields
// nothing. A SetText carries the loaded description and language, not the current ones.
std::vector<FrameEdit> FrameTable::Edits() const
{
    std::vector<FrameEdit> edits;
    std::vector<const Entry*> removed;
    for (const Entry& entry : m_entries) {
        if (!entry.loaded)
            continue;
        if (entry.removed)
            removed.push_back(&entry);
        else if (entry.editable && entry.text != entry.loaded->text)
            edits.push_back({FrameEdit::Op::SetText, entry.loaded->index, entry.id, entry.text,
                             entry.loaded->description, entry.loaded->language});
    }
    // Last frame first, so that an editor applying them one by one finds each at its index.
    std::sort(removed.begin(), removed.end(),
              [](const Entry* a, const Entry* b) { return a->loaded->index > b->loaded->index; });
    for (const Entry* entry : removed)
        edits.push_back({FrameEdit::Op::Remove, entry->loaded->index, entry->id, {}, {}, entry->loaded->language});
    // Added frames go last with index 0, in the order they were added; one whose text is still
    // empty is left out.
    for (const Entry& entry : m_entries)
        if (!entry.loaded && !entry.removed && !entry.text.empty())
            edits.push_back({FrameEdit::Op::Add, 0, entry.id, entry.text, entry.description, entry.language});
    return edits;
}

// Rebuilds the loaded rows in their original order and reloads them, which drops added entries and
// undoes removals and text edits.
void FrameTable::Reset()
{
    if (!m_active)
        return;
    std::vector<FrameRow> rows;
    for (const Entry& entry : m_entries)
        if (entry.loaded)
            rows.push_back(*entry.loaded);
    // This is checked before Load, because afterwards every entry equals its loaded row. An added
    // frame with empty text counts as a change here, although Edits ignores it.
    const bool touched = std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& entry) {
        return !entry.loaded || entry.removed || entry.text != entry.loaded->text;
    });
    // Load sends no signal, so changed is sent here, and only when something was undone.
    Load(rows);
    if (touched)
        emit changed();
}

void FrameTable::Add(const std::string& id)
{
    if (!m_active || id.empty())
        return;
    const FrameKind kind = kindOfNew(id);
    // The new entry is editable, with empty text and no description.
    m_entries.push_back({std::nullopt, false, id, kind, true, {}, {}, hasLanguage(kind) ? "eng" : ""});
    Fill();
    // The new entry is last and not removed, so its row is the table's last.
    const int row = ftFrames->rowCount() - 1;
    ftFrames->setCurrentCell(row, ContentColumn);
    ftFrames->scrollToBottom();
    // Opens the content cell for typing at once, but only while the table is shown.
    if (ftFrames->isVisible())
        ftFrames->editItem(ftFrames->item(row, ContentColumn));
    // changed is sent even though Edits stays the same until text is typed.
    Modified();
}

void FrameTable::RemoveSelected()
{
    if (!m_active)
        return;
    // selectedIndexes holds one index per cell, four per row; the set keeps each row once.
    std::set<int> rows;
    for (const QModelIndex& index : ftFrames->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    if (rows.empty())
        return;
    // Rows map to entries through m_rowEntries, because removed entries have no row. Entries are
    // only flagged, so Reset can bring them back.
    for (int row : rows)
        m_entries[m_rowEntries[static_cast<std::size_t>(row)]].removed = true;
    Fill();
    Modified();
}

void FrameTable::Fill()
{
    // m_filling makes CellEdited ignore the itemChanged signals that setItem sends while the rows
    // are rebuilt.
    m_filling = true;
    ftFrames->clearContents();
    m_rowEntries.clear();
    // Removed entries get no row, and m_rowEntries records the entry each row shows. Example: with
    // entries 0 to 3 and entry 1 removed, it reads 0, 2, 3.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].removed)
            m_rowEntries.push_back(i);
    ftFrames->setRowCount(static_cast<int>(m_rowEntries.size()));
    const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    for (int row = 0; row < ftFrames->rowCount(); ++row) {
        const Entry& entry = m_entries[m_rowEntries[static_cast<std::size_t>(row)]];
        QString kind = GermanFrameName(entry.id);
        if (kind.isEmpty())
            kind = GermanKindName(entry.kind);
        if (hasLanguage(entry.kind) && !entry.language.empty())
            kind += QStringLiteral(" (%1)").arg(QString::fromStdString(entry.language));

        auto* id = new QTableWidgetItem(QString::fromStdString(entry.id));
        auto* kindItem = new QTableWidgetItem(kind);
        kindItem->setToolTip(GermanKindName(entry.kind));
        auto* description = new QTableWidgetItem(qt(entry.description));
        const bool editable = m_active && entry.editable;
        // Editable content shows the current text only while one file is active. Otherwise a
        // loaded frame shows contentText's summary, and an added one its text.
        auto* content = new QTableWidgetItem(editable ? qt(entry.text) : (entry.loaded ? contentText(*entry.loaded) : qt(entry.text)));
        // Lyrics and comments always get the editor of several lines; other frames get it only
        // when their text holds a line feed.
        content->setData(MultiLineRole, entry.kind == FrameKind::Lyrics || entry.kind == FrameKind::Comment ||
                                            entry.text.find(u'\n') != std::u16string::npos);
        content->setToolTip(editable ? QStringLiteral("Doppelklick oder F2 bearbeitet den Text")
                                     : QStringLiteral("Dieses Feld l\u00e4sst sich hier nicht bearbeiten, nur entfernen"));
        for (QTableWidgetItem* item : {id, kindItem, description, content})
            item->setFlags(shown);
        // Every cell is selectable but read-only, except the content of editable frames and the
        // description of added ones.
        if (editable)
            content->setFlags(shown | Qt::ItemIsEditable);
        // The description names an added frame; a loaded frame keeps its own.
        if (editable && !entry.loaded && hasDescription(entry.kind))
            description->setFlags(shown | Qt::ItemIsEditable);
        ftFrames->setItem(row, IdColumn, id);
        ftFrames->setItem(row, KindColumn, kindItem);
        ftFrames->setItem(row, DescriptionColumn, description);
        ftFrames->setItem(row, ContentColumn, content);
        // Added rows, and rows whose text differs from the file, are bold in the id and content
        // cells; CellEdited updates this mark as the text changes.
        if (!entry.loaded || entry.text != entry.loaded->text) {
            QFont changedFont = content->font();
            changedFont.setBold(true);
            content->setFont(changedFont);
            id->setFont(changedFont);
        }
    }
    m_filling = false;
    ShowState();
}

void FrameTable::ShowState()
{
    // The note replaces the table only after LoadSelection, the one path that leaves m_active
    // false while the note has text.
    const bool several = !m_active && !ftNote->text().isEmpty();
    ftFrames->setVisible(!several);
    ftNote->setVisible(several);
    ftFrames->setEnabled(m_active);
    ftAddId->setEnabled(m_active);
    ftAdd->setEnabled(m_active);
    ftRemove->setEnabled(m_active && !ftFrames->selectionModel()->selectedRows().isEmpty());
    // Zurücksetzen is enabled by the same test that Reset uses to decide whether to send changed.
    ftReset->setEnabled(m_active && std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& entry) {
                            return !entry.loaded || entry.removed || entry.text != entry.loaded->text;
                        }));
}

void FrameTable::CellEdited(QTableWidgetItem* item)
{
    // Ignores changes made by Fill, and any change while no single file is active.
    if (m_filling || !m_active)
        return;
    const auto row = static_cast<std::size_t>(item->row());
    // Skips a row that lies beyond the rows the last Fill laid out.
    if (row >= m_rowEntries.size())
        return;
    Entry& entry = m_entries[m_rowEntries[row]];
    const std::u16string text = item->text().toStdU16String();
    // Content edits count only for editable frames, and description edits only for added ones. Any
    // other cell change returns without sending changed.
    if (item->column() == ContentColumn && entry.editable)
        entry.text = text;
    else if (item->column() == DescriptionColumn && !entry.loaded)
        entry.description = text;
    else
        return;
    {
        // The bold mark of a changed row, without the change it makes coming back here.
        const QSignalBlocker quiet(ftFrames);
        // For an added entry this is always true, so a description edit keeps its row bold.
        const bool differs = !entry.loaded || entry.text != entry.loaded->text;
        for (int column : {IdColumn, ContentColumn}) {
            QTableWidgetItem* cell = ftFrames->item(item->row(), column);
            QFont font = cell->font();
            font.setBold(differs);
            cell->setFont(font);
        }
    }
    Modified();
}

// The common end of Add, RemoveSelected and a taken cell edit: the buttons are refreshed, then
// changed is sent.
void FrameTable::Modified()
{
    ShowState();
    emit changed();
}
