#pragma once
// The help document: the button "Hilfedatei öffnen" of the top panel, and the view
// (WebBrowser1) that shows the PDF file "myLiedwerk.pdf" from beside the program over the tree
// and the track panel, and hides it again. Whether it is shown is held here, not read back
// from the button's caption.
#include <QObject>
#include <QString>

#include <string>

class QPdfView;
class QPushButton;
class QStackedLayout;
class QWidget;

class HelpViewer : public QObject {
    Q_OBJECT
public:
    // The controls are made without a parent; the window puts them into its layouts.
    explicit HelpViewer(QObject* parent = nullptr);
    ~HelpViewer() override;

    QPushButton* btHelp;
    QPdfView* WebBrowser1;   // the help document, behind the tree and the track panel

    // stack holds the view over covered, one of them in front.
    void SetStack(QStackedLayout* stack, QWidget* covered);
    // Shows the document when it is hidden, hides it when it is shown. Without the document
    // beside the program nothing happens.
    void Toggle();
    void Open();
    void Close();
    bool IsShown() const { return m_shown; }

    // "myLiedwerk.pdf" beside the running program file, or where an installed program keeps it.
    static std::u16string DocumentPath();

private:
    QStackedLayout* m_stack = nullptr;
    QWidget* m_covered = nullptr;
    bool m_shown = false;
};
