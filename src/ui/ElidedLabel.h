#pragma once

#include <QLabel>
#include <QString>

class QFontMetrics;

namespace TextFit {

// `text` as it fits into `width` pixels: whole when it fits, otherwise cut with "…" (never
// mid-letter), in the middle unless `mode` says otherwise. A `keptTail` that ends the text, such as
// a duration, is never cut: only what comes before it gives way. When not even the tail fits, the
// tail alone is cut.
QString elided(const QString& text, const QFontMetrics& metrics, int width, const QString& keptTail = {},
    Qt::TextElideMode mode = Qt::ElideMiddle);

} // namespace TextFit

// A one-line label that gives way only when its space is really short: it asks for the width of
// its whole text, and when the layout gives it less, it draws the text cut in the middle with "…",
// keeping the tail it was told to keep. `text()` stays the whole text; the cut text shows in
// `shownText()`, and the whole text becomes the tooltip while it is cut.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setKeptTail(const QString& tail);
    // Where the text is cut: in the middle (the default), or at the end for a name whose start
    // says most.
    void setElideMode(Qt::TextElideMode mode);
    const QString& keptTail() const { return m_keptTail; }
    // What is drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();

    QString m_keptTail;
    Qt::TextElideMode m_mode = Qt::ElideMiddle;
    bool m_ownToolTip = false;
    bool m_settingToolTip = false;
};
