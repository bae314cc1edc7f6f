/*
 * Edits the excluded title words as one text field. It reads them through `m_policy` when shown
 * and writes them through Capture on Return, on focus loss, on hide and on destruction. `commit`
 * skips the write when the parsed words equal the stored ones.
 */
#include "TitleWordsField.h"

#include "capture/Capture.h"

#include <QEvent>
#include <QLineEdit>

TitleWordsField::TitleWordsField(Capture* capture, PolicyReading policy, QWidget* parent)
    : Form::Row(QStringLiteral("제목 단어"), nullptr, parent)
    , m_capture(capture)
    , m_policy(std::move(policy))
{
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("예: 은행, 증권"));
    m_field->setMinimumWidth(220);
    m_field->installEventFilter(this);
    values()->addWidget(m_field, 1);
    expandValue();
    connect(m_field, &QLineEdit::returnPressed, this, &TitleWordsField::commit);
}

TitleWordsField::~TitleWordsField()
{
    // Catches edits still in the field when the row is destroyed without hiding first.
    commit();
}

void TitleWordsField::commit()
{
    if (!m_capture)
        return;
    const QStringList words = RecordingPolicy::titleWords(m_field->text());
    // Parsed words are compared as lists, so only a change after parsing causes an update.
    if (words == m_policy().excludedTitleWords)
        return;
    m_capture->updatePolicy([&](RecordingPolicy& policy) { policy.excludedTitleWords = words; });
}

void TitleWordsField::showEvent(QShowEvent* event)
{
    Form::Row::showEvent(event);
    if (m_capture)
        m_field->setText(m_policy().excludedTitleWords.join(QStringLiteral(", ")));
}

void TitleWordsField::hideEvent(QHideEvent* event)
{
    commit();
    Form::Row::hideEvent(event);
}

bool TitleWordsField::eventFilter(QObject* watched, QEvent* event)
{
    // Focus loss triggers a commit, and the event still passes on to the base filter.
    if (watched == m_field && event->type() == QEvent::FocusOut)
        commit();
    return Form::Row::eventFilter(watched, event);
}
