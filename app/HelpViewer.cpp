#include "app/HelpViewer.h"

#include "platform/FileSystem.h"
#include "util/UStrHelp.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QStackedLayout>

namespace {

const QString HelpOpen = QStringLiteral("Hilfedatei \u00f6ffnen");        // open help file
const QString HelpClose = QStringLiteral("Hilfedatei schlie\u00dfen");    // close help file
const std::u16string HelpFileName = u"myLiedwerk.pdf";

} // namespace

HelpViewer::HelpViewer(QObject* parent) : QObject(parent)
{
    btHelp = new QPushButton(HelpOpen);
    btHelp->setObjectName(QStringLiteral("btHelp"));
    btHelp->setFixedSize(121, 25);
    WebBrowser1 = new QPdfView;
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
}

HelpViewer::~HelpViewer()
{
    // The document goes before the view: a document destroyed with the view would report its
    // closing to the half-destroyed view.
    QPdfDocument* document = WebBrowser1->document();
    WebBrowser1->setDocument(nullptr);
    delete document;
}

void HelpViewer::SetStack(QStackedLayout* stack, QWidget* covered)
{
    m_stack = stack;
    m_covered = covered;
}

std::u16string HelpViewer::DocumentPath()
{
    const std::u16string program = platform::programFilePath();
    const std::u16string folder(SplitPath(program).folder);
    const std::u16string beside = folder + HelpFileName;
    // An installed program keeps it with the documentation: <prefix>/share/doc/liedwerk.
    const std::u16string installed = folder + u"../share/doc/liedwerk/" + HelpFileName;
    if (!platform::fileExists(beside) && platform::fileExists(installed))
        return platform::absolutePath(installed);
    return beside;
}

void HelpViewer::Toggle()
{
    if (m_shown)
        Close();
    else
        Open();
}

void HelpViewer::Open()
{
    const std::u16string url = DocumentPath();
    // Without the document the button does nothing.
    if (m_shown || !platform::fileExists(url))
        return;
    m_shown = true;
    btHelp->setText(HelpClose);
    if (m_stack)
        m_stack->setCurrentWidget(WebBrowser1);
    if (!WebBrowser1->document()) {
        auto* document = new QPdfDocument(this);
        WebBrowser1->setDocument(document);
        WebBrowser1->setPageMode(QPdfView::PageMode::MultiPage);
        WebBrowser1->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    }
    // Loaded anew at every opening, so a document rebuilt meanwhile shows its new content.
    // A document that cannot be shown leaves the view empty; the viewer's own business.
    WebBrowser1->document()->load(QString::fromStdU16String(url));
}

void HelpViewer::Close()
{
    if (!m_shown)
        return;
    m_shown = false;
    btHelp->setText(HelpOpen);
    if (m_stack && m_covered)
        m_stack->setCurrentWidget(m_covered);
}
