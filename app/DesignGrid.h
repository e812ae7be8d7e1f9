#pragma once
// A grid layout whose lines are a design's: the columns start where the design's controls
// start, the rows where they start, so a control put at its design place lies there when the
// widget has its design size. Qt's grid does the rest: the widget's least size follows from
// what the cells hold, and the space by which it outgrows the design goes to one column and one
// row, which the controls spanning them share and the controls beyond them move with.
#include <QSize>

#include <vector>

class QGridLayout;
class QLayout;
class QWidget;

class DesignGrid {
public:
    // One direction of the grid: the design's lines in pixels from the widget's edge, ascending,
    // the last being the end of what the grid holds, and the line at which the growing column
    // (row) starts; it ends at the next line, or, where grow is the last line, at the widget's
    // edge. The growing cell is never smaller than at the design size, unless it may shrink.
    struct Lines {
        std::vector<int> at;
        int grow;
        bool shrinks = false;
    };

    // Lays out parent, whose design size is design, with the lines.
    DesignGrid(QWidget* parent, QSize design, Lines columns, Lines rows);

    // Where a control lies at the design size. A control of fixed size (or sized to its text)
    // keeps its size and spans the cells that its size needs; one that stretches spans the
    // cells up to the lines right and bottom and takes their size (-1: its own size there).
    void put(QWidget* control, int x, int y);
    void stretch(QWidget* control, int x, int y, int right, int bottom = -1);
    // A nested layout over the cells from (x, y) to the lines right and bottom.
    void put(QLayout* layout, int x, int y, int right, int bottom);

    QGridLayout* layout() const { return m_grid; }

private:
    int column(int x) const;
    int row(int y) const;
    // The number of cells from line index first that reach at least to end.
    static int span(const std::vector<int>& lines, int first, int end);

    QGridLayout* m_grid;
    Lines m_columns;
    Lines m_rows;
};
