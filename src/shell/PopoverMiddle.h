#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>

// The popover's middle (today's blocks and the evening editor) between its fixed top and its buttons:
// as high as its content wants while the screen has the room. Short of room, the lists inside give
// up height first (down to their least), and only then does the middle scroll, so the status line
// and the buttons below stay on screen whatever the screen and the font.
class PopoverMiddle : public QScrollArea {
public:
    PopoverMiddle(QWidget* content, int width);

    // A part inside whose height may change while the popover is open (the evening editor).
    void watch(QWidget* inside);

    // Measures every holder around `changed` again, up to the middle. A holder's layout and the
    // place its parent's layout keeps for it both remember the last height: each is told, as a
    // layout not laid out since its last change would tell nobody itself. The layout of `changed`
    // is its own to lay out (told again here, it would ask again without end).
    void remeasure(QWidget* changed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int wanted(int width) const;
    int least(int width) const;
    void fitContent();

    int m_width;
    QList<QPointer<QWidget>> m_watched;
};
