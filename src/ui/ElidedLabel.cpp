#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {

// QFontMetrics::elidedText measures in fractions and may come out a pixel wider than asked.
QString elide(const QString& text, const QFontMetrics& metrics, int width, Qt::TextElideMode mode)
{
    QString shortened = metrics.elidedText(text, mode, width);
    for (int narrower = width - 1; narrower > 0 && metrics.horizontalAdvance(shortened) > width; --narrower)
        shortened = metrics.elidedText(text, mode, narrower);
    return shortened;
}

} // namespace

namespace TextFit {

QString elided(
    const QString& text, const QFontMetrics& metrics, int width, const QString& keptTail, Qt::TextElideMode mode)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    if (keptTail.isEmpty() || !text.endsWith(keptTail) || text.size() == keptTail.size())
        return elide(text, metrics, width, mode);
    const int tailWidth = metrics.horizontalAdvance(keptTail);
    if (tailWidth >= width)
        return elide(keptTail, metrics, width, mode);
    const QString head = text.left(text.size() - keptTail.size());
    const QString shortened = elide(head, metrics, width - tailWidth, mode);
    // elidedText gives the empty text when not even "…" fits.
    return shortened.isEmpty() ? keptTail : shortened + keptTail;
}

} // namespace TextFit

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setKeptTail(const QString& tail)
{
    m_keptTail = tail;
    updateToolTip();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    updateToolTip();
    update();
}

QString ElidedLabel::shownText() const
{
    return TextFit::elided(text(), fontMetrics(), contentsRect().width(), m_keptTail, m_mode);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // As narrow as "…" and the kept tail: the layout may shrink the label that far before it
    // takes space from anything else.
    const QSize hint = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const int narrowest = fontMetrics().horizontalAdvance(QStringLiteral("…") + m_keptTail) + margins.left()
        + margins.right() + 2 * margin();
    return { std::min(hint.width(), narrowest), hint.height() };
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
        TextFit::elided(text(), fontMetrics(), area.width(), m_keptTail, m_mode), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    // A tooltip set from outside stays; only the one this label put up follows the cut.
    if (event->type() == QEvent::ToolTipChange && !m_settingToolTip)
        m_ownToolTip = !toolTip().isEmpty();
    QLabel::changeEvent(event);
}

void ElidedLabel::updateToolTip()
{
    if (m_ownToolTip)
        return;
    const QString wanted = shownText() == text() ? QString() : text();
    if (toolTip() == wanted)
        return;
    m_settingToolTip = true;
    setToolTip(wanted);
    m_settingToolTip = false;
}
