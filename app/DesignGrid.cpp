#include "app/DesignGrid.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QWidget>

#include <algorithm>
#include <cassert>

namespace {

// Gives the grid its cells in one direction: the fixed ones at their design size, the growing
// one what is left.
template <class SetMinimum, class SetStretch>
void sizeCells(const DesignGrid::Lines& lines, SetMinimum setMinimum, SetStretch setStretch)
{
    const std::size_t cells = lines.at.size() - 1;
    for (std::size_t i = 0; i < cells; ++i) {
        const bool grows = lines.at[i] == lines.grow;
        setMinimum(static_cast<int>(i), grows && lines.shrinks ? 0 : lines.at[i + 1] - lines.at[i]);
        setStretch(static_cast<int>(i), grows ? 1 : 0);
    }
    if (lines.grow == lines.at.back())
        setStretch(static_cast<int>(cells), 1);
}

// The size a control has at the design size: the size it is fixed to, else the size its text
// asks for.
QSize designSize(const QWidget* control)
{
    const QSize hint = control->sizeHint();
    return {control->minimumWidth() == control->maximumWidth() ? control->maximumWidth() : hint.width(),
            control->minimumHeight() == control->maximumHeight() ? control->maximumHeight() : hint.height()};
}

} // namespace

DesignGrid::DesignGrid(QWidget* parent, QSize design, Lines columns, Lines rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows))
{
    assert(m_columns.at.size() >= 2 && m_rows.at.size() >= 2);
    // The lines count from the widget's edge, the layout from inside its frame. A group box's
    // inside lies below its title, whose height the style and the font decide, and the design
    // may put a control beside the title: there the grid works on the whole box.
    QMargins frame = parent->contentsMargins();
    if (qobject_cast<QGroupBox*>(parent)) {
        parent->setAttribute(Qt::WA_LayoutOnEntireRect);
        frame = QMargins();
    } else if (const auto* panel = qobject_cast<QFrame*>(parent)) {
        const int width = panel->frameWidth();
        frame = QMargins(width, width, width, width);
    }
    m_grid = new QGridLayout(parent);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(
        m_columns.at.front() - frame.left(), m_rows.at.front() - frame.top(),
        m_columns.grow == m_columns.at.back() ? 0 : design.width() - m_columns.at.back() - frame.right(),
        m_rows.grow == m_rows.at.back() ? 0 : design.height() - m_rows.at.back() - frame.bottom());
    sizeCells(m_columns, [this](int i, int w) { m_grid->setColumnMinimumWidth(i, w); },
              [this](int i, int s) { m_grid->setColumnStretch(i, s); });
    sizeCells(m_rows, [this](int i, int h) { m_grid->setRowMinimumHeight(i, h); },
              [this](int i, int s) { m_grid->setRowStretch(i, s); });
}

int DesignGrid::column(int x) const
{
    const auto found = std::find(m_columns.at.begin(), m_columns.at.end(), x);
    assert(found != m_columns.at.end() && "a control starts on a line of the design");
    return static_cast<int>(found - m_columns.at.begin());
}

int DesignGrid::row(int y) const
{
    const auto found = std::find(m_rows.at.begin(), m_rows.at.end(), y);
    assert(found != m_rows.at.end() && "a control starts on a line of the design");
    return static_cast<int>(found - m_rows.at.begin());
}

int DesignGrid::span(const std::vector<int>& lines, int first, int end)
{
    int last = first + 1;
    while (last < static_cast<int>(lines.size()) && lines[static_cast<std::size_t>(last)] < end)
        ++last;
    // Past the last line lies the open cell that grows, where there is one.
    return last - first;
}

namespace {

// A control hidden now and shown later keeps its place meanwhile, so nothing moves when it
// comes and goes.
void keepPlace(QWidget* control)
{
    QSizePolicy policy = control->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    control->setSizePolicy(policy);
}

} // namespace

void DesignGrid::put(QWidget* control, int x, int y)
{
    keepPlace(control);
    const QSize size = designSize(control);
    m_grid->addWidget(control, row(y), column(x), span(m_rows.at, row(y), y + size.height()),
                      span(m_columns.at, column(x), x + size.width()), Qt::AlignLeft | Qt::AlignTop);
}

void DesignGrid::stretch(QWidget* control, int x, int y, int right, int bottom)
{
    keepPlace(control);
    const int height = bottom < 0 ? designSize(control).height() : bottom - y;
    m_grid->addWidget(control, row(y), column(x), span(m_rows.at, row(y), y + height), column(right) - column(x),
                      bottom < 0 ? Qt::AlignTop : Qt::Alignment());
}

void DesignGrid::put(QLayout* layout, int x, int y, int right, int bottom)
{
    m_grid->addLayout(layout, row(y), column(x), row(bottom) - row(y), column(right) - column(x));
}
