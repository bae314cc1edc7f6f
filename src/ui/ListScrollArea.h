#pragma once

#include <QScrollArea>

// A list that scrolls, inside a window that may be short of room: it asks for its maximum height
// (the whole list, up to the limit its owner sets; what its content wants before that) and lets
// the window's layout give it less, down to its minimum, before anything that holds a fixed height
// has to give up room. The window's buttons and texts around it thus stay whole on a small screen
// while the list scrolls. A field inside that has the keyboard focus (one just added among them)
// is kept in view.
class ListScrollArea : public QScrollArea {
public:
    explicit ListScrollArea(QWidget* parent = nullptr);

    // Keeps the widget with the keyboard focus inside `area`'s content in view, in `area` and in
    // every scroll area around it: when the focus comes in, and when the content or the view
    // changes size while it is there.
    static void keepFocusInView(QScrollArea* area);
    // Scrolls every scroll area around `widget`, the innermost first, so that it shows whole.
    static void reveal(QWidget* widget, int margin = 0);

    // As high as the list may be, at most `full`, and never less than `least` (nor than `full`,
    // when the whole list is smaller).
    void setHeights(int full, int least);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
