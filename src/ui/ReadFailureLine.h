#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// What a page shows in place of records it could not read: the sentence, with the cause after its
// opening words, in the error colour, and a 다시 읽기 button for when the journal is free again.
// Beside the text on a page whose content goes on below it, or under it, both centred, where it
// stands alone in the page's body.
class ReadFailureLine : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement { beside, centred };

    // `opening` is what the sentence starts with ("이날의 기록을 읽지 못했습니다: "); `tag` names the
    // button for the UI self-test.
    ReadFailureLine(QString opening, Arrangement arrangement, const QString& tag, QWidget* parent = nullptr);

    // The sentence for a cause: the opening words, then the cause.
    QString sentence(const QString& reason) const { return m_opening + reason; }
    void setReason(const QString& reason);

    QLabel* label() const { return m_label; }
    QPushButton* button() const { return m_button; }

Q_SIGNALS:
    // The user asks to read the records again.
    void rereadAsked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColour();

    QString m_opening;
    QLabel* m_label;
    QPushButton* m_button;
};
