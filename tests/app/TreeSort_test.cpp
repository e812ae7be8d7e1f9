// The order of the tree: a locale-aware collation, and under the C locale (LANG=C, or no locale
// at all) a language-neutral one, never byte order. This program runs under LC_ALL=C.
#include "support/WindowTestSupport.h"

#include <QCollator>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

namespace {

// Takes the list by value and returns it ordered by the collator, so the caller's list is left as
// it was.
QStringList sorted(QStringList names, const QCollator& collator)
{
    // A stable sort keeps names that the collator ranks as equal in their given order, so each
    // expected list has a single correct answer.
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

} // namespace

class TreeSortTest : public QObject {
    Q_OBJECT

private slots:
    // If main's environment had no effect, the scan test below would not run under the C locale;
    // this slot makes that failure show up first.
    void theProgramRunsUnderTheCLocale()
    {
        QCOMPARE(QLocale::system().language(), QLocale::C);
    }

    // Mixed-case pairs, two names written as UTF-8 escapes and a folder go through a real scan. A
    // plain byte order would put every capital letter ahead of every lower-case one, which the
    // expected labels rule out.
    void aScanUnderTheCLocaleSortsAlphabetically()
    {
        windowtest::TempTree tree;
        for (const char* name : {"Banana.mp3", "apple.mp3", "\xC3\x84pfel.mp3", "Zebra2.mp3", "zebra.mp3",
                                 "A.mp3", "a.mp3", "\xC3\x9C" "ber.mp3", "Uhr.mp3", "Vogel.mp3"})
            tree.file(QString::fromUtf8(name), windowtest::id3Start());
        // The folder gets no place of its own ahead of the files: in the expected labels it sits
        // among them, ordered by its name.
        tree.folder(QStringLiteral("Cello"));
        windowtest::TestWindow w({tree.root() + u"/"});
        QTest::mouseClick(w->btScan, Qt::LeftButton);

        // Lower case before upper case only where the letters are equal; accents are secondary.
        QCOMPARE(windowtest::labels(w->Eintrag),
                 QString::fromUtf8("(a.mp3,A.mp3,\xC3\x84pfel.mp3,apple.mp3,Banana.mp3,Cello,\xC3\x9C" "ber.mp3,"
                                   "Uhr.mp3,Vogel.mp3,zebra.mp3,Zebra2.mp3)"));
    }

    // Each row gives a locale, the input names and the order the tree's collator must produce for
    // that locale.
    void theCollationFollowsTheLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        const QStringList fruit = {QStringLiteral("Cello"), QStringLiteral("Banana.mp3"), QStringLiteral("apple.mp3")};
        const QStringList fruitSorted = {QStringLiteral("apple.mp3"), QStringLiteral("Banana.mp3"), QStringLiteral("Cello")};
        QTest::newRow("C") << QLocale::c() << fruit << fruitSorted;
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << fruit << fruitSorted;
        QTest::newRow("English") << QLocale(QLocale::English) << fruit << fruitSorted;
        // The same input goes to the German and the Swedish rows, so only the locale can account
        // for the different expected orders.
        const QStringList swedish = {QStringLiteral("\u00c4pple"), QStringLiteral("Zebra"), QStringLiteral("Apa")};
        QTest::newRow("German umlaut with its letter") << QLocale(QLocale::German, QLocale::Germany) << swedish
                                                       << QStringList{QStringLiteral("Apa"), QStringLiteral("\u00c4pple"),
                                                                      QStringLiteral("Zebra")};
        QTest::newRow("Swedish umlaut after z") << QLocale(QLocale::Swedish, QLocale::Sweden) << swedish
                                                << QStringList{QStringLiteral("Apa"), QStringLiteral("Zebra"),
                                                               QStringLiteral("\u00c4pple")};
    }

    void theCollationFollowsTheLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        // Sorts the row's names with the tree's collator built for the row's locale, using the
        // same stable sort as above.
        QCOMPARE(sorted(names, TreeCollator(locale)), expected);
    }
};

// The variables are set before QApplication is constructed, so the system locale Qt reports is C.
// Passing 1 to setenv overwrites any value the caller's environment already held.
int main(int argc, char* argv[])
{
    ::setenv("LC_ALL", "C", 1);
    ::setenv("LANG", "C", 1);
    ::unsetenv("LANGUAGE");
    QApplication app(argc, argv);
    TreeSortTest test;
    // The slots run in declaration order, so the locale check runs before the scan test.
    return QTest::qExec(&test, argc, argv);
}

#include "TreeSort_test.moc"
